// The console window's visible width on Windows.
#include <io.h>
#include <windows.h>

#include "app/console/TerminalWidth.h"

int TerminalColumns(FILE* stream) {
  if (!stream) return 0;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // A file or pipe can have a valid handle but no screen buffer, so the second call fails and
  // gives 0.
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int TerminalRows(FILE* stream) {
  if (!stream) return 0;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
  // Both edges are inclusive, and srWindow covers only the visible part of the buffer: Top 100 and
  // Bottom 129 give 30 rows.
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}
