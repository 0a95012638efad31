#include "bench/FleetChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

namespace fleet {

FleetChild::FleetChild(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath)
    : m_outPath(outPath) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  m_pid = fork();
  if (m_pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(args[0], args.data());
    _exit(127);
  }
}

FleetChild::~FleetChild() {
  if (m_pid > 0 && m_end.status < 0) Stop();
}

std::string FleetChild::FirstLine(int seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(m_outPath);
    std::string line;
    // A line counts once its end is written: a half-written path is no path.
    if (std::getline(in, line) && !in.eof()) return line;
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

ChildEnd FleetChild::Wait() {
  if (m_pid <= 0 || m_end.status >= 0) return m_end;
  int status = 0;
  rusage usage{};
  pid_t r;
  do {
    r = wait4(m_pid, &status, 0, &usage);
  } while (r < 0 && errno == EINTR);
  if (r != m_pid) return m_end;
  m_end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  m_end.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return m_end;
}

ChildEnd FleetChild::Stop() {
  if (m_pid > 0 && m_end.status < 0) kill(m_pid, SIGTERM);
  return Wait();
}

}  // namespace fleet
