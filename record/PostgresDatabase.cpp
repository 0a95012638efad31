/*
 * Runs the record's statements on a PostgreSQL server through libpq's non-blocking calls, with a
 * deadline on the waits for the socket. CheckPostgresTarget vets the connection text, Connect
 * makes the connection, and PostgresDatabase owns it from then on. Run sends a statement and Await
 * collects its result; when that fails on the connection, Lost closes it and leaves m_conn null.
 * The next Run reconnects from m_target, unless m_inTransaction says that a transaction was cut
 * off, which the caller must first end with Rollback or Commit.
 */
#include "record/PostgresDatabase.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>

#include "platform/SocketWait.h"

namespace record {
namespace {

// Holds the keys the text itself sets, without empty values; libpq adds no defaults from the
// environment here. An empty map with `error` empty means the text was readable but set nothing.
std::map<std::string, std::string> ParseTarget(const std::string& target, std::string& error) {
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(target.c_str(), &message);
  std::map<std::string, std::string> values;
  if (!options) {
    // libpq's words quote the text, which may hold a password: not repeated.
    const bool tls = message && std::strstr(message, "sslmode") && !PQsslAttribute(nullptr, "library");
    error = tls ? "its sslmode needs TLS, which this build of the updater cannot speak to the database"
                : "not a PostgreSQL connection text that libpq can read (the text is not repeated: it may hold a "
                  "password)";
    PQfreemem(message);
    return values;
  }
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (o->val && *o->val) values[o->keyword] = o->val;
  PQconninfoFree(options);
  return values;
}

// The kind steers what follows: GiveSerial and TakeTyped repeat on Conflict, BenchRecord::Open
// waits and repeats on Busy. rfind(x, 0) == 0 tests for a prefix, so 57P01 is Unreachable while
// 57014, matched whole, is Busy. A null state falls through to Other.
DbFailure KindOfState(const char* state) {
  const std::string s = state ? state : "";
  if (s == "23505") return DbFailure::Conflict;
  if (s == "40001" || s == "40P01" || s == "55P03" || s == "57014") return DbFailure::Busy;
  if (s == "53100") return DbFailure::Full;
  if (s == "25006") return DbFailure::ReadOnly;
  if (s.rfind("08", 0) == 0 || s.rfind("57P", 0) == 0 || s == "53300") return DbFailure::Unreachable;
  return DbFailure::Other;
}

// Makes libpq's text fit one line of a message: "a\nb\n" becomes "a b", and null becomes empty.
std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
  return s;
}

// Every wait on the server is bounded by us: a server that stops answering
// (a host gone from the network, a machine that hangs) is given up in seconds,
// and the bench goes on with its detectors.
constexpr int kConnectMilliseconds = 3000;
constexpr int kAnswerMilliseconds = 5000;

using Deadline = std::chrono::steady_clock::time_point;

// Never negative: past the deadline it gives 0, so no time is left to wait.
int MillisecondsLeft(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Connects without waiting past the deadline; nothing and why otherwise.
PGconn* Connect(const std::string& target, std::string& error) {
  // With expand_dbname the whole target is passed as dbname, and what it sets overrides the
  // entries before it. connect_timeout does not bound PQconnectPoll; the deadline below does.
  const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"3", "korvex-bench", target.c_str(), nullptr};
  PGconn* conn = PQconnectStartParams(keys, values, /*expand_dbname=*/1);
  if (!conn) {
    error = "out of memory";
    return nullptr;
  }
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectMilliseconds);
  // libpq asks for the first wait to be for writing, before PQconnectPoll is called at all. The
  // socket is fetched anew in each round because a poll may change it.
  PostgresPollingStatusType poll = PGRES_POLLING_WRITING;
  while (PQstatus(conn) != CONNECTION_BAD && poll != PGRES_POLLING_OK && poll != PGRES_POLLING_FAILED) {
    if (poll == PGRES_POLLING_READING || poll == PGRES_POLLING_WRITING) {
      const auto ready = platform::WaitForSocket(PQsocket(conn), poll == PGRES_POLLING_WRITING,
                                                 MillisecondsLeft(deadline));
      if (ready != platform::SocketReady::Ready) {
        error = ready == platform::SocketReady::TimedOut
                    ? "the server did not answer within " + std::to_string(kConnectMilliseconds / 1000) + " s"
                    : "the connection failed";
        PQfinish(conn);
        return nullptr;
      }
    }
    poll = PQconnectPoll(conn);
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    error = Trimmed(PQerrorMessage(conn));
    PQfinish(conn);
    return nullptr;
  }
  // From here on a send may leave data unsent instead of blocking; Await flushes the rest.
  PQsetnonblocking(conn, 1);
  return conn;
}

class PostgresDatabase : public Database {
 public:
  PostgresDatabase(PGconn* conn, std::string target, std::string description)
      : m_conn(conn), m_target(std::move(target)), m_description(std::move(description)) {}
  ~PostgresDatabase() override { PQfinish(m_conn); }

