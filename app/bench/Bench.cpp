#include "app/bench/Bench.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "app/bench/BenchLedger.h"
#include "app/bench/BenchView.h"
#include "app/bench/DeviceWatch.h"
#include "app/bench/LabelQuestion.h"
#include "app/bench/UnitFolder.h"
#include "app/bench/UnitMessages.h"
#include "app/bench/UpdateServerCheck.h"
#include "app/start/Options.h"
#include "core/BuildSettings.h"
#include "platform/ChildProcess.h"
#include "platform/Log.h"
#include "platform/StationInfo.h"
#include "record/RandomId.h"
#include "record/RecordExport.h"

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
// A unit that asked for a number while the record was busy or away asks again
// this often, for this long, before it is told that none can be given.
constexpr auto kRecordRetry = std::chrono::seconds(1);
constexpr auto kRecordWait = std::chrono::seconds(60);
// A unit that could not be started is tried again after this, and sooner when
// its cause passes by itself (no descriptor, no process left for now).
constexpr auto kStartRetry = std::chrono::seconds(30);
constexpr auto kStartRetryPasses = std::chrono::seconds(5);
// A unit sends its snapshot every second while a file moves (and would say
// that its detector went quiet): one silent for this long is itself stuck.
constexpr int kUnitQuietSeconds = RunSnapshot::kNotAnsweringAfterSeconds;
constexpr const char* kUnitQuietWords = "updater not answering";
// A unit's last line on stderr goes into its reason: kept to a line's length.
constexpr size_t kLastErrorLimit = 1000;

// A line that a unit's reader thread hands to the bench's thread.
struct UnitLine {
  int unit;
  bool fromStderr;
  bool end;  // the stream ended
  std::string text;
  bool cut = false;  // longer than a child's line may be: its rest was dropped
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
  record::UnitRecord record;
  // It asked for a serial number that the record could not give yet.
  bool askingSerial = false;
  Clock::time_point askedAt, askAgainAt;
  std::string serialRefusal;    // why it was given none, when it asked
  std::string typed;            // the number typed for it (--serials ask), until the record takes it
  bool questionQueued = false;  // waits for its turn to be asked for the number on its label
  BenchRow row;
  bool greeted = false;  // it spoke the bench's protocol
  std::string refusal;   // why the bench ended it (another protocol ...)
  RunSnapshot snap;      // the run's last snapshot, as the unit sent it
  // The bench's own words for the row while it holds the unit (finding a
  // number), kept until the unit's phase moves on.
  std::string benchState;
  RunPhase benchStatePhase = RunPhase::Waiting;
  bool identified = false;
  bool ended = false;     // its end line came
  std::string lastError;  // its last stderr line
  Clock::time_point lastHeard = Clock::now();
  bool stuck = false;  // killed by the bench for saying nothing for too long
  // Its stdout ended: a unit ends its output as it ends, so one still
  // running a while after can tell the bench nothing more and is ended.
  std::optional<Clock::time_point> outputClosedAt;
  bool endedForClosedOutput = false;
};

// `text` cut to `limit` bytes, with "..." where the rest was.
std::string Shortened(const std::string& text, size_t limit) {
  return text.size() <= limit ? text : text.substr(0, limit) + "...";
}

// The hub slot of udev's USB path: "2.3" of "pci-0000:00:14.0-usb-0:2.3:1.0".
std::string SlotOf(const std::string& usbPath) {
  const auto usb = usbPath.rfind("-usb-");
  if (usb == std::string::npos) return "";
  const std::string rest = usbPath.substr(usb + 5);
  const auto first = rest.find(':');
  if (first == std::string::npos) return "";
  const auto second = rest.find(':', first + 1);
  return rest.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// The file in progress and its place: "voice 1/4".
std::string FileWords(const RunSnapshot& s) {
  if (s.fileKind.empty()) return "";
  if (s.fileIndex <= 0 || s.fileCount <= 0) return s.fileKind;
  return s.fileKind + " " + std::to_string(s.fileIndex) + "/" + std::to_string(s.fileCount);
}

// How long a unit whose file moves has said nothing, once that is long
// enough to tell; 0 otherwise.
int UnitQuietSeconds(const Unit& unit) {
  const RunPhase phase = unit.snap.phase;
  if (unit.ended || !unit.greeted || (phase != RunPhase::Downloading && phase != RunPhase::Loading)) return 0;
  const auto quiet = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - unit.lastHeard).count();
  return quiet >= kUnitQuietSeconds ? static_cast<int>(quiet) : 0;
}

