#include "app/bench/Bench.h"

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <csignal>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/bench/BenchView.h"
#include "app/bench/DeviceWatch.h"
#include "app/bench/ReportFile.h"
#include "app/bench/SerialPool.h"
#include "app/bench/UnitMessages.h"
#include "app/bench/UnitRecord.h"
#include "app/start/Options.h"
#include "platform/ChildProcess.h"
#include "platform/Log.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWatchPeriod = std::chrono::milliseconds(500);
// A unit given a signal ends within 1.5 s by itself; past this it is killed.
constexpr auto kUnitGrace = std::chrono::seconds(5);
// A unit says something at least at every percent of a file, and every wait
// of a run is bounded well below this: one silent for longer is stuck.
constexpr auto kUnitSilence = std::chrono::seconds(180);
// How long the bench's last lines may take to be written when it ends.
constexpr auto kOutputGrace = std::chrono::milliseconds(1500);

// A line that a unit's reader thread hands to the bench's thread.
struct UnitLine {
  int unit;
  bool fromStderr;
  bool end;  // the stream ended
  std::string text;
};

class LineQueue {
 public:
  void Push(UnitLine line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(std::move(line));
    m_cv.notify_one();
  }
  std::deque<UnitLine> Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_for(lock, timeout, [this] { return !m_lines.empty(); });
    std::deque<UnitLine> lines;
    lines.swap(m_lines);
    return lines;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<UnitLine> m_lines;
};

struct Unit {
  int id = 0;
  WatchedDevice device;
  std::unique_ptr<platform::ChildProcess> child;
  std::thread outReader, errReader;
  int streamsOpen = 2;
  std::string workDir;
  UnitRecord record;
  BenchRow row;
  bool identified = false;
  bool ended = false;  // its end line came
  std::string lastError;  // its last stderr line
  Clock::time_point lastHeard = Clock::now();
  bool stuck = false;  // killed by the bench for saying nothing for too long
  uint64_t rateBytes = 0;
  Clock::time_point rateSince;
  std::string rateSubject;
};

// Why a unit that sent no end line ended, in words.
std::string ExitWords(const platform::ChildExit& exit) {
  if (!exit.exited) return "the updater serving it was ended by signal " + std::to_string(exit.signal);
  return "the updater serving it ended with status " + std::to_string(exit.code) + " without saying why";
}

// Where a unit that ended without saying why was: " while loading (Voice file is updating, 40%)".
std::string WhereWords(const BenchRow& row) {
  std::string words = " while " + row.state;
  if (!row.subject.empty() && row.percent >= 0) words += " (" + row.subject + ", " + std::to_string(row.percent) + "%)";
  return words;
}

// The unit's last line on stderr, when it is more than the status-log line in
// progress (what a crash leaves there, say).
std::string LastWords(const Unit& unit) {
  if (unit.lastError.empty()) return "";
  if (!unit.row.subject.empty() && unit.lastError.rfind(unit.row.subject, 0) == 0) return "";
  return ": " + unit.lastError;
}

// A unit runs in a folder of its own, where a relative name would name nothing:
// it gets the name made absolute. On Windows a name without any folder (COM5),
// one with a drive (K:\) and one in the device or network namespace (\\.\K:)
// name a device or a root, and stay as they are.
std::string ForTheUnit(const std::string& name) {
  const bool windows = fs::path::preferred_separator != '/';
  const bool deviceName =
      windows && (name.find_first_of("/\\") == std::string::npos || (name.size() >= 2 && name[1] == ':') ||
                  name.rfind("\\\\", 0) == 0 || name.rfind("//", 0) == 0);
  if (deviceName || !fs::path(name).is_relative()) return name;
  std::error_code ec;
  const fs::path absolute = fs::absolute(name, ec);
  return ec ? name : absolute.string();
}

// Not a detector: the device gave none (nothing answers, it cannot be opened,
// it is in use), or the run ended before anything was known of it.
bool IsNoDetector(const Unit& unit, int status) {
  return !unit.identified &&
         (status == ExitNoDetector || status == ExitPortRefused || status == ExitPortInUse || status >= 128);
}

