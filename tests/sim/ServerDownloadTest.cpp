// The download run against the update server simulator on loopback: which URL
// each model asks for, and what reaches the server. What each kind of bad reply
// leaves in the buffers is the fault table's (ServerFaultTableTest.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "UpdateFileBytes.h"
#include "core/BuildSettings.h"
#include "core/DeviceState.h"
#include "tests/support/ServerDownload.h"
#include "tests/support/ServerSim.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Runs whole downloads against a simulator process and judges them from two sides: the request log
// the simulator writes, and the global buffers, sizes and loadable flags the run leaves behind.
// Each test calls StartSim first, then RunDownload, then reads both. Those globals outlive a run,
// so the fixture resets them before and after each test, while tests that loop over cases empty
// the log between runs.
class DownloadAgainstSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDeviceStateForTest();
    scratch = MakeScratchDir("download");
    logPath = scratch + "/requests.log";
  }
  void TearDown() override {
    // Stopped before its scratch directory, which holds the log it writes, is removed.
    sim.Stop();
    std::filesystem::remove_all(scratch);
    ResetDeviceStateForTest();
  }
  void StartSim(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"--ucode", settings::ServerAccessCode, "--key", settings::ConfigKey, "--log",
                                  logPath};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    ASSERT_TRUE(sim.Start(KORVEX_UPDATE_SERVER_SIM, args, &error)) << error;
  }
  std::vector<std::string> Requests() { return ReadLines(logPath); }
  void ForgetRequests() { std::ofstream(logPath, std::ios::trunc); }

  std::string scratch, logPath;
  UpdateServerSimProcess sim;
};

// The serial number is the one the server receives, prefix included, such as "T12345"; a
// dataLength of 0 picks the kind's default.
std::vector<uint8_t> Served(const std::string& sn, int kind, uint32_t dataLength = 0) {
  const updsim::KindInfo* info = updsim::KindByIndex(kind);
  return updsim::MakeUpdateFile(sn, *info, dataLength ? dataLength : info->defaultDataLength);
}

bool BufferHolds(int kind, const std::vector<uint8_t>& bytes, size_t count) {
  UpdateFileSlot slot = UpdateFileSlotOf(static_cast<UpdateFileKind>(kind));
  // Both lengths are checked before memcmp, so a count past the expected bytes or the slot gives
  // false instead of reading out of bounds.
  return count <= bytes.size() && count <= slot.capacity && std::memcmp(slot.data, bytes.data(), count) == 0;
}

// suffixes and kinds run in parallel: request i asks with suffixes[i] and must fill the buffer of
// kinds[i].
struct ModelCase {
  const char* model;
  const char* prefix;
  std::vector<std::string> suffixes;  // in request order
  std::vector<int> kinds;
};

