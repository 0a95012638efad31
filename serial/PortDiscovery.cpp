#include "serial/PortDiscovery.h"

#include <vector>

#include "core/UpdaterConfig.h"
#include "platform/Log.h"
#include "platform/SerialDevices.h"
#include "serial/CMycomm.h"

namespace {
constexpr const char* kLog = "serial";
constexpr char kQuery[] = "i\r\n";
// The array's fourth byte, its terminating NUL, is not sent.
constexpr uint32_t kQueryLength = 3;
}  // namespace

bool FindPort(const UpdaterConfig& config, std::string& port) {
  port.clear();
  if (!LooksForSerialPorts(config)) return true;
  if (!config.port.empty()) {
    if (platform::serialio::SerialDeviceExists(config.port)) port = config.port;
    return true;
  }
  std::vector<platform::serialio::SerialDevice> devices;
  std::string error;
  if (!platform::serialio::ListDetectorPortCandidates(devices, error)) {
    platform::log::Warn(kLog, "cannot list the serial devices: " + error);
    return false;
  }
  port = platform::serialio::FindDetectorPort(devices);
  return true;
}

void SendQuery(CMycomm& port) {
  // Purged before the write, since purging afterwards could discard the answer.
  port.Purge();
  port.WriteData(kQuery, kQueryLength);
}
