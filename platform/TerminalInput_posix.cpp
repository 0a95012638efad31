#include "platform/TerminalInput.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/SavedTerminals.h"

namespace platform {
namespace {

void ApplySettings(TerminalHandle terminal, const termios& settings) {
  tcsetattr(static_cast<int>(terminal), TCSANOW, &settings);
}

using Saved = SavedTerminals<termios, ApplySettings>;

}  // namespace

TerminalHandle StandardInputTerminal() { return STDIN_FILENO; }

bool CanReadKeys(TerminalHandle terminal, std::string& why) {
  const int fd = static_cast<int>(terminal);
  if (!isatty(fd)) {
    why = "it is not a terminal";
    return false;
  }
  // A terminal that is not the program's controlling one has no foreground
  // to be out of (tcgetpgrp fails): it can be read.
  const pid_t foreground = tcgetpgrp(fd);
  if (foreground >= 0 && foreground != getpgrp()) {
    why = "the program runs in the background of its terminal (bring it to the foreground)";
    return false;
  }
  return true;
}

bool TerminalKeys::TakeKeys(TerminalHandle terminal, std::string& why) {
  const int fd = static_cast<int>(terminal);
  termios before{};
  if (tcgetattr(fd, &before) != 0) {
    why = std::string("its settings cannot be read: ") + std::strerror(errno);
    return false;
  }
  termios keys = before;
  // No line editing and no echo; CR arrives as CR (a scanner's CR LF is then
  // told from two Enters); signals from the keyboard stay on.
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  keys.c_lflag |= ISIG;
  keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  Saved::Keep(terminal, before);
  if (tcsetattr(fd, TCSANOW, &keys) != 0) {
    why = std::string("its settings cannot be changed: ") + std::strerror(errno);
    Saved::Forget(terminal);
    return false;
  }
  tcflush(fd, TCIFLUSH);
  return true;
}

void TerminalKeys::GiveBackKeys(TerminalHandle terminal) { Saved::Restore(terminal); }

bool TerminalKeys::Read(std::string& bytes, std::string& why) {
  const int fd = static_cast<int>(m_terminal);
  // Bounded: a terminal that keeps sending holds the caller for a few reads only.
  for (int reads = 0; reads < 16; ++reads) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      why = std::string("it cannot be read: ") + std::strerror(errno);
      return false;
    }
    if (ready == 0) return true;
    if (p.revents & POLLNVAL) {
      why = "it is closed";
      return false;
    }
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    // A terminal that hung up reads as its end (or EIO on Linux).
    why = n == 0 || errno == EIO ? "it was closed (hung up)"
                                 : std::string("it cannot be read: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace platform
