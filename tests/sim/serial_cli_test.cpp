// The console front end with --port on the simulator's terminal: the detector
// is found, identified and reported, or asked for its serial number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "serial_test_support.h"

extern char** environ;

namespace serialtest {
namespace {

// Runs the front end to its end (killed after a generous deadline); returns
// everything it wrote to stdout and stderr.
std::string RunCli(const std::vector<std::string>& args) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  std::vector<std::string> all = {KORVEX_UPDATER_CLI};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGTERM);
      break;
    }
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[1024];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status;
  waitpid(pid, &status, 0);
  return text;
}

// Local addresses that refuse at once: the run never reaches the maker's servers.
std::vector<std::string> CliArgs(const std::string& port) {
  return {"--port", port, "--verbose", "--update-server", "http://127.0.0.1:9", "--config-server",
          "https://127.0.0.1:9", "--wait", "30"};
}

TEST(SerialCli, ReportsTheConnectedDetectorAndItsModel) {
  SimProcess sim({"--model", "Korvex Arc", "--serial", "12345"});
  const std::string out = RunCli(CliArgs(sim.Path()));
  EXPECT_NE(out.find("Detector is connected."), std::string::npos) << out;
  EXPECT_NE(out.find("detector identified: model KorvexArc"), std::string::npos) << out;
  EXPECT_NE(out.find("detector serial number 12345"), std::string::npos) << out;
  EXPECT_EQ(out.find("Please input serial number"), std::string::npos) << out;
}

TEST(SerialCli, AsksForTheSerialNumberAfterFivePolls) {
  SimProcess sim({"--model", "Korvex Quill", "--serial", "none"});
  const std::string out = RunCli(CliArgs(sim.Path()));
  const size_t connected = out.find("Detector is connected.");
  const size_t prompt = out.find("Please input serial number");
  ASSERT_NE(connected, std::string::npos) << out;
  ASSERT_NE(prompt, std::string::npos) << out;
  EXPECT_LT(connected, prompt);
  EXPECT_NE(out.find("model KorvexQuill"), std::string::npos) << out;
}

}  // namespace
}  // namespace serialtest
