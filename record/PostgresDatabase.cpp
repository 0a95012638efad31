#include "record/PostgresDatabase.h"

#include <libpq-fe.h>

#include <cctype>
#include <cstring>
#include <map>

namespace record {
namespace {

std::map<std::string, std::string> ParseTarget(const std::string& target, std::string& error) {
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(target.c_str(), &message);
  std::map<std::string, std::string> values;
  if (!options) {
    // libpq's words never repeat the text, which may hold a password.
    error = message ? message : "not a PostgreSQL connection text";
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    PQfreemem(message);
    return values;
  }
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (o->val && *o->val) values[o->keyword] = o->val;
  PQconninfoFree(options);
  return values;
}

DbFailure KindOfState(const char* state) {
  const std::string s = state ? state : "";
  if (s == "23505") return DbFailure::Conflict;
  if (s == "40001" || s == "40P01" || s == "55P03" || s == "57014") return DbFailure::Busy;
  if (s == "53100") return DbFailure::Full;
  if (s == "25006") return DbFailure::ReadOnly;
  if (s.rfind("08", 0) == 0 || s.rfind("57P", 0) == 0 || s == "53300") return DbFailure::Unreachable;
  return DbFailure::Other;
}

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

class PostgresDatabase : public Database {
 public:
  PostgresDatabase(PGconn* conn, std::string description) : m_conn(conn), m_description(std::move(description)) {}
  ~PostgresDatabase() override { PQfinish(m_conn); }

  using Database::Run;
  DbError Run(const std::string& sql, const std::vector<DbValue>& params, std::vector<DbRow>* rows) override {
    if (PQstatus(m_conn) != CONNECTION_OK) {
      // The server went away since: a transaction in flight is lost with the
      // connection, so only a statement outside one may reconnect.
      if (m_inTransaction) return {DbFailure::Unreachable, "the connection was lost"};
      PQreset(m_conn);
      if (PQstatus(m_conn) != CONNECTION_OK) return {DbFailure::Unreachable, Trimmed(PQerrorMessage(m_conn))};
    }
    std::vector<const char*> values;
    for (const DbValue& p : params) values.push_back(p ? p->c_str() : nullptr);
    PGresult* result = PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                    nullptr, nullptr, 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    DbError error;
    if (status == PGRES_TUPLES_OK && rows) {
      for (int r = 0; r < PQntuples(result); ++r) {
        DbRow row;
        for (int c = 0; c < PQnfields(result); ++c)
          row.push_back(PQgetisnull(result, r, c) ? std::nullopt : DbValue(PQgetvalue(result, r, c)));
        rows->push_back(std::move(row));
      }
    } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
      error.kind = PQstatus(m_conn) != CONNECTION_OK ? DbFailure::Unreachable : KindOfState(state);
      error.message = Trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn));
      if (error.message.empty()) error.message = Trimmed(PQerrorMessage(m_conn));
    }
    PQclear(result);
    return error;
  }

  DbError Begin() override {
    DbError error = Run("BEGIN");
    m_inTransaction = !error;
    return error;
  }
  DbError Commit() override {
    DbError error = Run("COMMIT");
    if (error) Rollback();
    m_inTransaction = false;
    return error;
  }
  void Rollback() override {
    if (PQstatus(m_conn) == CONNECTION_OK) PQclear(PQexec(m_conn, "ROLLBACK"));
    m_inTransaction = false;
  }
  std::string SchemaLock() const override { return "SELECT pg_advisory_xact_lock(7730101)"; }
  std::string IdColumn() const override { return "BIGSERIAL PRIMARY KEY"; }
  DbError StillTheSame() override { return {}; }
  std::string Describe() const override { return m_description; }
  bool Shared() const override { return true; }

 private:
  PGconn* m_conn;
  std::string m_description;
  bool m_inTransaction = false;
};

}  // namespace

bool IsPostgresTarget(const std::string& target) {
  if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0) return true;
  // key=value: a keyword of letters and underscores, then '='.
  size_t i = 0;
  while (i < target.size() && std::isspace(static_cast<unsigned char>(target[i]))) ++i;
  const size_t start = i;
  while (i < target.size() && (std::isalpha(static_cast<unsigned char>(target[i])) || target[i] == '_')) ++i;
  while (i < target.size() && target[i] == ' ') ++i;
  return i > start && i < target.size() && target[i] == '=';
}

bool CheckPostgresTarget(const std::string& target, std::string& description, std::string& error) {
  const auto values = ParseTarget(target, error);
  if (values.empty()) {
    if (error.empty()) error = "names no database";
    return false;
  }
  if (values.count("password")) {
    error = "a password in the connection text is refused (it would show in the list of processes): put it in a "
            "password file (~/.pgpass, or PGPASSFILE) or a service file";
    return false;
  }
  const auto get = [&](const char* key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  const std::string sslmode = get("sslmode");
  const bool tlsNeeded = sslmode == "require" || sslmode == "verify-ca" || sslmode == "verify-full";
  if (tlsNeeded && !PQsslAttribute(nullptr, "library")) {
    error = "sslmode=" + sslmode + " needs TLS, which this build of the updater cannot speak to the database";
    return false;
  }
  const std::string host = get("host").empty() ? get("hostaddr") : get("host");
  description = "PostgreSQL " + (get("dbname").empty() ? std::string("(default database)") : get("dbname")) + " on " +
                (host.empty() ? std::string("the local socket") : host) +
                (get("port").empty() ? "" : ":" + get("port")) + (get("user").empty() ? "" : " as " + get("user")) +
                (sslmode.empty() ? "" : " (sslmode=" + sslmode + ")");
  return true;
}

std::unique_ptr<Database> OpenPostgresDatabase(const std::string& target, std::string& error) {
  std::string description;
  if (!CheckPostgresTarget(target, description, error)) return nullptr;
  // A server that does not answer is given up within seconds (the text may set
  // its own connect_timeout, which wins: it comes after).
  const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"5", "korvex-bench", target.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, /*expand_dbname=*/1);
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    error = description + ": " + (conn ? Trimmed(PQerrorMessage(conn)) : std::string("out of memory"));
    PQfinish(conn);
    return nullptr;
  }
  return std::make_unique<PostgresDatabase>(conn, description);
}

}  // namespace record
