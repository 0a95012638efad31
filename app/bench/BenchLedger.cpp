#include "app/bench/BenchLedger.h"

#include <cstdio>
#include <filesystem>

#include "app/bench/LabelQuestion.h"
#include "app/bench/RecordTarget.h"
#include "app/bench/SerialRange.h"
#include "app/start/Options.h"
#include "platform/StationInfo.h"
#include "record/RecordExport.h"

namespace fs = std::filesystem;

namespace {

// A record that is away is tried again this often while records wait.
constexpr auto kDeliveryPeriod = std::chrono::seconds(3);
// A shared database that could not be reached is left alone this long.
constexpr auto kAwayPause = std::chrono::seconds(5);

bool PassesByItself(record::DbFailure kind) {
  return kind == record::DbFailure::Busy || kind == record::DbFailure::Unreachable;
}

}  // namespace

bool BenchLedger::Open(const Options& options, std::string& error) {
  if (!options.serials.empty()) {
    m_range = ParseSerialRange(options.serials, error);
    if (!m_range) return false;
  }
  m_station = options.station.empty() ? platform::HostName() : options.station;
  if (m_station.empty()) m_station = "bench";
  const std::string target = RecordTarget(options, error);
  if (target.empty()) return false;
  m_record = record::BenchRecord::Open(target, error);
  if (!m_record) {
    error = "--record: " + error;
    return false;
  }
  // The outbox is a file of this station's own for each record, named by the
  // record's id (what waits for one record never goes into another, however
  // the record is reached or wherever it is moved), made when a unit first
  // waits in it; without one a record that cannot be written is kept in
  // memory only (and said at the end).
  std::string why;
  const std::string data = platform::UserDataFolder(why);
  if (!data.empty()) m_outboxPath = (fs::path(data) / ("outbox-" + m_record->Id().substr(0, 16) + ".sqlite")).string();
  std::vector<record::UnitRecord> left;
  if (!m_outboxPath.empty() && fs::exists(m_outboxPath) && OutboxOpen() && m_outbox->Units("", std::nullopt, left))
    m_say("Bench: the outbox " + m_outboxPath + " cannot be read: what an earlier run left there waits in it");
  for (record::UnitRecord& unit : left) {
    // The numbers they carry are in no record yet: none is handed out before.
    for (const std::string& carried : {unit.serialCame, unit.serialReported})
      if (!carried.empty() && carried != unit.serialGiven) m_unnotedSeen.emplace(carried, unit.key);
    m_waiting.push_back({std::move(unit), true});
  }
  if (!options.reportFile.empty() && !m_report.Open(options.reportFile, error)) {
    error = "--report " + options.reportFile + ": " + error;
    return false;
  }
  if (!m_waiting.empty()) {
    m_say("Bench: " + std::to_string(m_waiting.size()) + " unit records left by an earlier run in the outbox " +
          m_outboxPath + ": writing them to the record");
    DeliverWaiting(true);
  }
  return true;
}

bool BenchLedger::OutboxOpen() {
  if (m_outbox || m_outboxPath.empty() || m_outboxRefused) return m_outbox != nullptr;
  std::string why;
  m_outbox = record::BenchRecord::Open(m_outboxPath, why, record::RecordKind::Outbox);
  m_outboxRefused = !m_outbox;
  if (!m_outbox)
    m_say("Bench: the outbox cannot be opened (" + why + "): a record that cannot be written is kept in memory only");
  return m_outbox != nullptr;
}

bool BenchLedger::Away(record::DbError& error) const {
  if (std::chrono::steady_clock::now() >= m_awayUntil) return false;
  error = m_away;
  return true;
}

record::DbError BenchLedger::Noted(record::DbError error) {
  // A database that is away is not asked again for a while: each attempt
  // waits for it, and the bench has detectors to serve meanwhile.
  if (error.kind == record::DbFailure::Unreachable) {
    m_away = error;
    m_awayUntil = std::chrono::steady_clock::now() + kAwayPause;
  }
  return error;
}

