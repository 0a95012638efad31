// CMycomm's receive buffer: ReadData's edge cases and Purge, on a port object
// that is not open (the buffer is filled as the reader thread fills it).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/DeviceState.h"
#include "serial/CMycomm.h"

namespace {

void Fill(CMycomm& c, const std::string& bytes) {
  std::memcpy(c.m_RxBuffer.get() + c.m_nRxCount, bytes.data(), bytes.size());
  c.m_nRxCount += static_cast<int32_t>(bytes.size());
}

std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

TEST(SerialReadData, BadLengthsAreRefusedAndChangeNothing) {
  CMycomm c("/dev/null", "40000000", "None", "8 Bit", "1 Bit", Timing{});
  Fill(c, "abc");
  std::vector<char> out(60000, 'x');
  EXPECT_EQ(c.ReadData(out.data(), 0), -1);
  EXPECT_EQ(c.ReadData(out.data(), 50001), -1);
  EXPECT_EQ(c.m_nRxCount, 3);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(c.ReadData(out.data(), 50000), 3);
}

TEST(SerialReadData, EmptyBufferGivesZeroAndOneZeroByte) {
  CMycomm c("/dev/null", "40000000", "None", "8 Bit", "1 Bit", Timing{});
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(c.ReadData(out, 4), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 'x');
}

TEST(SerialReadData, PartialReadsKeepTheOrder) {
  CMycomm c("/dev/null", "40000000", "None", "8 Bit", "1 Bit", Timing{});
  const std::string data = Pattern(100);
  Fill(c, data);
  char out[100] = {};
  ASSERT_EQ(c.ReadData(out, 30), 30);
  EXPECT_EQ(std::string(out, 30), data.substr(0, 30));
  EXPECT_EQ(c.m_nRxCount, 70);
  ASSERT_EQ(c.ReadData(out, 100), 70);
  EXPECT_EQ(std::string(out, 70), data.substr(30));
  EXPECT_EQ(c.m_nRxCount, 0);
  // Once emptied, nothing of the old bytes comes back with new ones.
  Fill(c, "xy");
  std::memset(out, '-', sizeof out);
  ASSERT_EQ(c.ReadData(out, 100), 2);
  EXPECT_EQ(std::string(out, 2), "xy");
  EXPECT_EQ(out[2], '-');
}

TEST(SerialReadData, PurgeResetsBufferAndReceptionState) {
  CMycomm c("/dev/null", "40000000", "None", "8 Bit", "1 Bit", Timing{});
  Fill(c, Pattern(500));
  RxTotal = 77;
  RxArrived = 1;
  c.Purge();
  EXPECT_EQ(c.m_nRxCount, 0);
  EXPECT_EQ(RxTotal.load(), 0);
  EXPECT_EQ(RxArrived.load(), 0);
  char out[8];
  EXPECT_EQ(c.ReadData(out, 8), 0);
}

TEST(SerialReadData, CloseOnAnObjectNotOpenDoesNothing) {
  CMycomm c("/dev/null", "40000000", "None", "8 Bit", "1 Bit", Timing{});
  c.Close();
  EXPECT_EQ(c.m_bOpen.load(), 0);
}

struct BaudCase {
  const char* text;
  std::optional<uint32_t> rate;
};

TEST(SerialBaudTable, TextsToRates) {
  const BaudCase cases[] = {{"9600", 9600},
                            {"28800", 38400},
                            {"33600", 38400},
                            {"115200", 115200},
                            {"PCI_9600", 1075},
                            {"PCI_500K", 56000},
                            {"40000000", std::nullopt},
                            {"9600 ", std::nullopt},
                            {"pci_9600", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(CMycomm::BaudRateOf(c.text), c.rate) << c.text;
}

TEST(SerialBaudTable, LineTextsMatchExactly) {
  CMycomm c("/dev/null", "40000000", "Even", "7 Bit", "1.5 Bit", Timing{});
  auto s = c.LineSettingsOf();
  EXPECT_FALSE(s.baud.has_value());
  EXPECT_EQ(s.parity, platform::serialio::Parity::Even);
  EXPECT_EQ(s.dataBits, 7);
  EXPECT_EQ(s.stopBits, platform::serialio::StopBits::OneHalf);
  EXPECT_FALSE(s.rtsCtsHandshake);
  CMycomm d("/dev/null", "300", "none", "8 bit", "2 Bit", Timing{});
  auto t = d.LineSettingsOf();
  EXPECT_FALSE(t.parity.has_value());
  EXPECT_FALSE(t.dataBits.has_value());
  EXPECT_EQ(t.stopBits, platform::serialio::StopBits::Two);
}

}  // namespace
