// A throwaway PostgreSQL server for the tests, run with the server's own programs.
#include "tests/support/PostgresServer.h"
#include "tests/support/ReadFile.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace testsupport {
namespace {

struct Account {
  bool drop = false;  // switch to uid/gid in the child before exec
  uid_t uid = 0;
  gid_t gid = 0;
};

std::string Describe(const std::vector<std::string>& argv) {
  std::string s;
  for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
  return s;
}

void CloseFrom(int first) {
  if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  for (int fd = first, last = static_cast<int>(sysconf(_SC_OPEN_MAX)); fd < last; ++fd) close(fd);
}

// The child side of a fork: only async-signal-safe calls, as the test process
// may have threads whose locks a forked copy would find held.
[[noreturn]] void ExecAs(const Account& as, const char* path, char* const* argv, char* const* envp) {
  CloseFrom(3);
  auto fail = [](const char* what) {
    (void)!write(STDERR_FILENO, what, strlen(what));
    _exit(127);
  };
  if (as.drop) {
    if (setgroups(0, nullptr) != 0) fail("setgroups failed\n");
    if (setgid(as.gid) != 0) fail("setgid failed\n");
    if (setuid(as.uid) != 0) fail("setuid failed\n");
  }
  // The test's folder may be one the server account cannot enter.
  if (chdir("/") != 0) fail("chdir / failed\n");
  execve(path, argv, envp);
  fail("exec failed\n");
  _exit(127);
}

struct Exec {
  std::vector<std::string> store;
  std::vector<char*> argv;
  std::vector<std::string> envStore;
  std::vector<char*> envp;
  Exec(const std::vector<std::string>& args, const std::vector<std::string>& env) : store(args), envStore(env) {
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// Runs a program to its end, bounded: stdin from `input`, stdout and stderr
// kept apart. Its own fork rather than the tests' process runner: the child
// drops to the server's account between the fork and the exec, with exactly
// the environment given and no descriptor of the test's. False on a failed start, a non-zero exit or the time running
// out; `failure` then says which.
bool Run(const std::vector<std::string>& args, const std::vector<std::string>& env, const Account& as,
         const std::string& input, int seconds, std::string& out, std::string& err, std::string& failure) {
  out.clear();
  err.clear();
  failure.clear();
  Exec e(args, env);
  // A socket rather than a pipe for stdin: a child that exits before reading
  // it all must not kill the test process with SIGPIPE (send has MSG_NOSIGNAL).
  int in[2], o[2], er[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
    failure = "socketpair failed";
    return false;
  }
  if (pipe2(o, O_CLOEXEC) != 0 || pipe2(er, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    failure = "pipe failed";
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[1], STDIN_FILENO);
    dup2(o[1], STDOUT_FILENO);
    dup2(er[1], STDERR_FILENO);
    ExecAs(as, e.argv[0], e.argv.data(), e.envp.data());
  }
  close(in[1]);
  close(o[1]);
  close(er[1]);
  if (pid < 0) {
    close(in[0]);
    close(o[0]);
    close(er[0]);
    failure = "fork failed";
    return false;
  }
  int inFd = in[0];
  size_t sent = 0;
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  int outFd = o[0], errFd = er[0];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool timedOut = false;
  while (outFd >= 0 || errFd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p[3];
    int n = 0;
    int outAt = -1, errAt = -1, inAt = -1;
    if (outFd >= 0) p[outAt = n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) p[errAt = n++] = {errFd, POLLIN, 0};
    if (inFd >= 0) p[inAt = n++] = {inFd, POLLOUT, 0};
    int r = poll(p, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    auto drain = [](int& fd, std::string& to) {
      char buf[4096];
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        to.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
      }
    };
    if (outAt >= 0 && p[outAt].revents) drain(outFd, out);
    if (errAt >= 0 && p[errAt].revents) drain(errFd, err);
    if (inAt >= 0 && p[inAt].revents) {
      ssize_t w = send(inFd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) sent += static_cast<size_t>(w);
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    failure = Describe(args) + ": no end after " + std::to_string(seconds) + " s";
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  failure = Describe(args) + (WIFEXITED(status) ? ": exit " + std::to_string(WEXITSTATUS(status))
                                                : ": signal " + std::to_string(WTERMSIG(status)));
  return false;
}

std::string Reason(const std::string& failure, const std::string& out, const std::string& err) {
  std::string s = failure;
  if (!out.empty()) s += "\n" + out;
  if (!err.empty()) s += "\n" + err;
  return s;
}

// The highest installed major version's programs (Debian keeps each version
// in /usr/lib/postgresql/VERSION/bin).
std::string FindServerPrograms() {
  glob_t g{};
  std::string best;
  double bestVersion = -1;
  if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) {
      std::string path = g.gl_pathv[i];
      std::string bin = path.substr(0, path.size() - std::strlen("/initdb"));
      std::string version = bin.substr(std::strlen("/usr/lib/postgresql/"));
      version = version.substr(0, version.find('/'));
      char* end = nullptr;
      double v = std::strtod(version.c_str(), &end);
      if (end == version.c_str()) continue;
      bool complete = true;
      for (const char* p : {"/pg_ctl", "/postgres", "/psql"})
        complete = complete && access((bin + p).c_str(), X_OK) == 0;
      if (complete && v > bestVersion) {
        bestVersion = v;
        best = bin;
      }
    }
  }
  globfree(&g);
  return best;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(std::string(path ? path : "") + ":/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

bool WriteFile(const std::string& path, const std::string& content, mode_t mode, std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, mode) == 0 && write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ok = close(fd) == 0 && ok;
  if (!ok) error = "cannot write " + path + ": " + std::strerror(errno);
  return ok;
}

bool Own(const std::string& path, uid_t uid, gid_t gid, std::string& error) {
  if (chown(path.c_str(), uid, gid) == 0) return true;
  error = "cannot hand " + path + " to the server account: " + std::strerror(errno);
  return false;
}

std::string ReadTail(const std::string& path, size_t lines) {
  std::ifstream in(path);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) all.push_back(line);
  std::string s;
  for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) s += all[i] + "\n";
  return s;
}

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  urandom.read(raw.data(), static_cast<std::streamsize>(bytes));
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// A loopback port that was free a moment ago; a race with another program is
// caught by the retry in Start.
int FreeLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(s);
  return port;
}

const char* const kSuperuser = "postgres";
const char* const kBench = "bench";

}  // namespace

