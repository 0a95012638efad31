// korvex-bench-fleet: many detectors updated at once, as on a service bench.
// For each count it starts an update server simulator and that many detector
// simulators, runs the updaters (one console process per detector, or one
// `--bench` process for all), waits for all of them, checks what each
// detector stored, and prints the wall time, its ratio to one detector, and
// the CPU time per detector of the updaters and of the simulators apart.
// --cpus pins all of it to those cores (as `taskset -c` would).
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "benchmarks/FleetRound.h"
#include "core/BuildSettings.h"

namespace {

const char kUsage[] =
    "usage: korvex-bench-fleet [--counts 1,4,8,16] [--mode separate|bench] [--cpus 0,1] [--runs R]\n"
    "                          [--voice-size N] [--keep]\n"
    "  --counts LIST   detectors updated at once, one round per count (ratios are to the round of 1)\n"
    "  --mode MODE     separate: one korvex-updater-cli per detector; bench: one\n"
    "                  korvex-updater-cli --bench --port P1 ... --count N --report FILE for all\n"
    "  --cpus LIST     run everything on these cores only (default: as started)\n"
    "  --runs R        rounds per count; the figures are the medians (default 1)\n"
    "  --voice-size N  data bytes of the voice file (default 1048576)\n"
    "  --keep          keep the scratch folder (kept anyway when a detector failed)\n";

// Defaults stand for whatever the command line leaves out. ParseList clears a list before filling
// it, so counts given replace 1, 4, 8, 16 instead of adding to them. An empty `cpus` means no
// pinning.
struct Options {
  std::vector<unsigned> counts{1, 4, 8, 16};
  fleet::Mode mode = fleet::Mode::Separate;
  std::vector<unsigned> cpus;
  unsigned runs = 1;
  unsigned voiceSize = 1048576;
  bool keep = false;
};

// "1,4,8": numbers from 1 (or 0 when `zero`) to `max`.
bool ParseList(const std::string& text, unsigned long max, bool zero, std::vector<unsigned>& out) {
  out.clear();
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(item.c_str(), &end, 10);
    // An empty item, as in "1,,4", or trailing letters, as in "4x", fail the whole list; a single
    // comma at the end passes, since getline gives no item after it. strtoul turns "-1" and
    // numbers too long for it into huge values that the bound refuses, so the cast below loses
    // nothing as long as `max` fits an unsigned.
    if (item.empty() || *end || value > max || (value == 0 && !zero)) return false;
    out.push_back(static_cast<unsigned>(value));
  }
  return !out.empty();
}

// Reuses the list rules for a single number from 1 to `max`: "3,4" and "0" are refused, and `out`
// keeps its old value on failure.
bool ParseOne(const std::string& text, unsigned long max, unsigned& out) {
  std::vector<unsigned> list;
  if (!ParseList(text, max, false, list) || list.size() != 1) return false;
  out = list[0];
  return true;
}

// Goes left to right, so a repeated option overrides the earlier one. After a false return `o` may
// be half filled and must not be used.
bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    bool ok = true;
    if (a == "--keep") {
      o.keep = true;
      continue;
    }
    // Catches both an option at the end with no value and one given an empty value.
    if (value.empty()) return false;
    ++i;
    // Later code relies on these bounds: a count of 0 would break the per-detector divisions, and
    // CPU_SETSIZE - 1 is the highest core a cpu_set_t can hold. An unknown mode falls to the last
    // branch and fails like an unknown option.
    if (a == "--counts") ok = ParseList(value, 256, false, o.counts);
    else if (a == "--cpus") ok = ParseList(value, CPU_SETSIZE - 1, true, o.cpus);
    else if (a == "--runs") ok = ParseOne(value, 100, o.runs);
    else if (a == "--voice-size") ok = ParseOne(value, 6 * 1024 * 1024, o.voiceSize);
    else if (a == "--mode" && (value == "separate" || value == "bench"))
      o.mode = value == "bench" ? fleet::Mode::Bench : fleet::Mode::Separate;
    else ok = false;
    if (!ok) return false;
  }
  return true;
}