// The row of a unit, from its snapshot and what the bench itself does with it.
void FillRow(Unit& unit) {
  const RunSnapshot& s = unit.snap;
  BenchRow& row = unit.row;
  row.model = s.model;
  row.serial = !s.serialGiven.empty() ? s.serialGiven : s.serialNow;
  row.file = FileWords(s);
  row.percent = s.Percent();
  row.rate = s.rate;
  row.secondsLeft = s.SecondsLeft();
  if (!unit.benchState.empty() && s.phase != unit.benchStatePhase) unit.benchState.clear();
  if (!unit.benchState.empty()) row.state = unit.benchState;
  else if (s.NotAnswering() && s.answered) row.state = "not answering";
  else if (s.phase == RunPhase::AskingSerial) row.state = "no serial number";
  else row.state = RunPhaseWords(s.phase);
  row.quietSeconds = s.NotAnswering() && s.answered ? s.quietSeconds : 0;
  if (s.NotAnswering()) row.rate = 0;
  // Its last rate and time left are not the unit's now.
  if (const int quiet = UnitQuietSeconds(unit)) {
    row.state = kUnitQuietWords;
    row.quietSeconds = quiet;
    row.rate = 0;
    row.secondsLeft = -1;
  }
}

// Why a unit that sent no end line ended, in words.
std::string ExitWords(const platform::ChildExit& exit) {
  if (!exit.exited) return "the updater serving it was ended by signal " + std::to_string(exit.signal);
  return "the updater serving it ended with status " + std::to_string(exit.code) + " without saying why";
}

// Where a unit that ended without saying why was: " while loading the voice
// file (1/4, 40%)".
std::string WhereWords(const RunSnapshot& s) {
  std::string words = std::string(" while ") + RunPhaseWords(s.phase);
  if (s.fileKind.empty()) return words;
  words += " the " + s.fileKind + " file (";
  if (s.fileIndex > 0) words += std::to_string(s.fileIndex) + "/" + std::to_string(s.fileCount) + ", ";
  return words + std::to_string(std::max(0, s.Percent())) + "%)";
}

// The unit's last line on stderr (a unit prints nothing there but its end
// and what a crash leaves).
std::string LastWords(const Unit& unit) { return unit.lastError.empty() ? "" : ": " + unit.lastError; }

// A unit runs in a folder of its own, where a relative name would name nothing:
// it gets the name made absolute. On Windows a name without any folder (COM5),
// one with a drive (K:\) and one in the device or network namespace (\\.\K:)
// name a device or a root, and stay as they are.
std::string ForTheUnit(const std::string& name) {
  const bool windows = fs::path::preferred_separator != '/';
  const bool deviceName = windows &&
                          (name.find_first_of("/\\") == std::string::npos || (name.size() >= 2 && name[1] == ':') ||
                           name.rfind("\\\\", 0) == 0 || name.rfind("//", 0) == 0);
  if (deviceName || !fs::path(name).is_relative()) return name;
  std::error_code ec;
  const fs::path absolute = fs::absolute(name, ec);
  return ec ? name : absolute.string();
}

// Not a detector: a device found by discovery gave none (it cannot be opened,
// it is in use), or the run ended before anything was known of it. A device
// named on the command line, and a port that opens but never answers its
// identification, are detectors that failed.
bool IsNoDetector(const Unit& unit, int status) {
  if (unit.identified) return false;
  if (status >= 128) return true;
  if (unit.device.named || (unit.snap.asked && !unit.snap.answered)) return false;
  return status == ExitNoDetector || status == ExitPortRefused || status == ExitPortInUse;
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
  void AddServerArguments(std::vector<std::string>& args) const;
  std::string UpdateServerProblemNow();
  bool StartReaders(Unit& unit, platform::StartFailure& failure);
  void NotStarted(const WatchedDevice& device, const platform::StartFailure& failure);
  void Handle(const UnitLine& line);
  void HandleMessage(Unit& unit, const UnitMessage& message);
  void Refuse(Unit& unit, const std::string& why);
  void NoteSnapshot(Unit& unit, const RunSnapshot& snapshot);
  void AnswerSerial(Unit& unit);
  void ApplyAnswer(Unit& unit, BenchLedger::Answer answer, const std::string& serial, std::string words);
  void RefuseSerial(Unit& unit, const std::string& words);
  void AskForLabel(Unit& unit, bool first);
  void ServeQuestion();
  void NoteSerialReported(Unit& unit, const std::string& serial);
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
  BenchLedger m_ledger{[this](const std::string& line) { m_view.Say(line); }};
  std::string m_self;
  fs::path m_workRoot;
  LineQueue m_lines;
  std::map<int, std::unique_ptr<Unit>> m_units;  // running
  // Device key -> where its service stands. A device seen gone while its unit
  // still ran was pulled out (and maybe plugged in again): once that unit ends
  // it is served again, as a new unit.
  enum class Served { Running, RunningSeenGone, Done };
  std::map<std::string, Served> m_served;
  // Devices whose unit could not be started: why, and when to try again.
  struct StartFailureState {
    std::string words;
    Clock::time_point retryAt;
  };
  std::map<std::string, StartFailureState> m_startFailures;
  int m_nextId = 1;
  int m_finished = 0, m_ok = 0, m_failed = 0, m_given = 0;
  std::vector<std::string> m_failures;  // a line for each detector that failed, for the summary
  bool m_stopping = false;
  // --serials ask: the question on the terminal, the unit it is for, and the
  // units waiting for their turn.
  LabelQuestion m_question;
  int m_asking = 0;
  std::deque<int> m_askQueue;
};

