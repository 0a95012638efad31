/*
 * Turns momentary readings of the device state into the history of one run. Each Look takes a
 * fresh snapshot, updates the remembered facts, the rate and the quiet time from it, then stores
 * it with those facts filled in. Final builds on a last Look and adds the outcome and the digests.
 * History grows only inside Look, so a state that comes and goes between two calls is not noticed.
 */
#include "app/run/RunWatch.h"

#include <algorithm>

#include "format/SerialNumberFile.h"
#include "platform/Sha256.h"

RunWatch::RunWatch(std::function<Clock::time_point()> now) : m_now(std::move(now)) {
  if (!m_now) m_now = [] { return Clock::now(); };
  m_lastSign = m_now();
}

void RunWatch::NoteGiven(const std::string& serial) { m_given = serial; }

// Compares with the previous call's values and replaces them, so a second call within one Look
// would use up the change.
bool RunWatch::SignOfLife() {
  const Signs now{RxTotal.load(std::memory_order_acquire), ProgressPercent.load(), LinkState.load(),
                  TransferFileIndex.load(), CurrentFileLength.load()};
  const bool changed = !(now == m_signs);
  m_signs = now;
  return changed;
}

void RunWatch::Remember(const RunSnapshot& s) {
  if (LinkState.load() != 0) m_asked = true;
  if (DetectorConnected.load() != 0) {
    m_answered = true;
    // Taken once, so later changes of model or link leave the run's file list alone; an empty list
    // is tried again at the next look.
    if (m_kinds.empty() && !s.model.empty()) {
      m_kinds = KindsToLoad();
      m_model = s.model;
      m_link = s.link;
    }
  }
  // The number it came with: the first it reported before one was given.
  if (m_came.empty() && m_given.empty() && !s.serialNow.empty()) m_came = s.serialNow;
  const uint8_t serialLoad = SerialNumberLoadState.load(std::memory_order_acquire);
  if (serialLoad == SerialLoadChecking) m_sawChecking = true;
  // What the detector reported after the number's load: the number given once
  // the check passed, or what it reported instead when the check failed.
  if (!m_given.empty() && m_sawChecking && (serialLoad == SerialLoadLoaded || serialLoad == SerialLoadFailed))
    m_reported = s.serialNow;
  const uint8_t download = DownloadState.load(std::memory_order_acquire);
  if (download == 3) m_allLoaded = true;
  if (download == 2 && serialLoad != SerialLoadRunning && LoadingBegan.load(std::memory_order_acquire)) {
    const int index = TransferFileIndex.load();
    size_t whole = 0;
    const uint8_t passedOver = TransferPassedOver.load();
    // With kinds 0, 1 and 3, index 3 and none passed over, 0 and 1 count as whole while 3 is still
    // going in.
    for (UpdateFileKind k : m_kinds)
      if (static_cast<int>(k) < index && (passedOver & (1u << k)) == 0) ++whole;
    m_loadedUpTo = std::max(m_loadedUpTo, whole);
  }
}

const RunSnapshot& RunWatch::Look() {
  const auto now = m_now();
  RunSnapshot s = ReadRunState();
  Remember(s);
  if (SignOfLife()) m_lastSign = now;
  // The phase is part of the key, so downloading and then loading the same file are measured
  // separately.
  m_rate.Sample(s.fileKind.empty() ? "" : std::string(RunPhaseToken(s.phase)) + " " + s.fileKind, s.bytesDone, now);
  s.rate = m_rate.Rate();
  s.rateSeconds = m_rate.Seconds();
  // The detector is due to answer while it is asked and while a file goes in;
  // a download waits on the server, not on it.
  const bool due = s.phase == RunPhase::Loading || s.phase == RunPhase::Identifying ||
                   (s.phase == RunPhase::Waiting && LinkState.load() == 1);
  s.quietSeconds = due ? static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - m_lastSign).count())
                       : 0;
  // Keeps the quiet time at zero while nothing is due, so a long download is not held against the
  // detector when loading starts.
  if (!due) m_lastSign = now;
  if (s.NotAnswering()) s.rate = 0;  // the last good rate is not the rate now
  s.asked = m_asked;
  s.answered = m_answered;
  s.serialCame = m_came;
  s.serialGiven = m_given;
  s.serialReported = m_reported;
  // ReadRunState starts from an empty snapshot; without these copies a Look after Final would lose
  // the result.
  s.outcome = m_snapshot.outcome;
  s.loaded = m_snapshot.loaded;
  m_snapshot = std::move(s);
  return m_snapshot;
}

std::vector<LoadedFileFacts> RunWatch::LoadedFiles() const {
  std::vector<LoadedFileFacts> files;
  const uint8_t serialLoad = SerialNumberLoadState.load(std::memory_order_acquire);
  if (!m_given.empty() && (serialLoad == SerialLoadLoaded || serialLoad == SerialLoadChecking)) {
    const std::vector<uint8_t> file = BuildSerialNumberFile(m_link, m_model.rfind("KorvexQuill", 0) == 0, m_given);
    files.push_back({"serial number", file.size(), platform::Sha256Hex(file.data(), file.size())});
  }
  const size_t whole = m_allLoaded ? m_kinds.size() : m_loadedUpTo;
  for (size_t i = 0; i < whole && i < m_kinds.size(); ++i) {
    // Hashes the buffer as it stands now, so it must still hold the file that was loaded.
    const UpdateFileSlot slot = UpdateFileSlotOf(m_kinds[i]);
    const uint32_t size = slot.size->load();
    files.push_back({UpdateFileKindName(m_kinds[i]), size, platform::Sha256Hex(slot.data, size)});
  }
  return files;
}

const RunSnapshot& RunWatch::Final(int status, const std::string& reason) {
  // Must come first, as it replaces the whole snapshot.
  Look();
  m_snapshot.phase = RunPhase::Finished;
  m_snapshot.outcome = RunOutcome{status, reason};
  m_snapshot.loaded = LoadedFiles();
  return m_snapshot;
}
