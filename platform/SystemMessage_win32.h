// The system's own words for a Win32 error code, for the messages and the log
// of the Win32 layers ("The system cannot find the file specified (2)").
#pragma once

#include <windows.h>

#include <string>

namespace platform {

inline std::string SystemMessage(DWORD code, HMODULE module = nullptr) {
  char* text = nullptr;
  const DWORD source = module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0,
                           reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n && text ? std::string(text, n) : "error";
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                              message.back() == ' '))
    message.pop_back();
  return message + " (" + std::to_string(code) + ")";
}

}  // namespace platform
