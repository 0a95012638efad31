// The system's own words for a Win32 error code, for the messages and the log
// of the Win32 layers ("The system cannot find the file specified (2)").
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace platform {

// The text of a module's message table (then the system's), without the
// trailing full stop and line break; nothing when neither has the code.
inline std::optional<std::string> SystemMessageText(DWORD code, HMODULE module = nullptr) {
  char* text = nullptr;
  const DWORD source = module ? FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM : FORMAT_MESSAGE_FROM_SYSTEM;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0,
                           reinterpret_cast<char*>(&text), 0, nullptr);
  std::optional<std::string> message;
  if (n && text) message = std::string(text, n);
  if (text) LocalFree(text);
  if (!message) return std::nullopt;
  while (!message->empty() &&
         (message->back() == '\n' || message->back() == '\r' || message->back() == '.' || message->back() == ' '))
    message->pop_back();
  if (message->empty()) return std::nullopt;
  return message;
}

inline std::string SystemMessage(DWORD code, HMODULE module = nullptr) {
  return SystemMessageText(code, module).value_or("error") + " (" + std::to_string(code) + ")";
}

}  // namespace platform
