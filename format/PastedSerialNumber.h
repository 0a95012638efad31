// A serial number pasted into the Serial Number field: people paste it from a
// label scan, a mail or a list, with blanks, a line break or words around it.
#pragma once

#include <optional>
#include <string>

// The five digits when the pasted text, blanks and line breaks trimmed, holds
// exactly five digits, and they stand together; nothing for any other text.
std::optional<std::string> SerialNumberFromPaste(const std::string& pasted);