bool Bench::Prepare() {
  std::string error;
  if (m_options.askSerials && (!CanAskOnTerminal(error) || !m_question.Hold(error))) {
    std::fprintf(stderr, "%s: --serials ask: %s\n", m_program, error.c_str());
    return false;
  }
  if (!m_ledger.Open(m_options, error)) {
    std::fprintf(stderr, "%s: %s\n", m_program, error.c_str());
    return false;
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
  AddServerArguments(args);
  return args;
}

// The servers, their CA, the proxy and the support log, as the bench was given them.
void Bench::AddServerArguments(std::vector<std::string>& args) const {
  const UpdaterConfig& c = m_options.config;
  if (!c.updateServerUrl.empty()) args.insert(args.end(), {"--update-server", c.updateServerUrl});
  if (!c.configServerUrl.empty()) args.insert(args.end(), {"--config-server", c.configServerUrl});
  if (!c.caFile.empty()) args.insert(args.end(), {"--ca-file", fs::absolute(c.caFile).string()});
  if (!c.proxyUrl.empty()) args.insert(args.end(), {"--proxy", c.proxyUrl});
  if (!m_options.logFile.empty()) args.insert(args.end(), {"--log", fs::absolute(m_options.logFile).string()});
  if (m_options.verbose) args.push_back("--verbose");
}

// The update server asked once, by a process of its own so that the TLS
// library's memory never stays in the bench: its problem in words; empty when
// it answers, and when it could not be asked (then that is said).
std::string Bench::UpdateServerProblemNow() {
  std::vector<std::string> args = {"--bench-server-check"};
  AddServerArguments(args);
  platform::StartFailure failure;
  auto child = platform::ChildProcess::Start(m_self, args, m_workRoot.string(), failure);
  if (!child) {
    m_view.Say("Bench: the update server could not be checked: " + failure.words);
    return "";
  }
  std::mutex mutex;
  std::condition_variable done;
  std::string said;
  int streams = 2;
  auto read = [&](platform::ChildProcess::Stream stream) {
    std::string line, lines;
    while (child->ReadLine(stream, line))
      if (stream == platform::ChildProcess::Stream::Out) lines += (lines.empty() ? "" : "; ") + line;
    std::lock_guard<std::mutex> lock(mutex);
    if (stream == platform::ChildProcess::Stream::Out) said = lines;
    --streams;
    done.notify_all();
  };
  std::thread out(read, platform::ChildProcess::Stream::Out), err(read, platform::ChildProcess::Stream::Err);
  {
    // Bounded beyond the check's own bound; a signal cuts it short.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kUpdateServerCheckMs) + kUnitGrace;
    std::unique_lock<std::mutex> lock(mutex);
    while (streams > 0 && Clock::now() < deadline) {
      if (m_hooks.signalReceived && m_hooks.signalReceived() != 0) child->Terminate();
      done.wait_for(lock, std::chrono::milliseconds(100));
    }
  }
  if (streams > 0) child->Kill();
  out.join();
  err.join();
  const platform::ChildExit exit = child->Wait();
  if (exit.exited && exit.code == 0) return "";
  if (m_hooks.signalReceived && m_hooks.signalReceived() != 0) return "";  // stopped: the bench ends as asked
  if (exit.exited && exit.code == ExitDownloadFailed && !said.empty()) return said;
  m_view.Say("Bench: the update server could not be checked: its check ended " +
             (exit.exited ? "with status " + std::to_string(exit.code) : "by signal " + std::to_string(exit.signal)));
  return "";
}

void Bench::StartUnit(const WatchedDevice& device) {
  auto unit = std::make_unique<Unit>();
  unit->id = m_nextId++;
  unit->device = device;
  unit->record.key = record::NewRandomId();  // no other unit of any station has it
  unit->record.station = m_ledger.Station();
  unit->record.version = settings::Version;
  unit->record.began = std::chrono::system_clock::now();
  unit->record.link = device.link;
  unit->record.device = device.Name();
  unit->record.usbPath = platform::UsbPathOf(device.link == "serial" ? device.port : device.volume);
  unit->row.device = device.Name();
  unit->row.slot = SlotOf(unit->record.usbPath);
  unit->row.state = "starting";
  // SN_update.sn is written in the current folder: each unit has its own.
  unit->workDir = (m_workRoot / ("unit-" + std::to_string(unit->id))).string();
  platform::StartFailure failure;
  if (MakeUnitFolder(unit->workDir, failure))
    unit->child = platform::ChildProcess::Start(m_self, UnitArguments(device), unit->workDir, failure);
  Unit* u = unit.get();
  if (u->child && !StartReaders(*u, failure)) {
    u->child->Kill();
    u->child->Wait();
    u->child.reset();
  }
  if (!u->child) {
    std::error_code ec;
    fs::remove_all(u->workDir, ec);
    NotStarted(device, failure);
    return;
  }
  m_served[device.Key()] = Served::Running;
  m_startFailures.erase(device.Key());
  platform::log::Info("bench", device.Name() + ": unit " + std::to_string(u->id) + " started");
  u->child->WriteLine(EncodeGreeting("bench"));
  m_view.Show(u->id, u->row);
  m_units[u->id] = std::move(unit);
}

// The threads that read a unit's output; false, and why, when the system has
// no thread to give.
bool Bench::StartReaders(Unit& unit, platform::StartFailure& failure) {
  Unit* u = &unit;
  try {
    for (bool err : {false, true}) {
      std::thread& reader = err ? u->errReader : u->outReader;
      reader = std::thread([this, u, err] {
        std::string line;
        bool cut = false;
        const auto stream = err ? platform::ChildProcess::Stream::Err : platform::ChildProcess::Stream::Out;
        while (u->child->ReadLine(stream, line, cut)) m_lines.Push({u->id, err, false, line, cut});
        m_lines.Push({u->id, err, true, {}});
      });
    }
  } catch (const std::system_error& e) {
    failure.words = std::string("cannot make a thread to read its updater: ") + e.what();
    failure.passes = true;
    if (u->outReader.joinable()) {
      u->child->Kill();
      u->outReader.join();
    }
    return false;
  }
  return true;
}

// A unit that could not be started: said (once for each reason), and its
// device tried again after a pause, longer when the cause will not pass by
// itself (the technician must mend it: a folder refused, the program gone).
void Bench::NotStarted(const WatchedDevice& device, const platform::StartFailure& failure) {
  StartFailureState& state = m_startFailures[device.Key()];
  if (state.words != failure.words) {
    state.words = failure.words;
    const auto pause = failure.passes ? kStartRetryPasses : kStartRetry;
    m_view.Say(device.Name() + ": " + failure.words + "; trying again every " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(pause).count()) + " s");
    platform::log::Info("bench", device.Name() + ": " + failure.words);
  }
  state.retryAt = Clock::now() + (failure.passes ? kStartRetryPasses : kStartRetry);
}

