/*
 * Keeps a record in a local SQLite file behind the Database interface. Opening creates the file if
 * needed, sets the connection's modes, notes the file's identity and hands the handle to the
 * returned object, which closes it when destroyed. Statements, BEGIN and COMMIT included, go
 * through Run, and its errors pass through Failed and KindOf, which turn SQLite's codes into the
 * DbFailure kinds callers act on.
 */
#include "record/SqliteDatabase.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/OwnFile.h"
#include "platform/VolumeCondition.h"

namespace record {
namespace {

// How long opening waits on another program that holds the file a moment.
constexpr int kOpenWaitMilliseconds = 10000;

// Extended codes carry the primary one in their low byte: SQLITE_IOERR_WRITE is 778, and 778 &
// 0xFF is 10, SQLITE_IOERR. Read it before the handle is used again, since the system's error
// number belongs to its latest failure.
DbFailure KindOf(sqlite3* db, int code) {
  const int primary = code & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return DbFailure::Busy;
  if (primary == SQLITE_FULL) return DbFailure::Full;
  if (primary == SQLITE_READONLY) return DbFailure::ReadOnly;
  if (primary == SQLITE_CONSTRAINT) return DbFailure::Conflict;
  if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) {
    // What the file system said: a volume that turned read-only or filled up.
    const int os = sqlite3_system_errno(db);
    if (os == EROFS || os == EACCES || os == EPERM) return DbFailure::ReadOnly;
    if (os == ENOSPC) return DbFailure::Full;
  }
  return DbFailure::Other;
}

class SqliteDatabase : public Database {
 public:
  SqliteDatabase(sqlite3* db, std::string path, platform::FileIdentity identity)
      : m_db(db), m_path(std::move(path)), m_identity(identity) {}
  ~SqliteDatabase() override { sqlite3_close_v2(m_db); }

  using Database::Run;
  DbError Run(const std::string& sql, const std::vector<DbValue>& params, std::vector<DbRow>* rows) override {
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in the text is compiled, so each call must pass exactly one.
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) return Failed(rc);
    for (size_t i = 0; i < params.size(); ++i) {
      // SQLite treats $1 as a name and numbers parameters by first appearance: in "VALUES ($2,
      // $1)", $2 has index 1. Looking the name up keeps params[0] tied to $1; index 0 means the
      // statement doesn't use that parameter.
      const int index = sqlite3_bind_parameter_index(stmt, ("$" + std::to_string(i + 1)).c_str());
      if (index == 0) continue;
      rc = params[i] ? sqlite3_bind_text(stmt, index, params[i]->c_str(), -1, SQLITE_TRANSIENT)
                     : sqlite3_bind_null(stmt, index);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return Failed(rc);
      }
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      // Rows nobody wants are still stepped through, so that the statement runs to its end and a
      // late error is seen.
      if (!rows) continue;
      DbRow row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const auto* text = sqlite3_column_text(stmt, c);
        row.push_back(text ? DbValue(reinterpret_cast<const char*>(text)) : std::nullopt);
      }
      rows->push_back(std::move(row));
    }
    // The message is taken before finalizing, while it still describes this step.
    DbError error = rc == SQLITE_DONE ? DbError{} : Failed(rc);
    sqlite3_finalize(stmt);
    return error;
  }

  // Takes the write lock at once, so what a transaction reads can't be changed by another writer
  // before it writes. This is why SchemaLock can be empty here.
  DbError Begin() override { return Run("BEGIN IMMEDIATE"); }
  DbError Commit() override {
    DbError error = Run("COMMIT");
    // A COMMIT that fails as busy leaves the transaction open; without this the next Begin would
    // fail.
    if (error) Rollback();
    return error;
  }
  void Rollback() override {
    // SQLite ends the transaction itself on some errors, such as a full disk; autocommit is then
    // back on and there is nothing to roll back.
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  std::string SchemaLock() const override { return ""; }
  std::string IdColumn() const override { return "INTEGER PRIMARY KEY"; }
  // An open handle follows its file even after a rename or deletion, so writes could go on
  // succeeding in a file no longer at the path. Comparing identities reveals that.
  DbError StillTheSame() override {
    platform::FileIdentity now;
    std::string why;
    if (!platform::IdentityOfPath(m_path, now, why)) return {DbFailure::Replaced, m_path + ": " + why};
    if (now != m_identity) return {DbFailure::Replaced, m_path + " is another file now"};
    return {};
  }
  std::string Describe() const override { return m_path; }
  bool Shared() const override { return false; }

 private:
  DbError Failed(int rc) {
    DbFailure kind = KindOf(m_db, rc);
    if (kind == DbFailure::Other && (rc & 0xFF) == SQLITE_IOERR) {
      // A write that failed without the system's reason: the volume tells.
      const auto condition = platform::ConditionOfVolumeAt(m_path);
      if (condition == platform::VolumeCondition::ReadOnly) kind = DbFailure::ReadOnly;
      if (condition == platform::VolumeCondition::Full) kind = DbFailure::Full;
    }
    return {kind, sqlite3_errmsg(m_db)};
  }

  sqlite3* m_db;
  std::string m_path;
  platform::FileIdentity m_identity;
};

}  // namespace

std::unique_ptr<Database> OpenSqliteDatabase(const std::string& path, int busyMilliseconds, std::string& error) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    error = path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // A failed open usually still yields a handle, which must be closed; closing null does
    // nothing.
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busyMilliseconds);
  // WAL needs the file's own folder to be writable (its -wal and -shm files);
  // a record that cannot take it is refused here rather than at the first
  // number. Turning a new file to WAL takes it whole for a moment, and does
  // not wait on another program that opens it at the same time: tried again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpenWaitMilliseconds);
  // The last two settings belong to the connection, not the file, so every opening repeats them;
  // without foreign_keys the REFERENCES in unit_files would not be enforced.
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
    int failed;
    char* message = nullptr;
    while ((failed = sqlite3_exec(db, pragma, nullptr, nullptr, &message)) != SQLITE_OK &&
           KindOf(db, sqlite3_extended_errcode(db)) == DbFailure::Busy && std::chrono::steady_clock::now() < deadline) {
      sqlite3_free(message);
      message = nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (failed != SQLITE_OK) {
      error = path + ": " +
              FailureWords({KindOf(db, sqlite3_extended_errcode(db)), message ? message : sqlite3_errmsg(db)});
      sqlite3_free(message);
      sqlite3_close_v2(db);
      return nullptr;
    }
  }
  platform::FileIdentity identity;
  if (!platform::IdentityOfPath(path, identity, error)) {
    error = path + ": " + error;
    sqlite3_close_v2(db);
    return nullptr;
  }
  return std::make_unique<SqliteDatabase>(db, path, identity);
}

}  // namespace record
