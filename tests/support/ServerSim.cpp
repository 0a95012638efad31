// The update server simulator as a child process for the tests.
#include "tests/support/ServerSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

// An early return from a test still ends the child, because Stop does nothing when no process is
// held.
UpdateServerSimProcess::~UpdateServerSimProcess() { Stop(); }

// Runs the simulator with its standard output on a pipe, waits up to 20 seconds for one full line
// and picks the base URLs out of its words.
bool UpdateServerSimProcess::Start(const std::string& executable, const std::vector<std::string>& args,
                                   std::string* error) {
  int fds[2];
  if (pipe(fds) != 0) {
    *error = "pipe failed";
    return false;
  }
  std::vector<std::string> argvStore{executable};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argvStore is complete, since a later insertion could move the
  // strings. execv needs the closing null pointer.
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  m_pid = fork();
  if (m_pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execv(executable.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  // While the parent held this write end open, read could not report end of file after the child
  // exits.
  close(fds[1]);
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // Waits in slices of 200 ms so the deadline is checked again even when the child prints
    // nothing.
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (line.find('\n') == std::string::npos) {
    *error = "the simulator did not name its URLs (got \"" + line + "\")";
    Stop();
    return false;
  }
  std::istringstream words(line.substr(0, line.find('\n')));
  std::string word;
  while (words >> word) {
    if (word.rfind("http://", 0) == 0) httpBase = word;
    if (word.rfind("https://", 0) == 0) httpsBase = word;
  }
  return !httpBase.empty();
}

void UpdateServerSimProcess::Stop() {
  // A second call ends here. It also keeps kill from getting -1, which would signal every process
  // it may reach.
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // WNOHANG returns 0 while the child runs. After five seconds SIGKILL replaces SIGTERM, and the
  // blocking waitpid reaps the child.
  while (waitpid(m_pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
      break;
    }
    poll(nullptr, 0, 5);
  }
  m_pid = -1;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string LogField(const std::string& line, const std::string& name) {
  // The leading blank makes the name match as a whole word, so "id" does not find "uuid=". The
  // line gets the same blank so that its first field matches too.
  std::string key = " " + name + "=";
  size_t at = (" " + line).find(key);
  if (at == std::string::npos) return "<absent>";
  // The position counts the added blank, hence the -1. In "GET path=/a" the key " path=" is found
  // at 4, and 4 + 6 - 1 = 9 is the "/".
  size_t start = at + key.size() - 1;
  size_t end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool MakeTestCertificates(const std::string& dir, TestCertificates* out) {
  out->caFile = dir + "/ca.pem";
  out->certFile = dir + "/server.pem";
  out->keyFile = dir + "/server.key";
  out->otherCaFile = dir + "/other-ca.pem";
  out->otherHostCertFile = dir + "/other-host.pem";
  out->otherHostKeyFile = dir + "/other-host.key";
  const std::string d = "'" + dir + "'";
  // Joined with && so the first failing step fails the whole script. The other-host certificate
  // comes from the same CA as the server's, which leaves the host name as the only mismatch.
  const std::string script =
      "cd " + d + " && "
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=KorvexTestCA "
      ">/dev/null 2>&1 && "
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 2 "
      "-subj /CN=OtherTestCA >/dev/null 2>&1 && "
      "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost "
      ">/dev/null 2>&1 && "
      "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.ext && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
      "-extfile san.ext >/dev/null 2>&1 && "
      "openssl req -newkey rsa:2048 -nodes -keyout other-host.key -out other-host.csr -subj /CN=elsewhere.example "
      ">/dev/null 2>&1 && "
      "printf 'subjectAltName=DNS:elsewhere.example\\n' > other-san.ext && "
      "openssl x509 -req -in other-host.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out other-host.pem "
      "-days 2 -extfile other-san.ext >/dev/null 2>&1";
  return std::system(script.c_str()) == 0;
}

int UnusedLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, and getsockname reads back which one.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);  // never listened on: a connection is refused
  return ntohs(addr.sin_port);
}

}  // namespace testsupport