// A unit that says what no run says is not believed further: ended, and
// recorded with why (Finish).
void Bench::Refuse(Unit& unit, const std::string& why) {
  if (!unit.refusal.empty()) return;
  unit.refusal = why;
  unit.child->Kill();
}

void Bench::HandleMessage(Unit& unit, const UnitMessage& m) {
  // A unit refused is heard no more, and a run ends once: what a unit says
  // after either is no part of its run.
  if (!unit.refusal.empty()) return;
  if (unit.ended) {
    platform::log::Info("bench", unit.row.device + ": a line after the unit's end was left aside");
    return;
  }
  if (!unit.greeted) {
    // A unit of another updater may mean other things by the same words.
    unit.refusal = GreetingProblem(m, "unit");
    if (!unit.refusal.empty()) {
      unit.child->Kill();
      return;
    }
    unit.greeted = true;
    return;
  }
  if (m.kind == "state") {
    const auto snapshot = DecodeSnapshot(m);
    if (!snapshot) {
      platform::log::Info("bench", unit.row.device + ": a state line that does not read as one was left aside");
      return;
    }
    NoteSnapshot(unit, *snapshot);
  } else if (m.kind == "serial?") {
    unit.askingSerial = true;
    unit.askedAt = Clock::now();
    AnswerSerial(unit);
  } else if (m.kind == "box") {
    if (!m_view.Terminal()) m_view.Say(unit.row.device + ": Updater: " + m.Field("text"));
  } else if (m.kind == "loaded") {
    const auto file = DecodeLoaded(m);
    if (!file) return Refuse(unit, "the updater serving it named a file loaded that reads as none");
    unit.record.files.push_back(record::LoadedFile{file->kind, file->size, file->sha256});
  } else if (m.kind == "end") {
    const auto status = DecodeEndStatus(m);
    if (!status)
      return Refuse(unit, "the updater serving it ended its run with a status that reads as none (" +
                              Shortened(m.Field("status"), 20) + ")");
    unit.ended = true;
    unit.askingSerial = false;
    unit.record.status = *status;
    unit.record.reason = m.Field("reason");
  }
  FillRow(unit);
  m_view.Show(unit.id, unit.row);
}

