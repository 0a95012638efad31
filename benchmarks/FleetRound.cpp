/*
 * Plays one round from start to verdict. RunRound brings up the server simulator and then the
 * detector simulators, each announcing its address in its first output line, and hands those
 * addresses to the updaters. Only the updaters' run is timed; the simulators are stopped
 * afterwards, and then the stores and, in bench mode, the report are checked. The index of a
 * detector ties everything together: it gives the serial number, the file names, and the place in
 * `ports` and, with separate updaters, in `statuses`.
 */
#include "benchmarks/FleetRound.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "benchmarks/FleetChild.h"

namespace fleet {
namespace {

namespace fs = std::filesystem;

// Korvex SolT: four files (voice, database, radar firmware in mode 2, the
// firmware in mode 1), the voice file first.
constexpr const char* kModel = "Korvex SolT";
constexpr size_t kFilesPerDetector = 4;
// Detector 0 gets 20001, detector 1 gets 20002, and so on.
constexpr unsigned kFirstSerial = 20001;
// Refused at once: the release date is not what is measured.
constexpr const char* kNoConfigServer = "https://127.0.0.1:9";
constexpr int kStartSeconds = 10;

std::string Serial(unsigned i) { return std::to_string(kFirstSerial + i); }

// The detector's loads, by name: NN-C-offsetO-totalT[-incomplete].bin.
std::string CheckStore(const std::string& store, unsigned voiceSize) {
  std::vector<fs::path> loads;
  // With an error code, a folder that cannot be read counts as empty and is reported as 0 loads
  // instead of throwing.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(store, ec)) loads.push_back(e.path());
  // Directory order is unspecified; sorting by the leading number puts the voice load at loads[0],
  // where the size check expects it.
  std::sort(loads.begin(), loads.end());
  if (loads.size() != kFilesPerDetector)
    return std::to_string(loads.size()) + " loads stored, " + std::to_string(kFilesPerDetector) + " expected";
  for (const auto& p : loads)
    if (p.filename().string().find("incomplete") != std::string::npos)
      return "incomplete load " + p.filename().string();
  // The voice file's blocks fill whole units of 4096 bytes (the simulator's default UnitSize).
  const uintmax_t voiceTotal = (voiceSize + 4095u) / 4096u * 4096u;
  // A voice file of 5000 bytes must leave 8192 here, and one of 1048576 exactly that. The other
  // three loads are checked only by their number and their names.
  const uintmax_t first = fs::file_size(loads[0], ec);
  if (ec || first != voiceTotal)
    return "voice load holds " + std::to_string(first) + " bytes, " + std::to_string(voiceTotal) + " expected";
  return {};
}

std::string Cut(std::string line) { return line.substr(0, line.find(' ')); }

// The bench's report line for a detector: its port, its serial number and an
// ok result, as the report's JSON writes them (one line per detector).
std::string CheckReport(const std::vector<std::string>& report, const std::string& port, const std::string& serial) {
  // The closing quote belongs to the pattern: without it, /dev/pts/1 would also match the line of
  // /dev/pts/10.
  const std::string device = "\"device\":\"" + port + "\"";
  for (const auto& line : report) {
    if (line.find(device) == std::string::npos) continue;
    if (line.find("\"serial\":\"" + serial + "\"") == std::string::npos)
      return "the report names another serial number";
    if (line.find("\"result\":\"ok\"") == std::string::npos) return "the report says it failed";
    return {};
  }
  return "no line in the bench's report";
}

}  // namespace

RoundFigures RunRound(const RoundSetup& s) {
  RoundFigures f;
  fs::create_directories(s.dir);
  // Declared before the detectors and updaters, so it is destroyed after them. On an early return
  // the destructors stop whatever is already running.
  FleetChild server({s.updateServerSim, "--ucode-file", s.codeFile, "--key", "abcdef0", "--size",
                     "voice=" + std::to_string(s.voiceSize)},
                    s.dir + "/server.out", s.dir + "/server.err");
  const std::string url = Cut(server.FirstLine(kStartSeconds));
  if (url.rfind("http://", 0) != 0) {
    f.failures.push_back("the update server simulator did not start (" + s.dir + "/server.err)");
    return f;
  }

  // FleetChild can be neither copied nor moved, so the vector holds pointers.
  std::vector<std::unique_ptr<FleetChild>> detectors;
  std::vector<std::string> ports;
  for (unsigned i = 0; i < s.count; ++i) {
    const std::string name = s.dir + "/detector-" + Serial(i);
    fs::create_directories(name + ".store");
    detectors.push_back(std::make_unique<FleetChild>(
        std::vector<std::string>{s.detectorSim, "--model", kModel, "--serial", Serial(i), "--store", name + ".store"},
        name + ".out", name + ".err"));
    // Each simulator must name its port before the next one starts, so all are ready before the
    // clock does. One that stays silent ends the round with a single failure and no figures.
    ports.push_back(detectors.back()->FirstLine(kStartSeconds));
    if (ports.back().empty()) {
      f.failures.push_back("detector simulator " + Serial(i) + " did not start (" + name + ".err)");
      return f;
    }
  }

  std::vector<std::unique_ptr<FleetChild>> updaters;
  // Taken before the first fork, so starting the updaters is part of the wall time.
  const auto t0 = std::chrono::steady_clock::now();
  if (s.mode == Mode::Separate) {
    for (unsigned i = 0; i < s.count; ++i) {
      const std::string name = s.dir + "/updater-" + Serial(i);
      updaters.push_back(std::make_unique<FleetChild>(
          std::vector<std::string>{s.updaterCli, "--port", ports[i], "--update-server", url, "--config-server",
                                   kNoConfigServer, "--wait", "30", "--log", name + ".log"},
          name + ".out", name + ".err"));
    }
  } else {
    // One process serves all detectors, with a --port pair for each, so `statuses` will hold a
    // single entry in this mode.
    std::vector<std::string> argv{s.updaterCli, "--bench"};
    for (const auto& p : ports) {
      argv.push_back("--port");
      argv.push_back(p);
    }
    for (const std::string& a :
         {std::string("--count"), std::to_string(s.count), std::string("--report"), s.dir + "/report.jsonl",
          std::string("--record"), s.dir + "/record.sqlite", std::string("--update-server"), url,
          std::string("--config-server"), std::string(kNoConfigServer)})
      argv.push_back(a);
    updaters.push_back(std::make_unique<FleetChild>(argv, s.dir + "/bench.out", s.dir + "/bench.err"));
  }
  std::vector<int> statuses;
  // The order of waiting does not matter for the wall time: the loop ends only when the slowest
  // updater has. CPU time and `maxRssKb` come from the kernel at reaping, while the own peak is
  // sampled only during a process's turn here.
  for (auto& u : updaters) {
    const ChildEnd end = u->Wait();
    statuses.push_back(end.status);
    f.updaterCpu += end.cpu;
    f.benchOwnCpu += end.ownCpu;
    f.benchOwnMaxRssKb = std::max(f.benchOwnMaxRssKb, end.ownMaxRssKb);
    f.largestRssKb = std::max(f.largestRssKb, end.maxRssKb);
  }
  // Read before the simulators are stopped, which keeps their shutdown out of the figure.
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  // SIGTERM: a simulator writes what it still holds and ends.
  for (auto& d : detectors) f.detectorCpu += d->Stop().cpu;
  f.serverCpu = server.Stop().cpu;

  std::vector<std::string> report;
  if (s.mode == Mode::Bench) {
    // The updater has ended by now, so the report is no longer growing. If the file is missing the
    // list stays empty, and every detector is reported as having no line.
    std::ifstream in(s.dir + "/report.jsonl");
    for (std::string line; std::getline(in, line);) report.push_back(line);
  }
  for (unsigned i = 0; i < s.count; ++i) {
    const std::string name = s.dir + "/detector-" + Serial(i);
    // Has to follow the Stop calls above, since a simulator may write its last data only on
    // SIGTERM. Problems of one detector are joined with "; " into one failure line.
    std::string why = CheckStore(name + ".store", s.voiceSize);
    if (s.mode == Mode::Separate && statuses[i] != 0)
      why += (why.empty() ? "" : "; ") + std::string("updater ended with status ") + std::to_string(statuses[i]);
    if (s.mode == Mode::Bench)
      if (const std::string r = CheckReport(report, ports[i], Serial(i)); !r.empty())
        why += (why.empty() ? "" : "; ") + r;
    if (!why.empty()) f.failures.push_back("detector " + Serial(i) + ": " + why);
  }
  // Comes on top of the lines per detector: the process can fail even when every store is
  // complete.
  if (s.mode == Mode::Bench && statuses[0] != 0)
    f.failures.push_back("the bench updater ended with status " + std::to_string(statuses[0]) + " (" + s.dir +
                         "/bench.err)");
  return f;
}

}  // namespace fleet
