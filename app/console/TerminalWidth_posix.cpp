/*
 * Reads a stream's terminal size through TIOCGWINSZ; both functions return 0 for a null stream or
 * a failed ioctl.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/console/TerminalWidth.h"

int TerminalColumns(FILE* stream) {
  winsize size{};
  if (!stream || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int TerminalRows(FILE* stream) {
  winsize size{};
  if (!stream || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}
