// Serial devices on Windows: the values of the device map
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, in the order the registry enumerates
// them. Each value's name is the kernel device ("\Device\USBSER000") and its
// data the port's name ("COM5"). The detector's port is the first one whose
// device is served by usbser, the CDC-ACM driver built into Windows 10 and
// later: its device names carry "USBSER" from their ninth character on.
#include <windows.h>

#include "platform/SerialDevices.h"
#include "platform/SystemMessage_win32.h"

namespace platform::serialio {
namespace {

constexpr const char* kDeviceMapKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const char* kUsbSerial = "USBSER";
constexpr size_t kUsbSerialAt = 8;  // "\Device\" comes first
constexpr DWORD kTextSize = 255;

}  // namespace

bool ListSerialDevices(std::vector<SerialDevice>& devices, std::string& error) {
  devices.clear();
  HKEY key = nullptr;
  // The device map is the same in both registry views; the 64-bit one is asked.
  LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceMapKey, 0, KEY_READ | KEY_WOW64_64KEY, &key);
  if (status == ERROR_FILE_NOT_FOUND) return true;  // no serial port at all: the key is made with the first
  if (status != ERROR_SUCCESS) {
    error = "cannot open the serial device map: " + platform::SystemMessage(static_cast<DWORD>(status));
    return false;
  }
  // Until the registry says there is no more (or fails). A value whose name or
  // data does not fit (no serial device has such a name) is skipped, not taken
  // for the end.
  for (DWORD index = 0;; ++index) {
    char name[kTextSize + 1] = {};
    BYTE data[kTextSize + 1] = {};
    DWORD nameLength = kTextSize;
    DWORD dataLength = kTextSize;
    DWORD type = 0;
    status = RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) break;
    if (type != REG_SZ) continue;
    std::string port(reinterpret_cast<char*>(data), dataLength);
    while (!port.empty() && port.back() == '\0') port.pop_back();
    if (!port.empty()) devices.push_back({port, std::string(name, nameLength)});
  }
  RegCloseKey(key);
  return true;
}

namespace {
bool IsUsbSerial(const SerialDevice& d) {
  return d.driver.size() >= kUsbSerialAt + 6 && d.driver.compare(kUsbSerialAt, 6, kUsbSerial) == 0;
}
}  // namespace

// The device map is a handful of registry values: read again at every call.
bool ListDetectorPortCandidates(std::vector<SerialDevice>& devices, std::string& error) {
  std::vector<SerialDevice> all;
  if (!ListSerialDevices(all, error)) return false;
  devices.clear();
  for (auto& d : all)
    if (IsUsbSerial(d)) devices.push_back(std::move(d));
  return true;
}

std::string FindDetectorPort(const std::vector<SerialDevice>& devices) {
  for (const auto& d : devices)
    if (IsUsbSerial(d)) return d.path;
  return {};
}

bool SerialDeviceExists(const std::string& device) {
  std::string name = device;
  if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
  if (name.empty()) return false;
  // A DOS device name is there when it resolves to a kernel device.
  char target[1024];
  return QueryDosDeviceA(name.c_str(), target, sizeof target) != 0;
}

}  // namespace platform::serialio
