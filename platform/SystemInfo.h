// What the system says about itself: its native processor architecture, in the
// numbering of GetNativeSystemInfo (9 is AMD64), which the dialog stores as
// Is64BitWindows.
#pragma once

namespace platform {

constexpr int kArchitectureAmd64 = 9;
constexpr int kArchitectureOther = 0xFFFF;

int NativeArchitecture();

}  // namespace platform
