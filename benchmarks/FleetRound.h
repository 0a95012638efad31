// One round of the fleet bench: an update server simulator for all, `count`
// detector simulators (serial mode, each with its own serial number and
// store), the updaters started at once, and what each detector stored looked
// at once they have all ended (in bench mode also the bench's report line for
// each: its port, its serial number, an ok result).
#pragma once

#include <string>
#include <vector>

namespace fleet {

enum class Mode { Separate, Bench };

struct RoundSetup {
  std::string updaterCli, detectorSim, updateServerSim;
  std::string dir;       // scratch folder of this round (made by the round)
  std::string codeFile;  // the access code the server expects (never printed)
  unsigned count = 1;
  Mode mode = Mode::Separate;
  unsigned voiceSize = 1048576;
};

struct RoundFigures {
  double wall = 0;         // seconds from the first updater's start to the last one's end
  double updaterCpu = 0;   // all updater processes (bench mode: with the children it reaped)
  double detectorCpu = 0;  // all detector simulators
  double serverCpu = 0;    // the update server simulator
  // Bench mode: the bench's own process (not its units), and the largest
  // process of the bench's tree (a unit, when it is larger than the bench).
  double benchOwnCpu = 0;
  long benchOwnMaxRssKb = 0;
  long largestRssKb = 0;
  std::vector<std::string> failures;  // one line per detector that did not get its files
};

RoundFigures RunRound(const RoundSetup& setup);

}  // namespace fleet
