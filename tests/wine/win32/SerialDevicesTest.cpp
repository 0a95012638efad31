// The detector's port among the serial device map's values: the first whose
// kernel device carries "USBSER" from its ninth character on. Read from the
// real registry (Wine's), with values of this test's own added to the map.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/SerialDevices.h"

namespace {

// The first matching entry in list order wins, whatever its number: COM9 on USBSER001 comes before
// COM4 on USBSER000. "\Device\" is eight characters, so the match has to start at index 8.
// "\Device\XUSBSER0" has X there, and a bare "USBSER000" has the word at index 0, so neither
// counts. "\Device" has only seven characters and must give no port.
TEST(SerialDeviceMap, TheFirstUsbSerialDeviceIsTheDetectors) {
  struct Case {
    const char* name;
    std::vector<platform::serialio::SerialDevice> devices;
    std::string port;
  } cases[] = {
      {"usbser", {{"COM5", "\\Device\\USBSER000"}}, "COM5"},
      {"first of two",
       {{"COM3", "\\Device\\Serial0"}, {"COM9", "\\Device\\USBSER001"}, {"COM4", "\\Device\\USBSER000"}},
       "COM9"},
      {"USBSER elsewhere in the name", {{"COM6", "\\Device\\XUSBSER0"}, {"COM7", "USBSER000"}}, ""},
      {"short name", {{"COM8", "\\Device"}}, ""},
      {"none", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::serialio::FindDetectorPort(c.devices), c.port) << c.name;
}

// Keeps one value in the serial device map for as long as the object lives, so a test's scope
// decides when the port appears and disappears.
class DeviceMapValue {
 public:
  DeviceMapValue(std::string name, const char* port) : m_name(std::move(name)) {
    HKEY key;
    // Opens the key if it is already there and creates it otherwise. On failure the constructor
    // just returns and m_made stays false, so a test has to ask Made() before relying on the
    // value.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return;
    // The size of a REG_SZ value includes its terminating null: "COM17" is written as 6 bytes.
    m_made = RegSetValueExA(key, m_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                            static_cast<DWORD>(strlen(port) + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  ~DeviceMapValue() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueA(key, m_name.c_str());
      RegCloseKey(key);
    }
  }
  bool Made() const { return m_made; }

 private:
  std::string m_name;
  bool m_made = false;
};

// The same vector goes through every call, so the last loop also proves that a listing replaces
// the earlier entries: a COM17 kept from the second call would fail it.
TEST(SerialDeviceMap, DiscoveryReadsTheRegistry) {
  std::vector<platform::serialio::SerialDevice> devices;
  std::string error;
  ASSERT_TRUE(platform::serialio::ListDetectorPortCandidates(devices, error)) << error;
  // COM17 must be absent beforehand, or finding it later would prove nothing about the value added
  // below.
  for (const auto& d : devices) EXPECT_NE(d.path, "COM17");
  {
    DeviceMapValue value("\\Device\\USBSER017", "COM17");
    ASSERT_TRUE(value.Made());
    ASSERT_TRUE(platform::serialio::ListDetectorPortCandidates(devices, error)) << error;
    bool seen = false;
    for (const auto& d : devices) seen = seen || (d.path == "COM17" && d.driver == "\\Device\\USBSER017");
    EXPECT_TRUE(seen);
    ASSERT_TRUE(platform::serialio::ListSerialDevices(devices, error)) << error;
    bool mapped = false;  // the prefix's COM5 is in the map too, under Wine's own name
    for (const auto& d : devices) mapped = mapped || d.path == "COM5";
    EXPECT_TRUE(mapped);
  }
  // The closing brace above destroyed the DeviceMapValue, which deleted the registry value, so
  // COM17 must be gone again.
  ASSERT_TRUE(platform::serialio::ListDetectorPortCandidates(devices, error)) << error;
  for (const auto& d : devices) EXPECT_NE(d.path, "COM17");
}

TEST(SerialDeviceMap, AnEntryTooLongToReadHidesNoLaterPort) {
  // Values come in name order: this one, longer than any device name, comes first.
  DeviceMapValue longName("\\Device\\A" + std::string(300, 'x'), "COM18");
  // "U" sorts after "A", so this value is reached only if the listing goes on past the
  // 309-character name. Nothing is asserted about COM18 itself.
  DeviceMapValue port("\\Device\\USBSER018", "COM19");
  ASSERT_TRUE(longName.Made() && port.Made());
  std::vector<platform::serialio::SerialDevice> devices;
  std::string error;
  ASSERT_TRUE(platform::serialio::ListDetectorPortCandidates(devices, error)) << error;
  bool seen = false;
  for (const auto& d : devices) seen = seen || (d.path == "COM19" && d.driver == "\\Device\\USBSER018");
  EXPECT_TRUE(seen);
}

TEST(SerialDeviceMap, ANamedPortIsThereOnlyWhileItsDeviceIs) {
  EXPECT_TRUE(platform::serialio::SerialDeviceExists("COM5"));
  EXPECT_TRUE(platform::serialio::SerialDeviceExists("\\\\.\\COM5"));
  EXPECT_FALSE(platform::serialio::SerialDeviceExists("COM99"));
  EXPECT_FALSE(platform::serialio::SerialDeviceExists(""));
}

}  // namespace
