// Test helpers of the update server client: the update server simulator as a
// child process, its request log, test certificates, and a port nobody serves.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace testsupport {

class UpdateServerSimProcess {
 public:
  UpdateServerSimProcess() = default;
  ~UpdateServerSimProcess();
  UpdateServerSimProcess(const UpdateServerSimProcess&) = delete;
  UpdateServerSimProcess& operator=(const UpdateServerSimProcess&) = delete;

  // Starts the simulator and waits for the line that names its URLs.
  bool Start(const std::string& executable, const std::vector<std::string>& args, std::string* error);
  void Stop();

  std::string httpBase;   // http://127.0.0.1:PORT
  std::string httpsBase;  // https://127.0.0.1:PORT when serving HTTPS

 private:
  std::unique_ptr<Process> m_process;
};

// The lines of a text file; none when it does not exist.
std::vector<std::string> ReadLines(const std::string& path);
// The value of "name=" in a request log line (up to the next blank).
std::string LogField(const std::string& line, const std::string& name);

struct TestCertificates {
  std::string caFile;    // the CA that signed the server certificate
  std::string certFile;  // server certificate for localhost and 127.0.0.1
  std::string keyFile;
  std::string otherCaFile;        // a CA that vouches for nothing the server has
  std::string otherHostCertFile;  // signed by caFile, but for another host name only
  std::string otherHostKeyFile;
};
// Makes the certificates with openssl in dir; false when openssl failed.
bool MakeTestCertificates(const std::string& dir, TestCertificates* out);

// A loopback port that was free a moment ago and has no listener.
int UnusedLoopbackPort();

}  // namespace testsupport