// What a unit's snapshot tells the record: the detector identified, the
// number it came with (its own for good: never handed out), and the one it
// reported after the number given was loaded.
void Bench::NoteSnapshot(Unit& unit, const RunSnapshot& s) {
  const std::string reportedBefore = unit.snap.serialReported;
  unit.snap = s;
  record::UnitRecord& r = unit.record;
  if (!unit.identified && s.answered && !s.model.empty()) {
    unit.identified = true;
    r.model = s.model;
  }
  if (r.serialCame.empty() && !s.serialCame.empty()) {
    r.serialCame = s.serialCame;
    m_ledger.NoteSeen(s.serialCame, r.key, unit.row.device);
  }
  if (!s.serialReported.empty() && s.serialReported != reportedBefore && !r.serialGiven.empty())
    NoteSerialReported(unit, s.serialReported);
}

// The unit's answer to its request for a number: one from the pool, or typed
// from its label, or none and why; while the record is busy or away it waits
// (and the row says so).
void Bench::AnswerSerial(Unit& unit) {
  std::string serial, words;
  BenchLedger::Answer answer = BenchLedger::Answer::Refused;
  unit.benchStatePhase = unit.snap.phase;
  if (m_stopping) {
    words = "no serial number given: the bench is stopping";
  } else if (m_options.askSerials) {
    if (unit.typed.empty()) {
      AskForLabel(unit, false);
      return;
    }
    serial = unit.typed;
    answer = m_ledger.TakeTypedSerial(unit.record.key, serial, words);
    if (answer == BenchLedger::Answer::Refused) {
      m_view.Say(unit.row.device + ": " + words);
      unit.typed.clear();
      AskForLabel(unit, true);  // asked again at once: the technician is there
      return;
    }
  } else {
    answer = m_ledger.GiveSerial(unit.record.key, serial, words);
  }
  ApplyAnswer(unit, answer, serial, words);
}

// What the record answered for a unit's number: given, wait and ask again
// (for a while), or refused.
void Bench::ApplyAnswer(Unit& unit, BenchLedger::Answer answer, const std::string& serial, std::string words) {
  unit.benchStatePhase = unit.snap.phase;
  if (answer == BenchLedger::Answer::Wait && Clock::now() - unit.askedAt < kRecordWait) {
    unit.benchState = "waiting: " + words;
    unit.askAgainAt = Clock::now() + kRecordRetry;
    unit.lastHeard = Clock::now();  // the wait is the bench's, not the unit's silence
    FillRow(unit);
    m_view.Show(unit.id, unit.row);
    return;
  }
  if (answer == BenchLedger::Answer::Given) {
    unit.askingSerial = false;
    unit.record.serialGiven = unit.snap.serialGiven = serial;
    unit.record.serialTyped = m_options.askSerials;
    unit.benchState = "giving serial number " + serial;
    unit.child->WriteLine("serial " + serial);
    FillRow(unit);
    m_view.Show(unit.id, unit.row);
    return;
  }
  if (answer == BenchLedger::Answer::Wait)
    words = "no serial number given: " + words + ", for " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kRecordWait).count()) + " s";
  RefuseSerial(unit, words);
}