class Bench {
 public:
  Bench(const Options& options, const char* program, const BenchHooks& hooks)
      : m_options(options),
        m_program(program),
        m_hooks(hooks),
        m_view(stdout, hooks.terminal, hooks.columns, hooks.rows),
        m_watch(options) {}

  int Run();

 private:
  bool Prepare();
  void StartUnit(const WatchedDevice& device);
  std::vector<std::string> UnitArguments(const WatchedDevice& device) const;
  void Handle(const UnitLine& line);
  void HandleMessage(Unit& unit, const UnitMessage& message);
  void NoteSerialCarried(const Unit& unit);
  void Finish(Unit& unit);
  // The drives there before the bench says it watches: each is taken only
  // once it has been reconnected, as a single run takes it. Their names.
  std::vector<std::string> NoteDrivesAttachedAtStart();
  void Watch();
  void Summary(int signal);
  bool Done() const { return m_options.count > 0 && m_finished >= m_options.count; }

  const Options& m_options;
  const char* m_program;
  BenchHooks m_hooks;
  BenchView m_view;
  DeviceWatch m_watch;
  std::optional<SerialPool> m_pool;
  ReportFile m_report;
  std::string m_self;
  fs::path m_workRoot;
  LineQueue m_lines;
  std::map<int, std::unique_ptr<Unit>> m_units;  // running
  // Device key -> where its service stands. A device seen gone while its unit
  // still ran was pulled out (and maybe plugged in again): once that unit ends
  // it is served again, as a new unit.
  enum class Served { Running, RunningSeenGone, Done };
  std::map<std::string, Served> m_served;
  int m_nextId = 1;
  int m_finished = 0, m_ok = 0, m_failed = 0, m_given = 0;
  bool m_stopping = false;
};

bool Bench::Prepare() {
  std::string error;
  if (!m_options.serials.empty()) {
    m_pool = SerialPool::Parse(m_options.serials, error);
    if (!m_pool) {
      std::fprintf(stderr, "%s: %s\n", m_program, error.c_str());
      return false;
    }
  }
  if (!m_options.reportFile.empty()) {
    std::string earlier;
    if (!m_report.Open(m_options.reportFile, earlier, error)) {
      std::fprintf(stderr, "%s: --report %s: %s\n", m_program, m_options.reportFile.c_str(), error.c_str());
      return false;
    }
    if (m_pool) m_pool->NoteGivenIn(earlier);
  }
  m_self = platform::OwnProgramPath();
  if (m_self.empty()) {
    std::fprintf(stderr, "%s: cannot find its own program to start the bench's units\n", m_program);
    return false;
  }
  // A folder of its own, made now: whatever stands already at a name in the
  // shared temporary folder (left by another user, or put there) is not used.
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  const std::string stem = "korvex-bench-" + std::to_string(platform::OwnProcessId());
  bool made = false;
  for (int n = 0; !ec && !made && n < 100; ++n) {
    m_workRoot = temp / (n == 0 ? stem : stem + "-" + std::to_string(n));
    made = fs::create_directory(m_workRoot, ec);
    if (ec == std::errc::file_exists || ec == std::errc::not_a_directory) ec.clear();
  }
  if (!ec && !made) ec = std::make_error_code(std::errc::file_exists);
  if (ec) {
    std::fprintf(stderr, "%s: cannot make the units' folders under %s: %s\n", m_program, m_workRoot.string().c_str(),
                 ec.message().c_str());
    return false;
  }
  return true;
}

std::vector<std::string> Bench::UnitArguments(const WatchedDevice& device) const {
  std::vector<std::string> args = {"--bench-unit", "--wait", std::to_string(m_options.waitSeconds)};
  if (device.link == "serial") args.insert(args.end(), {"--port", ForTheUnit(device.port)});
  else args.insert(args.end(), {"--drive", ForTheUnit(device.root) + "=" + ForTheUnit(device.volume)});
  const UpdaterConfig& c = m_options.config;
  if (!c.updateServerUrl.empty()) args.insert(args.end(), {"--update-server", c.updateServerUrl});
  if (!c.configServerUrl.empty()) args.insert(args.end(), {"--config-server", c.configServerUrl});
  if (!c.caFile.empty()) args.insert(args.end(), {"--ca-file", fs::absolute(c.caFile).string()});
  if (!c.proxyUrl.empty()) args.insert(args.end(), {"--proxy", c.proxyUrl});
  if (!m_options.logFile.empty()) args.insert(args.end(), {"--log", fs::absolute(m_options.logFile).string()});
  if (m_options.verbose) args.push_back("--verbose");
  return args;
}