std::unique_ptr<PostgresServer> PostgresServer::Start(std::string& whyNot, bool tls) {
  whyNot.clear();
  std::unique_ptr<PostgresServer> server(new PostgresServer());
  server->m_tls = tls;
  server->m_bin = FindServerPrograms();
  if (server->m_bin.empty()) {
    whyNot = "no PostgreSQL server programs (/usr/lib/postgresql/*/bin/initdb, pg_ctl, postgres, psql)";
    return nullptr;
  }
  if (!server->Prepare(whyNot)) return nullptr;  // the destructor cleans up what was made
  return server;
}

bool PostgresServer::Prepare(std::string& whyNot) {
  if (geteuid() == 0) {
    const passwd* pw = getpwnam("nobody");
    if (!pw) {
      whyNot = "running as root, and there is no account `nobody` to run the server as";
      return false;
    }
    m_dropPrivileges = true;
    m_serverUid = pw->pw_uid;
    m_serverGid = pw->pw_gid;
    m_serverUser = pw->pw_name;
  } else {
    const passwd* pw = getpwuid(geteuid());
    m_serverUid = geteuid();
    m_serverGid = getegid();
    m_serverUser = pw ? pw->pw_name : std::to_string(geteuid());
  }

  // Under /tmp, not the build tree: the server account must reach it, and
  // the socket's path must stay short.
  std::string templ = "/tmp/korvex-pg-XXXXXX";
  if (!mkdtemp(templ.data())) {
    whyNot = std::string("mkdtemp under /tmp failed: ") + std::strerror(errno);
    return false;
  }
  m_top = templ;
  StartGuard();
  m_data = m_top + "/data";
  m_run = m_top + "/run";
  m_passFile = m_top + "/pgpass";
  // Others may pass through to the folders handed to the server, not list.
  if (chmod(m_top.c_str(), 0711) != 0 || mkdir(m_data.c_str(), 0700) != 0 || mkdir(m_run.c_str(), 0700) != 0) {
    whyNot = "cannot make the folders in " + m_top + ": " + std::strerror(errno);
    return false;
  }
  if (!Own(m_data, m_serverUid, m_serverGid, whyNot) || !Own(m_run, m_serverUid, m_serverGid, whyNot)) return false;

  const Account server{m_dropPrivileges, m_serverUid, m_serverGid};
  const std::vector<std::string> env{"PATH=" + m_bin + ":/usr/bin:/bin", "LC_ALL=C", "LANG=C", "HOME=" + m_run};
  std::string out, err, failure;
  // -N: the cluster is thrown away; the running server still syncs every commit.
  if (!Run({m_bin + "/initdb", "-D", m_data, "-U", kSuperuser, "-E", "UTF8", "--locale=C", "-N", "--auth-local=peer",
            "--auth-host=scram-sha-256"},
           env, server, "", 120, out, err, failure)) {
    whyNot = Reason(failure, out, err);
    return false;
  }
  if (m_tls && !MakeCertificates(whyNot)) return false;

  // pg_hba.conf is read top down and the first matching line decides. The
  // socket takes the rig's superuser only, from the server's own account; TCP
  // takes passwords only, and with TLS only over TLS (no plain `host` line,
  // so a connection without it finds no line and is refused).
  const std::string hba = std::string("local all ") + kSuperuser + " peer map=rig\n" + (m_tls ? "hostssl" : "host") +
                          " all all 127.0.0.1/32 scram-sha-256\n";
  const std::string ident = "rig " + m_serverUser + " " + kSuperuser + "\n";
  const std::pair<std::string, std::string> access[]{{"/pg_hba.conf", hba}, {"/pg_ident.conf", ident}};
  for (const auto& [name, content] : access) {
    if (!WriteFile(m_data + name, content, 0600, whyNot) || !Own(m_data + name, m_serverUid, m_serverGid, whyNot))
      return false;
  }
  {
    std::ofstream conf(m_data + "/postgresql.conf", std::ios::app);
    conf << "\ninclude 'rig.conf'\n";
    if (!conf) {
      whyNot = "cannot add to " + m_data + "/postgresql.conf";
      return false;
    }
  }

  // Another program may take the port between the look and the server's bind.
  std::string error;
  for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
    m_port = FreeLoopbackPort();
    if (m_port == 0) {
      whyNot = "no free loopback port";
      return false;
    }
    if (!WriteSettings(whyNot)) return false;
    if (!StartServer(error) && error.find("could not bind") == std::string::npos &&
        error.find("could not create any TCP/IP sockets") == std::string::npos) {
      whyNot = error;
      return false;
    }
  }
  if (!m_running) {
    whyNot = error;
    return false;
  }

  m_password = RandomHex(16);
  // On stdin, not the command line, where any process could read it. CREATE
  // DATABASE cannot run in a transaction block: psql sends each statement of
  // its input on its own.
  const std::string setup =
      "SET password_encryption = 'scram-sha-256';\n"
      "CREATE ROLE bench LOGIN PASSWORD '" +
      m_password +
      "';\n"
      "CREATE DATABASE bench OWNER bench;\n";
  if (!RunPsql("postgres", setup, out, error)) {
    whyNot = "creating the role and database bench: " + error;
    return false;
  }
  // The test's own file (libpq skips one that others may read); the host
  // field is matched against the conninfo's host as written.
  std::string pass;
  for (const char* host : {"127.0.0.1", "localhost"})
    pass += std::string(host) + ":" + std::to_string(m_port) + ":" + kBench + ":" + kBench + ":" + m_password + "\n";
  return WriteFile(m_passFile, pass, 0600, whyNot);
}

