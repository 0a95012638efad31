#include "tests/support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// The test's environment with `extra` laid over it, made before the fork:
// the child of a threaded test may only call what is safe after a fork.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> all;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || x.substr(0, x.find('=')) == name;
    if (!replaced) all.push_back(entry);
  }
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const ProcessOptions& options) : m_endSignal(options.endSignal) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  std::vector<std::string> args = argv;
  std::vector<std::string> env = Environment(options.env);
  std::vector<char*> rawArgs = Pointers(args), rawEnv = Pointers(env);
  const std::string cwd = options.cwd;

  int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
  const bool outPipe = options.outFd < 0 && options.out == Sink::Pipe;
  const bool errPipe = options.err == Sink::Pipe;
  if (outPipe && pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (errPipe && pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // A socket rather than a pipe for its stdin: a program that ends before
  // reading it all must fail the write, not end the test with SIGPIPE.
  if (options.input && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
    throw std::runtime_error("socketpair");
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);

  m_pid = fork();
  if (m_pid < 0) {
    const std::string why = std::strerror(errno);
    for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1], null})
      if (fd >= 0) close(fd);
    throw std::runtime_error("fork: " + why);
  }
  if (m_pid == 0) {
    if (options.ownGroup) setpgid(0, 0);
    if (options.endsWithTest) prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Copied before the standard streams are set: passFd may be one of them.
    const int pass = options.passFd >= 0 ? dup(options.passFd) : -1;
    if (options.input) dup2(in[0], 0);
    else if (options.inFd >= 0) dup2(options.inFd, 0);
    if (options.outFd >= 0) dup2(options.outFd, 1);
    else if (options.out == Sink::Pipe) dup2(out[1], 1);
    else if (options.out == Sink::Null) dup2(null, 1);
    if (options.err == Sink::Pipe) dup2(err[1], 2);
    else if (options.err == Sink::WithOut) dup2(1, 2);
    else if (options.err == Sink::Null) dup2(null, 2);
    if (pass >= 0) {
      dup2(pass, 3);
      if (pass != 3) close(pass);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (options.cwdGone && rmdir(cwd.c_str()) != 0) _exit(125);
    execvpe(rawArgs[0], rawArgs.data(), rawEnv.data());
    _exit(127);
  }
  if (options.ownGroup) {
    setpgid(m_pid, m_pid);  // either side may come first; both ask the same
    m_group = m_pid;
  }
  if (null >= 0) close(null);
  if (out[1] >= 0) close(out[1]);
  if (err[1] >= 0) close(err[1]);
  if (in[0] >= 0) close(in[0]);
  m_out.fd = out[0];
  m_err.fd = err[0];
  m_in = in[1];
}

Process::~Process() {
  if (m_pid > 0) {
    SendEnd(m_endSignal);
    // A program that holds on past its signal is not waited for long.
    if (!WaitUnread(std::chrono::seconds(10)).ended) Kill();
  }
  for (int fd : {m_in, m_out.fd, m_err.fd})
    if (fd >= 0) close(fd);
}

void Process::SendEnd(int sig) {
  if (m_pid <= 0) return;
  if (m_group > 0) ::kill(-m_group, sig);
  else ::kill(m_pid, sig);
}

bool Process::ReadSome(int timeoutMs) {
  pollfd p[2];
  Stream* streams[2];
  nfds_t n = 0;
  for (Stream* s : {&m_out, &m_err}) {
    if (s->fd < 0) continue;
    p[n] = {s->fd, POLLIN, 0};
    streams[n++] = s;
  }
  if (n == 0) {
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
  }
  if (poll(p, n, timeoutMs) <= 0) return false;
  bool got = false;
  for (nfds_t i = 0; i < n; ++i) {
    if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    const ssize_t r = read(p[i].fd, buf, sizeof buf);
    if (r > 0) {
      streams[i]->text.append(buf, static_cast<size_t>(r));
      got = true;
    } else {
      // Its end: nothing more comes on it.
      close(streams[i]->fd);
      streams[i]->fd = -1;
    }
  }
  return got;
}

void Process::Drain() {
  // What it wrote before its end; bounded, since what it started may hold the
  // pipe open and go on writing.
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while ((m_out.fd >= 0 || m_err.fd >= 0) && Clock::now() < deadline)
    if (!ReadSome(100)) break;
}

std::string Process::FirstLine(int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (m_out.text.find('\n') == std::string::npos && Clock::now() < deadline && (m_out.fd >= 0)) ReadSome(100);
  const auto nl = m_out.text.find('\n');
  return nl == std::string::npos ? std::string() : m_out.text.substr(0, nl);
}

bool Process::WaitForOutput(const std::string& text, int seconds) {
  return WaitForOutput(text, std::chrono::seconds(seconds));
}

bool Process::WaitForOutput(const std::string& text, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  while (m_out.text.find(text) == std::string::npos && Clock::now() < deadline) ReadSome(50);
  return m_out.text.find(text) != std::string::npos;
}

bool Process::Reap(int flags) {
  if (m_pid <= 0) return true;
  int status = 0;
  const pid_t r = waitpid(m_pid, &status, flags);
  if (r != m_pid) return false;
  m_pid = -1;
  m_end.ended = true;
  m_end.exited = WIFEXITED(status);
  m_end.code = m_end.exited ? WEXITSTATUS(status) : -1;
  m_end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return true;
}

bool Process::Running() { return !Reap(WNOHANG); }

ProcessEnd Process::WaitEnd(std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  while (!Reap(WNOHANG)) {
    if (Clock::now() > deadline) {
      SendEnd(m_endSignal);
      if (!WaitUnread(std::chrono::seconds(10)).ended) Kill();
      m_end.ended = false;
      Drain();
      return m_end;
    }
    ReadSome(50);
  }
  Drain();
  return m_end;
}

int Process::Wait(int seconds) { return Wait(std::chrono::seconds(seconds)); }

int Process::Wait(std::chrono::milliseconds bound) { return WaitEnd(bound).Status(); }

ProcessEnd Process::WaitUnread(std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  while (!Reap(WNOHANG)) {
    if (Clock::now() > deadline) return ProcessEnd{};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return m_end;
}

bool Process::Write(const std::string& text) {
  if (m_in < 0) return false;
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = send(m_in, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void Process::CloseInput() {
  if (m_in >= 0) close(m_in);
  m_in = -1;
}

void Process::Signal(int sig) {
  if (m_pid > 0) ::kill(m_pid, sig);
}

void Process::Kill() {
  if (m_pid <= 0) return;
  SendEnd(SIGKILL);
  Reap(0);
}

RunResult Run(const std::vector<std::string>& argv, const std::string& input, std::chrono::milliseconds bound,
              ProcessOptions options) {
  options.input = true;
  Process p(argv, options);
  // Written on a thread of its own: a long input would otherwise wait for a
  // program that waits for its output to be read.
  std::thread writer([&] {
    p.Write(input);
    p.CloseInput();
  });
  const int status = p.Wait(bound);
  writer.join();
  return RunResult{status, p.Output(), p.Errors()};
}

RunResult RunShell(const std::string& command, std::chrono::milliseconds bound) {
  return Run({"/bin/sh", "-c", command}, "", bound);
}

}  // namespace testsupport
