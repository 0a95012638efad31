// Words for a WinHTTP failure, for the support log and the console: Windows'
// own text beside the number ("The server name or address could not be
// resolved (12007)").
#pragma once

#include <windows.h>

#include <string>

namespace platform::http {

// winhttp.dll's message table, then the system's; where neither has the code
// (Wine's winhttp.dll carries no message table), the words of our own table of
// WinHTTP's codes. The number always follows in brackets.
std::string WinHttpErrorText(DWORD code);

// The same, with the message table of `messages` in winhttp.dll's place.
std::string WinHttpErrorText(DWORD code, HMODULE messages);

}  // namespace platform::http
