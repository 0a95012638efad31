// The child process in its POSIX form: fork, then exec in the child. What
// fails in the child before its program runs comes back to Start over a pipe
// that exec closes, so that Start itself refuses a program that cannot run.
#include "platform/ChildProcess.h"
#include "platform/PipeLineBuffer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// A buffered line reader on one pipe, bounded (PipeLineBuffer).
class PipeLines {
 public:
  explicit PipeLines(int fd) : m_fd(fd) {}
  ~PipeLines() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Next(std::string& line, bool& cut) {
    for (;;) {
      if (m_buffer.Next(line, cut)) return true;
      char chunk[4096];
      ssize_t n = ::read(m_fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return m_buffer.Rest(line, cut);  // a last line without its newline
      m_buffer.Append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int m_fd;
  PipeLineBuffer m_buffer{ChildProcess::kLineLimit};
};

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, int in, int out, int err) : m_pid(pid), m_in(in), m_out(out), m_err(err) {}
  ~PosixChild() override {
    if (m_in >= 0) ::close(m_in);
    if (!m_waited) {
      ::kill(m_pid, SIGTERM);
      Wait();
    }
  }
  bool WriteLine(const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (m_in < 0) return false;
    std::string line = text + "\n";
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::write(m_in, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool ReadLine(Stream stream, std::string& line, bool& cut) override {
    return (stream == Stream::Out ? m_out : m_err).Next(line, cut);
  }
  void Terminate() override {
    std::lock_guard<std::mutex> lock(m_waitMutex);
    if (!m_waited) ::kill(m_pid, SIGTERM);
  }
  void Kill() override {
    std::lock_guard<std::mutex> lock(m_waitMutex);
    // Its group (its own since Start): a process it started would otherwise
    // keep its streams open, and their reader waiting, after its end.
    if (!m_waited && ::kill(-m_pid, SIGKILL) != 0) ::kill(m_pid, SIGKILL);
  }
  ChildExit Wait() override {
    std::lock_guard<std::mutex> lock(m_waitMutex);
    if (!m_waited) {
      int status = 0;
      while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
      }
      m_exit.exited = WIFEXITED(status);
      m_exit.code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
      m_exit.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      m_waited = true;
    }
    return m_exit;
  }
  long Id() const override { return static_cast<long>(m_pid); }

 private:
  pid_t m_pid;
  int m_in;
  PipeLines m_out, m_err;
  std::mutex m_writeMutex, m_waitMutex;
  bool m_waited = false;
  ChildExit m_exit;
};

void CloseBoth(int fds[2]) {
  ::close(fds[0]);
  ::close(fds[1]);
}

// A shortage that passes by itself: descriptors, processes or memory that
// others give back, a program file whose writer finishes.
bool Passes(int error) {
  return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM || error == ETXTBSY;
}

// The system's reason, with what it is short of where its own words do not say.
std::string Reason(int error) {
  const std::string words = std::strerror(error);
  switch (error) {
    case EMFILE:
    case ENFILE: return words + " (no file descriptor left)";
    case EAGAIN: return words + " (no process left)";  // only fork gives it here
    case ENOMEM: return words + " (no memory left)";
    case ETXTBSY: return words + " (its file is being written)";
    default: return words;
  }
}

StartFailure Failed(const std::string& words, int error) {
  return StartFailure{words + ": " + Reason(error), Passes(error)};
}

// The step of the child, between fork and exec, that failed; sent with its
// errno over a pipe that exec closes, so that Start itself reports it.
enum class ChildStep : int { Folder, Streams, Program };

struct ChildReport {
  ChildStep step;
  int error;
};

// In the child: says which step failed and ends. Async-signal-safe.
[[noreturn]] void ReportAndEnd(int fd, ChildStep step) {
  const ChildReport report{step, errno};
  while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// In the parent: what the child reported before it ended, or nothing once
// exec closed the pipe.
bool ReadReport(int fd, ChildReport& report) {
  for (;;) {
    const ssize_t n = ::read(fd, &report, sizeof report);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof report);  // written whole: it is less than PIPE_BUF
  }
}

}  // namespace

// fork and exec, not posix_spawn, for PR_SET_PDEATHSIG between the two. glibc's
// posix_spawn would return exec's error itself (ENOEXEC too: it runs no shell);
// here the report pipe brings it back.
std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                                                  const std::string& workDir, StartFailure& failure) {
  const std::string starting = "cannot start " + program;
  int in[2], out[2], err[2], report[2];
  int* made[] = {in, out, err, report};
  for (size_t i = 0; i < 4; ++i)
    if (::pipe2(made[i], O_CLOEXEC) != 0) {
      failure = Failed(starting + ": cannot make a pipe", errno);
      for (size_t j = 0; j < i; ++j) CloseBoth(made[j]);
      return nullptr;
    }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    failure = Failed(starting + ": cannot make a process", errno);
    for (int* fds : made) CloseBoth(fds);
    return nullptr;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);  // we died before the line above
    // A process group of its own: a signal to the terminal's group (Ctrl-C, a
    // hang-up) reaches the parent only, which stops its children in order.
    ::setpgid(0, 0);
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ReportAndEnd(report[1], ChildStep::Folder);
    if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0)
      ReportAndEnd(report[1], ChildStep::Streams);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(program.c_str(), argv.data());
    ReportAndEnd(report[1], ChildStep::Program);
  }
  ::setpgid(pid, pid);  // also here: a signal may come before the child's own call
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::close(report[1]);
  // Ends at the child's exec, or with its report. Another thread's fork in
  // between holds a copy of the pipe until that child's own exec.
  ChildReport failed{};
  const bool reported = ReadReport(report[0], failed);
  ::close(report[0]);
  if (reported) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    switch (failed.step) {
      case ChildStep::Folder: failure = Failed(starting + " in the folder " + workDir, failed.error); break;
      case ChildStep::Streams: failure = Failed(starting + ": cannot hand it its streams", failed.error); break;
      case ChildStep::Program: failure = Failed(starting, failed.error); break;
    }
    return nullptr;
  }
  return std::make_unique<PosixChild>(pid, in[1], out[0], err[0]);
}

std::string OwnProgramPath() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<size_t>(n));
}

}  // namespace platform

namespace platform {

long OwnProcessId() { return static_cast<long>(::getpid()); }

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
