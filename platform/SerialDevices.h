// The system's serial devices with the kernel driver behind each, in a stable
// order, and the rule that picks the detector's port among them: the first
// device of the USB CDC-ACM driver, as the first "USBSER" entry of the Windows
// device map is.
#pragma once

#include <string>
#include <vector>

namespace platform::serialio {

struct SerialDevice {
  std::string path;    // e.g. /dev/ttyACM0
  std::string driver;  // kernel driver of the device behind it, e.g. cdc_acm
};

// The driver that plays the part of USBSER.
constexpr const char* kDetectorDriver = "cdc_acm";

// Lists the tty devices backed by hardware, sorted by device path; false and a
// message when the device list cannot be read at all.
bool ListSerialDevices(std::vector<SerialDevice>& devices, std::string& error);

// The devices of the detector's driver only, in the same order. Cheap to call
// every second: the list is read again only after a tty device came or went.
bool ListDetectorPortCandidates(std::vector<SerialDevice>& devices, std::string& error);

// The first device of the detector's driver; empty when there is none.
std::string FindDetectorPort(const std::vector<SerialDevice>& devices);

// True when a serial device of this name is there now (what --port names,
// which discovery need not list): a device node on Linux, a COM name on Windows.
bool SerialDeviceExists(const std::string& device);

}  // namespace platform::serialio