bool BenchLedger::NoteUnnotedSeen(std::string& words, record::DbFailure& kind) {
  for (auto it = m_unnotedSeen.begin(); it != m_unnotedSeen.end();) {
    record::DbError e;
    if (!Away(e)) e = Noted(m_record->NoteSeen(it->first, m_station, it->second));
    if (e) {
      words = "the record cannot note the number " + it->first + " that a detector carries: " + record::FailureWords(e);
      kind = e.kind;
      return false;
    }
    it = m_unnotedSeen.erase(it);
  }
  return true;
}

std::string BenchLedger::Describe() const { return "record " + m_record->Describe() + ", station " + m_station; }

bool BenchLedger::RecordStillThere() {
  if (!m_gone.empty()) return false;
  if (record::DbError e = m_record->StillTheSame()) {
    m_gone = record::FailureWords(e);
    m_say("Bench: the record " + m_record->Describe() + ": " + m_gone +
          ": no more serial numbers are handed out, and what ends is kept in the outbox (put the record back and "
          "start the bench again)");
    return false;
  }
  return true;
}

// What holds back every number: a record that is no longer the one opened,
// and a number a detector carries that is not in the record yet (until it
// is, it could be handed out to another detector, here or elsewhere).
std::optional<BenchLedger::Answer> BenchLedger::HoldsBack(std::string& words) {
  if (!RecordStillThere()) {
    words = "no serial number given: the record " + m_record->Describe() + ": " + m_gone;
    return Answer::Refused;
  }
  record::DbFailure kind = record::DbFailure::None;
  if (NoteUnnotedSeen(words, kind)) return std::nullopt;
  if (PassesByItself(kind)) return Answer::Wait;
  words = "no serial number given: " + words;
  return Answer::Refused;
}

BenchLedger::Answer BenchLedger::GiveSerial(const std::string& unitKey, std::string& serial, std::string& words) {
  if (!m_range) {
    words = "no serial number given: the bench has no --serials pool";
    return Answer::Refused;
  }
  if (auto notYet = HoldsBack(words)) return *notYet;
  std::optional<std::string> given;
  record::DbError e;
  if (!Away(e)) e = Noted(m_record->GiveSerial(*m_range, m_station, unitKey, given));
  if (!e && given) {
    serial = *given;
    return Answer::Given;
  }
  if (!e) {
    words = "no serial number given: the pool " + m_range->Text() + " is used up";
    return Answer::Refused;
  }
  words = "the record cannot hand out a number: " + record::FailureWords(e);
  if (PassesByItself(e.kind)) return Answer::Wait;
  words = "no serial number given: " + words;
  return Answer::Refused;
}

BenchLedger::Answer BenchLedger::TakeTypedSerial(const std::string& unitKey, const std::string& number,
                                                 std::string& words) {
  if (!LabelNumberFits(number, words)) return Answer::Refused;
  if (auto notYet = HoldsBack(words)) return *notYet;  // the number typed may be one a detector carries
  std::optional<record::SerialEntry> heldBy;
  record::DbError e;
  if (!Away(e)) e = Noted(m_record->TakeTyped(number, m_station, unitKey, heldBy));
  if (!e && !heldBy) return Answer::Given;
  if (!e) {
    words = record::HeldWords(*heldBy);
    return Answer::Refused;
  }
  words = "the record cannot take the number " + number + ": " + record::FailureWords(e);
  if (PassesByItself(e.kind)) return Answer::Wait;
  words = "no serial number given: " + words;
  return Answer::Refused;
}

void BenchLedger::NoteSeen(const std::string& serial, const std::string& unitKey, const std::string& device) {
  if (!RecordStillThere()) return;
  // Kept until the record takes it: no number is handed out before.
  record::DbError e;
  if (!Away(e)) e = Noted(m_record->NoteSeen(serial, m_station, unitKey));
  if (!e) return;
  m_unnotedSeen.emplace(serial, unitKey);
  m_say(device + ": the number " + serial + " it carries cannot be noted in the record yet (" +
        record::FailureWords(e) + "): no number is handed out until it is");
}

