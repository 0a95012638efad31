// A program started by a test: its arguments, environment, folder and stdin
// chosen, its stdout and stderr read back, its end waited for within a bound.
// The one way the tests start a program of their own (POSIX: the simulators
// and front ends are Linux programs here).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace testsupport {

// Where one of its output streams goes.
enum class Sink {
  Pipe,     // a pipe the test reads (Output() or Errors())
  WithOut,  // stderr only: the same pipe as stdout, in the order written
  Null,     // /dev/null
  Keep,     // the test's own stream
};

struct ProcessOptions {
  std::vector<std::string> env{};  // NAME=VALUE, added to the test's environment (or replacing a name)
  std::string cwd{};               // the folder it runs in; the test's when empty
  bool cwdGone = false;            // that folder removed once it runs there (nothing can be made in it)
  Sink out = Sink::Pipe;
  Sink err = Sink::WithOut;
  int outFd = -1;             // when set, its stdout is this descriptor of the test's (`out` is not used)
  int passFd = -1;            // when set, this descriptor of the test's is its descriptor 3
  bool input = false;         // its stdin a pipe the test writes (the test's own otherwise)
  int inFd = -1;              // when set, its stdin is this descriptor of the test's (a terminal, say)
  bool ownGroup = false;      // a process group of its own: Kill() and the end take what it started too
  bool endsWithTest = false;  // SIGTERM when the test's thread that started it dies (a server the whole run uses)
  int endSignal = SIGTERM;    // what the destructor sends when it still runs
};

// How it ended.
struct ProcessEnd {
  bool ended = false;   // within the bound
  bool exited = false;  // by itself, with `code`
  int code = -1;
  int signal = 0;  // the signal that ended it
  // Its exit status; -1 when it did not end by itself within the bound.
  int Status() const { return ended && exited ? code : -1; }
};

class Process {
 public:
  // `argv[0]` is looked up in PATH when it has no slash. Throws when it cannot
  // be started at all; a program that cannot be run ends with status 127.
  explicit Process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ~Process();  // options.endSignal (to its group, when it has one), then waits
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Reads what is there, waiting up to `timeoutMs` for something; false when nothing came.
  bool ReadSome(int timeoutMs);
  // The first line of its stdout (waits up to `seconds`); empty when none came.
  std::string FirstLine(int seconds = 20);
  // Waits until its stdout holds `text`; false after `seconds`.
  bool WaitForOutput(const std::string& text, int seconds);
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds bound);
  // Waits for its end, reading its output meanwhile; when it does not end
  // within `bound` it is killed (options.endSignal, then SIGKILL) and `ended` is false.
  ProcessEnd WaitEnd(std::chrono::milliseconds bound);
  // The same, as an exit status: -1 when it did not end by itself within `bound`.
  int Wait(int seconds);
  int Wait(std::chrono::milliseconds bound);
  // Its end, without reading (its output may fill the pipe); `ended` false
  // while it runs after `bound` (it is left running).
  ProcessEnd WaitUnread(std::chrono::milliseconds bound);
  // True while it has not ended (reaps it when it has).
  bool Running();

  // Its stdin (options.input): false once it cannot be written.
  bool Write(const std::string& text);
  void CloseInput();

  void Signal(int sig);  // to the process (not its group)
  void Kill();           // SIGKILL to it (to its group, when it has one) and waits

  const std::string& Output() const { return m_out.text; }
  const std::string& Errors() const { return m_err.text; }
  int OutFd() const { return m_out.fd; }
  pid_t Pid() const { return m_pid; }

 private:
  struct Stream {
    int fd = -1;
    std::string text;
  };
  bool Reap(int flags);
  void SendEnd(int sig);
  void Drain();

  pid_t m_pid = -1;
  pid_t m_group = -1;
  int m_endSignal = SIGTERM;
  int m_in = -1;
  Stream m_out, m_err;
  ProcessEnd m_end;
};

// A program run to its end: its status, stdout and stderr.
struct RunResult {
  int status = -1;  // exit status; -1 when ended by a signal or not within the bound
  std::string out, err;
};
// Runs `argv` with `input` on its stdin; killed when it has not ended within `bound`.
RunResult Run(const std::vector<std::string>& argv, const std::string& input = "",
              std::chrono::milliseconds bound = std::chrono::seconds(60), ProcessOptions options = {});
// A shell command line (sh -c), its stderr with its stdout.
RunResult RunShell(const std::string& command, std::chrono::milliseconds bound = std::chrono::seconds(60));

}  // namespace testsupport