void Bench::StartUnit(const WatchedDevice& device) {
  auto unit = std::make_unique<Unit>();
  unit->id = m_nextId++;
  unit->device = device;
  unit->record.began = std::chrono::system_clock::now();
  unit->record.link = device.link;
  unit->record.device = device.Name();
  unit->row.device = device.Name();
  unit->row.state = "identifying";
  // SN_update.sn is written in the current folder: each unit has its own.
  unit->workDir = (m_workRoot / ("unit-" + std::to_string(unit->id))).string();
  std::error_code ec;
  fs::create_directories(unit->workDir, ec);
  std::string error;
  unit->child = platform::ChildProcess::Start(m_self, UnitArguments(device), unit->workDir, error);
  m_served[device.Key()] = Served::Running;
  if (!unit->child) {
    m_view.Say(device.Name() + ": cannot start its updater: " + error);
    m_served[device.Key()] = Served::Done;
    return;
  }
  logx::Info("bench", device.Name() + ": unit " + std::to_string(unit->id) + " started");
  Unit* u = unit.get();
  for (bool err : {false, true}) {
    std::thread& reader = err ? u->errReader : u->outReader;
    reader = std::thread([this, u, err] {
      std::string line;
      const auto stream = err ? platform::ChildProcess::Stream::Err : platform::ChildProcess::Stream::Out;
      while (u->child->ReadLine(stream, line)) m_lines.Push({u->id, err, false, line});
      m_lines.Push({u->id, err, true, {}});
    });
  }
  m_view.Show(u->id, u->row);
  m_units[u->id] = std::move(unit);
}

void Bench::HandleMessage(Unit& unit, const UnitMessage& m) {
  if (m.kind == "detector") {
    unit.identified = true;
    unit.record.model = unit.row.model = m.Field("model");
    if (!m.Field("serial").empty()) unit.record.serial = unit.row.serial = m.Field("serial");
    NoteSerialCarried(unit);
    unit.row.state = unit.row.serial.empty() ? "no serial number" : "connected";
  } else if (m.kind == "serial?") {
    std::string serial;
    if (m_pool && !m_stopping) serial = m_pool->Take().value_or("");
    std::string error;
    // Recorded before it is given: a number handed out is never handed out again,
    // even when the bench dies before the detector's line is written.
    if (!serial.empty() && !m_report.NoteSerialGiven(serial, error)) {
      m_view.Say(unit.row.device + ": cannot record the serial number to give (" + error + "): none given");
      serial.clear();
    }
    if (!serial.empty()) {
      unit.record.serial = unit.row.serial = serial;
      unit.record.serialGiven = true;
      unit.row.state = "giving serial number " + serial;
    } else {
      unit.row.state = m_pool ? "no serial number: the pool is used up" : "no serial number: no --serials pool";
    }
    unit.child->WriteLine(serial.empty() ? "serial none" : "serial " + serial);
  } else if (m.kind == "progress") {
    const std::string subject = m.Field("subject");
    unit.row.subject = subject;
    unit.row.percent = std::atoi(m.Field("percent").c_str());
    unit.row.state = subject.find("status") != std::string::npos ? "downloading" : "loading";
    const uint64_t bytes = std::strtoull(m.Field("bytes").c_str(), nullptr, 10);
    const auto now = Clock::now();
    if (subject != unit.rateSubject || bytes < unit.rateBytes) {
      unit.rateSubject = subject;
      unit.rateBytes = bytes;
      unit.rateSince = now;
      unit.row.rate = 0;
    } else if (now - unit.rateSince >= std::chrono::seconds(1)) {
      unit.row.rate = static_cast<double>(bytes - unit.rateBytes) /
                      std::chrono::duration<double>(now - unit.rateSince).count();
      unit.rateBytes = bytes;
      unit.rateSince = now;
    }
  } else if (m.kind == "box") {
    if (!m_view.Terminal()) m_view.Say(unit.row.device + ": Updater: " + m.Field("text"));
  } else if (m.kind == "loaded") {
    unit.record.files.push_back(
        {m.Field("kind"), std::strtoull(m.Field("size").c_str(), nullptr, 10), m.Field("sha256")});
  } else if (m.kind == "end") {
    unit.ended = true;
    unit.record.status = std::atoi(m.Field("status").c_str());
    unit.record.reason = m.Field("reason");
  }
  m_view.Show(unit.id, unit.row);
}

