// Who holds a device, as the busy-port text names it: a program's whole name,
// not the kernel's 15-character cut of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/PortHolders.h"
#include "tests/support/Process.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(PortHolders, NameAProgramOfALongNameWhole) {
  const std::string dir = testsupport::MakeScratchDir("port-holders");
  const std::string program = dir + "/a-terminal-program-of-a-long-name";
  std::filesystem::copy_file("/bin/sleep", program);
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  auto holder = std::make_unique<testsupport::Process>(std::vector<std::string>{program, "60"},
                                                       testsupport::ProcessOptions{.inFd = slave});
  const pid_t pid = holder->Pid();
  close(slave);
  // The child holds the terminal once it runs the program (its comm then changes).
  std::vector<platform::serialio::PortHolder> holders;
  for (int i = 0; i < 500; ++i) {
    holders = platform::serialio::PortHolders(name);
    if (!holders.empty() && holders[0].name != "sleep" && holders[0].name.rfind("korvex", 0) != 0) break;
    usleep(10000);
  }
  holder.reset();  // SIGTERM, and its end waited for
  close(master);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, std::to_string(pid));
  EXPECT_EQ(holders[0].name, "a-terminal-program-of-a-long-name");
}

}  // namespace