bool PostgresServer::MakeCertificates(std::string& whyNot) {
  const std::string openssl = FindOnPath("openssl");
  if (openssl.empty()) {
    whyNot = "no openssl program to make the test certificates with";
    return false;
  }
  const std::string tlsDir = m_top + "/tls";
  if (mkdir(tlsDir.c_str(), 0700) != 0) {
    whyNot = "cannot make " + tlsDir + ": " + std::strerror(errno);
    return false;
  }
  m_caFile = tlsDir + "/ca.pem";
  const std::string caKey = tlsDir + "/ca.key";
  const std::string csr = tlsDir + "/server.csr";
  const std::string ext = tlsDir + "/server.ext";
  const std::string cert = m_data + "/server.crt";
  const std::string key = m_data + "/server.key";
  if (!WriteFile(ext, "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n", 0600, whyNot))
    return false;
  // EC keys: made in milliseconds where RSA keys take a noticeable while.
  const std::vector<std::vector<std::string>> steps{
      {openssl,
       "req",
       "-x509",
       "-new",
       "-newkey",
       "ec",
       "-pkeyopt",
       "ec_paramgen_curve:prime256v1",
       "-nodes",
       "-keyout",
       caKey,
       "-out",
       m_caFile,
       "-days",
       "2",
       "-subj",
       "/CN=Korvex bench test CA",
       "-addext",
       "basicConstraints=critical,CA:TRUE",
       "-addext",
       "keyUsage=critical,keyCertSign,cRLSign"},
      {openssl, "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
       "-out", csr, "-subj", "/CN=localhost"},
      {openssl, "x509", "-req", "-in", csr, "-CA", m_caFile, "-CAkey", caKey, "-CAcreateserial", "-out", cert, "-days",
       "2", "-extfile", ext},
  };
  const std::vector<std::string> env{"PATH=/usr/bin:/bin", "LC_ALL=C", "HOME=" + tlsDir,
                                     "RANDFILE=" + tlsDir + "/.rnd"};
  for (const auto& step : steps) {
    std::string out, err, failure;
    if (!Run(step, env, Account{}, "", 60, out, err, failure)) {
      whyNot = Reason(failure, out, err);
      return false;
    }
  }
  // The server refuses a key that others may read; the tests read the CA.
  if (chmod(key.c_str(), 0600) != 0 || chmod(cert.c_str(), 0644) != 0 || chmod(m_caFile.c_str(), 0644) != 0 ||
      chmod(tlsDir.c_str(), 0711) != 0) {
    whyNot = std::string("cannot set the certificates' modes: ") + std::strerror(errno);
    return false;
  }
  return Own(key, m_serverUid, m_serverGid, whyNot) && Own(cert, m_serverUid, m_serverGid, whyNot);
}

