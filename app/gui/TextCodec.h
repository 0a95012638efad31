// The dialog logic's 8-bit texts and the toolkit's strings. Texts that are
// valid UTF-8 (the system's own encoding) are read as such; any other byte
// string is taken as Latin-1 so that no byte is ever dropped.
#pragma once

#include <string>

#include <wx/string.h>

namespace gui {
wxString ToWx(const std::string& text);
std::string FromWx(const wxString& text);
}  // namespace gui