void Bench::RefuseSerial(Unit& unit, const std::string& words) {
  unit.askingSerial = false;
  unit.questionQueued = false;
  unit.serialRefusal = words;
  unit.benchState = words;
  unit.benchStatePhase = unit.snap.phase;
  unit.child->WriteLine("serial none");
  FillRow(unit);
  m_view.Show(unit.id, unit.row);
}

// A unit waits for its turn to be asked for the number on its label: one
// question at a time on the bench's terminal, in the order they asked.
void Bench::AskForLabel(Unit& unit, bool first) {
  unit.lastHeard = Clock::now();  // the wait is the technician's, not the unit's silence
  if (unit.questionQueued || m_asking == unit.id) return;
  unit.questionQueued = true;
  if (first) m_askQueue.push_front(unit.id);
  else m_askQueue.push_back(unit.id);
  unit.benchState = "waiting for the number on its label";
  unit.benchStatePhase = unit.snap.phase;
  FillRow(unit);
  m_view.Show(unit.id, unit.row);
}

// The question on the terminal: opened for the next unit in turn, read
// without waiting at every turn of the loop, and its answer taken.
void Bench::ServeQuestion() {
  if (!m_options.askSerials) return;
  while (auto aside = m_question.TakeLeftAside())
    m_view.Say("Bench: " + *aside +
               " was typed while no detector was asked for its number, and was left aside: type or scan it once its "
               "detector's question is shown");
  // A detector unplugged while it waits for its number is asked no more: a
  // number typed for it would be spent on a detector that is not there.
  for (auto& [id, unit] : m_units)
    if ((unit->questionQueued || m_asking == id) && m_served[unit->device.Key()] == Served::RunningSeenGone) {
      if (m_asking == id) {
        m_question.Close();
        m_asking = 0;
        m_view.SetQuestion("", "");
      }
      RefuseSerial(*unit,
                   "no serial number given: the detector was unplugged while it was asked for the number on its label");
    }
  auto asked = m_units.find(m_asking);
  if (m_asking && (m_stopping || asked == m_units.end() || !asked->second->askingSerial)) {
    m_question.Close();
    m_asking = 0;
  }
  while (!m_asking && !m_stopping && !m_askQueue.empty()) {
    const int id = m_askQueue.front();
    m_askQueue.pop_front();
    auto it = m_units.find(id);
    if (it == m_units.end() || !it->second->questionQueued) continue;
    Unit& unit = *it->second;
    unit.questionQueued = false;
    const std::string slot = unit.row.slot.empty() ? "" : " (USB " + unit.row.slot + ")";
    std::string why;
    if (!m_question.Open(unit.row.device + slot + " has no serial number: type or scan the number on its label", why)) {
      RefuseSerial(unit, "no serial number given: " + why);
      continue;
    }
    m_asking = id;
    unit.benchState = "asking for the number on its label";
    FillRow(unit);
    m_view.Show(unit.id, unit.row);
  }
  if (!m_asking) {
    m_view.SetQuestion("", "");
    std::string why;
    if (!m_question.Poll(why)) platform::log::Info("bench", why);  // the next question says it
    return;
  }
  Unit& unit = *m_units[m_asking];
  unit.lastHeard = Clock::now();
  std::string why;
  if (!m_question.Poll(why)) {
    // The terminal is gone: nobody can answer this question or the next ones.
    m_asking = 0;
    m_view.SetQuestion("", "");
    RefuseSerial(unit, "no serial number given: " + why);
    for (int id : m_askQueue)
      if (auto it = m_units.find(id); it != m_units.end() && it->second->questionQueued)
        RefuseSerial(*it->second, "no serial number given: " + why);
    m_askQueue.clear();
    return;
  }
  m_view.SetQuestion(m_question.Prompt(), m_question.Typed());
  while (auto line = m_question.TakeAnswer()) {
    std::string refusal;
    if (!LabelNumberFits(*line, refusal)) {
      m_view.Say(unit.row.device + ": " + refusal);
      continue;
    }
    std::string words;
    const auto answer = m_ledger.TakeTypedSerial(unit.record.key, *line, words);
    if (answer == BenchLedger::Answer::Refused) {
      m_view.Say(unit.row.device + ": " + words);  // the question stays: the next number typed is taken
      continue;
    }
    m_question.Close();
    m_asking = 0;
    m_view.SetQuestion("", "");
    unit.typed = *line;
    unit.askedAt = Clock::now();  // the record's wait counts from here
    ApplyAnswer(unit, answer, *line, words);
    return;
  }
}