bool PostgresServer::WriteSettings(std::string& whyNot) {
  std::string conf =
      "listen_addresses = '127.0.0.1'\n"
      "port = " +
      std::to_string(m_port) +
      "\n"
      "unix_socket_directories = '" +
      m_run +
      "'\n"
      "unix_socket_permissions = 0700\n"
      "shared_buffers = 16MB\n"
      "max_connections = 40\n"
      "fsync = on\n"
      "synchronous_commit = on\n";
  if (m_tls) {
    conf +=
        "ssl = on\n"
        "ssl_cert_file = '" +
        m_data +
        "/server.crt'\n"
        "ssl_key_file = '" +
        m_data + "/server.key'\n";
  }
  const std::string path = m_data + "/rig.conf";
  return WriteFile(path, conf, 0600, whyNot) && Own(path, m_serverUid, m_serverGid, whyNot);
}

bool PostgresServer::StartServer(std::string& error) {
  const Account server{m_dropPrivileges, m_serverUid, m_serverGid};
  const std::vector<std::string> env{"PATH=" + m_bin + ":/usr/bin:/bin", "LC_ALL=C", "LANG=C", "HOME=" + m_run};
  const std::string log = m_run + "/server.log";
  std::string out, err, failure;
  // -w: back only once the server takes connections, or after -t seconds.
  if (Run({m_bin + "/pg_ctl", "-D", m_data, "-l", log, "-w", "-t", "60", "start"}, env, server, "", 90, out, err,
          failure)) {
    m_running = true;
    return true;
  }
  error = Reason(failure, out, err) + "\nserver log:\n" + ReadTail(log, 30);
  // A server that came up after pg_ctl gave up must not stay behind.
  std::string o, e, f;
  Run({m_bin + "/pg_ctl", "-D", m_data, "-m", "immediate", "-w", "-t", "30", "stop"}, env, server, "", 45, o, e, f);
  return false;
}

