// The status log is rebuilt from the shared state: one table of states and the
// exact text each gives.
#include <gtest/gtest.h>

#include <string>

#include "app/ControlIds.h"
#include "tests/support/DialogFixture.h"

namespace {

// The log opens with these two lines whenever a detector is connected. The idle and failed rows
// give exactly this text, so nothing else may follow it in state 0.
const std::string kHeader = "Detector is connected.\r\n" + std::string(83, '-') + "\r\n";
const std::string kVoiceDl = "Voice status : ";
const std::string kDbDl = "Database status : ";
const std::string kRadarDl = "Radar firmware status : ";
const std::string kFwDl = "Firmware status : ";
// The dots belong to each label and their number differs from file to file, so the labels are
// spelled out here and their lengths are counted in the second test.
const std::string kVoiceTx = "Voice file is updating...........................";
const std::string kDbTx = "Database file is updating.....................";
const std::string kRadarTx = "Radar firmware file is updating............";
const std::string kFwTx = "Firmware file is updating.....................";

std::string Ok(const std::string& line) { return line + "OK\r\n"; }
// p is the percentage already worked out by hand from received and length, cut down and not
// rounded: 999 of 1000 gives 99.
std::string Downloading(const std::string& line, int p) {
  return line + "Downloading from web server (" + std::to_string(p) + "%)\r\n";
}
std::string Updating(const std::string& line, int q) { return line + std::to_string(q) + "%\r\n"; }

// One row holds the whole shared state the log is built from, with expected as the complete text
// of the control. The download percentage comes from received and length, while percent goes
// straight into ProgressPercent.
struct LogCase {
  const char* name;
  const char* model;
  int connected;
  int state;
  int downloadIndex;
  uint32_t length;
  uint32_t received;
  int transferIndex;
  int percent;
  std::string expected;
};

class StatusLogTest : public testsupport::DialogTest {};

TEST_F(StatusLogTest, TextFollowsTheSharedState) {
  const LogCase cases[] = {
      {"not connected", "KorvexSol", 0, 2, 1, 10, 5, 1, 50, ""},
      {"connected, idle", "KorvexSol", 1, 0, 3, 10, 5, 2, 50, kHeader},
      {"voice downloading", "KorvexSol", 1, 1, 0, 200, 50, 0, 0, kHeader + Downloading(kVoiceDl, 25)},
      {"database downloading", "KorvexSol", 1, 1, 1, 1000, 999, 0, 0, kHeader + Ok(kVoiceDl) + Downloading(kDbDl, 99)},
      {"radar downloading", "KorvexSol", 1, 1, 2, 4, 4, 0, 0,
       kHeader + Ok(kVoiceDl) + Ok(kDbDl) + Downloading(kRadarDl, 100)},
      {"firmware downloading", "KorvexSol", 1, 1, 3, 10, 1, 0, 0,
       kHeader + Ok(kVoiceDl) + Ok(kDbDl) + Ok(kRadarDl) + Downloading(kFwDl, 10)},
      {"all downloaded", "KorvexSol", 1, 1, 4, 10, 10, 0, 0,
       kHeader + Ok(kVoiceDl) + Ok(kDbDl) + Ok(kRadarDl) + Ok(kFwDl)},
      {"zero length gives 0", "KorvexSol", 1, 1, 0, 0, 5000, 0, 0, kHeader + Downloading(kVoiceDl, 0)},
      {"more than announced goes past 100", "KorvexSol", 1, 1, 0, 100, 150, 0, 0, kHeader + Downloading(kVoiceDl, 150)},
      {"voice updating", "KorvexSol", 1, 2, 4, 10, 10, 0, 42,
       kHeader + Ok(kVoiceDl) + Ok(kDbDl) + Ok(kRadarDl) + Ok(kFwDl) + Updating(kVoiceTx, 42)},
      {"database updating", "KorvexSol", 1, 2, 4, 10, 10, 1, 7,
       kHeader + Ok(kVoiceDl) + Ok(kDbDl) + Ok(kRadarDl) + Ok(kFwDl) + Ok(kVoiceTx) + Updating(kDbTx, 7)},
      {"radar updating", "KorvexSol", 1, 2, 4, 10, 10, 2, 0,
       kHeader + Ok(kVoiceDl) + Ok(kDbDl) + Ok(kRadarDl) + Ok(kFwDl) + Ok(kVoiceTx) + Ok(kDbTx) +
           Updating(kRadarTx, 0)},
      {"firmware updating", "KorvexSol", 1, 2, 4, 10, 10, 3, 100,
       kHeader + Ok(kVoiceDl) + Ok(kDbDl) + Ok(kRadarDl) + Ok(kFwDl) + Ok(kVoiceTx) + Ok(kDbTx) + Ok(kRadarTx) +
           Updating(kFwTx, 100)},
      {"finished", "KorvexSol", 1, 3, 4, 10, 10, 4, 100,
       kHeader + Ok(kVoiceDl) + Ok(kDbDl) + Ok(kRadarDl) + Ok(kFwDl) + Ok(kVoiceTx) + Ok(kDbTx) + Ok(kRadarTx) +
           Ok(kFwTx)},
      {"firmware download line OK once loading, whatever its index", "KorvexSol", 1, 2, 3, 10, 1, 0, 5,
       kHeader + Ok(kVoiceDl) + Ok(kDbDl) + Ok(kRadarDl) + Ok(kFwDl) + Updating(kVoiceTx, 5)},
      {"quill downloading firmware", "KorvexQuill", 1, 1, 3, 10, 5, 0, 0,
       kHeader + Ok(kVoiceDl) + Ok(kDbDl) + Downloading(kFwDl, 50)},
      {"quill updating firmware", "KorvexQuill", 1, 2, 4, 10, 10, 3, 60,
       kHeader + Ok(kVoiceDl) + Ok(kDbDl) + Ok(kFwDl) + Ok(kVoiceTx) + Ok(kDbTx) + Updating(kFwTx, 60)},
      {"a name that begins with KorvexQuill counts as it", "KorvexQuillX", 1, 3, 4, 10, 10, 4, 0,
       kHeader + Ok(kVoiceDl) + Ok(kDbDl) + Ok(kFwDl) + Ok(kVoiceTx) + Ok(kDbTx) + Ok(kFwTx)},
      {"failed: only the headers", "KorvexSol", 1, 0, 2, 10, 10, 1, 30, kHeader},
      {"second DOWNLOAD with files held", "KorvexSol", 1, 2, 4, 10, 10, 0, 0,
       kHeader + Ok(kVoiceDl) + Ok(kDbDl) + Ok(kRadarDl) + Ok(kFwDl) + Updating(kVoiceTx, 0)},
  };
  for (const auto& c : cases) {
    SetTextBuffer(DetectorModel, DetectorModelSize, c.model);
    DetectorConnected = c.connected;
    DownloadState = static_cast<uint8_t>(c.state);
    DownloadFileIndex = static_cast<uint8_t>(c.downloadIndex);
    DownloadLength = c.length;
    DownloadedBytes = c.received;
    TransferFileIndex = static_cast<uint8_t>(c.transferIndex);
    ProgressPercent = c.percent;
    dlg.RefreshStatusLog();
    EXPECT_EQ(window.GetControlText(IDC_LOG), c.expected) << c.name;
  }
}

TEST_F(StatusLogTest, RunsOfDotsAndHyphensHaveTheirLengths) {
  EXPECT_EQ(kVoiceTx.size() - std::string("Voice file is updating").size(), 27u);
  EXPECT_EQ(kDbTx.size() - std::string("Database file is updating").size(), 21u);
  EXPECT_EQ(kRadarTx.size() - std::string("Radar firmware file is updating").size(), 12u);
  EXPECT_EQ(kFwTx.size() - std::string("Firmware file is updating").size(), 21u);
  // Only the connected flag is set, because the header is all this test needs from the log.
  DetectorConnected = 1;
  dlg.RefreshStatusLog();
  const std::string text = window.GetControlText(IDC_LOG);
  // The line breaks on both sides pin the run to exactly 83 hyphens; a bare search for 83 would
  // also match a longer run.
  EXPECT_NE(text.find("\r\n" + std::string(83, '-') + "\r\n"), std::string::npos);
  EXPECT_EQ(text.find(std::string(84, '-')), std::string::npos);
}

}  // namespace
