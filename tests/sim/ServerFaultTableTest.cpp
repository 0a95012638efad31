// How the download and the release-date fetch end against every kind of bad
// reply, bad link and proxy: one row per fault, each run against the update
// server simulator on loopback (through a loopback proxy where the row says).
// Every row must end in bounded time, and no row may leave a loadable file that
// is not exactly the file the server meant to send.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "UpdateFileBytes.h"
#include "core/BuildSettings.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "tests/support/ServerDownload.h"
#include "tests/support/ServerProxy.h"
#include "tests/support/ServerSim.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

// Far above what any row needs with the short time-outs below, far below "for ever".
constexpr auto kRowBound = std::chrono::seconds(30);
constexpr uint8_t kEarlier = 0x5A;  // bytes an earlier run left in the faulted kind's buffer
constexpr uint32_t kEarlierSize = 1234;

enum class Ask { Files, FilesOverHttps, ReleaseDate };
enum class Via { Direct, Proxy, RefusingProxy };
// Good: the server's certificate and --ca-file's CA match. UnknownCa: --ca-file
// names another CA. OtherHostName: the right CA, another host's certificate.
// SystemStore: no --ca-file, so the system's store, which knows no test CA.
enum class Tls { Good, UnknownCa, OtherHostName, SystemStore };
enum class Expect {
  AllLoadable,  // every file whole and loadable; the run ends in state 2 without a message
  NotLoadable,  // the faulted file is not loadable, the others are; state 2, no message
  Skipped,      // the faulted file is not asked for again: its buffer and size keep what they held
  ServerError,  // "Web server error"; the run stops in state 0
  DateShown,    // the release date from offsets 26 to 35
  DateEmpty,    // an empty date and no message
};

struct FaultRow {
  const char* name;
  Ask ask;
  Via via;
  std::vector<std::string> simArgs;
  Expect expect;
  int kind = Firmware;             // the kind the fault is on
  uint32_t dataLength = 0;         // data length served for that kind (0: the simulator's default)
  int64_t size = -1;               // its size value afterwards (-1: not looked at)
  size_t held = 0;                 // leading bytes of the served file that must be in its buffer
  bool stopsNearCapacity = false;  // reading stopped soon after the buffer's capacity was passed
  Tls tls = Tls::Good;
  bool unannounced = false;  // no length announced: the progress stays at 0 meanwhile
  int64_t counted = -1;      // DownloadedBytes afterwards (-1: not looked at)
};

// Rows are named by their name alone in the test's output.
void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

constexpr uint32_t kFirmwareFile = 1024 + 3072;  // the simulator's default firmware file

const std::vector<FaultRow>& Rows() {
  // Laid out by hand: a row to a line.
  // clang-format off
  static const std::vector<FaultRow> rows{
      {"not_found", Ask::Files, Via::Direct, {"--fault", "database=404"}, Expect::Skipped, Database},
      {"short_body", Ask::Files, Via::Direct, {"--fault", "firmware=short"}, Expect::NotLoadable, Firmware, 0,
       kFirmwareFile + 1000, kFirmwareFile},
      {"beyond_announced_length", Ask::Files, Via::Direct, {"--fault", "firmware=long"}, Expect::AllLoadable},
      {"beyond_capacity", Ask::Files, Via::Direct, {"--size", "firmware=200000"}, Expect::NotLoadable, Firmware,
       200000, FirmwareCapacity, FirmwareCapacity, true},
      {"no_content_length", Ask::Files, Via::Direct, {"--fault", "firmware=no-length"}, Expect::NotLoadable,
       Firmware, 0, 0, kFirmwareFile, false, Tls::Good, true, kFirmwareFile},
      {"endless_body", Ask::Files, Via::Direct, {"--fault", "firmware=endless"}, Expect::NotLoadable, Firmware, 0,
       0, kFirmwareFile, true, Tls::Good, true},
      {"endless_trickle", Ask::Files, Via::Direct,
       {"--fault", "firmware=endless-slow", "--slow-piece", "64", "--slow-delay-ms", "200"}, Expect::NotLoadable,
       Firmware, 0, 0, 64, false, Tls::Good, true},
      {"trickle_under_stall_time", Ask::Files, Via::Direct,
       {"--fault", "firmware=slow", "--slow-piece", "512", "--slow-delay-ms", "400"}, Expect::AllLoadable},
      {"stalled_body", Ask::Files, Via::Direct, {"--fault", "firmware=stall"}, Expect::NotLoadable, Firmware, 0,
       kFirmwareFile, kFirmwareFile / 2},
      {"dropped_mid_body", Ask::Files, Via::Direct, {"--fault", "firmware=close"}, Expect::NotLoadable, Firmware, 0,
       kFirmwareFile, kFirmwareFile / 2},
      {"no_reply_headers", Ask::Files, Via::Direct, {"--fault", "voice=mute"}, Expect::ServerError, Voice},
      {"config_unknown_ca", Ask::ReleaseDate, Via::Direct, {}, Expect::DateEmpty, 0, 0, -1, 0, false,
       Tls::UnknownCa},
      {"config_other_host_name", Ask::ReleaseDate, Via::Direct, {}, Expect::DateEmpty, 0, 0, -1, 0, false,
       Tls::OtherHostName},
      {"config_refused_by_system_store", Ask::ReleaseDate, Via::Direct, {}, Expect::DateEmpty, 0, 0, -1, 0, false,
       Tls::SystemStore},
      {"files_https_unknown_ca", Ask::FilesOverHttps, Via::Direct, {}, Expect::ServerError, Voice, 0, -1, 0, false,
       Tls::UnknownCa},
      {"files_https_refused_by_system_store", Ask::FilesOverHttps, Via::Direct, {}, Expect::ServerError, Voice, 0,
       -1, 0, false, Tls::SystemStore},
      {"files_through_http_proxy", Ask::Files, Via::Proxy, {}, Expect::AllLoadable},
      {"files_over_https_through_tunnel", Ask::FilesOverHttps, Via::Proxy, {}, Expect::AllLoadable},
      {"files_through_refusing_proxy", Ask::FilesOverHttps, Via::RefusingProxy, {}, Expect::ServerError, Voice},
      {"config_through_tunnel", Ask::ReleaseDate, Via::Proxy, {}, Expect::DateShown},
      {"config_404_through_tunnel", Ask::ReleaseDate, Via::Proxy, {"--config-status", "404"}, Expect::DateEmpty},
  };
  // clang-format on
  return rows;
}

