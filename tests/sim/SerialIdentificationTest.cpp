// Finding and identifying the detector over a real pseudo-terminal: the dialog's
// poll against the detector simulator and against a scripted peer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "SerialTestSupport.h"
#include "app/ControlIds.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "serial/CMycomm.h"
#include "tests/support/TestSupport.h"

namespace serialtest {
namespace {

struct ModelCase {
  std::string reported;
  std::string model;
};

TEST(SerialIdentification, ModelsFromTheSimulator) {
  const ModelCase cases[] = {
      {"Korvex Quill", "KorvexQuill"},
      {"Korvex Arc", "KorvexArc"},
      {"KorvexSolRay Extra", "KorvexSolRay Ex"},
      {"", "KorvexQuill"},
  };
  for (const auto& c : cases) {
    SimProcess sim({"--model", c.reported, "--serial", "12345"});
    ASSERT_FALSE(sim.Path().empty());
    DialogRig rig(sim.Path());
    rig.StartPolling();
    ASSERT_TRUE(rig.RunUntil([] { return SerialKnown == 1; })) << c.reported;
    EXPECT_EQ(Model(), c.model) << c.reported;
    EXPECT_EQ(Serial(), "12345");
    EXPECT_EQ(LinkKind.load(), LinkSerial);
    EXPECT_TRUE(rig.window.ControlState(IDC_DOWNLOAD).enabled);
    EXPECT_EQ(rig.window.ControlState(IDC_LOG).text.rfind("Detector is connected.\r\n", 0), 0u);
    EXPECT_EQ(rig.dlg->m_strSerialNumber, "12345");
  }
}

// An updater still polling the path of a simulator that has gone (it vanished,
// or its test ended) must not reach the next simulator: the next one never
// takes the line number just closed, although the system hands out the lowest.
TEST(SerialIdentification, ANewSimulatorNeverTakesTheLineOneJustClosed) {
  std::string before;
  for (int round = 0; round < 3; ++round) {
    SimProcess sim({"--serial", "12345"});
    ASSERT_FALSE(sim.Path().empty());
    EXPECT_NE(sim.Path(), before);
    before = sim.Path();
    sim.Stop();
  }
}

TEST(SerialIdentification, QueryIsExactlyThreeBytes) {
  PtyPeer peer;
  DialogRig rig(peer.Path());
  rig.StartPolling();
  ASSERT_TRUE(rig.RunUntil([&] { return peer.Queries() >= 1; }));
  const std::string got = peer.Received();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.substr(0, 3), std::string("\x69\x0D\x0A"));
}

TEST(SerialIdentification, SerialNumberTakenOnceLaterOnesIgnored) {
  const std::string a = std::string("BOOTLOADER Korvex Arc\0\r\n", 25);
  PtyPeer peer({a + "12345 / Model\r\n", a + "54321 / Model\r\n", a + "54321 / Model\r\n"});
  DialogRig rig(peer.Path());
  rig.StartPolling();
  ASSERT_TRUE(rig.RunUntil([&] { return SerialKnown == 1; }));
  EXPECT_EQ(Serial(), "12345");
  ASSERT_TRUE(rig.RunUntil([&] { return peer.Queries() >= 3 && LinkState == 2; }));
  EXPECT_EQ(Serial(), "12345");
  EXPECT_EQ(Model(), "KorvexArc");
}

TEST(SerialIdentification, NoSerialFromShortOrNonDigitReplies) {
  const std::string a = std::string("BOOTLOADER Korvex Arc\0", 22);
  // "Model" at 7 (a chunk of its own) and the digits 12a45: neither is a serial number.
  PtyPeer peer({a, "2345 / Model", a + "12a45 / Model", a});
  DialogRig rig(peer.Path());
  rig.StartPolling();
  ASSERT_TRUE(rig.RunUntil([&] { return peer.Queries() >= 4 && LinkState == 2; }));
  EXPECT_EQ(SerialKnown.load(), 0);
  EXPECT_EQ(Serial(), "");
  EXPECT_FALSE(rig.window.ControlState(IDC_DOWNLOAD).enabled);
}

class InputEnableCounter : public ui::ConsoleWindow::Observer {
 public:
  void OnEnabled(int id, bool enabled) override {
    if (id == IDC_INPUT && enabled) ++count;
  }
  int count = 0;
};

TEST(SerialIdentification, FifthReplyWithoutSerialAsksForItOnce) {
  SimProcess sim({"--model", "Korvex Arc", "--serial", "none"});
  DialogRig rig(sim.Path());
  InputEnableCounter counter;
  rig.window.AddObserver(&counter);
  rig.StartPolling();
  ASSERT_TRUE(rig.RunUntil([] { return DetectorConnected == 1; }));
  ASSERT_TRUE(rig.RunUntil([] { return SerialWaitCount == 4; }));
  EXPECT_EQ(rig.window.ControlState(IDC_PROMPT).text, "");
  ASSERT_TRUE(rig.RunUntil([] { return SerialWaitCount == 5; }));
  EXPECT_EQ(rig.window.ControlState(IDC_PROMPT).text, "Please input serial number");
  EXPECT_TRUE(rig.window.ControlState(IDC_INPUT).visible);
  EXPECT_TRUE(rig.window.ControlState(IDC_INPUT).enabled);
  EXPECT_TRUE(rig.window.ControlState(IDC_SERIAL_NUMBER).enabled);
  // Two more replies: no second prompt.
  const uint16_t ticks = PollTicks;
  ASSERT_TRUE(rig.RunUntil([&] { return static_cast<uint16_t>(PollTicks - ticks) >= 2 && LinkState == 2; }));
  EXPECT_EQ(counter.count, 1);
  EXPECT_EQ(SerialWaitCount.load(), 5);
  rig.window.RemoveObserver(&counter);
}

// INPUT pressed while the poll's identification query still awaits its answer
// from a detector that answers late: the load's start command waits for that
// answer, which would otherwise be taken for the answer to "s".
TEST(SerialIdentification, ALoadStartedWhileAQueryIsOutstandingWaitsForItsAnswer) {
  SimProcess sim({"--model", "Korvex Arc", "--serial", "none", "--reply-delay", "300"});
  const auto home = std::filesystem::current_path();
  const std::string dir = testsupport::MakeScratchDir("sn-outstanding");
  std::filesystem::current_path(dir);  // where INPUT writes SN_update.sn
  {
    DialogRig rig(sim.Path());
    rig.StartPolling();
    ASSERT_TRUE(rig.RunUntil([] { return SerialWaitCount == 5; }, 30s));
    ASSERT_TRUE(rig.RunUntil([] { return LinkState == 2; }));
    ASSERT_TRUE(rig.RunUntil([] { return LinkState == 1; }));  // the next poll's query is on its way
    rig.dlg->m_strSerialNumber = "54321";
    rig.dlg->OnInput();
    ASSERT_TRUE(rig.RunUntil(
        [] {
          const uint8_t s = SerialNumberLoadState.load();
          return s == SerialLoadLoaded || s == SerialLoadFailed;
        },
        30s));
    EXPECT_EQ(SerialNumberLoadState.load(), SerialLoadLoaded);
    EXPECT_EQ(Serial(), "54321");
  }
  std::filesystem::current_path(home);
  std::filesystem::remove_all(dir);
}

// Records the order of the visible steps of a disconnection.
class StepRecorder : public ui::ConsoleWindow::Observer {
 public:
  void OnText(int id, const std::string& text) override {
    if (id == IDC_LOG && text.empty() && armed) steps.push_back("log");
  }
  void OnProgress(int pos) override {
    if (pos == 0 && armed) steps.push_back("progress");
  }
  bool armed = false;
  std::vector<std::string> steps;
};

// Once connected, the progress bar is moved off 0 so that its reset shows.
void ArmOnConnect(DialogRig& rig, StepRecorder& steps) {
  if (DetectorConnected == 1 && !steps.armed) {
    rig.window.SetProgressPos(42);
    steps.armed = true;
  }
}

TEST(SerialIdentification, SilentDetectorDroppedAtSecondPollAfterLastReply) {
  SimProcess sim({"--serial", "12345", "--silent-after", "2"});
  DialogRig rig(sim.Path());
  StepRecorder steps;
  rig.window.AddObserver(&steps);
  rig.StartPolling();
  uint16_t lastReplyTick = 0;
  int replies = 0;
  bool wasAnswered = false;
  ASSERT_TRUE(rig.RunUntil([&] {
    const bool answered = LinkState == 2;
    if (answered && !wasAnswered) {
      lastReplyTick = PollTicks;
      ++replies;
    }
    wasAnswered = answered;
    ArmOnConnect(rig, steps);
    return replies == 2 && DetectorConnected == 0;
  }));
  EXPECT_EQ(static_cast<uint16_t>(PollTicks - lastReplyTick), 2u)  // within the second poll after it
      << "dropped " << PollTicks - lastReplyTick << " ticks after the last reply";
  EXPECT_EQ(rig.window.ControlState(IDC_LOG).text, "");
  EXPECT_FALSE(rig.window.ControlState(IDC_DOWNLOAD).enabled);
  EXPECT_EQ(Model(), "");
  EXPECT_EQ(Serial(), "");
  EXPECT_EQ(LinkKind.load(), LinkNone);
  ASSERT_GE(steps.steps.size(), 2u);
  EXPECT_EQ(steps.steps[0], "log");  // missed-reply order: the log empties before the progress bar
  rig.window.RemoveObserver(&steps);
}

TEST(SerialIdentification, VanishedDetectorDroppedInVanishedOrder) {
  SimProcess sim({"--serial", "12345"});
  DialogRig rig(sim.Path());
  StepRecorder steps;
  rig.window.AddObserver(&steps);
  rig.StartPolling();
  ASSERT_TRUE(rig.RunUntil([&] {
    ArmOnConnect(rig, steps);
    return steps.armed;
  }));
  // Unplugged between two polls: the next poll finds the port gone. (A poll
  // that came while the port was still there would take the silence for a
  // missed reply; the timer is held so that the test sees one form only.)
  rig.window.StopTimer(PollTimer);
  sim.Stop();
  ASSERT_TRUE(rig.RunUntil([&] { return rig.dlg->m_livePorts.empty() && access(sim.Path().c_str(), F_OK) != 0; }));
  EXPECT_EQ(DetectorConnected.load(), 1) << "the reader's end alone does not drop the detector";
  rig.dlg->OnTimer(PollTimer);
  EXPECT_EQ(DetectorConnected.load(), 0);
  EXPECT_EQ(rig.window.ControlState(IDC_LOG).text, "");
  EXPECT_FALSE(rig.window.ControlState(IDC_DOWNLOAD).enabled);
  EXPECT_EQ(rig.dlg->m_pComm, nullptr);
  ASSERT_GE(steps.steps.size(), 2u);
  EXPECT_EQ(steps.steps[0], "progress");  // vanished order: the progress bar before the log
  rig.window.RemoveObserver(&steps);
}

TEST(SerialIdentification, NothingQueriedWhileDownloadOrTransferRuns) {
  const std::string a = std::string("BOOTLOADER Korvex Arc\0\r\n12345 / Model\r\n", 40);
  PtyPeer peer({a, a, a, a, a, a});
  DialogRig rig(peer.Path());
  rig.StartPolling();
  ASSERT_TRUE(rig.RunUntil([] { return SerialKnown == 1; }));
  for (uint8_t state : {uint8_t{1}, uint8_t{2}}) {
    DownloadState = state;
    ASSERT_TRUE(rig.RunUntil([&] { return LinkState == 2; }));
    const int queries = peer.Queries();
    const uint16_t ticks = PollTicks;
    ASSERT_TRUE(rig.RunUntil([&] { return static_cast<uint16_t>(PollTicks - ticks) >= 3; }));
    EXPECT_EQ(peer.Queries(), queries);
    EXPECT_EQ(DetectorConnected.load(), 1);
    EXPECT_EQ(DownloadState.load(), state);
  }
  DownloadState = 0;
}

TEST(SerialIdentification, UnansweredPortObjectIsAskedAgainNotDuplicated) {
  PtyPeer peer;  // never answers
  DialogRig rig(peer.Path());
  rig.StartPolling();
  ASSERT_TRUE(rig.RunUntil([&] { return peer.Queries() >= 3; }));
  EXPECT_EQ(rig.dlg->m_livePorts.size(), 1u);
  ASSERT_NE(rig.dlg->m_pComm, nullptr);
  EXPECT_EQ(rig.dlg->m_pComm->m_bOpen.load(), 1);
}

}  // namespace
}  // namespace serialtest
