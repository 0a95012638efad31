// A real, throwaway PostgreSQL server for the tests of the bench's shared
// record: a fresh cluster in a folder of its own under /tmp, on a free
// loopback port, with a role and database `bench` whose password is only in a
// password file, so the code under test connects as a station does, with no
// password in its conninfo.
//
// Started as root (CI), the server runs as `nobody`: PostgreSQL refuses to run
// as root. TCP connections take scram-sha-256; the rig's own commands use a
// private socket folder that only the server's account can reach.
//
// pg_ctl starts the server as a daemon, so it would outlive a test process
// that crashes: a small guard process per rig waits on a pipe from the test
// process and, when that closes without a word from the destructor, stops the
// server and removes the folder.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace testsupport {

class PostgresServer {
 public:
  // nullptr and the reason when the server programs are missing or the server
  // did not come up (with the failing command's output). tls: the server takes
  // TLS connections only, with a certificate of a throwaway CA (CaFile()).
  static std::unique_ptr<PostgresServer> Start(std::string& whyNot, bool tls = false);
  ~PostgresServer();  // stops the server and removes its folder
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // "host=127.0.0.1 port=N dbname=bench user=bench"; with TLS
  // "host=localhost hostaddr=127.0.0.1 port=N dbname=bench user=bench
  // sslmode=verify-full sslrootcert=CAFILE" (the name is what the certificate
  // is checked against, the address where it connects).
  std::string ConnInfo() const;
  // The same as a URI: postgresql://bench@127.0.0.1:N/bench (with TLS
  // postgresql://bench@localhost:N/bench?hostaddr=127.0.0.1&sslmode=verify-full&sslrootcert=CAFILE).
  std::string Uri() const;
  std::string PassFile() const;  // for PGPASSFILE; has bench's password
  std::string CaFile() const;    // the CA of the server certificate; empty without TLS
  int Port() const;

  // An outage in the middle of a test: Stop shuts the server down (fast mode,
  // clients are disconnected), keeping its data; Restart brings it back on the
  // same port and data.
  bool Stop(std::string& error);
  bool Restart(std::string& error);
  // Stops (SIGSTOP) or lets go on (SIGCONT) the server and every process of
  // it, as a host that stops answering: connections stay open, nothing answers.
  bool Freeze(bool frozen, std::string& error);

  // Runs SQL (several statements are fine, each its own transaction unless
  // the SQL says otherwise) through psql as the superuser, in database bench,
  // over the private socket; stops at the first error. out: the rows, one a
  // line, fields split by '|', no header.
  bool Psql(const std::string& sql, std::string& out, std::string& error) const;

 private:
  PostgresServer() = default;
  bool Prepare(std::string& whyNot);
  bool MakeCertificates(std::string& whyNot);
  bool WriteSettings(std::string& whyNot);
  bool StartServer(std::string& error);
  bool RunPsql(const std::string& database, const std::string& sql, std::string& out, std::string& error) const;
  void StartGuard();

  std::string m_bin;  // the server programs' folder
  std::string m_top;  // everything of this rig, removed at the end
  std::string m_data;
  std::string m_run;  // the socket and the server log
  std::string m_passFile;
  std::string m_caFile;
  std::string m_password;
  bool m_tls = false;
  bool m_running = false;
  int m_port = 0;
  bool m_dropPrivileges = false;  // run the server programs as the server account
  uid_t m_serverUid = 0;
  gid_t m_serverGid = 0;
  std::string m_serverUser;
  pid_t m_guard = -1;
  int m_guardPipe = -1;
};

}  // namespace testsupport
