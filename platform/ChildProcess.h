// A program of ours started as a child process, its stdin, stdout and stderr
// piped to us. The child never outlives us: on Linux it gets SIGTERM when we
// die, on Windows a job object ends it when our last handle goes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Why a program could not be started.
struct StartFailure {
  std::string words;    // which program, the step when it is not the start itself, and the system's reason
  bool passes = false;  // a shortage that passes by itself (no descriptor, process or memory left; the
                        // program's file being written): worth trying again later
};

struct ChildExit {
  bool exited = false;  // ended by itself, with `code`
  int code = 0;
  int signal = 0;  // the signal that ended it (POSIX; on Windows 9 once Kill ended it), 0 otherwise
};

class ChildProcess {
 public:
  enum class Stream { Out, Err };

  // Starts `program` with `args` (not counting the program itself) in the
  // folder `workDir`; nothing, and why in `failure`, when it cannot be started.
  // A program that the system refuses to run is refused here, never reported
  // later as an exit status.
  static std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                             const std::string& workDir, StartFailure& failure);
  // The same, with the words alone.
  static std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                             const std::string& workDir, std::string& error) {
    StartFailure failure;
    auto child = Start(program, args, workDir, failure);
    if (!child) error = failure.words;
    return child;
  }
  virtual ~ChildProcess() = default;

  // One line (a newline is added) to its stdin; false once it cannot be written.
  virtual bool WriteLine(const std::string& line) = 0;
  // The next line of its stdout or stderr, without the newline (CR LF on
  // Windows); false at the stream's end. Blocks: each stream is read on a
  // thread of its own. A line longer than kLineLimit comes as its first
  // kLineLimit bytes, `cut` set: the rest of it is dropped, so that a child
  // that never ends its line cannot take all memory.
  static constexpr size_t kLineLimit = 64 * 1024;
  virtual bool ReadLine(Stream stream, std::string& line, bool& cut) = 0;
  bool ReadLine(Stream stream, std::string& line) {
    bool cut = false;
    return ReadLine(stream, line, cut);
  }
  // Asks it to end: SIGTERM; on Windows a Ctrl-Break to its own process group
  // (ended at once when that cannot be sent).
  virtual void Terminate() = 0;
  // Ends it at once (SIGKILL to its process group, so that what it started
  // does not hold its streams open; TerminateProcess on Windows).
  virtual void Kill() = 0;
  // Waits for its end.
  virtual ChildExit Wait() = 0;
  virtual long Id() const = 0;
};

// The path of the running program, to start another copy of it.
std::string OwnProgramPath();
long OwnProcessId();
// Writing to a pipe whose reader has gone fails with an error instead of
// ending the program.
void IgnoreBrokenPipes();

}  // namespace platform