bool PostgresServer::Freeze(bool frozen, std::string& error) {
  std::ifstream pidFile(m_data + "/postmaster.pid");
  pid_t postmaster = 0;
  if (!(pidFile >> postmaster) || postmaster <= 0) {
    error = "no postmaster.pid in " + m_data;
    return false;
  }
  // The postmaster and its children (the backends that hold the connections).
  std::vector<pid_t> pids = {postmaster};
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = testsupport::ReadFile((entry.path() / "stat").string());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == postmaster) pids.push_back(std::stoi(name));
  }
  for (pid_t pid : pids)
    if (kill(pid, frozen ? SIGSTOP : SIGCONT) != 0 && errno != ESRCH) {
      error = "cannot signal " + std::to_string(pid) + ": " + std::strerror(errno);
      return false;
    }
  return true;
}

bool PostgresServer::Stop(std::string& error) {
  error.clear();
  if (!m_running) {
    error = "the server is not running";
    return false;
  }
  const Account server{m_dropPrivileges, m_serverUid, m_serverGid};
  const std::vector<std::string> env{"PATH=" + m_bin + ":/usr/bin:/bin", "LC_ALL=C", "LANG=C", "HOME=" + m_run};
  std::string out, err, failure;
  if (!Run({m_bin + "/pg_ctl", "-D", m_data, "-m", "fast", "-w", "-t", "60", "stop"}, env, server, "", 90, out, err,
           failure)) {
    error = Reason(failure, out, err) + "\nserver log:\n" + ReadTail(m_run + "/server.log", 30);
    return false;
  }
  m_running = false;
  return true;
}

bool PostgresServer::Restart(std::string& error) {
  error.clear();
  if (m_running) {
    error = "the server is running already";
    return false;
  }
  return StartServer(error);
}

bool PostgresServer::Psql(const std::string& sql, std::string& out, std::string& error) const {
  return RunPsql(kBench, sql, out, error);
}

bool PostgresServer::RunPsql(const std::string& database, const std::string& sql, std::string& out,
                             std::string& error) const {
  error.clear();
  const Account server{m_dropPrivileges, m_serverUid, m_serverGid};
  const std::vector<std::string> env{"PATH=" + m_bin + ":/usr/bin:/bin", "LC_ALL=C", "LANG=C", "HOME=" + m_run};
  std::string err, failure;
  // -X: no psqlrc of anybody's; -w: never wait at a password prompt.
  if (!Run({m_bin + "/psql", "-X", "-q", "-A", "-t", "-w", "-v", "ON_ERROR_STOP=1", "-h", m_run, "-p",
            std::to_string(m_port), "-U", kSuperuser, "-d", database, "-f", "-"},
           env, server, sql, 60, out, err, failure)) {
    error = Reason(failure, "", err);
    return false;
  }
  return true;
}

