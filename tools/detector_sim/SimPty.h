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

// Opens a new pseudo-terminal with a raw slave; false and a message on failure.
bool OpenSimPty(SimPty& pty, std::string& error);
// Makes a terminal fully raw: no echo, no line editing, no CR/NL mapping.
void MakeRaw(int fd);
