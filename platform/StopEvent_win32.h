// The stop event of a child process on Windows: the parent makes it, under a
// name drawn from the child's process id, before the child runs, and sets it to
// ask the child to end. The console front end takes it as it takes Ctrl-Break.
// A console event alone would not do: it reaches only a child that shares our
// console, and not every console host delivers it to a process group (Wine's
// GenerateConsoleCtrlEvent fails there); an event object reaches any child.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

inline std::wstring StopEventName(DWORD pid) { return L"Local\\korvex-updater-stop-" + std::to_wstring(pid); }

// This process's stop event, when a parent made one; null otherwise.
inline HANDLE OpenOwnStopEvent() {
  return OpenEventW(SYNCHRONIZE, FALSE, StopEventName(GetCurrentProcessId()).c_str());
}

}  // namespace platform
