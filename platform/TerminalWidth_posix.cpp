#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/TerminalWidth.h"

namespace platform {

namespace {

bool WindowSize(FILE* stream, winsize* size) { return stream && ioctl(fileno(stream), TIOCGWINSZ, size) == 0; }

}  // namespace

int TerminalColumns(FILE* stream) {
  winsize size{};
  return WindowSize(stream, &size) ? size.ws_col : 0;
}

int TerminalRows(FILE* stream) {
  winsize size{};
  return WindowSize(stream, &size) ? size.ws_row : 0;
}

}  // namespace platform