// A detector that reports another number than the one it was given keeps
// that number: it is never handed out to another, and the one given is spent.
void Bench::NoteSerialReported(Unit& unit, const std::string& serial) {
  unit.record.serialReported = serial;
  if (serial == unit.record.serialGiven) return;
  m_ledger.NoteSeen(serial, unit.record.key, unit.row.device);
  m_view.Say(unit.row.device + ": was given " + unit.record.serialGiven + " and reports " + serial);
}

void Bench::Handle(const UnitLine& line) {
  auto it = m_units.find(line.unit);
  if (it == m_units.end()) return;
  Unit& unit = *it->second;
  unit.lastHeard = Clock::now();
  if (line.end) {
    if (!line.fromStderr) unit.outputClosedAt = Clock::now();
    if (--unit.streamsOpen == 0) Finish(unit);
    return;
  }
  if (line.fromStderr) {
    if (!line.text.empty()) unit.lastError = Shortened(line.text, kLastErrorLimit);
    return;
  }
  if (line.cut)
    Refuse(unit, "the updater serving it sent the bench a line longer than " +
                     std::to_string(platform::ChildProcess::kLineLimit / 1024) + " KiB");
  HandleMessage(unit, ParseUnitMessage(line.text));
}

void Bench::Finish(Unit& unit) {
  const platform::ChildExit exit = unit.child->Wait();
  unit.outReader.join();
  unit.errReader.join();
  std::error_code ec;
  fs::remove_all(unit.workDir, ec);
  record::UnitRecord& r = unit.record;
  r.ended = std::chrono::system_clock::now();
  if (!unit.refusal.empty() && !unit.greeted) {
    r.status = ExitBadInput;
    r.reason = unit.refusal;
  } else if (!unit.refusal.empty() || !unit.ended) {
    // It crashed, was killed, or broke the protocol: what it did so far
    // decides the status a single run would have had.
    r.status = unit.snap.phase == RunPhase::Downloading ? ExitDownloadFailed : ExitTransferFailed;
    if (!unit.refusal.empty()) r.reason = unit.refusal + " and was ended" + WhereWords(unit.snap);
    else if (unit.stuck)
      r.reason = "the updater serving it said nothing for " +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kUnitSilence).count()) +
                 " s and was ended";
    else if (unit.endedForClosedOutput)
      r.reason =
          "the updater serving it closed its output to the bench without saying how its run ended, and was "
          "ended" +
          WhereWords(unit.snap) + LastWords(unit);
    else r.reason = ExitWords(exit) + WhereWords(unit.snap) + LastWords(unit);
  } else if (!unit.serialRefusal.empty() && r.status != 0) {
    r.reason = unit.serialRefusal;  // the bench's own words for why it gave none
  }
  r.ok = unit.ended && r.status == 0;
  const std::string name = unit.row.device;
  if (m_served[unit.device.Key()] == Served::RunningSeenGone) m_served.erase(unit.device.Key());
  else m_served[unit.device.Key()] = Served::Done;
  if (unit.ended && IsNoDetector(unit, r.status)) {
    m_view.Remove(unit.id);
    m_view.Say(name + ": no detector: " + r.reason);
  } else {
    ++m_finished;
    (r.ok ? m_ok : m_failed)++;
    const bool given = !r.serialGiven.empty() && r.SerialLoaded();
    if (given) ++m_given;
    m_view.Remove(unit.id);
    m_ledger.Finish(r);
    std::string line = name + ": " + (r.model.empty() ? "?" : r.model) + " " + (r.Serial().empty() ? "-" : r.Serial()) +
                       (given ? " (number given)" : "") + ": ";
    line += r.ok ? "Updating OK (" + std::to_string(r.files.size()) + " files)"
                 : "failed (status " + std::to_string(r.status) + "): " + r.reason;
    m_view.Say(line);
    platform::log::Info("bench", line);
    if (!r.ok) {
      if (m_options.bell) m_view.Bell();
      const std::string slot = SlotOf(r.usbPath);
      m_failures.push_back(name + (slot.empty() ? "" : " (USB " + slot + ")") + " " +
                           (r.Serial().empty() ? "-" : r.Serial()) + ": " + r.reason);
    }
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
    if (auto failed = m_startFailures.find(device.Key());
        failed != m_startFailures.end() && Clock::now() < failed->second.retryAt)
      continue;
    if (m_options.count > 0 && m_finished + static_cast<int>(m_units.size()) >= m_options.count) continue;
    StartUnit(device);
  }
  // A device that went away is served again when it comes back: a new unit.
  for (auto it = m_startFailures.begin(); it != m_startFailures.end();)
    it = present.count(it->first) ? std::next(it) : m_startFailures.erase(it);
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
  if (m_ledger.HasPool()) text += " (" + m_ledger.LeftWords() + ")";
  if (signal) text += "; " + (m_hooks.signalWord ? m_hooks.signalWord(signal) : std::string("interrupted"));
  if (m_ledger.Waiting()) text += "; " + m_ledger.WaitingWords();
  m_view.Say(text);
  platform::log::Info("bench", text);
  for (const std::string& failure : m_failures) m_view.Say("  failed: " + failure);
  for (const std::string& line : m_ledger.LinesKeptNowhere()) {
    std::fprintf(stderr, "%s: not recorded: %s\n", m_program, line.c_str());
    platform::log::Info("bench", "not recorded: " + line);
  }
}

