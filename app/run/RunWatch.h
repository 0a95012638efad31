// A run followed over time: the device state read at each look (ReadRunState)
// and what only a run's history tells: the serial numbers it came with, was
// given and reported, the files that went whole into the detector, the rate,
// how long the detector has been quiet, and the outcome.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/run/RateMeter.h"
#include "app/run/RunSnapshot.h"
#include "core/DeviceState.h"

class RunWatch {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RunWatch(std::function<Clock::time_point()> now = {});

  // Reads the state now and gives the run's snapshot (without the digests of
  // the files loaded, which Final adds).
  const RunSnapshot& Look();
  const RunSnapshot& Current() const { return m_snapshot; }

  // The number this run gives the detector (from --serial, a bench's pool, a
  // number typed at the bench).
  void NoteGiven(const std::string& serial);
  // The run's end: its outcome, the files that went whole into the detector
  // with their digests, and the serial number it reported.
  const RunSnapshot& Final(int status, const std::string& reason);

 private:
  void Remember(const RunSnapshot& now);
  bool SignOfLife();
  std::vector<LoadedFileFacts> LoadedFiles() const;

  std::function<Clock::time_point()> m_now;
  RunSnapshot m_snapshot;
  RateMeter m_rate;
  std::vector<UpdateFileKind> m_kinds;  // the detector's files, as identified
  std::string m_model;                  // and its model and link then
  uint8_t m_link = LinkNone;
  size_t m_loadedUpTo = 0;  // update files loaded whole so far, in order
  bool m_allLoaded = false;
  bool m_sawChecking = false;  // the number's file went in; its check began
  std::string m_came, m_given, m_reported;
  bool m_asked = false, m_answered = false;
  // The detector's last sign of life: what changed, and when.
  struct Signs {
    int32_t rxTotal = -1, percent = -1;
    uint8_t linkState = 0, fileIndex = 0;
    uint32_t fileLength = 0;
    bool operator==(const Signs&) const = default;
  } m_signs;
  Clock::time_point m_lastSign;
};