  using Database::Run;
  DbError Run(const std::string& sql, const std::vector<DbValue>& params, std::vector<DbRow>* rows) override {
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
      // The server went away since: a transaction in flight is lost with the
      // connection, so only a statement outside one may reconnect.
      if (m_inTransaction) return {DbFailure::Unreachable, "the connection was lost"};
      // PQfinish accepts the null that Lost leaves. If Connect fails, m_conn is null again and the
      // next Run makes another try.
      PQfinish(m_conn);
      std::string why;
      m_conn = Connect(m_target, why);
      if (!m_conn) return {DbFailure::Unreachable, why};
    }
    // The pointers borrow from params, with nullptr for NULL. No types are sent, so the server
    // infers them from the statement, and values travel as text both ways.
    std::vector<const char*> values;
    for (const DbValue& p : params) values.push_back(p ? p->c_str() : nullptr);
    if (!PQsendQueryParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0))
      return Lost(Trimmed(PQerrorMessage(m_conn)));
    PGresult* result = nullptr;
    if (DbError e = Await(result)) return e;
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
      // The connection is looked at first: once it is gone, the error is Unreachable whatever
      // state the result carries.
      error.kind = PQstatus(m_conn) != CONNECTION_OK ? DbFailure::Unreachable : KindOfState(state);
      error.message = Trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn));
      if (error.message.empty()) error.message = Trimmed(PQerrorMessage(m_conn));
    }
    PQclear(result);
    return error;
  }

  // The flag is set after BEGIN succeeds, so BEGIN itself may still reconnect. The deadline starts
  // then too and covers the statements up to COMMIT.
  DbError Begin() override {
    DbError error = Run("BEGIN");
    m_inTransaction = !error;
    m_transactionDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMilliseconds);
    return error;
  }
  DbError Commit() override {
    DbError error = Run("COMMIT");
    // BenchRecord::Transaction does not roll back after a failed Commit, so it is done here;
    // otherwise the connection could stay inside the transaction.
    if (error) Rollback();
    m_inTransaction = false;
    return error;
  }
  void Rollback() override {
    // The outcome is ignored: if the connection is gone or is given up here, the server ends the
    // transaction by itself.
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK) Run("ROLLBACK");
    m_inTransaction = false;
  }
  // What the server says it is: the same however the connection text named it
  // (a service file, the environment, a host's other name).
  void LearnDescription(const std::string& sslmode) {
    // A failed query leaves the description made from the connection text. inet_server_addr() is
    // NULL over a Unix socket, hence the COALESCE.
    std::vector<DbRow> rows;
    if (Run("SELECT current_database(), current_user, COALESCE(host(inet_server_addr()), 'the local socket'), "
            "COALESCE(inet_server_port()::text, '')",
            {}, &rows) ||
        rows.empty() || rows[0].size() < 4)
      return;
    const auto text = [&](size_t i) { return rows[0][i] ? *rows[0][i] : std::string(); };
    m_description = "PostgreSQL " + text(0) + " on " + text(2) + (text(3).empty() ? "" : ":" + text(3)) + " as " +
                    text(1) + (sslmode.empty() ? "" : " (sslmode=" + sslmode + ")");
  }
  // The lock is released when its transaction ends, so there is no unlock; stations take turns
  // because they use the same key.
  std::string SchemaLock() const override { return "SELECT pg_advisory_xact_lock(7730101)"; }
  std::string IdColumn() const override { return "BIGSERIAL PRIMARY KEY"; }
  DbError StillTheSame() override { return {}; }
  std::string Describe() const override { return m_description; }
  bool Shared() const override { return true; }

 private:
  // The statement's result, waited for within the bound; the connection is
  // given up when the server does not answer in time.
  DbError Await(PGresult*& last) {
    // Each statement within the bound, and a whole transaction within it too.
    Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMilliseconds);
    // A statement sent 4 s after Begin has 1 s left, not 5.
    if (m_inTransaction) deadline = std::min(deadline, m_transactionDeadline);
    int flushed;
    // PQflush gives 1 while data is still unsent, 0 when done and -1 on failure.
    while ((flushed = PQflush(m_conn)) == 1)
      if (platform::WaitForSocket(PQsocket(m_conn), true, MillisecondsLeft(deadline)) != platform::SocketReady::Ready)
        return Lost("the server did not take the request within " + std::to_string(kAnswerMilliseconds / 1000) + " s");
    if (flushed < 0) return Lost(Trimmed(PQerrorMessage(m_conn)));
    // libpq takes no new command until PQgetResult has returned null, so the loop drains the
    // results and keeps the last one. PQisBusy is asked first because PQgetResult would otherwise
    // block without a bound. On failure `last` is freed and nulled, so Run has nothing to clear.
    for (;;) {
      while (PQisBusy(m_conn)) {
        if (platform::WaitForSocket(PQsocket(m_conn), false, MillisecondsLeft(deadline)) !=
            platform::SocketReady::Ready) {
          PQclear(last);
          last = nullptr;
          return Lost("the server did not answer within " + std::to_string(kAnswerMilliseconds / 1000) + " s");
        }
        if (!PQconsumeInput(m_conn)) {
          PQclear(last);
          last = nullptr;
          return Lost(Trimmed(PQerrorMessage(m_conn)));
        }
      }
      PGresult* next = PQgetResult(m_conn);
      if (!next) return {};
      PQclear(last);
      last = next;
    }
  }
  // m_inTransaction stays set on purpose: the rest of a broken transaction must fail in Run, not
  // reconnect and take effect outside it. `why` must be a copy of libpq's text, as PQfinish frees
  // the original.
  DbError Lost(const std::string& why) {
    PQfinish(m_conn);
    m_conn = nullptr;
    return {DbFailure::Unreachable, why};
  }

  Deadline m_transactionDeadline;
  PGconn* m_conn;
  std::string m_target;
  std::string m_description;
  bool m_inTransaction = false;
};

}  // namespace

