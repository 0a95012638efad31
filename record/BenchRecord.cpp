/*
 * Keeps serial numbers and served units as SQL rows reached through one Database, which Open picks
 * as PostgreSQL or SQLite from the target text. Work of several statements goes as a lambda to
 * Transaction, which commits when the lambda returns an empty DbError and rolls back otherwise.
 * The serials table is the meeting point: GiveSerial, TakeTyped and the notes insert into it and
 * let the first holder keep a number, and FinishUnit later moves that row's state on if the same
 * unit holds it. Numbers are stored without leading zeros ("42") and shown as five digits
 * ("00042").
 */
#include "record/BenchRecord.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "format/SerialNumberFile.h"
#include "record/PostgresDatabase.h"
#include "record/RecordExport.h"
#include "record/RecordSchema.h"
#include "record/SqliteDatabase.h"

namespace record {
namespace {

// How long a statement waits on a lock another writer holds. Short: the bench
// goes on serving the other detectors and tries again (a writer holds it for
// milliseconds; a program that keeps it longer is told to the user).
constexpr int kBusyMilliseconds = 100;
// Two stations taking the same number at the same instant: the one that lost
// takes the next; more losses than this in a row are a fault, not a race.
constexpr int kGiveAttempts = 50;

std::string Now() { return IsoTime(std::chrono::system_clock::now()); }

// NULL and empty text come out the same. HeldWords counts on it: the NULL unit_key that
// NoteHandedOut stores is read back as an empty unitKey.
std::string Text(const DbValue& v) { return v ? *v : std::string(); }

bool LooksLikeAConnectionText(const std::string& target) {
  std::string lower;
  for (char c : target) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t first = lower.find_first_not_of(" \t");
  // Errs towards refusing: "postgres//host/db" lacks the colon IsPostgresTarget wants and is
  // caught here, but so is a file name with an '@' in it. The npos test must stay in front of
  // compare, which throws on a start past the end when the target is blank.
  return lower.find("://") != std::string::npos || lower.find("password") != std::string::npos ||
         lower.find('@') != std::string::npos ||
         (first != std::string::npos && lower.compare(first, 8, "postgres") == 0);
}

}  // namespace

std::string SerialText(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%05d", n);
  return text;
}

std::string SerialRange::Text() const { return SerialText(first) + "-" + SerialText(last); }

std::unique_ptr<BenchRecord> BenchRecord::Open(const std::string& target, std::string& error, RecordKind kind) {
  if (!IsPostgresTarget(target) && LooksLikeAConnectionText(target)) {
    // Not repeated: a mistyped connection text may hold a password; nor taken
    // for a file, which would be a pool of this station's alone.
    error =
        "names neither a file nor a PostgreSQL database (postgresql://... or key=value): it looks like a "
        "mistyped connection text, and is not repeated";
    return nullptr;
  }
  std::unique_ptr<Database> db = IsPostgresTarget(target) ? OpenPostgresDatabase(target, error)
                                                          : OpenSqliteDatabase(target, kBusyMilliseconds, error);
  if (!db) return nullptr;
  std::string refusal;
  // Two stations (or benches) making the tables of a new record at once: the
  // second waits its turn, within a bound.
  DbError e;
  std::string id;
  RecordKind isKind = RecordKind::Record;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Tries again on Busy without a refusal; a refusal ends the loop at once. The deadline is looked
  // at between tries, so a try under way can run past the ten seconds.
  while ((e = PrepareSchema(*db, kind, id, isKind, refusal)) && e.kind == DbFailure::Busy && refusal.empty() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (e) {
    error = db->Describe() + ": " + (refusal.empty() ? "its tables cannot be made: " + FailureWords(e) : refusal);
    return nullptr;
  }
  if (isKind != kind) {
    error = db->Describe() +
            (isKind == RecordKind::Outbox ? " is a station's outbox, not a record" : " is a record, not an outbox");
    return nullptr;
  }
  auto opened = std::make_unique<BenchRecord>(std::move(db));
  opened->m_id = id;
  return opened;
}

// A failed Begin returns without a rollback, since nothing was opened. GiveSerial and TakeTyped
// may run their body several times, so its outputs must be reset for each run. A body must not
// call a method that opens its own transaction: they do not nest.
DbError BenchRecord::Transaction(const std::function<DbError()>& body) {
  if (DbError e = m_db->Begin()) return e;
  if (DbError e = body()) {
    m_db->Rollback();
    return e;
  }
  return m_db->Commit();
}

// Picks the first gap in the range and inserts it; when another station got there first, the next
// attempt reads again in a new transaction. `serial` is filled before the commit, so it is cleared
// when the attempt fails.
DbError BenchRecord::GiveSerial(const SerialRange& range, const std::string& station, const std::string& unitKey,
                                std::optional<std::string>& serial) {
  for (int attempt = 0; attempt < kGiveAttempts; ++attempt) {
    serial.reset();
    bool lost = false;
    DbError e = Transaction([&]() -> DbError {
      std::vector<DbRow> rows;
      if (DbError e = m_db->Run("SELECT serial FROM serials WHERE serial BETWEEN $1 AND $2 ORDER BY serial",
                                {std::to_string(range.first), std::to_string(range.last)}, &rows))
        return e;
      // This walk needs the rows in rising order. With range 100-105 and 100, 101 and 103 held,
      // next goes 100, 101, 102, and 103 breaks the loop, so 102 is chosen. With all six held,
      // next ends at 106, past the range.
      int next = range.first;
      for (const DbRow& row : rows) {
        const int held = std::atoi(Text(row[0]).c_str());
        if (held > next) break;
        if (held == next) ++next;
      }
      if (next > range.last) return {};
      // The unique key decides between two stations that chose the same number.
      std::vector<DbRow> taken;
      if (DbError e = m_db->Run("INSERT INTO serials (serial, state, station, unit_key, at) "
                                "VALUES ($1, 'reserved', $2, $3, $4) ON CONFLICT DO NOTHING RETURNING serial",
                                {std::to_string(next), station, unitKey, Now()}, &taken))
        return e;
      if (taken.empty()) lost = true;
      else serial = SerialText(next);
      return {};
    });
    // A Conflict counts as one more lost attempt; other failures, Busy among them, go straight to
    // the caller.
    if (e && e.kind != DbFailure::Conflict) {
      serial.reset();
      return e;
    }
    if (!e && !lost) return {};
    serial.reset();
  }
  return {DbFailure::Busy, "other stations kept taking the same numbers"};
}

DbError BenchRecord::NoteSerial(const std::string& serial, const char* state, const char* source,
                                const std::string& station, const DbValue& unitKey) {
  // Success without a row, not an error: FinishUnit passes on what the detector came with or
  // reported, which may be empty. The text is checked before atoi drops its zeros.
  if (!IsFiveDigitSerialNumber(serial)) return {};
  return m_db->Run(
      "INSERT INTO serials (serial, state, station, unit_key, at, source) VALUES ($1, $2, $3, $4, $5, $6) "
      "ON CONFLICT DO NOTHING",
      {std::to_string(std::atoi(serial.c_str())), std::string(state), station, unitKey, Now(), std::string(source)});
}

DbError BenchRecord::NoteSeen(const std::string& serial, const std::string& station, const std::string& unitKey) {
  return NoteSerial(serial, "seen", "detector", station, unitKey);
}

// The unit key is NULL, and NULL equals nothing in SQL, so neither FinishUnit's update nor
// Remove's DELETE touches such a row.
DbError BenchRecord::NoteHandedOut(const std::string& serial, const std::string& station) {
  return NoteSerial(serial, "reserved", "pool", station, std::nullopt);
}

DbError BenchRecord::TakeTyped(const std::string& serial, const std::string& station, const std::string& unitKey,
                               std::optional<SerialEntry>& heldBy) {
  heldBy.reset();
  if (!IsFiveDigitSerialNumber(serial)) return {DbFailure::Other, "'" + serial + "' is not a five-digit number"};
  const std::string number = std::to_string(std::atoi(serial.c_str()));
  DbError e;
  for (int attempt = 0; attempt < kGiveAttempts; ++attempt) {
    heldBy.reset();
    e = Transaction([&]() -> DbError {
      // The unique key decides between two stations typing the same number:
      // the second one's insert waits for the first's commit and takes nothing.
      std::vector<DbRow> taken;
      if (DbError e = m_db->Run("INSERT INTO serials (serial, state, station, unit_key, at, source) "
                                "VALUES ($1, 'reserved', $2, $3, $4, 'typed') ON CONFLICT DO NOTHING RETURNING serial",
                                {number, station, unitKey, Now()}, &taken))
        return e;
      if (!taken.empty()) return {};
      std::optional<SerialEntry> entry;
      if (DbError e = Serial(serial, entry)) return e;
      // A unit typing its number again (its first answer was lost) takes it again.
      if (entry && !(entry->unitKey == unitKey && entry->source == "typed")) heldBy = entry;
      return {};
    });
    if (e.kind != DbFailure::Conflict) break;
  }
  // The body may have set heldBy before the commit failed; after an error it must not be read as
  // an answer.
  if (e) heldBy.reset();
  return e;
}

// The order of the tests matters: a number NoteSeen wrote carries a unit key too, so the state is
// tested before the key.
std::string HeldWords(const SerialEntry& e) {
  const std::string where = "station " + e.station + " at " + e.at;
  std::string what = e.state == "seen"     ? "carried by a detector served on " + where
                     : e.unitKey.empty()   ? "handed out on " + where
                     : e.source == "typed" ? "typed for a unit on " + where
                                           : "given to a unit on " + where;
  return e.serial + " is already in the record: " + what;
}

namespace {

// A unit's row, in the order FinishUnit writes it and Units reads it back.
constexpr const char* kUnitColumns =
    "unit_key, station, version, began, ended, link, device, usb_path, model, serial_came, serial_given, "
    "serial_reported, result, status, reason, serial_source";

}  // namespace

// The unit's row goes in first because its unique key decides whether the rest runs. An error at a
// later step rolls that row back too, so a repeated delivery is not mistaken for one already made.
DbError BenchRecord::FinishUnit(const UnitRecord& u) {
  return Transaction([&]() -> DbError {
    std::vector<DbRow> inserted;
    if (DbError e = m_db->Run(std::string("INSERT INTO units (") + kUnitColumns +
                                  ") "
                                  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16) "
                                  "ON CONFLICT (unit_key) DO NOTHING RETURNING unit_key",
                              {u.key, u.station, u.version, IsoTime(u.began), IsoTime(u.ended), u.link, u.device,
                               u.usbPath, u.model, u.serialCame, u.serialGiven, u.serialReported,
                               std::string(u.ok ? "ok" : "failed"), std::to_string(u.status), u.reason,
                               u.SerialSource()},
                              &inserted))
      return e;
    if (inserted.empty()) return {};  // delivered before
    for (size_t i = 0; i < u.files.size(); ++i)
      if (DbError e = m_db->Run("INSERT INTO unit_files (unit_key, position, kind, size, sha256) "
                                "VALUES ($1, $2, $3, $4, $5)",
                                {u.key, std::to_string(i), u.files[i].kind, std::to_string(u.files[i].size),
                                 u.files[i].sha256}))
        return e;
    // The given number is left out, as the last statement writes it. Noted as seen first, a number
    // with no row here yet would keep the source "detector", because that update changes state and
    // time only.
    for (const std::string& seen : {u.serialCame, u.serialReported})
      if (seen != u.serialGiven)
        if (DbError e = NoteSeen(seen, u.station, u.key)) return e;
    if (u.serialGiven.empty()) return {};
    // What became of the number given: the detector reported it, or it went
    // in and was not read back yet, or it is spent (a failed load, another
    // number reported). In every state it stays taken.
    const char* state = u.serialReported == u.serialGiven                ? "confirmed"
                        : !u.SerialLoaded() || !u.serialReported.empty() ? "void"
                                                                         : "loaded";
    // Given 00042: a report of 00042 makes it confirmed, no report after a load makes it loaded, a
    // report of 00043 makes it void. The insert serves a record without a row for the number; an
    // existing row of another unit stays as it is, without an error.
    return m_db->Run(
        "INSERT INTO serials (serial, state, station, unit_key, at, source) VALUES ($1, $2, $3, $4, $5, $6) "
        "ON CONFLICT (serial) DO UPDATE SET state = excluded.state, at = excluded.at "
        "WHERE serials.unit_key = excluded.unit_key",
        {std::to_string(std::atoi(u.serialGiven.c_str())), std::string(state), u.station, u.key, Now(),
         u.SerialSource()});
  });
}

// Both ends count, hence the + 1: range 100-199 with 37 rows, whatever their state, leaves 199 -
// 100 + 1 - 37 = 63. On failure `left` keeps its old value.
DbError BenchRecord::Left(const SerialRange& range, int& left) {
  std::vector<DbRow> rows;
  if (DbError e = m_db->Run("SELECT COUNT(*) FROM serials WHERE serial BETWEEN $1 AND $2",
                            {std::to_string(range.first), std::to_string(range.last)}, &rows))
    return e;
  left = range.last - range.first + 1 - (rows.empty() ? 0 : std::atoi(Text(rows[0][0]).c_str()));
  return {};
}

// An empty serial switches the number test off, and without `since` the bound is empty text, which
// sorts before other text. The serial is bound with its zeros, as FinishUnit stored it in units.
// Results are appended; a failure midway leaves the units already read.
DbError BenchRecord::Units(const std::string& serial, std::optional<std::chrono::system_clock::time_point> since,
                           std::vector<UnitRecord>& units) {
  std::vector<DbRow> rows;
  if (DbError e = m_db->Run(
          std::string("SELECT ") + kUnitColumns +
              " FROM units "
              "WHERE ($1 = '' OR serial_came = $1 OR serial_given = $1 OR serial_reported = $1) AND ended >= $2 "
              "ORDER BY ended, id",
          {serial, since ? IsoTime(*since) : std::string()}, &rows))
    return e;
  // The indexes follow kUnitColumns: a new column needs its name there, a placeholder and value in
  // FinishUnit, and a line here.
  for (const DbRow& row : rows) {
    UnitRecord u;
    u.key = Text(row[0]);
    u.station = Text(row[1]);
    u.version = Text(row[2]);
    ParseIsoTime(Text(row[3]), u.began);
    ParseIsoTime(Text(row[4]), u.ended);
    u.link = Text(row[5]);
    u.device = Text(row[6]);
    u.usbPath = Text(row[7]);
    u.model = Text(row[8]);
    u.serialCame = Text(row[9]);
    u.serialGiven = Text(row[10]);
    u.serialReported = Text(row[11]);
    u.ok = Text(row[12]) == "ok";
    u.status = std::atoi(Text(row[13]).c_str());
    u.reason = Text(row[14]);
    u.serialTyped = Text(row[15]) == "typed";
    std::vector<DbRow> files;
    if (DbError e = m_db->Run("SELECT kind, size, sha256 FROM unit_files WHERE unit_key = $1 ORDER BY position",
                              {u.key}, &files))
      return e;
    for (const DbRow& f : files)
      u.files.push_back({Text(f[0]), std::strtoull(Text(f[1]).c_str(), nullptr, 10), Text(f[2])});
    units.push_back(std::move(u));
  }
  return {};
}

// An empty entry without an error means that no row exists or that the text is not five digits.
// The entry carries the caller's text, zeros included.
DbError BenchRecord::Serial(const std::string& serial, std::optional<SerialEntry>& entry) {
  entry.reset();
  if (!IsFiveDigitSerialNumber(serial)) return {};
  std::vector<DbRow> rows;
  if (DbError e = m_db->Run("SELECT state, station, at, source, unit_key FROM serials WHERE serial = $1",
                            {std::to_string(std::atoi(serial.c_str()))}, &rows))
    return e;
  if (!rows.empty())
    entry = SerialEntry{serial,           Text(rows[0][0]), Text(rows[0][1]),
                        Text(rows[0][2]), Text(rows[0][3]), Text(rows[0][4])};
  return {};
}

// The unit's numbers go with it, so in this database they count as free again. One transaction
// keeps a failure from leaving the unit without its files or numbers.
DbError BenchRecord::Remove(const std::string& unitKey) {
  return Transaction([&]() -> DbError {
    for (const char* sql : {"DELETE FROM unit_files WHERE unit_key = $1", "DELETE FROM serials WHERE unit_key = $1",
                            "DELETE FROM units WHERE unit_key = $1"})
      if (DbError e = m_db->Run(sql, {unitKey})) return e;
    return {};
  });
}

}  // namespace record
