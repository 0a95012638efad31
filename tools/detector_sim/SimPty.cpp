// Opening the simulator's pseudo-terminal.
#include "SimPty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Pseudo-terminal numbers are handed out lowest first, so the number of a line
// that a simulator has just closed comes back at once, and an updater still
// polling the old path (a detector that vanished, a test that ended) would open
// another simulator's line. Simulators therefore leave alone a number that one
// of them used in the last minute: a stamp file per number, shared by all.
constexpr const char* kStampDir = "/tmp/korvex-detector-sim-ptys";
constexpr time_t kReuseAfterSeconds = 60;
// Bounded well below the usual limit of 1024 open files; a busy machine (tests
// in parallel) may have used a few hundred numbers in a minute.
constexpr size_t kMaxSkipped = 512;

std::string StampOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return std::string(kStampDir) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
}

bool UsedLately(const std::string& path) {
  struct stat st {};
  return stat(StampOf(path).c_str(), &st) == 0 && time(nullptr) - st.st_mtime < kReuseAfterSeconds;
}

int OpenMaster(std::string& path, std::string& error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return -1;
  }
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) {
    error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    close(master);
    return -1;
  }
  path = name;
  return master;
}

}  // namespace

void StampSimPty(const std::string& path) {
  mkdir(kStampDir, 01777);
  chmod(kStampDir, 01777);  // every user's simulators share it
  const int fd = open(StampOf(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;  // no stamp: numbers are merely reused sooner
  futimens(fd, nullptr);
  close(fd);
}

// Creates a pseudo-terminal pair, opens the slave by its path and switches it to raw mode, so
// bytes cross unchanged and a read returns from one byte on. Each failing step reports errno's
// text; descriptors opened by then stay in the struct.
void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

int OpenFreshPtyMaster(std::string& path, std::string& error) {
  // Numbers used lately are held (so that the next one is handed out) and
  // given back once a fresh one is found.
  std::vector<int> held;
  int master = OpenMaster(path, error);
  while (master >= 0 && UsedLately(path) && held.size() < kMaxSkipped) {
    held.push_back(master);
    master = OpenMaster(path, error);
  }
  for (int fd : held) close(fd);
  if (master < 0 && !held.empty()) master = OpenMaster(path, error);  // out of files: the next number will do
  if (master >= 0) StampSimPty(path);
  return master;
}

bool OpenSimPty(SimPty& pty, std::string& error) {
  pty.master = OpenFreshPtyMaster(pty.path, error);
  if (pty.master < 0) return false;
  const std::string name = pty.path;
  pty.slave = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.slave < 0) {
    error = "cannot open " + pty.path + ": " + std::strerror(errno);
    return false;
  }
  MakeRaw(pty.slave);
  return true;
}
