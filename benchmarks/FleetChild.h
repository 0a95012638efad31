// The processes of the fleet bench: started with their output in files, ended
// and reaped with wait4, so that their CPU time (and, for a process that
// reaps children of its own, theirs too) is what the kernel counted.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fleet {

struct ChildEnd {
  int status = -1;       // exit status, 128 + signal when killed, -1 when not reaped
  double cpu = 0;        // user + system seconds, with the children it reaped
  double ownCpu = 0;     // user + system seconds of the process alone
  long ownMaxRssKb = 0;  // its own peak resident memory, sampled while it ran
  long maxRssKb = 0;     // the peak of it and of its largest child, as the kernel counted
};

class FleetChild {
 public:
  // Starts argv[0] with stdout to `outPath` and stderr to `errPath`.
  FleetChild(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath);
  ~FleetChild();
  FleetChild(const FleetChild&) = delete;
  FleetChild& operator=(const FleetChild&) = delete;

  bool Started() const { return m_pid > 0; }
  // The first line of its output, waited for up to `seconds`; empty when none came.
  std::string FirstLine(int seconds) const;
  // Waits for the end (no bound) and reaps it; meanwhile its peak memory is
  // sampled, and its own CPU time read once it has ended, before the reaping.
  ChildEnd Wait();
  // SIGTERM, then the end.
  ChildEnd Stop();

 private:
  pid_t m_pid = -1;
  std::string m_outPath;
  ChildEnd m_end;
};

}  // namespace fleet
