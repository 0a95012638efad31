#include "record/RecordSchema.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "record/RandomId.h"

namespace record {
namespace {

// Each version's statements, from the one before it. Only ever appended to.
std::vector<std::vector<std::string>> Migrations(const Database& db) {
  const std::string id = db.IdColumn();
  return {
      // 0 -> 1
      {"CREATE TABLE serials (serial INTEGER PRIMARY KEY CHECK (serial BETWEEN 0 AND 99999), "
       "state TEXT NOT NULL CHECK (state IN ('reserved','loaded','confirmed','void','seen')), "
       "station TEXT NOT NULL, unit_key TEXT, at TEXT NOT NULL)",
       "CREATE TABLE units (id " + id +
           ", unit_key TEXT NOT NULL UNIQUE, station TEXT NOT NULL, "
           "version TEXT NOT NULL, began TEXT NOT NULL, ended TEXT NOT NULL, link TEXT NOT NULL, device TEXT NOT NULL, "
           "usb_path TEXT NOT NULL, model TEXT NOT NULL, serial_came TEXT NOT NULL, serial_given TEXT NOT NULL, "
           "serial_reported TEXT NOT NULL, result TEXT NOT NULL, status INTEGER NOT NULL, reason TEXT NOT NULL)",
       "CREATE INDEX units_ended ON units (ended)",
       "CREATE TABLE unit_files (unit_key TEXT NOT NULL REFERENCES units (unit_key), position INTEGER NOT NULL, "
       "kind TEXT NOT NULL, size BIGINT NOT NULL, sha256 TEXT NOT NULL, PRIMARY KEY (unit_key, position))"},
      // 1 -> 2: the record's own id and kind (its row is written below).
      {"CREATE TABLE korvex_record (id TEXT NOT NULL, kind TEXT NOT NULL CHECK (kind IN ('record','outbox')))"},
      // 2 -> 3: how a number came to be in the record. Every number of an
      // earlier version came from a pool or from a detector.
      {"ALTER TABLE serials ADD COLUMN source TEXT NOT NULL DEFAULT 'pool' "
       "CHECK (source IN ('pool','typed','detector'))",
       "UPDATE serials SET source = 'detector' WHERE state = 'seen'",
       "ALTER TABLE units ADD COLUMN serial_source TEXT NOT NULL DEFAULT '' "
       "CHECK (serial_source IN ('','pool','typed'))",
       "UPDATE units SET serial_source = 'pool' WHERE serial_given <> ''"},
  };
}

DbError ReadVersion(Database& db, int& version) {
  std::vector<DbRow> rows;
  DbError error = db.Run("SELECT version FROM korvex_schema", {}, &rows);
  if (error) return error;
  version = rows.empty() || !rows[0][0] ? 0 : std::atoi(rows[0][0]->c_str());
  return {};
}

DbError ReadIdentity(Database& db, std::string& id, RecordKind& kind) {
  std::vector<DbRow> rows;
  if (DbError e = db.Run("SELECT id, kind FROM korvex_record", {}, &rows)) return e;
  if (rows.empty() || !rows[0][0]) return {DbFailure::Other, "the record names no id"};
  id = *rows[0][0];
  kind = rows[0][1] && *rows[0][1] == "outbox" ? RecordKind::Outbox : RecordKind::Record;
  return {};
}

}  // namespace

DbError PrepareSchema(Database& db, RecordKind kind, std::string& id, RecordKind& isKind, std::string& refusal) {
  // A record at this version is only read: another program may hold its
  // write side for a while, which the bench waits out where it writes.
  int current = -1;
  if (!ReadVersion(db, current) && current == kSchemaVersion) return ReadIdentity(db, id, isKind);

  // The version table itself is the one thing made outside a migration; two
  // stations making it at once are one transaction each, the second finding it.
  if (DbError error = db.Begin()) return error;
  DbError error;
  if (!db.SchemaLock().empty()) error = db.Run(db.SchemaLock());
  if (!error) error = db.Run("CREATE TABLE IF NOT EXISTS korvex_schema (version INTEGER NOT NULL)");
  int version = 0;
  if (!error) error = ReadVersion(db, version);
  if (!error && version > kSchemaVersion) {
    db.Rollback();
    refusal = "the record is at schema version " + std::to_string(version) + ", newer than this updater knows (" +
              std::to_string(kSchemaVersion) + "): use a newer updater with it";
    return {DbFailure::Other, refusal};
  }
  const auto migrations = Migrations(db);
  for (int v = version; !error && v < kSchemaVersion; ++v)
    for (const std::string& sql : migrations[v])
      if ((error = db.Run(sql))) break;
  if (!error && version < kSchemaVersion) {
    error = db.Run(version == 0 ? "INSERT INTO korvex_schema (version) VALUES ($1)"
                                : "UPDATE korvex_schema SET version = $1",
                   {std::to_string(kSchemaVersion)});
  }
  // A record that had no id gets one now (one made before ids were kept is a
  // record: outboxes came with them).
  if (!error && version < 2)
    error = db.Run("INSERT INTO korvex_record (id, kind) VALUES ($1, $2)",
                   {NewRandomId(), std::string(version == 0 && kind == RecordKind::Outbox ? "outbox" : "record")});
  if (!error) error = ReadIdentity(db, id, isKind);
  if (error) {
    db.Rollback();
    return error;
  }
  return db.Commit();
}

}  // namespace record
