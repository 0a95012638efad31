/*
 * Builds the far side of an update in a scratch directory: certificates and the server's access
 * files first, then the server simulator, then the detector simulator. A failed step ends the
 * setup early, and Ready() goes by whether m_error was filled. The config collects the addresses,
 * CA file and terminal path as each part comes up.
 */
#include "UpdateRig.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/BuildSettings.h"
#include "tests/support/TestSupport.h"

namespace wxtest {

UpdateRig::UpdateRig(const std::vector<std::string>& detectorArgs, const std::vector<std::string>& serverArgs) {
  m_dir = testsupport::MakeScratchDir("window-rig");
  testsupport::TestCertificates certs;
  if (!testsupport::MakeTestCertificates(m_dir, &certs)) {
    m_error = "openssl could not make the test certificates";
    return;
  }
  // Each temporary stream closes at the end of its statement, so both files are written out before
  // the server starts.
  std::ofstream(m_dir + "/ucode") << settings::ServerAccessCode;
  std::ofstream(m_dir + "/key") << settings::ConfigKey;
  std::vector<std::string> args = {"--ucode-file", m_dir + "/ucode", "--key-file", m_dir + "/key",
                                   "--cert",       certs.certFile,   "--cert-key", certs.keyFile};
  args.insert(args.end(), serverArgs.begin(), serverArgs.end());
  if (!m_server.Start(KORVEX_UPDATE_SERVER_SIM, args, &m_error)) return;
  if (!StartDetector(detectorArgs)) return;
  m_config.updateServerUrl = m_server.httpBase;
  // The test certificate names localhost.
  m_config.configServerUrl = "https://localhost" + m_server.httpsBase.substr(m_server.httpsBase.rfind(':'));
  m_config.caFile = certs.caFile;
}

UpdateRig::~UpdateRig() {
  // Both simulators go before the directory that holds their files; left to member destruction,
  // they would outlive it.
  m_detector.reset();
  m_server.Stop();
  std::filesystem::remove_all(m_dir);
}

bool UpdateRig::StartDetector(const std::vector<std::string>& args) {
  // Its output goes to a file: it may go on writing after the first line.
  const std::string out = m_dir + "/detector.out";
  std::vector<std::string> all = {KORVEX_DETECTOR_SIM};
  all.insert(all.end(), args.begin(), args.end());
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    m_error = "cannot make " + out;
    return false;
  }
  try {
    m_detector = std::make_unique<testsupport::Process>(all,
                                                        testsupport::ProcessOptions{.outFd = fd, .endsWithTest = true});
  } catch (const std::exception& e) {
    close(fd);
    m_error = e.what();
    return false;
  }
  // The descriptor is closed here and in the catch, so the test holds no copy on either path.
  close(fd);
  // The first line is the device path of the detector's terminal.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(out);
    // Reaching end of file means the newline is not there yet: "/dev/pt" could be half a path, so
    // the file is opened afresh 20 ms later.
    if (std::getline(in, line) && !in.eof()) {
      m_config.port = line;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m_error = "the detector simulator did not name its terminal";
  return false;
}

}  // namespace wxtest
