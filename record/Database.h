// One connection to the bench's record, whatever keeps it: SQLite on one
// station, PostgreSQL where several share it. The record's statements are
// written once for both; parameters are $1, $2 ... in order and always bound,
// never put into the text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace record {

// Why a statement failed, as far as the bench must tell the causes apart: some
// pass by themselves (busy, unreachable), some need a person (full, read-only).
enum class DbFailure { None, Busy, Unreachable, Full, ReadOnly, Conflict, Replaced, Other };

struct DbError {
  DbFailure kind = DbFailure::None;
  std::string message;  // the database's own words
  explicit operator bool() const { return kind != DbFailure::None; }
};

using DbValue = std::optional<std::string>;  // NULL is nullopt
using DbRow = std::vector<DbValue>;

class Database {
 public:
  virtual ~Database() = default;
  // Runs one statement; its rows (if any) in `rows`.
  virtual DbError Run(const std::string& sql, const std::vector<DbValue>& params, std::vector<DbRow>* rows) = 0;
  // A transaction that takes the record's write side at once (SQLite's
  // BEGIN IMMEDIATE), so that two writers never both read before writing.
  virtual DbError Begin() = 0;
  virtual DbError Commit() = 0;
  virtual void Rollback() = 0;
  // Run first in the transaction that makes or migrates the tables, so that two
  // stations doing it at once take turns (empty where Begin does that already).
  virtual std::string SchemaLock() const = 0;
  // The column type of a table's own increasing key.
  virtual std::string IdColumn() const = 0;
  // Still the record the bench opened: a file replaced or deleted under it is
  // not (a server-side record always is).
  virtual DbError StillTheSame() = 0;
  // What the record is, for messages: a file name, or host/port/database
  // (never a password).
  virtual std::string Describe() const = 0;
  virtual bool Shared() const = 0;  // several stations may use it

  DbError Run(const std::string& sql, const std::vector<DbValue>& params = {}) { return Run(sql, params, nullptr); }
};

// Words for a failure, for a person: "the disk is full (database or disk is full)".
std::string FailureWords(const DbError& error);

}  // namespace record
