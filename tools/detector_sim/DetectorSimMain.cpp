// korvex-detector-sim: a virtual detector. Prints the device path it serves on
// the first line, then answers the updater until SIGTERM/SIGINT or until it is
// told to vanish (it then closes the terminal, as an unplugged detector would).
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "DriveMode.h"
#include "SimLoop.h"
#include "SimOptions.h"
#include "SimParts.h"
#include "SimPty.h"

namespace {

// SIGTERM and SIGINT are read from a signalfd, not caught: a handler that
// ThreadSanitizer defers can be lost when the loop is about to block in poll,
// and the simulator would then never stop.
int StopSignalFd() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return signalfd(-1, &set, SFD_CLOEXEC);
}

// A detector pulled out right after answering: the answer already on the wire
// still reaches the updater. Wait (briefly) until it has been read.
void LetLastReplyArrive(const SimPty& pty) {
  if (pty.slave < 0) {  // an inherited master end: its other side is not ours to look at
    usleep(100000);
    return;
  }
  bool seen = false;  // the answer has reached the line (it may take a moment)
  for (int i = 0; i < 100; ++i) {
    int queued = 0;
    if (ioctl(pty.slave, FIONREAD, &queued) != 0) break;
    if (queued > 0) seen = true;
    else if (seen || i >= 10) break;
    usleep(10000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // A detector that appears as a removable drive: a mode of its own, with its own options.
  if (std::find(args.begin(), args.end(), "--drive") != args.end()) return RunDriveMode(args);
  bool help = false;
  std::string error;
  auto options = ParseSimOptions(args, help, error);
  if (!options) {
    std::cerr << "korvex-detector-sim: " << error << "\n" << SimUsageText();
    return 2;
  }
  if (help) {
    std::cout << SimUsageText() << DriveModeUsageText();
    return 0;
  }

  const int stopFd = StopSignalFd();
  if (stopFd < 0) {
    std::cerr << "korvex-detector-sim: cannot watch for SIGTERM: " << std::strerror(errno) << "\n";
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);

  SimPty pty;
  if (options->masterFd >= 0) {
    pty.master = options->masterFd;
    pty.path = "fd " + std::to_string(options->masterFd);
  } else if (!OpenSimPty(pty, error)) {
    std::cerr << "korvex-detector-sim: " << error << "\n";
    return 1;
  }
  std::printf("%s\n", pty.path.c_str());
  std::fflush(stdout);

  DetectorIdentity identity;
  SimControl control;
  auto parts = BuildPeerParts(*options, identity, control);
  SimEnd end = ServeDetector(pty.master, stopFd, *options, parts, control);

  if (end == SimEnd::Vanished) LetLastReplyArrive(pty);
  if (pty.slave >= 0) close(pty.slave);
  close(pty.master);
  if (options->masterFd < 0) StampSimPty(pty.path);
  if (end == SimEnd::Vanished) std::cerr << "detector-sim: vanished\n";
  return end == SimEnd::Failed ? 1 : 0;
}
