// The update server simulator as a child process for the tests.
#include "tests/support/ServerSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

// An early return from a test still ends the child, because Stop does nothing when no process is
// held.
UpdateServerSimProcess::~UpdateServerSimProcess() { Stop(); }

bool UpdateServerSimProcess::Start(const std::string& executable, const std::vector<std::string>& args,
                                   std::string* error) {
  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), args.begin(), args.end());
  try {
    m_process = std::make_unique<Process>(argv, ProcessOptions{.err = Sink::Keep});
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  const std::string line = m_process->FirstLine(20);
  if (line.empty()) {
    *error = "the simulator did not name its URLs (got \"" + m_process->Output() + "\")";
    Stop();
    return false;
  }
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    if (word.rfind("http://", 0) == 0) httpBase = word;
    if (word.rfind("https://", 0) == 0) httpsBase = word;
  }
  return !httpBase.empty();
}

void UpdateServerSimProcess::Stop() { m_process.reset(); }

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
  const std::string script =
      "cd " + d +
      " && "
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