bool UsesTls(const FaultRow& row) { return row.ask != Ask::Files; }

std::vector<uint8_t> Served(int kind, uint32_t dataLength = 0) {
  const updsim::KindInfo* info = updsim::KindByIndex(kind);
  return updsim::MakeUpdateFile("T12345", *info, dataLength ? dataLength : info->defaultDataLength);
}

bool BufferHolds(int kind, const std::vector<uint8_t>& bytes, size_t count) {
  UpdateFileSlot slot = UpdateFileSlotOf(static_cast<UpdateFileKind>(kind));
  return count <= bytes.size() && count <= slot.capacity && std::memcmp(slot.data, bytes.data(), count) == 0;
}

std::string Loadable() {
  std::string marks;
  for (int kind = 0; kind < UpdateFileKindCount; ++kind) marks += UpdateFileLoadable[kind].load() ? '1' : '0';
  return marks;
}

class DownloadFaultTable : public ::testing::TestWithParam<FaultRow> {
 protected:
  void SetUp() override {
    ResetDeviceStateForTest();
    scratch = MakeScratchDir("faults");
    logPath = scratch + "/requests.log";
    timing.fileRequestStall = std::chrono::seconds(2);
    timing.fileRequestBound = std::chrono::seconds(10);
  }
  void TearDown() override {
    sim.Stop();
    proxy.Stop();
    std::filesystem::remove_all(scratch);
    ResetDeviceStateForTest();
  }

  std::string scratch, logPath;
  Timing timing;  // the downloads' request bounds
  TestCertificates certs;
  UpdateServerSimProcess sim;
  LoopbackProxy proxy;
};