bool BenchLedger::Deliver(const record::UnitRecord& unit, std::string& why) {
  if (!RecordStillThere()) {
    why = m_gone;
    return false;
  }
  record::DbError e;
  if (!Away(e)) e = Noted(m_record->FinishUnit(unit));
  if (e) {
    why = record::FailureWords(e);
    return false;
  }
  return true;
}

void BenchLedger::Export(const record::UnitRecord& unit) {
  std::string error;
  if (m_report.IsOpen() && !m_report.Append(record::ReportLine(unit), error))
    m_say(unit.device + ": its line cannot be written to the report " + m_report.Path() + ": " + error +
          " (the record holds the unit: --export jsonl writes its line again)");
}

void BenchLedger::Finish(const record::UnitRecord& unit) {
  std::string why;
  if (m_waiting.empty() && Deliver(unit, why)) {
    Export(unit);
    return;
  }
  if (why.empty()) why = "earlier records still wait for it";
  std::string kept = "kept in memory only";
  bool inOutbox = false;
  if (OutboxOpen()) {
    if (record::DbError e = m_outbox->FinishUnit(unit)) {
      kept += " (the outbox cannot take it: " + record::FailureWords(e) + ")";
    } else {
      kept = "kept in the outbox " + m_outboxPath;
      inOutbox = true;
    }
  }
  m_say(unit.device + ": its record cannot be written to " + m_record->Describe() + ": " + why + "; " + kept +
        ", and written as soon as the record takes it");
  m_waiting.push_back({unit, inOutbox});
  m_nextDelivery = std::chrono::steady_clock::now() + kDeliveryPeriod;
}

void BenchLedger::DeliverWaiting(bool now) {
  if (m_waiting.empty() || (!now && std::chrono::steady_clock::now() < m_nextDelivery)) return;
  m_nextDelivery = std::chrono::steady_clock::now() + kDeliveryPeriod;
  size_t delivered = 0;
  std::string why;
  for (; delivered < m_waiting.size(); ++delivered) {
    const WaitingUnit& waiting = m_waiting[delivered];
    if (!Deliver(waiting.unit, why)) break;
    if (waiting.inOutbox) m_outbox->Remove(waiting.unit.key);
    Export(waiting.unit);
  }
  if (delivered == 0) return;
  m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<long>(delivered));
  m_say("Bench: " + std::to_string(delivered) + " waiting unit record" + (delivered == 1 ? "" : "s") +
        " written to the record" + (m_waiting.empty() ? "" : "; " + std::to_string(m_waiting.size()) + " still wait"));
}

std::string BenchLedger::LeftWords() {
  if (!m_range) return "";
  int left = 0;
  if (m_record->Left(*m_range, left)) return "the record cannot say how many are left in " + m_range->Text();
  return std::to_string(left) + " left in " + m_range->Text();
}

std::string BenchLedger::WaitingWords() const {
  if (m_waiting.empty()) return "";
  const int n = static_cast<int>(m_waiting.size());
  const auto nowhere = static_cast<int>(LinesKeptNowhere().size());
  std::string words = std::to_string(n) + " unit record" + (n == 1 ? "" : "s") + " not in the record";
  if (n > nowhere)
    words += ", " + std::to_string(n - nowhere) + " waiting in the outbox " + m_outboxPath +
             " (written by the next bench)";
  if (nowhere) words += ", " + std::to_string(nowhere) + " kept nowhere (their lines follow on the error output)";
  return words;
}

std::vector<std::string> BenchLedger::LinesKeptNowhere() const {
  std::vector<std::string> lines;
  for (const WaitingUnit& w : m_waiting)
    if (!w.inOutbox) lines.push_back(record::ReportLine(w.unit));
  return lines;
}