void PostgresServer::StartGuard() {
  // The guard reads its stdin, a pipe whose only writer is the test process.
  // "done" from the destructor: nothing left to do. End of file alone: the
  // test process died, so stop the server as `pg_ctl stop -m immediate`
  // would (SIGQUIT), then SIGKILL if it lingers, and remove the folder. The
  // server removes postmaster.pid as it ends; kill -0 alone would also count
  // a zombie that nobody has reaped yet.
  static const char script[] =
      "read -r word\n"
      "[ \"$word\" = done ] && exit 0\n"
      "if [ -r \"$1/data/postmaster.pid\" ]; then\n"
      "  pid=$(head -n 1 \"$1/data/postmaster.pid\")\n"
      "  kill -QUIT \"$pid\" 2>/dev/null\n"
      "  i=0\n"
      "  while [ -e \"$1/data/postmaster.pid\" ] && kill -0 \"$pid\" 2>/dev/null && [ $i -lt 100 ]; do\n"
      "    sleep 0.1\n"
      "    i=$((i + 1))\n"
      "  done\n"
      "  [ -e \"$1/data/postmaster.pid\" ] && kill -KILL \"$pid\" 2>/dev/null\n"
      "fi\n"
      "rm -rf \"$1\"\n";
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  Exec e({"/bin/sh", "-c", script, "korvex-pg-guard", m_top}, {"PATH=/usr/bin:/bin", "LC_ALL=C"});
  // Forked here too: the guard must outlive the test process, which the
  // process runner's children never do on purpose.
  pid_t pid = fork();
  if (pid == 0) {
    // Its own session: a Ctrl-C or a kill of the test's process group must
    // leave it to clean up after the test.
    setsid();
    dup2(fds[0], STDIN_FILENO);
    if (devnull >= 0) {
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    ExecAs(Account{}, e.argv[0], e.argv.data(), e.envp.data());
  }
  close(fds[0]);
  if (devnull >= 0) close(devnull);
  if (pid < 0) {
    close(fds[1]);
    return;
  }
  m_guard = pid;
  m_guardPipe = fds[1];
}

PostgresServer::~PostgresServer() {
  if (m_running) {
    const Account server{m_dropPrivileges, m_serverUid, m_serverGid};
    const std::vector<std::string> env{"PATH=" + m_bin + ":/usr/bin:/bin", "LC_ALL=C", "LANG=C", "HOME=" + m_run};
    std::string out, err, failure;
    if (!Run({m_bin + "/pg_ctl", "-D", m_data, "-m", "immediate", "-w", "-t", "30", "stop"}, env, server, "", 45, out,
             err, failure)) {
      // Left to the guard, which signals the server itself.
      if (m_guardPipe >= 0) {
        close(m_guardPipe);
        m_guardPipe = -1;
      }
    }
  }
  if (m_guardPipe >= 0) {
    std::error_code ec;
    if (!m_top.empty()) std::filesystem::remove_all(m_top, ec);
    (void)!write(m_guardPipe, "done\n", 5);
    close(m_guardPipe);
  }
  if (m_guard > 0) {
    int status = 0;
    while (waitpid(m_guard, &status, 0) < 0 && errno == EINTR) {
    }
  } else if (!m_top.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(m_top, ec);
  }
}

std::string PostgresServer::ConnInfo() const {
  const std::string port = std::to_string(m_port);
  if (!m_tls) return "host=127.0.0.1 port=" + port + " dbname=bench user=bench";
  return "host=localhost hostaddr=127.0.0.1 port=" + port +
         " dbname=bench user=bench sslmode=verify-full sslrootcert=" + m_caFile;
}

std::string PostgresServer::Uri() const {
  const std::string port = std::to_string(m_port);
  if (!m_tls) return "postgresql://bench@127.0.0.1:" + port + "/bench";
  return "postgresql://bench@localhost:" + port +
         "/bench?hostaddr=127.0.0.1&sslmode=verify-full&sslrootcert=" + m_caFile;
}

std::string PostgresServer::PassFile() const { return m_passFile; }
std::string PostgresServer::CaFile() const { return m_caFile; }
int PostgresServer::Port() const { return m_port; }

}  // namespace testsupport