bool IsPostgresTarget(const std::string& target) {
  size_t i = 0;
  while (i < target.size() && std::isspace(static_cast<unsigned char>(target[i]))) ++i;
  // A URI in any case, with or without its slashes (a mistyped one is refused
  // in words rather than taken for a file name).
  std::string scheme;
  // "PostgreSQL:bench" counts by its scheme and colon, "host = db1" by the key=value test below.
  // "bench.db" fails both, as a dot follows the letters, but a file named "data=1.db" would be
  // taken for a connection text.
  for (size_t j = i; j < target.size() && std::isalpha(static_cast<unsigned char>(target[j])); ++j)
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(target[j])));
  if ((scheme == "postgresql" || scheme == "postgres") && target.size() > i + scheme.size() &&
      target[i + scheme.size()] == ':')
    return true;
  // key=value: a keyword of letters and underscores, then '='.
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
  const auto dbname = values.find("dbname");
  if (dbname != values.end() && dbname->second.find_first_of("=@") != std::string::npos) {
    error = "a connection text inside dbname is refused (it may hold a password): give it as the connection text";
    return false;
  }
  // A mistyped URI can push part of a password into one of these fields, so such characters are
  // refused and the value is not shown. A host that starts with '/' is a socket directory and may
  // hold them.
  for (const char* key : {"user", "host", "hostaddr", "port"}) {
    const auto it = values.find(key);
    if (it != values.end() && it->second.find_first_of("@:/ ") != std::string::npos &&
        !(std::string(key) == "host" && it->second[0] == '/')) {
      error = std::string("the connection text's ") + key + " is not one (it is not repeated: it may hold a password)";
      return false;
    }
  }
  if (values.count("password")) {
    error =
        "a password in the connection text is refused (it would show in the list of processes): put it in a "
        "password file (~/.pgpass, or PGPASSFILE) or a service file";
    return false;
  }
  const auto get = [&](const char* key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  // Other modes, such as "prefer", pass without TLS support because they do not insist on it.
  const std::string sslmode = get("sslmode");
  const bool tlsNeeded = sslmode == "require" || sslmode == "verify-ca" || sslmode == "verify-full";
  if (tlsNeeded && !PQsslAttribute(nullptr, "library")) {
    error = "sslmode=" + sslmode + " needs TLS, which this build of the updater cannot speak to the database";
    return false;
  }
  const std::string host = get("host").empty() ? get("hostaddr") : get("host");
  // Gives for example "PostgreSQL bench on db1:5432 as op (sslmode=require)". The sslmode part
  // must stay last and in this form, because OpenPostgresDatabase cuts the mode back out of it.
  description = "PostgreSQL " + (get("dbname").empty() ? std::string("(default database)") : get("dbname")) + " on " +
                (host.empty() ? std::string("the local socket") : host) +
                (get("port").empty() ? "" : ":" + get("port")) + (get("user").empty() ? "" : " as " + get("user")) +
                (sslmode.empty() ? "" : " (sslmode=" + sslmode + ")");
  return true;
}

std::unique_ptr<Database> OpenPostgresDatabase(const std::string& target, std::string& error) {
  std::string description;
  if (!CheckPostgresTarget(target, description, error)) return nullptr;
  std::string why;
  PGconn* conn = Connect(target, why);
  if (!conn) {
    error = description + ": " + why;
    return nullptr;
  }
  auto db = std::make_unique<PostgresDatabase>(conn, target, description);
  // 9 is the length of "(sslmode=" and 10 adds the closing bracket: "(sslmode=require)" has 17
  // characters, and 17 - 10 = 7 leaves "require".
  const auto sslAt = description.find("(sslmode=");
  db->LearnDescription(sslAt == std::string::npos ? ""
                                                  : description.substr(sslAt + 9, description.size() - sslAt - 10));
  return db;
}

}  // namespace record