int Bench::Run() {
  if (!Prepare()) return ExitBadInput;
  m_view.WriteInBackground();
  platform::IgnoreBrokenPipes();  // a unit that died must not take the bench with it
  const std::string what = m_watch.Describe();
  // Before the line that says it watches: a drive plugged in once that line
  // is out is one attached after the start.
  const auto attachedBefore = NoteDrivesAttachedAtStart();
  m_view.Say("Bench: " + m_ledger.Describe());
  // Asked once before any detector: a server out of reach would fail every
  // unit later, one by one.
  const std::string unreachable = UpdateServerProblemNow();
  // A signal during the check ends the bench as it does later (the loop
  // below heeds it at once): nobody found the server out of reach.
  const bool stoppedInTheCheck = m_hooks.signalReceived && m_hooks.signalReceived() != 0;
  if (!unreachable.empty() && !stoppedInTheCheck) {
    m_view.Say("Bench: " + unreachable + "; no detector was touched");
    platform::log::Info("bench", unreachable);
    std::error_code ec;
    fs::remove_all(m_workRoot, ec);
    m_view.Drain(kOutputGrace);
    return BenchServerUnreachable;
  }
  if (!stoppedInTheCheck) {
    m_view.Say("Bench: watching " + what +
               (m_options.count ? ", until " + std::to_string(m_options.count) + " detectors have finished"
                                : ", until Ctrl-C"));
    for (const std::string& name : attachedBefore)
      m_view.Say(name + ": attached before the bench started: reconnect it to update it");
  }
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
    ServeQuestion();
    for (auto& [id, unit] : m_units)
      if (unit->askingSerial && Clock::now() >= unit->askAgainAt) AnswerSerial(*unit);
    m_ledger.DeliverWaiting(false);
    for (auto& [id, unit] : m_units) {
      if (UnitQuietSeconds(*unit) > 0 || unit->row.state == kUnitQuietWords) {
        FillRow(*unit);
        m_view.Show(id, unit->row);
      }
      if (!unit->stuck && Clock::now() - unit->lastHeard > kUnitSilence) {
        unit->stuck = true;
        unit->child->Kill();
      }
      if (unit->outputClosedAt && !unit->endedForClosedOutput && Clock::now() - *unit->outputClosedAt > kUnitGrace) {
        unit->endedForClosedOutput = true;
        unit->child->Kill();
      }
    }
    m_view.Tick();
  }
  m_question.Release();
  m_view.SetQuestion("", "");
  m_ledger.DeliverWaiting(true);
  Summary(signal);
  if (m_options.bell) m_view.Bell();
  std::error_code ec;
  fs::remove_all(m_workRoot, ec);
  const int status = m_ledger.Waiting() ? BenchRecordsWaiting : m_failed == 0 ? BenchAllOk : BenchSomeFailed;
  if (!m_view.Drain(kOutputGrace)) {
    // Nobody reads the output: the bench has done its work and ends without it
    // (a normal exit would wait on the output to flush it).
    platform::log::Info("bench", "its output is not being read: ended without writing the rest");
    platform::log::CloseSupportLog();
    std::_Exit(status);
  }
  return status;
}

}  // namespace

int RunBench(const Options& options, const char* program, const BenchHooks& hooks) {
  Bench bench(options, program, hooks);
  return bench.Run();
}
