// The other side of a whole update, for the window: the update server simulator
// (HTTP for the files, HTTPS for the release date, with a test CA) and a virtual
// detector on a pseudo-terminal, both as child processes of the test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/UpdaterConfig.h"
#include "tests/support/Process.h"
#include "tests/support/ServerSim.h"

namespace wxtest {

class UpdateRig {
 public:
  // detectorArgs and serverArgs go to the simulators as they are.
  UpdateRig(const std::vector<std::string>& detectorArgs, const std::vector<std::string>& serverArgs);
  ~UpdateRig();
  UpdateRig(const UpdateRig&) = delete;
  UpdateRig& operator=(const UpdateRig&) = delete;

  bool Ready() const { return m_error.empty(); }
  const std::string& Error() const { return m_error; }
  // The updater's options for this rig: --port, --update-server, --config-server, --ca-file.
  UpdaterConfig Config() const { return m_config; }

 private:
  bool StartDetector(const std::vector<std::string>& args);

  std::string m_dir;
  std::string m_error;
  std::unique_ptr<testsupport::Process> m_detector;
  testsupport::UpdateServerSimProcess m_server;
  UpdaterConfig m_config;
};

}  // namespace wxtest