// Pid 0 means the caller, and forked children inherit its mask, so this has to run before the
// first process of a round starts.
bool PinTo(const std::vector<unsigned>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (unsigned c : cpus) CPU_SET(c, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

// Takes a copy, so sorting leaves the caller's order alone. {3, 1, 2} gives 2, {4, 1, 2, 3} gives
// (2 + 3) / 2 = 2.5, and an empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr, "korvex-bench-fleet: bad command line\n%s", kUsage);
    return 2;
  }
  if (!o.cpus.empty() && !PinTo(o.cpus)) {
    std::perror("korvex-bench-fleet: cannot pin to the cores given");
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dirTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvex-bench-fleet-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so the string is only copied to `dir`
  // afterwards.
  if (!mkdtemp(dirTemplate.data())) {
    std::perror("korvex-bench-fleet: cannot make a scratch folder");
    return 1;
  }
  const std::string dir = dirTemplate;
  const std::string codeFile = dir + "/ucode";
  {
    // The mask makes the access code's file readable by its owner alone from the moment it is
    // created. The temporary stream closes at the end of its statement, so the file is complete
    // before any server reads it.
    const mode_t old = umask(077);
    std::ofstream(codeFile) << settings::ServerAccessCode;
    umask(old);
  }

  std::string cores = "as started";
  if (!o.cpus.empty()) {
    cores.clear();
    for (unsigned cpu : o.cpus) cores += (cores.empty() ? "" : ",") + std::to_string(cpu);
    cores += " (pinned)";
  }
  std::printf("mode %s, cores %s, voice file %u bytes, %u run(s) per count\n",
              o.mode == fleet::Mode::Bench ? "bench" : "separate", cores.c_str(), o.voiceSize, o.runs);
  std::printf("%9s %9s %7s %16s %16s %16s %12s %12s %12s\n", "detectors", "wall s", "ratio", "updater CPU s/d",
              "detector-sim s/d", "server-sim s/d", "own CPU %", "own max MB", "largest MB");
  std::fflush(stdout);
  // Stays 0 until a count of 1 has been measured, so rows before it show "-". With --counts 4,1,8
  // the ratio is missing for 4, is 1.00x for 1 and is a real comparison for 8.
  double wallOfOne = 0;
  bool failed = false;
  for (unsigned count : o.counts) {
    std::vector<double> wall, updater, detector, server, ownCpu, ownRss, largestRss;
    for (unsigned run = 0; run < o.runs; ++run) {
      // Filled by position, in the order of RoundSetup's fields. The first three are all program
      // paths, so swapping two still compiles but runs the wrong program. The folder counts runs
      // from 0 and the failure messages from 1: "run 1" of 4 detectors lies in 4-0.
      fleet::RoundSetup setup{BENCH_UPDATER_CLI,
                              BENCH_DETECTOR_SIM,
                              BENCH_UPDATE_SERVER_SIM,
                              dir + "/" + std::to_string(count) + "-" + std::to_string(run),
                              codeFile,
                              count,
                              o.mode,
                              o.voiceSize};
      // A round that could not start its simulators comes back with its figures at 0 and still
      // enters the medians; this is why the wall time is tested before it is divided by below.
      const fleet::RoundFigures f = fleet::RunRound(setup);
      for (const auto& why : f.failures)
        std::fprintf(stderr, "  %u detectors, run %u: %s\n", count, run + 1, why.c_str());
      failed = failed || !f.failures.empty();
      wall.push_back(f.wall);
      updater.push_back(f.updaterCpu / count);
      detector.push_back(f.detectorCpu / count);
      server.push_back(f.serverCpu / count);
      // The updater's own process: the bench's in bench mode, the sum of the
      // separate runs otherwise (a percent of one core over the wall time).
      ownCpu.push_back(f.wall > 0 ? 100 * f.benchOwnCpu / f.wall : 0);
      ownRss.push_back(f.benchOwnMaxRssKb / 1024.0);
      largestRss.push_back(f.largestRssKb / 1024.0);
    }
    // Each column takes its own median, so with several runs one row can combine figures from
    // different runs.
    const double w = Median(wall);
    if (count == 1) wallOfOne = w;
    char ratio[32] = "-";
    if (wallOfOne > 0) std::snprintf(ratio, sizeof ratio, "%.2fx", w / wallOfOne);
    std::printf("%9u %9.2f %7s %16.3f %16.3f %16.3f %12.1f %12.1f %12.1f\n", count, w, ratio, Median(updater),
                Median(detector), Median(server), Median(ownCpu), Median(ownRss), Median(largestRss));
    std::fflush(stdout);
  }
  // After a failure the folder stays, because the messages point to the .err files in it.
  if (failed || o.keep) std::printf("scratch folder kept: %s\n", dir.c_str());
  else std::filesystem::remove_all(dir);
  if (failed) std::fprintf(stderr, "korvex-bench-fleet: some detectors did not get their files (see above)\n");
  return failed ? 1 : 0;
}
