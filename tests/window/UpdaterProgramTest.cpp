// The korvex-updater program itself: its command line, and a run on the test's
// private display that the user ends by clicking EXIT.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <wx/image.h>
#include <wx/uiaction.h>

#include "UpdateRig.h"
#include "WindowManager.h"
#include "WxTestHarness.h"
#include "app/ControlIds.h"
#include "app/gui/DialogTemplates.h"
#include "app/gui/MainDialog.h"
#include "app/gui/TemplateBuilder.h"
#include "tests/support/Process.h"
#include "tests/support/ReadFile.h"

namespace {

testsupport::RunResult RunProgram(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {KORVEX_UPDATER_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::Run(argv);
}

TEST(UpdaterProgram, CommandLine) {
  const testsupport::RunResult bad = RunProgram({"--no-such-option"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("korvex-updater: "), std::string::npos) << bad.out;
  EXPECT_EQ(bad.out.find('\n'), bad.out.size() - 1) << "one line: " << bad.out;

  const testsupport::RunResult version = RunProgram({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("korvex-updater 2.8", 0), 0u) << version.out;

  const testsupport::RunResult help = RunProgram({"--help"});
  EXPECT_EQ(help.status, 0);
  // The window's own statuses, among them the load cut short by EXIT.
  for (const char* line :
       {"Exit status:\n  0    the window was closed", "  5    the window was closed in the middle of a load"})
    EXPECT_NE(help.out.find(line), std::string::npos) << line << "\n" << help.out;
}

TEST(UpdaterProgram, EndsWhenEXITIsClicked) {
  // Where the program's dialog will be: centred on the screen, without a
  // window manager's frame. The layout is measured on a dialog of our own.
  wxPoint exitCentre;
  {
    gui::MainDialog probe;
    const wxRect screen(0, 0, 1024, 768);
    const wxSize size = probe.GetSize();
    const wxPoint origin((screen.width - size.x) / 2, (screen.height - size.y) / 2);
    wxWindow* exit = probe.FindWindow(IDC_EXIT);
    exitCentre = origin + probe.GetClientAreaOrigin() + exit->GetPosition() + exit->GetSize() / 2;
  }
  // Another client's window is seen on screenshots of the whole screen.
  const std::string shot = testing::TempDir() + "updater-program.png";
  auto exitIsPainted = [&] {
    wxImage image;
    if (!wxtest::SaveScreenshot(shot) || !image.LoadFile(shot, wxBITMAP_TYPE_PNG)) return false;
    return image.GetRed(exitCentre.x, exitCentre.y) != 0 || image.GetGreen(exitCentre.x, exitCentre.y) != 0 ||
           image.GetBlue(exitCentre.x, exitCentre.y) != 0;
  };
  ASSERT_FALSE(exitIsPainted()) << "the screen is not empty";

  testsupport::Process program({KORVEX_UPDATER_EXE, "--config-server", "https://127.0.0.1:1", "--update-server",
                                "http://127.0.0.1:1"},
                               {.out = testsupport::Sink::Keep, .err = testsupport::Sink::Keep, .endSignal = SIGKILL});
  auto exited = [&] { return !program.Running(); };

  const bool painted = wxtest::WaitUntil(exitIsPainted);
  EXPECT_TRUE(painted) << "the program's window did not appear";
  if (painted) {
    wxUIActionSimulator sim;
    sim.MouseMove(exitCentre);
    sim.MouseClick();
  }
  const bool ended = wxtest::WaitUntil(exited);
  ASSERT_TRUE(ended) << "EXIT did not end the program";
  EXPECT_EQ(program.WaitUnread(std::chrono::milliseconds(0)).Status(), 0);
}

// The program left with EXIT in the middle of a load, from the keyboard as a
// user would (Space on the focused button, Alt+Y for Yes): it ends with
// status 5, and its support log says what was cut off.
TEST(UpdaterProgram, LeftDuringALoadEndsWithStatus5) {
  using namespace std::chrono_literals;
  wxtest::WindowManager wm;  // gives the program's windows the keyboard
  ASSERT_TRUE(wm.Running()) << wm.Error();
  wxtest::UpdateRig rig({"--model", "Korvex Quill", "--serial", "12345", "--image-unit-size", "1024",
                         "--image-unit-count", "64"},
                        {"--size", "voice=3000000", "--size", "database=60000", "--size", "firmware=60000"});
  ASSERT_TRUE(rig.Ready()) << rig.Error();
  const UpdaterConfig config = rig.Config();
  const std::string log = testing::TempDir() + "updater-program-left-" + std::to_string(getpid()) + ".log";
  std::filesystem::remove(log);
  std::vector<std::string> args = {KORVEX_UPDATER_EXE,
                                   "--port",
                                   config.port,
                                   "--update-server",
                                   config.updateServerUrl,
                                   "--config-server",
                                   config.configServerUrl,
                                   "--ca-file",
                                   config.caFile,
                                   "--log",
                                   log};
  testsupport::Process program(args,
                               {.out = testsupport::Sink::Keep, .err = testsupport::Sink::Keep, .endSignal = SIGKILL});
  auto exited = [&] { return !program.Running(); };
  auto logged = [&](const std::string& line) { return testsupport::ReadFile(log).find(line) != std::string::npos; };
  auto press = [](int key, int modifiers = wxMOD_NONE) {
    wxUIActionSimulator sim;
    sim.Char(key, modifiers);
  };

  // Identified with its number: DOWNLOAD is enabled and has the focus.
  EXPECT_TRUE(wxtest::WaitUntil([&] { return logged("detector serial number 12345"); }, 60s))
      << testsupport::ReadFile(log);
  std::this_thread::sleep_for(500ms);  // the focus moves to DOWNLOAD as it is enabled
  press(WXK_SPACE);
  // Loading: DOWNLOAD is disabled and EXIT has the focus.
  EXPECT_TRUE(wxtest::WaitUntil([&] { return logged("replies are read by the loading worker"); }, 60s))
      << testsupport::ReadFile(log);
  press(WXK_SPACE);
  std::this_thread::sleep_for(500ms);  // the question, No by default
  press('y', wxMOD_ALT);
  const bool ended = wxtest::WaitUntil(exited, 30s);
  ASSERT_TRUE(ended) << "the program did not end:\n" << testsupport::ReadFile(log);
  EXPECT_EQ(program.WaitUnread(0ms).Status(), 5);
  EXPECT_TRUE(
      logged("ended during the update while loading the voice file: the detector is left partly loaded "
             "and must be updated again"))
      << testsupport::ReadFile(log);
  std::filesystem::remove(log);
}

}  // namespace
