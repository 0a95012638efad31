// The bench's record: the pool's numbers and the units served, kept in a
// database (record/Database.h). Each fact that must not be lost is one
// transaction: a number handed out is committed before it is given, and a
// unit's whole record (its row, its files, what became of its numbers) is
// committed at once or not at all.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "record/Database.h"
#include "record/RecordSchema.h"
#include "record/UnitRecord.h"

namespace record {

struct SerialRange {
  int first = 0, last = 0;
  std::string Text() const;
};

// What the record says of a number (for --history).
struct SerialEntry {
  std::string serial, state, station, at;
  std::string source;   // pool, typed or detector (RecordSchema.h)
  std::string unitKey;  // the unit it was noted for; empty for a number of an imported journal
};

// What holds a number, for a person: "12345 is already in the record: given
// to a unit on station bench-2 at 2027-01-02T15:04:05.123Z".
std::string HeldWords(const SerialEntry& entry);

class BenchRecord {
 public:
  explicit BenchRecord(std::unique_ptr<Database> db) : m_db(std::move(db)) {}

  // Opens an SQLite file or a PostgreSQL database (`target`, see --record) and
  // makes or migrates its tables; nothing and why otherwise (also when it is
  // an outbox opened as a record, or the other way round).
  static std::unique_ptr<BenchRecord> Open(const std::string& target, std::string& error,
                                           RecordKind kind = RecordKind::Record);
  // This record's id, the same wherever it is reached from.
  const std::string& Id() const { return m_id; }

  // One transaction: the lowest number of the range that the record holds in
  // no state, reserved for the unit. Nothing in `serial` when the range is used up.
  DbError GiveSerial(const SerialRange& range, const std::string& station, const std::string& unitKey,
                     std::optional<std::string>& serial);
  // One transaction: the number typed from a detector's label, reserved for
  // the unit as a pool's number is, unless the record holds it for another
  // unit (in any state): then `heldBy` says what holds it and nothing is
  // written. The same number typed again for the same unit is taken again.
  DbError TakeTyped(const std::string& serial, const std::string& station, const std::string& unitKey,
                    std::optional<SerialEntry>& heldBy);
  // A number a detector came with or reported: never handed out (a number the
  // record holds already keeps its state).
  DbError NoteSeen(const std::string& serial, const std::string& station, const std::string& unitKey);
  // One transaction: the unit's row and files, and the state of its numbers.
  // A unit the record holds already (delivered before) is left as it is.
  DbError FinishUnit(const UnitRecord& unit);
  // A number of an earlier record (an imported journal): reserved unless held.
  DbError NoteHandedOut(const std::string& serial, const std::string& station);

  DbError Left(const SerialRange& range, int& left);
  // Units in the order they ended: those of one serial number (came with,
  // given or reported) or all; only those ended at or after `since`.
  DbError Units(const std::string& serial, std::optional<std::chrono::system_clock::time_point> since,
                std::vector<UnitRecord>& units);
  DbError Serial(const std::string& serial, std::optional<SerialEntry>& entry);
  // Units held here (an outbox): each is taken out once delivered elsewhere.
  DbError Remove(const std::string& unitKey);

  DbError StillTheSame() { return m_db->StillTheSame(); }
  std::string Describe() const { return m_db->Describe(); }
  bool Shared() const { return m_db->Shared(); }

 private:
  DbError Transaction(const std::function<DbError()>& body);
  // The number in `state` unless the record holds it already.
  DbError NoteSerial(const std::string& serial, const char* state, const char* source, const std::string& station,
                     const DbValue& unitKey);
  std::unique_ptr<Database> m_db;
  std::string m_id;
};

// Every serial number is five digits.
std::string SerialText(int n);

}  // namespace record