TEST_F(DownloadAgainstSim, EachModelAsksForItsFilesUnderItsPrefix) {
  StartSim();
  const std::vector<std::string> four{"&download_update=vce", "&download=1", "&download_update=rd",
                                      "&download_update=rom"};
  // Several names begin with another row's name, such as KorvexSolRay and KorvexSol, so a match on
  // the shorter one first would give the wrong prefix. An empty model gets "L".
  const std::vector<ModelCase> cases{
      {"OlvantaQT", "OLVB", four, {0, 1, 2, 3}},
      {"Olvanta", "OLVA", four, {0, 1, 2, 3}},
      {"KorvexSolRay", "R", four, {0, 1, 2, 3}},
      {"KorvexSolT", "T", four, {0, 1, 2, 3}},
      {"KorvexSolN", "NV", four, {0, 1, 2, 3}},
      {"KorvexQuill", "Q", {"&download_update=voi", "&download=1", "&download_update=efm"}, {0, 1, 3}},
      {"KorvexSol", "L", four, {0, 1, 2, 3}},
      {"KorvexArc", "L", four, {0, 1, 2, 3}},
      {"", "L", four, {0, 1, 2, 3}},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(std::string("model \"") + c.model + "\"");
    ForgetRequests();
    // Marks the radar firmware's buffer and size, so a model that does not ask for that file can
    // be shown to leave both untouched.
    std::memset(RadarFirmwareBuffer, 0xEE, 16);
    RadarFirmwareSize = 77;
    DownloadRun run = RunDownload(sim.httpBase, c.model, "12345");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.state, 2);
    EXPECT_TRUE(run.boxes.empty());
    // Ends at 4 even for the model with three requests: the index counts kinds, including the one
    // passed over.
    EXPECT_EQ(DownloadFileIndex.load(), 4);

    const std::string sn = std::string(c.prefix) + "12345";
    std::vector<std::string> lines = Requests();
    ASSERT_EQ(lines.size(), c.suffixes.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      // The log masks the access code, so its correctness is checked through the separate ucode
      // field. For KorvexQuill, request 1 must read "/api/get.php?ucode=***&sn=Q12345&download=1".
      EXPECT_EQ(LogField(lines[i], "target"), "/api/get.php?ucode=***&sn=" + sn + c.suffixes[i]);
      EXPECT_EQ(LogField(lines[i], "ucode"), "ok");
      int kind = c.kinds[i];
      std::vector<uint8_t> file = Served(sn, kind);
      EXPECT_TRUE(BufferHolds(kind, file, file.size())) << "kind " << kind;
      EXPECT_EQ(UpdateFileSlotOf(static_cast<UpdateFileKind>(kind)).size->load(), file.size());
      EXPECT_EQ(UpdateFileLoadable[kind].load(), 1) << "kind " << kind;
    }
    if (c.kinds.size() == 3) {
      EXPECT_EQ(RadarFirmwareSize.load(), 77u);
      EXPECT_EQ(RadarFirmwareBuffer[0], 0xEE);
      EXPECT_EQ(RadarFirmwareBuffer[15], 0xEE);
      // The row before this one ended with the flag at 1, so 0 here means the old mark did not
      // carry over.
      EXPECT_EQ(UpdateFileLoadable[RadarFirmware].load(), 0);
    }
  }
}

TEST_F(DownloadAgainstSim, ServerFailuresEndTheRunWithTheServerMessage) {
  StartSim();
  struct Case {
    const char* what;
    std::string base;
  };
  const std::vector<Case> cases{
      {"connection refused", "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort())},
      {"URL over the limit", sim.httpBase + "/" + std::string(260, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ForgetRequests();
    DownloadRun run = RunDownload(c.base, "KorvexSolT", "12345");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.state, 0);
    EXPECT_EQ(run.boxes, std::vector<std::string>{"Web server error"});
    // Still at the first file: the run stops there and does not try the others.
    EXPECT_EQ(DownloadFileIndex.load(), 0);
    EXPECT_TRUE(Requests().empty());
  }
}

TEST_F(DownloadAgainstSim, EmptySerialNumberMakesNoRequest) {
  StartSim();
  DownloadRun run = RunDownload(sim.httpBase, "KorvexSolT", "");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.state, 0);
  // Unlike a server failure, which also ends in state 0, this shows no message.
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_TRUE(Requests().empty());
}

TEST_F(DownloadAgainstSim, SerialNumberCannotAddOrChangeAQueryKey) {
  StartSim();
  // Sent unescaped, these would add a second ucode, add a second sn, or cut the query off at "#".
  for (const std::string serial : {"1&ucode=x", "12=3&sn=9", "1#2&download=1"}) {
    SCOPED_TRACE(serial);
    ForgetRequests();
    DownloadRun run = RunDownload(sim.httpBase, "KorvexSolT", serial);
    ASSERT_TRUE(run.ended);
    std::vector<std::string> lines = Requests();
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) {
      EXPECT_EQ(LogField(line, "sn_count"), "1");
      // The whole text must come back as one value, for example "T1&ucode=x".
      EXPECT_EQ(LogField(line, "sn"), "T" + serial);
      EXPECT_EQ(LogField(line, "ucode"), "ok");
    }
    // The keys are listed by name, not in URL order; requests 0 and 1 cover the two forms,
    // download_update and download.
    EXPECT_EQ(LogField(lines[0], "keys"), "download_update,sn,ucode");
    EXPECT_EQ(LogField(lines[1], "keys"), "download,sn,ucode");
  }
}

}  // namespace
