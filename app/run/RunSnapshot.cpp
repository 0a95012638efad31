#include "app/run/RunSnapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/DeviceState.h"

namespace {

struct PhaseNames {
  RunPhase phase;
  const char* words;
  const char* token;
};

constexpr PhaseNames kPhases[RunPhaseCount] = {
    {RunPhase::Waiting, "waiting", "waiting"},
    {RunPhase::Identifying, "identifying", "identifying"},
    {RunPhase::AskingSerial, "asking for a serial number", "asking-serial"},
    {RunPhase::Identified, "identified", "identified"},
    {RunPhase::Downloading, "downloading", "downloading"},
    {RunPhase::Loading, "loading", "loading"},
    {RunPhase::CheckingSerial, "checking the serial number", "checking-serial"},
    {RunPhase::Finished, "finished", "finished"},
};

// A time left is shown once the rate has been measured for this long.
constexpr double kRateSecondsForAnEstimate = 3;

// The number the detector reports: a drive's label or a detector without one
// leaves something that is no number in the first byte.
std::string ReportedNumber() {
  std::string serial = TextOf(DetectorSerial, DetectorSerialSize);
  if (serial.empty() || serial[0] < '0' || serial[0] > '9') serial.clear();
  return serial;
}

// Sets the file in progress: its kind, its place among the detector's files.
void SetFile(RunSnapshot& s, const std::vector<UpdateFileKind>& kinds, int kindIndex) {
  if (kindIndex < 0 || kindIndex >= UpdateFileKindCount) return;
  const auto kind = static_cast<UpdateFileKind>(kindIndex);
  s.fileKind = UpdateFileKindName(kind);
  const auto at = std::find(kinds.begin(), kinds.end(), kind);
  s.fileIndex = at == kinds.end() ? 0 : static_cast<int>(at - kinds.begin()) + 1;
}

}  // namespace

const char* RunPhaseWords(RunPhase phase) { return kPhases[static_cast<int>(phase)].words; }
const char* RunPhaseToken(RunPhase phase) { return kPhases[static_cast<int>(phase)].token; }

std::optional<RunPhase> RunPhaseOfToken(const std::string& token) {
  for (const auto& p : kPhases)
    if (token == p.token) return p.phase;
  return std::nullopt;
}

// A unit's snapshot may carry figures of any size: no product wraps round.
int RunSnapshot::Percent() const {
  if (bytesTotal == 0) return -1;
  if (bytesDone >= bytesTotal) return 100;
  return static_cast<int>(static_cast<unsigned __int128>(bytesDone) * 100 / bytesTotal);
}

int RunSnapshot::SecondsLeft() const {
  if (phase != RunPhase::Loading || !bytesLeftToLoad || rate <= 0 || rateSeconds < kRateSecondsForAnEstimate ||
      NotAnswering())
    return -1;
  // Past what an int holds the estimate means "longer than can be shown".
  const double seconds = std::ceil(static_cast<double>(*bytesLeftToLoad) / rate);
  constexpr int kMost = std::numeric_limits<int>::max();
  return seconds >= static_cast<double>(kMost) ? kMost : static_cast<int>(seconds);
}

RunSnapshot ReadRunState() {
  RunSnapshot s;
  s.link = LinkKind.load();
  s.model = TextOf(DetectorModel, DetectorModelSize);
  s.serialNow = ReportedNumber();
  const bool connected = DetectorConnected.load() != 0;
  s.loadingBegan = LoadingBegan.load(std::memory_order_acquire);
  const std::vector<UpdateFileKind> kinds = connected ? KindsToLoad() : std::vector<UpdateFileKind>{};
  s.fileCount = static_cast<int>(kinds.size());
  const uint8_t download = DownloadState.load(std::memory_order_acquire);
  const uint8_t serialLoad = SerialNumberLoadState.load(std::memory_order_acquire);
  // The serial number's load runs with the download state at 2 on the serial
  // link: it is looked at first.
  if (serialLoad == SerialLoadRunning) {
    s.phase = RunPhase::Loading;
    s.fileKind = "serial number";
  } else if (serialLoad == SerialLoadChecking) {
    s.phase = RunPhase::CheckingSerial;
  } else if (download == 3) {
    s.phase = RunPhase::Finished;
  } else if (download == 1) {
    s.phase = RunPhase::Downloading;
    SetFile(s, kinds, DownloadFileIndex.load());
    s.bytesTotal = DownloadLength.load();
    s.bytesDone = std::min<uint64_t>(DownloadedBytes.load(), s.bytesTotal);
  } else if (download == 2) {
    s.phase = RunPhase::Loading;
    const int index = TransferFileIndex.load();
    SetFile(s, kinds, index);
    s.bytesTotal = s.link == LinkDrive ? CurrentFileLength.load() : TransferTotal.load();
    s.bytesDone = s.bytesTotal * static_cast<uint64_t>(std::clamp(ProgressPercent.load(), 0, 100)) / 100;
    if (s.fileIndex > 0) {
      uint64_t left = s.bytesTotal - s.bytesDone;
      for (size_t i = static_cast<size_t>(s.fileIndex); i < kinds.size(); ++i)
        left += UpdateFileSlotOf(kinds[i]).size->load();
      s.bytesLeftToLoad = left;
    }
  } else if (!connected) {
    s.phase = RunPhase::Waiting;
  } else if (!s.serialNow.empty()) {
    s.phase = RunPhase::Identified;
  } else if (s.link == LinkDrive || SerialWaitCount.load() >= SerialPromptAfterReplies) {
    s.phase = RunPhase::AskingSerial;
  } else {
    s.phase = RunPhase::Identifying;
  }
  return s;
}
