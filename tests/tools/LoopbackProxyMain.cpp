// korvex-test-proxy: the tests' loopback proxy (tests/support/ServerProxy.h) as
// a program of its own, for rigs that cannot hold it in-process (the Windows
// programs under Wine). Prints its URL first; on SIGTERM or SIGINT writes the
// request lines it was given to the log, one a line, and ends.
//   korvex-test-proxy --log FILE
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/ServerProxy.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--log") != 0) {
    std::fputs("usage: korvex-test-proxy --log FILE\n", stderr);
    return 2;
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  testsupport::LoopbackProxy proxy;
  std::string error;
  if (!proxy.Start(false, &error)) {
    std::fprintf(stderr, "korvex-test-proxy: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", proxy.Url().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stopSignals, &received);
  proxy.Stop();
  std::ofstream log(argv[2], std::ios::trunc);
  for (const std::string& line : proxy.Requests()) log << line << '\n';
  return log ? 0 : 1;
}