// A detector that comes with a number of the range has that number for good:
// it counts as given from now on, in this run and, through the journal, in
// every later one (the bench may die before the detector's line is written).
void Bench::NoteSerialCarried(const Unit& unit) {
  const std::string& serial = unit.record.serial;
  if (!m_pool || unit.record.serialGiven || !m_pool->IsFree(serial)) return;
  m_pool->NoteGiven(serial);
  std::string error;
  if (!m_report.NoteSerialGiven(serial, error))
    m_view.Say(unit.row.device + ": carries " + serial + " of the range, which cannot be recorded (" + error +
               "): a later bench may give it again");
}

void Bench::Handle(const UnitLine& line) {
  auto it = m_units.find(line.unit);
  if (it == m_units.end()) return;
  Unit& unit = *it->second;
  unit.lastHeard = Clock::now();
  if (line.end) {
    if (--unit.streamsOpen == 0) Finish(unit);
    return;
  }
  if (line.fromStderr) {
    if (!line.text.empty()) unit.lastError = line.text;
    return;
  }
  HandleMessage(unit, ParseUnitMessage(line.text));
}

void Bench::Finish(Unit& unit) {
  const platform::ChildExit exit = unit.child->Wait();
  unit.outReader.join();
  unit.errReader.join();
  std::error_code ec;
  fs::remove_all(unit.workDir, ec);
  UnitRecord& r = unit.record;
  r.ended = std::chrono::system_clock::now();
  if (!unit.ended) {
    // It crashed or was killed: what it did so far decides the status a single
    // run would have had.
    r.status = unit.row.state == "downloading" ? ExitDownloadFailed : ExitTransferFailed;
    r.reason = unit.stuck ? "the updater serving it said nothing for " +
                                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kUnitSilence).count()) +
                                " s and was ended"
                          : ExitWords(exit) + WhereWords(unit.row) + LastWords(unit);
  }
  r.ok = unit.ended && r.status == 0;
  const std::string name = unit.row.device;
  if (m_served[unit.device.Key()] == Served::RunningSeenGone) m_served.erase(unit.device.Key());
  else m_served[unit.device.Key()] = Served::Done;
  if (unit.ended && IsNoDetector(unit, r.status)) {
    m_view.Remove(unit.id);
    m_view.Say(name + ": no detector: " + r.reason);
  } else {
    std::string error;
    if (m_report.IsOpen() && !m_report.Append(ReportLine(r), error))
      m_view.Say("cannot write the report " + m_options.reportFile + ": " + error);
    ++m_finished;
    (r.ok ? m_ok : m_failed)++;
    const bool given = r.serialGiven && std::any_of(r.files.begin(), r.files.end(),
                                                     [](const LoadedFile& f) { return f.kind == "serial number"; });
    if (given) ++m_given;
    m_view.Remove(unit.id);
    std::string line = name + ": " + (r.model.empty() ? "?" : r.model) + " " + (r.serial.empty() ? "-" : r.serial) +
                       (given ? " (number given)" : "") + ": ";
    line += r.ok ? "Updating OK (" + std::to_string(r.files.size()) + " files)"
                 : "failed (status " + std::to_string(r.status) + "): " + r.reason;
    m_view.Say(line);
    logx::Info("bench", line);
  }
  m_units.erase(unit.id);
}

