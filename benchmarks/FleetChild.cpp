/*
 * Runs one child process and measures it. The constructor forks and executes the program,
 * FirstLine polls the output file for the line that says it is ready, and Wait or Stop ends the
 * child's life and fills `m_end`. A status of 0 or more there marks the child as reaped, which
 * makes later calls return the stored figures and the destructor do nothing.
 */
#include "benchmarks/FleetChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace fleet {

FleetChild::FleetChild(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath)
    : m_outPath(outPath) {
  // The pointers refer to the caller's strings, which outlive the exec; execv needs the null at
  // the end and does no PATH search.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  m_pid = fork();
  if (m_pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise be written twice. Status 126 means a file could not be opened, 127 that the
    // program could not be run.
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
    // Opened afresh on each pass, as the child may not have created the file yet.
    std::ifstream in(m_outPath);
    std::string line;
    // A line counts once its end is written: a half-written path is no path.
    if (std::getline(in, line) && !in.eof()) return line;
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

namespace {

// VmHWM of a running process, in kB; 0 once it has ended.
long PeakRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// utime + stime of a process (not of its children), from /proc/PID/stat.
double OwnCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // The command name may hold spaces and brackets, hence the search for the last ')'. Two
  // characters on, field 3 begins; fields 14 and 15 are clock ticks, so 250 ticks at 100 a second
  // give 2.5 s.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

ChildEnd FleetChild::Wait() {
  if (m_pid <= 0 || m_end.status >= 0) return m_end;
  // Ended but not reaped: its own figures can still be read.
  siginfo_t info{};
  while (true) {
    // With WNOHANG, waitid also succeeds when nothing has ended; si_pid left at 0 tells that case
    // apart.
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR) break;
    if (info.si_pid == m_pid) break;
    m_end.ownMaxRssKb = std::max(m_end.ownMaxRssKb, PeakRssKb(m_pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Has to come before wait4: reaping removes the /proc entry.
  m_end.ownCpu = OwnCpuSeconds(m_pid);
  int status = 0;
  rusage usage{};
  pid_t r;
  do {
    r = wait4(m_pid, &status, 0, &usage);
  } while (r < 0 && errno == EINTR);
  if (r != m_pid) return m_end;
  // A child ended by SIGTERM (15) gives 143.
  m_end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  m_end.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  m_end.maxRssKb = usage.ru_maxrss;
  return m_end;
}

ChildEnd FleetChild::Stop() {
  // Once Wait has reaped the child, its pid may belong to another process, so no signal is sent.
  if (m_pid > 0 && m_end.status < 0) kill(m_pid, SIGTERM);
  return Wait();
}

}  // namespace fleet