TEST_P(DownloadFaultTable, EndsAsTheRowSaysInBoundedTime) {
  const FaultRow& row = GetParam();

  std::vector<std::string> args{"--ucode", settings::ServerAccessCode, "--key", settings::ConfigKey, "--log", logPath};
  args.insert(args.end(), row.simArgs.begin(), row.simArgs.end());
  if (row.dataLength) {
    args.push_back("--size");
    args.push_back(std::string(updsim::KindByIndex(row.kind)->name) + "=" + std::to_string(row.dataLength));
  }
  if (UsesTls(row)) {
    ASSERT_TRUE(MakeTestCertificates(scratch, &certs)) << "openssl failed";
    const bool otherHost = row.tls == Tls::OtherHostName;
    for (const std::string& a : {std::string("--cert"), otherHost ? certs.otherHostCertFile : certs.certFile,
                                 std::string("--cert-key"), otherHost ? certs.otherHostKeyFile : certs.keyFile})
      args.push_back(a);
  }
  // The row's time runs from here: the certificates are the test's own cost.
  const auto start = Clock::now();
  std::string error;
  ASSERT_TRUE(sim.Start(KORVEX_UPDATE_SERVER_SIM, args, &error)) << error;
  if (row.via != Via::Direct) {
    ASSERT_TRUE(proxy.Start(row.via == Via::RefusingProxy, &error)) << error;
  }
  const std::string proxyUrl = row.via == Via::Direct ? "" : proxy.Url();
  // Every row sets the proxy variables itself, so the machine's own cannot take part.
  ProxyEnvironment environment(proxyUrl, proxyUrl);
  const std::string caFile = row.tls == Tls::UnknownCa     ? certs.otherCaFile
                             : row.tls == Tls::SystemStore ? ""
                                                           : certs.caFile;

  std::string outcome;
  if (row.ask == Ask::ReleaseDate) {
    ShownDate shown = FetchReleaseDate(sim.httpsBase, caFile);
    outcome = "date \"" + shown.field + "\"" + (shown.boxes.empty() ? ", no message" : ", a message");
    EXPECT_EQ(shown.field, row.expect == Expect::DateShown ? "2026-11-30" : "");
    EXPECT_TRUE(shown.visible);
    EXPECT_TRUE(shown.boxes.empty());
  } else {
    UpdateFileSlot slot = UpdateFileSlotOf(static_cast<UpdateFileKind>(row.kind));
    std::memset(slot.data, kEarlier, 64);
    slot.size->store(kEarlierSize);
    UpdateFileLoadable[row.kind] = 1;  // from an earlier run: must not survive this one

    const std::string base = row.ask == Ask::FilesOverHttps ? sim.httpsBase : sim.httpBase;
    int32_t progressSeen = 0;
    DownloadRun run = RunDownload(
        base, "KorvexSolT", "12345",
        [&] {
          if (DownloadFileIndex.load() == row.kind) progressSeen = std::max(progressSeen, ProgressPercent.load());
        },
        caFile, timing);
    outcome = "state " + std::to_string(run.state) + ", loadable " + Loadable() + ", " +
              (run.boxes.empty() ? "no message" : "message \"" + run.boxes.front() + "\"");
    ASSERT_TRUE(run.ended) << "the download did not end";

    // Never a loadable file from a bad body.
    for (int kind = 0; kind < UpdateFileKindCount; ++kind) {
      if (!UpdateFileLoadable[kind].load()) continue;
      std::vector<uint8_t> file = Served(kind, kind == row.kind ? row.dataLength : 0);
      EXPECT_TRUE(BufferHolds(kind, file, file.size())) << "kind " << kind << " is loadable but not whole";
      EXPECT_EQ(UpdateFileSlotOf(static_cast<UpdateFileKind>(kind)).size->load(), file.size()) << "kind " << kind;
    }
    switch (row.expect) {
      case Expect::AllLoadable:
      case Expect::NotLoadable:
      case Expect::Skipped:
        EXPECT_EQ(run.state, 2);
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_EQ(Loadable(), row.expect == Expect::AllLoadable ? "1111" : row.kind == Database ? "1011" : "1110");
        break;
      case Expect::ServerError:
        EXPECT_EQ(run.state, 0);
        EXPECT_EQ(run.boxes, std::vector<std::string>{"Web server error"});
        EXPECT_EQ(Loadable(), "0000");
        break;
      default: FAIL() << "a file row with a date outcome";
    }
    if (row.expect == Expect::Skipped) {
      EXPECT_EQ(slot.size->load(), kEarlierSize);
      EXPECT_EQ(slot.data[0], kEarlier);
      EXPECT_EQ(slot.data[63], kEarlier);
    }
    if (row.size >= 0) {
      EXPECT_EQ(slot.size->load(), static_cast<uint32_t>(row.size));
    }
    EXPECT_TRUE(BufferHolds(row.kind, Served(row.kind, row.dataLength), row.held));
    if (row.unannounced) {
      EXPECT_EQ(DownloadLength.load(), 0u);
      EXPECT_EQ(progressSeen, 0);
    }
    if (row.counted >= 0) {
      EXPECT_EQ(DownloadedBytes.load(), static_cast<uint32_t>(row.counted));
    }
    if (row.stopsNearCapacity) {
      // Reading ends with the piece that passed the capacity: a piece is at most 16 KiB here.
      EXPECT_GT(DownloadedBytes.load(), slot.capacity);
      EXPECT_LE(DownloadedBytes.load(), slot.capacity + 65536u);
    }
  }

  // A server that fails the check hears nothing: no key, no access code, no request at all.
  if (row.tls != Tls::Good) {
    const std::vector<std::string> heard = ReadLines(logPath);
    EXPECT_TRUE(heard.empty()) << "the server heard: " << heard.front();
  }

  if (row.via != Via::Direct) {
    std::vector<std::string> seen = proxy.Requests();
    const std::vector<std::string> served = ReadLines(logPath);
    const bool tunnel = row.ask != Ask::Files;
    ASSERT_FALSE(seen.empty()) << "nothing went through the proxy";
    for (const std::string& line : seen)
      EXPECT_EQ(line.rfind(tunnel ? "CONNECT 127.0.0.1:" : "GET http://127.0.0.1:", 0), 0u) << line;
    EXPECT_EQ(seen.size(), row.via == Via::RefusingProxy ? 1u : served.size());
  }

  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("[ row      ] %s: %s, %.1f s\n", row.name, outcome.c_str(), seconds);
  EXPECT_LT(Clock::now() - start, kRowBound) << "the row took " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Download, DownloadFaultTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

}  // namespace
