// Our texts as the wide-character calls want them: UTF-8 where the bytes are
// UTF-8, otherwise the system's ANSI code page (what the A calls read them as).
#pragma once

#include <string>

namespace win32ui {

std::wstring Widen(const std::string& text);

}  // namespace win32ui