std::vector<std::string> Bench::NoteDrivesAttachedAtStart() {
  std::vector<std::string> names;
  for (const WatchedDevice& device : m_watch.Present())
    if (device.link == "drive") {
      m_served[device.Key()] = Served::Done;
      names.push_back(device.Name());
    }
  return names;
}

void Bench::Watch() {
  std::set<std::string> present;
  for (const WatchedDevice& device : m_watch.Present()) {
    present.insert(device.Key());
    if (m_stopping || m_served.count(device.Key())) continue;
    if (m_options.count > 0 && m_finished + static_cast<int>(m_units.size()) >= m_options.count) continue;
    StartUnit(device);
  }
  // A device that went away is served again when it comes back: a new unit.
  for (auto it = m_served.begin(); it != m_served.end();) {
    if (present.count(it->first)) ++it;
    else if (it->second == Served::Done) it = m_served.erase(it);
    else (it++)->second = Served::RunningSeenGone;
  }
}

void Bench::Summary(int signal) {
  m_view.Close();
  std::string text = "Bench: " + std::to_string(m_finished) + " detector" + (m_finished == 1 ? "" : "s") +
                     " finished: " + std::to_string(m_ok) + " updated, " + std::to_string(m_failed) + " failed, " +
                     std::to_string(m_given) + " given a serial number";
  if (m_pool) text += " (" + std::to_string(m_pool->Left()) + " left in " + m_pool->RangeText() + ")";
  if (signal) text += signal == SIGINT ? "; interrupted" : "; terminated";
  m_view.Say(text);
  logx::Info("bench", text);
}

int Bench::Run() {
  if (!Prepare()) return ExitBadInput;
  m_view.WriteInBackground();
  platform::IgnoreBrokenPipes();  // a unit that died must not take the bench with it
  const std::string what = m_watch.Describe();
  // Before the line that says it watches: a drive plugged in once that line
  // is out is one attached after the start.
  const auto attachedBefore = NoteDrivesAttachedAtStart();
  m_view.Say("Bench: watching " + what + (m_options.count ? ", until " + std::to_string(m_options.count) +
                                                              " detectors have finished" : ", until Ctrl-C"));
  for (const std::string& name : attachedBefore)
    m_view.Say(name + ": attached before the bench started: reconnect it to update it");
  int signal = 0;
  auto nextWatch = Clock::now();
  std::optional<Clock::time_point> killAt;
  while (true) {
    if (!signal && m_hooks.signalReceived && (signal = m_hooks.signalReceived()) != 0) {
      m_stopping = true;
      for (auto& [id, unit] : m_units) unit->child->Terminate();
      killAt = Clock::now() + kUnitGrace;
    }
    if (killAt && Clock::now() >= *killAt) {
      // A unit ends within its own grace after a signal; one that does not is held
      // by something outside and is ended here.
      for (auto& [id, unit] : m_units) unit->child->Kill();
      killAt.reset();
    }
    if (Done()) m_stopping = true;
    if (m_stopping && m_units.empty()) break;
    if (!m_stopping && Clock::now() >= nextWatch) {
      Watch();
      nextWatch = Clock::now() + kWatchPeriod;
    }
    for (const UnitLine& line : m_lines.Wait(std::chrono::milliseconds(100))) Handle(line);
    for (auto& [id, unit] : m_units)
      if (!unit->stuck && Clock::now() - unit->lastHeard > kUnitSilence) {
        unit->stuck = true;
        unit->child->Kill();
      }
    m_view.Tick();
  }
  Summary(signal);
  std::error_code ec;
  fs::remove_all(m_workRoot, ec);
  const int status = m_failed == 0 ? BenchAllOk : BenchSomeFailed;
  if (!m_view.Drain(kOutputGrace)) {
    // Nobody reads the output: the bench has done its work and ends without it
    // (a normal exit would wait on the output to flush it).
    logx::Info("bench", "its output is not being read: ended without writing the rest");
    logx::CloseSupportLog();
    std::_Exit(status);
  }
  return status;
}

}  // namespace

int RunBench(const Options& options, const char* program, const BenchHooks& hooks) {
  Bench bench(options, program, hooks);
  return bench.Run();
}
