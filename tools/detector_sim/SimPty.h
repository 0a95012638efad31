// The simulator's own pseudo-terminal: a master end and the device path of the
// slave that the updater opens.
#pragma once

#include <string>

struct SimPty {
  int master = -1;
  // Held open so that the line stays raw and the master does not see a hang-up
  // each time the updater closes its side.
  int slave = -1;
  std::string path;
};

// Opens a new pseudo-terminal with a raw slave, of a number that no simulator
// used in the last minute where there is one; false and a message on failure.
bool OpenSimPty(SimPty& pty, std::string& error);
// The master end of a new, unlocked pseudo-terminal of such a number, and its
// slave's path; -1 and a message on failure. For other peers of the updater
// (the tests' own lines) as well.
int OpenFreshPtyMaster(std::string& path, std::string& error);
// Records that the line `path` was used now (at its close too), so that
// simulators leave its number alone for a while.
void StampSimPty(const std::string& path);
// Makes a terminal fully raw: no echo, no line editing, no CR/NL mapping.
void MakeRaw(int fd);
