// The console window's visible width on Windows.
#include <windows.h>
#include <io.h>

#include "platform/TerminalWidth.h"

namespace platform {

namespace {

// The visible part of the console's screen buffer; false when the stream is
// not a console.
bool VisibleWindow(FILE* stream, SMALL_RECT* window) {
  if (!stream) return false;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return false;
  *window = info.srWindow;
  return true;
}

}  // namespace

int TerminalColumns(FILE* stream) {
  SMALL_RECT window{};
  return VisibleWindow(stream, &window) ? window.Right - window.Left + 1 : 0;
}

int TerminalRows(FILE* stream) {
  SMALL_RECT window{};
  return VisibleWindow(stream, &window) ? window.Bottom - window.Top + 1 : 0;
}

}  // namespace platform
