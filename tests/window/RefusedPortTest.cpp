// A detector's port that the window cannot open: a box captioned "Updater"
// names the device and what to do, once per device, and again only after the
// device went and came back; the polls go on meanwhile. A port held by another
// program is tried in this process; a port refused to the user is a device
// whose mode lets no one in, which root opens all the same: as root, this test
// program runs itself again as nobody.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <wx/dialog.h>

#include "WindowManager.h"
#include "WxTestHarness.h"
#include "app/CserialDlg.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "tests/support/Process.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kInnerPort = "KORVEX_TEST_REFUSED_PORT";  // set in the run as nobody

// This program's whole name, as the busy-port text gives it.
std::string OwnName() { return std::filesystem::read_symlink("/proc/self/exe").filename().string(); }

std::string BoxText(gui::WxWindow& window, const std::string& part) {
  std::string text;
  window.CallOnWindowThread([&] { wxtest::FindShownBox(part, &text); });
  std::replace(text.begin(), text.end(), '\n', ' ');  // the box wraps long lines
  return text;
}

void CloseBox(gui::WxWindow& window, const std::string& part) {
  window.CallOnWindowThread([&] {
    if (wxDialog* box = wxtest::FindShownBox(part)) box->EndModal(wxID_OK);
  });
}

bool PollsPass(int polls) {
  const uint16_t until = static_cast<uint16_t>(PollTicks.load() + polls);
  return wxtest::WaitUntil([&] { return static_cast<int16_t>(PollTicks.load() - until) >= 0; }, 20s);
}

// The window on a port named through `link` (a symbolic link to the refused
// device, so that the test can make the device go and come back): the box
// says `expected`, once, and again after the device was away.
void ExpectOneBoxPerAppearance(const std::string& link, const std::string& device, const std::string& expected) {
  ResetDeviceStateForTest();
  UpdaterConfig config;
  config.timing = Timing{}.ScaledDown(10);
  config.port = link;
  config.configServerUrl = "https://127.0.0.1:1";
  config.updateServerUrl = "http://127.0.0.1:1";
  gui::WxWindow window;
  CserialDlg dlg(window, config);
  const std::string part = link + " ";
  wxtest::RunWithDriver(window, dlg, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return !BoxText(window, part).empty(); })) << "no box for " << link;
    EXPECT_EQ(BoxText(window, part), expected);
    // The polls go on under the box, and ask nothing more.
    ASSERT_TRUE(PollsPass(3));
    CloseBox(window, part);
    ASSERT_TRUE(wxtest::WaitUntil([&] { return BoxText(window, part).empty(); }));
    ASSERT_TRUE(PollsPass(5));
    EXPECT_EQ(BoxText(window, part), "") << "a second box while the device stayed";

    // The device goes and comes back: the user is told again.
    std::filesystem::remove(link);
    ASSERT_TRUE(PollsPass(3));
    std::filesystem::create_symlink(device, link);
    ASSERT_TRUE(wxtest::WaitUntil([&] { return !BoxText(window, part).empty(); })) << "not told again";
    EXPECT_EQ(BoxText(window, part), expected);
    CloseBox(window, part);
  });
  dlg.Shutdown();
  ResetDeviceStateForTest();
}

struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

TEST(RefusedPort, HeldByAnotherProgramTheBoxSaysWhichOncePerDevice) {
  wxtest::WindowManager wm;  // as a person sees it: boxes, focus and the clipboard under a window manager
  ASSERT_TRUE(wm.Running()) << wm.Error();
  if (std::getenv(kInnerPort)) GTEST_SKIP() << "the run as nobody is for the other case";
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  // Another program (a child of this one, of the same name) holds the port.
  // Forked without an exec, not started by the process runner: the holder's
  // name must be this program's, and its lock taken before the test goes on.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  ASSERT_GT(holder, 0);
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 1);
  const std::string link = testing::TempDir() + "korvex-held-port-" + std::to_string(getpid());
  std::filesystem::remove(link);
  std::filesystem::create_symlink(pty.path, link);
  ExpectOneBoxPerAppearance(link, pty.path,
                            link + " is in use by " + OwnName() + " (pid " + std::to_string(holder) +
                                "): end it, and the updater opens the port by itself.");
  std::filesystem::remove(link);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

std::string PermissionText(const std::string& link) {
  return link +
         " cannot be opened: this user may not use it (permission denied). Add the user to the dialout group "
         "(sudo usermod -aG dialout $USER) and log in again, or install the package's udev rule with the "
         "detector's USB ids (see \"Access rights\" in /usr/share/doc/korvex-updater-cli/README.md).";
}

TEST(RefusedPort, RefusedToTheUserTheBoxSaysHowToGetAccess) {
  wxtest::WindowManager wm;  // as a person sees it: boxes, focus and the clipboard under a window manager
  ASSERT_TRUE(wm.Running()) << wm.Error();
  if (const char* inner = std::getenv(kInnerPort)) {
    ExpectOneBoxPerAppearance(inner, std::getenv("KORVEX_TEST_REFUSED_DEVICE"), PermissionText(inner));
    return;
  }
  if (getuid() != 0) {
    // Any other user is refused a device of its own whose mode lets no one in.
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    ASSERT_EQ(chmod(pty.path.c_str(), 0), 0);
    const std::string link = testing::TempDir() + "korvex-refused-port-" + std::to_string(getpid());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.path, link);
    ExpectOneBoxPerAppearance(link, pty.path, PermissionText(link));
    std::filesystem::remove(link);
    return;
  }
  // Root opens any device: the test runs again as nobody.
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "as root, this needs setpriv to run as nobody";
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  ASSERT_EQ(chmod(pty.path.c_str(), 0600), 0);  // root's alone: nobody may not open it
  char dir[] = "/tmp/korvex-refused.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(chown(dir, 65534, 65534), 0);  // nobody makes and removes the link
  const std::string link = std::string(dir) + "/port";
  std::filesystem::create_symlink(pty.path, link);
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);

  // This test alone, as nobody, on a display of its own.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto inner = testsupport::Run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self,
                                       "--gtest_filter=RefusedPort.RefusedToTheUserTheBoxSaysHowToGetAccess"},
                                      "", std::chrono::seconds(240),
                                      {.env = {std::string(kInnerPort) + "=" + link,
                                               "KORVEX_TEST_REFUSED_DEVICE=" + pty.path, "HOME=/tmp"}});
  const std::string& out = inner.out;
  std::filesystem::remove_all(dir);
  EXPECT_EQ(inner.status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
