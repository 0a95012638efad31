// Discovery through the real libudev code over umockdev device trees, and one
// whole identification over the mocked /dev/ttyACM0 without --port, the
// detector simulator serving the master end. Runs under umockdev's preload.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <cstdlib>
#include <string>

#include "core/DeviceState.h"
#include "platform/SerialDevices.h"
#include "serial/CMycomm.h"
#include "tests/sim/SerialTestSupport.h"

namespace {

// A non-USB UART whose name sorts before the ACM devices.
constexpr const char* kPlatformUart =
    "P: /devices/platform/serial8250/tty/ttyA0\n"
    "N: ttyA0\n"
    "E: DEVNAME=/dev/ttyA0\n"
    "E: SUBSYSTEM=tty\n"
    "A: dev=4:64\n"
    "L: device=../../../serial8250\n"
    "\n"
    "P: /devices/platform/serial8250\n"
    "E: DRIVER=serial8250\n"
    "E: SUBSYSTEM=platform\n"
    "L: driver=../../../bus/platform/drivers/serial8250\n";

// A USB serial adapter of another driver.
constexpr const char* kFtdiAdapter =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/ttyUSB0/tty/ttyUSB0\n"
    "N: ttyUSB0\n"
    "E: DEVNAME=/dev/ttyUSB0\n"
    "E: SUBSYSTEM=tty\n"
    "A: dev=188:0\n"
    "L: device=../../../ttyUSB0\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/ttyUSB0\n"
    "E: DRIVER=ftdi_sio\n"
    "E: SUBSYSTEM=usb-serial\n"
    "L: driver=../../../../../../../bus/usb-serial/drivers/ftdi_sio\n";

// A second CDC-ACM device, enumerated after the first.
constexpr const char* kSecondAcm =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM1\n"
    "N: ttyACM1\n"
    "E: DEVNAME=/dev/ttyACM1\n"
    "E: SUBSYSTEM=tty\n"
    "A: dev=166:1\n"
    "L: device=../../../1-3:1.0\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0\n"
    "E: DEVTYPE=usb_interface\n"
    "E: DRIVER=cdc_acm\n"
    "E: SUBSYSTEM=usb\n"
    "L: driver=../../../../../../bus/usb/drivers/cdc_acm\n";

// The rig describes the CDC-ACM device that the tests expect at /dev/ttyACM0.
std::string RigFile() { return std::string(KORVEX_SHARED_RIGS) + "/cdc-acm-tty.umockdev"; }

// Lists the devices afresh at each call, so a test can ask again after adding one. A failed
// listing marks the test as failed without stopping it, since a fatal ASSERT cannot be used in a
// function that returns a value. An empty string means that no port qualified.
std::string DetectorPort() {
  std::vector<platform::serialio::SerialDevice> devices;
  std::string error;
  EXPECT_TRUE(platform::serialio::ListSerialDevices(devices, error)) << error;
  return platform::serialio::FindDetectorPort(devices);
}

class SerialDiscovery : public ::testing::Test {
 protected:
  // The preload is checked before the testbed is made: without it the code under test would look
  // at the machine's real devices instead of the described ones. A fatal failure here skips the
  // test's body.
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    ASSERT_TRUE(preload && std::string(preload).find("umockdev") != std::string::npos) << "run under umockdev-wrapper";
    testbed = umockdev_testbed_new();
  }
  // Runs even when SetUp stopped at its preload check, and testbed is then still null.
  void TearDown() override {
    if (testbed) g_object_unref(testbed);
  }
  // A failed ASSERT leaves only this helper; the calling test is marked failed but goes on to its
  // next line.
  void Add(const char* description) {
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed, description, &error)) << (error ? error->message : "");
  }
  UMockdevTestbed* testbed = nullptr;
};

TEST_F(SerialDiscovery, OnlyTheCdcAcmDriverCounts) {
  Add(kPlatformUart);
  Add(kFtdiAdapter);
  std::vector<platform::serialio::SerialDevice> devices;
  std::string error;
  ASSERT_TRUE(platform::serialio::ListSerialDevices(devices, error)) << error;
  // Fatal because the lines below index both entries.
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].path, "/dev/ttyA0");
  EXPECT_EQ(devices[0].driver, "serial8250");
  EXPECT_EQ(devices[1].path, "/dev/ttyUSB0");
  EXPECT_EQ(devices[1].driver, "ftdi_sio");
  // Two ports are listed, yet neither has the cdc_acm driver: the answer is empty, not the first
  // port at hand.
  EXPECT_EQ(DetectorPort(), "");

  GError* gerror = nullptr;
  ASSERT_TRUE(umockdev_testbed_add_from_file(testbed, RigFile().c_str(), &gerror));
  // The same call now finds a port although ttyA0 and ttyUSB0 are still there, so other drivers'
  // ports do not hide the detector's.
  EXPECT_EQ(DetectorPort(), "/dev/ttyACM0");
}

TEST_F(SerialDiscovery, FirstOfSeveralCdcAcmDevices) {
  Add(kSecondAcm);
  Add(kPlatformUart);
  // With ttyACM0 absent, ttyACM1 is chosen: the choice does not hang on one fixed name, and ttyA0,
  // which sorts earlier, is passed over.
  EXPECT_EQ(DetectorPort(), "/dev/ttyACM1");
  GError* gerror = nullptr;
  ASSERT_TRUE(umockdev_testbed_add_from_file(testbed, RigFile().c_str(), &gerror));
  EXPECT_EQ(DetectorPort(), "/dev/ttyACM0");  // listed before ttyACM1 whatever the order they came in
}

// Joins the pieces end to end: the rig creates the device, the simulator answers on its master
// end, and the dialog has to find the port, open it and read the model and serial number through
// it.
TEST_F(SerialDiscovery, WholeIdentificationOverTheMockedDevice) {
  GError* gerror = nullptr;
  ASSERT_TRUE(umockdev_testbed_add_from_file(testbed, RigFile().c_str(), &gerror));
  const int master = umockdev_testbed_get_dev_fd(testbed, "/dev/ttyACM0");
  ASSERT_GE(master, 0);
  // Started before polling begins, so that something is there to answer the queries. It is also
  // declared before the dialog's rig and therefore destroyed after it: the dialog never outlives
  // its peer.
  serialtest::SimProcess sim({"--model", "Korvex Arc", "--serial", "54321", "--master-fd", "3"}, master);
  serialtest::DialogRig rig("");  // no --port: discovery finds the device
  rig.StartPolling();
  // Waits for the identification itself rather than a fixed time; 30 seconds only bounds a run
  // that never gets there. Fatal, since the values checked below mean nothing before SerialKnown
  // is 1.
  ASSERT_TRUE(rig.RunUntil([] { return SerialKnown == 1; }, std::chrono::seconds(30)));
  // The simulator was given "Korvex Arc" with a space; the identified name carries none.
  EXPECT_EQ(serialtest::Model(), "KorvexArc");
  EXPECT_EQ(serialtest::Serial(), "54321");
  ASSERT_TRUE(rig.dlg->m_pComm);
  // Shows that the port came from discovery, as no name was handed to the rig.
  EXPECT_EQ(rig.dlg->m_pComm->m_strPort, "/dev/ttyACM0");
}

}  // namespace
