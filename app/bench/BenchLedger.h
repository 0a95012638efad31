// What the bench writes down: the record (its pool's numbers and each unit
// served), the outbox that keeps a unit's record while the record cannot take
// it, and the --report export. Every number is committed in the record before
// it is given; a unit's record is written once the unit ends, or kept and
// written as soon as the record takes it again.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bench/ReportExport.h"
#include "record/BenchRecord.h"

struct Options;

class BenchLedger {
 public:
  // `say` tells the technician something (a line of the bench's output).
  explicit BenchLedger(std::function<void(const std::string&)> say) : m_say(std::move(say)) {}

  // Opens the record (--record, or the default file), the outbox and the
  // report, and writes what an earlier run left in the outbox; why not otherwise.
  bool Open(const Options& options, std::string& error);
  std::string Describe() const;
  const std::string& Station() const { return m_station; }

  enum class Answer { Given, Wait, Refused };
  // A number from the pool for a unit: given (committed), wait (the record is
  // busy or away for now: ask again later; `words` says why), or refused
  // (`words` says why).
  Answer GiveSerial(const std::string& unitKey, std::string& serial, std::string& words);
  // The number typed (or scanned) from a unit's label, for that unit:
  // given (committed in the record as typed, before it is given), wait (the
  // record is busy or away for now: ask again later, the same number; `words`
  // says why), or refused (`words` says why: not five digits, or what holds
  // the number in the record). The same number again for the same unit is
  // given again.
  Answer TakeTypedSerial(const std::string& unitKey, const std::string& number, std::string& words);
  // A number a detector came with or reported: never handed out.
  void NoteSeen(const std::string& serial, const std::string& unitKey, const std::string& device);
  // A unit that ended: into the record, or kept until the record takes it.
  void Finish(const record::UnitRecord& unit);
  // Writes the records kept; at most every few seconds unless `now`.
  void DeliverWaiting(bool now);

  int Waiting() const { return static_cast<int>(m_waiting.size()); }
  bool HasPool() const { return m_range.has_value(); }
  // "497 left in 20001-20500"; empty without a pool.
  std::string LeftWords();
  // What the summary adds about records not written (empty when none).
  std::string WaitingWords() const;
  // The JSON lines of the records that neither the record nor the outbox took:
  // the last place they can go is the bench's error output.
  std::vector<std::string> LinesKeptNowhere() const;

 private:
  bool Deliver(const record::UnitRecord& unit, std::string& why);
  void Export(const record::UnitRecord& unit);
  bool RecordStillThere();
  bool OutboxOpen();  // opened (made) when first needed
  // While a shared database is away: true, with the failure that said so.
  bool Away(record::DbError& error) const;
  record::DbError Noted(record::DbError error);
  // Notes the numbers detectors carry that the record could not take yet;
  // false (and why) while one is left.
  bool NoteUnnotedSeen(std::string& words, record::DbFailure& kind);
  // Nothing when a number may be handed out now; else the answer and why.
  std::optional<Answer> HoldsBack(std::string& words);

  std::function<void(const std::string&)> m_say;
  std::unique_ptr<record::BenchRecord> m_record;
  std::unique_ptr<record::BenchRecord> m_outbox;
  std::string m_outboxPath;
  ReportExport m_report;
  std::optional<record::SerialRange> m_range;
  std::string m_station;
  std::string m_gone;  // why the record is no longer the one opened
  bool m_outboxRefused = false;
  std::map<std::string, std::string> m_unnotedSeen;  // serial -> the unit that carries it
  record::DbError m_away;
  std::chrono::steady_clock::time_point m_awayUntil;
  struct WaitingUnit {
    record::UnitRecord unit;
    bool inOutbox = false;
  };
  std::vector<WaitingUnit> m_waiting;
  std::chrono::steady_clock::time_point m_nextDelivery;
};
