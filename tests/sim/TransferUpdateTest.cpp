// A whole serial update in-process: the dialog logic on the console back end
// with the real port on the detector simulator's pseudo-terminal and the real
// download from the update server simulator, on the faster timing table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/BuildSettings.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "tests/sim/TransferSupport.h"
#include "tests/sim/UpdateRig.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

using updaterig::Rig;

std::string Dots(int n) { return std::string(n, '.'); }

TEST(TransferUpdate, KorvexSolGetsFourFilesTwiceWithOneDownload) {
  // Slow bodies keep every download line on the log for a while.
  Rig rig("KorvexSol", {"--unit-size", "1024", "--image-unit-size", "1024", "--image-unit-count", "16"},
          {"--size",     "voice=5000", "--size",        "database=3000",     "--size",
           "radar=1024", "--size",     "firmware=2000", "--firmware-offset", "8192",
           "--fault",    "voice=slow", "--fault",       "database=slow",     "--fault",
           "radar=slow", "--fault",    "firmware=slow", "--slow-piece",      "100"});
  ASSERT_TRUE(rig.Update()) << "first update did not end";
  ASSERT_EQ(rig.recorder.boxes, std::vector<std::string>{"Updating OK\r\n"});
  EXPECT_EQ(DownloadState.load(), 3);
  EXPECT_EQ(TransferFileIndex.load(), 4);

  const std::string header = "Detector is connected.\r\n" + std::string(83, '-') + "\r\n";
  const std::vector<std::pair<std::string, std::string>> downloads = {{"Voice status : ", "Voice"},
                                                                      {"Database status : ", "Database"},
                                                                      {"Radar firmware status : ", "Radar"},
                                                                      {"Firmware status : ", "Firmware"}};
  const std::vector<std::string> transfers = {"Voice file is updating" + Dots(27),
                                              "Database file is updating" + Dots(21),
                                              "Radar firmware file is updating" + Dots(12),
                                              "Firmware file is updating" + Dots(21)};
  auto seen = [&](const std::string& prefix) {
    for (auto& l : rig.recorder.lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  };
  std::string allOk = header;
  for (auto& [text, name] : downloads) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(seen(text + "Downloading from web server ("));
    allOk += text + "OK\r\n";
  }
  for (auto& text : transfers) {
    SCOPED_TRACE(text);
    bool percent = false;
    for (auto& l : rig.recorder.lines)
      percent = percent || (l.rfind(text, 0) == 0 && l.size() > text.size() + 3 && l[l.size() - 3] == '%');
    EXPECT_TRUE(percent);
    allOk += text + "OK\r\n";
  }
  EXPECT_EQ(rig.recorder.lastLog, allOk);

  // DOWNLOAD again: the held files go again, the server hears nothing.
  const size_t requests = rig.Requests();
  EXPECT_EQ(requests, 4u);
  ASSERT_TRUE(rig.Update()) << "second update did not end";
  EXPECT_EQ(rig.recorder.boxes, (std::vector<std::string>{"Updating OK\r\n", "Updating OK\r\n"}));
  EXPECT_EQ(rig.Requests(), requests);

  rig.detector->Stop();  // ends the last upper-image load
  const auto loads = transfersim::StoredLoads(rig.store);
  ASSERT_EQ(loads.size(), 8u);
  const std::vector<std::string> kinds = {"vce", "1", "rd", "rom"};
  for (size_t i = 0; i < loads.size(); ++i) {
    SCOPED_TRACE(loads[i].name);
    const auto file = transfersim::FetchUpdateFile(rig.url, "L12345", kinds[i % 4]);
    ASSERT_GT(file.size(), 1024u);
    const uint32_t length = transfersim::HeaderDataLength(file);
    if (i % 4 == 3) {
      EXPECT_EQ(loads[i].command, 'u');
      EXPECT_EQ(loads[i].offset, 8192u);
      EXPECT_EQ(loads[i].data, transfersim::Payload(file, 16384 - 8192));
    } else {
      EXPECT_EQ(loads[i].command, 's');
      EXPECT_EQ(loads[i].offset, transfersim::HeaderDataOffset(file));
      EXPECT_EQ(loads[i].data, transfersim::Payload(file, (length + 1023) / 1024 * 1024));
    }
  }
}

// DOWNLOAD pressed again the moment a poll's identification query has gone
// out: the detector's answer to it must not be taken for the answer to the
// first start command. The detector takes a while over every answer.
TEST(TransferUpdate, ALoadStartedOverAnUnansweredQueryWaitsForItsAnswer) {
  Rig rig("KorvexSol",
          {"--unit-size", "1024", "--image-unit-size", "1024", "--image-unit-count", "16", "--reply-delay", "20"},
          {"--size", "voice=1000", "--size", "database=1000", "--size", "radar=1024", "--size", "firmware=1000",
           "--firmware-offset", "8192"},
          Timing{}.ScaledDown(10));  // reply limits with room for the sanitizer builds
  ASSERT_TRUE(rig.Update()) << "first update did not end";
  ASSERT_EQ(rig.recorder.boxes, std::vector<std::string>{"Updating OK\r\n"});

  ASSERT_TRUE(
      rig.window.RunUntil([&] { return LinkState.load() == 1 && rig.window.ControlState(IDC_DOWNLOAD).enabled; }, 20s))
      << "no poll query went out";
  ASSERT_TRUE(rig.window.Click(IDC_DOWNLOAD));
  ASSERT_TRUE(rig.WaitForEnd(1, 60s)) << "second update did not end";
  EXPECT_EQ(rig.recorder.boxes, (std::vector<std::string>{"Updating OK\r\n", "Updating OK\r\n"}));
  rig.detector->Stop();
  EXPECT_EQ(transfersim::StoredLoads(rig.store).size(), 8u);
}

// A detector that falls silent ends the run with "Updating Fail", not a hang.
TEST(TransferUpdate, SilenceEndsTheRun) {
  for (const char* step : {"start", "size-reply", "size-packet", "block:2"}) {
    SCOPED_TRACE(step);
    Rig rig("KorvexSol", {"--unit-size", "1024", "--silent-at", step}, {"--size", "voice=3000"});
    ASSERT_TRUE(rig.Update());
    EXPECT_EQ(rig.recorder.boxes, std::vector<std::string>{"Updating Fail"});
    EXPECT_EQ(DownloadState.load(), 0);
    EXPECT_EQ(TransferFileIndex.load(), 0);
    EXPECT_TRUE(rig.window.ControlState(IDC_DOWNLOAD).enabled);
  }
}

}  // namespace
