// The other side of the child-process tests: a small console program whose
// behaviour the first argument chooses.
//   lines ARG...  prints "arg:" and each argument, "cwd:" and its folder, a line
//                 on stderr, then answers each stdin line with "got:" and it;
//                 ends with status 7 at "quit" or at the end of stdin
//   deaf          takes every console event without ending ("ready" first);
//                 ends by itself after a minute, so that a test that fails to
//                 end it leaves nothing behind (Wine's processes hold ctest's pipe)
//   spawn         starts itself as "deaf" through the child-process layer,
//                 prints "grandchild PID" and sleeps
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/ChildProcess.h"

namespace {

BOOL WINAPI TakeEveryEvent(DWORD) { return TRUE; }

int Lines(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) std::printf("arg:%s\n", argv[i]);
  char dir[MAX_PATH + 1] = {};
  GetCurrentDirectoryA(sizeof dir, dir);
  std::printf("cwd:%s\n", dir);
  std::fflush(stdout);
  std::fprintf(stderr, "a line on stderr\n");
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
    std::printf("got:%s\n", line.c_str());
    std::fflush(stdout);
  }
  return 7;
}

int Deaf() {
  SetConsoleCtrlHandler(TakeEveryEvent, TRUE);
  std::printf("ready\n");
  std::fflush(stdout);
  Sleep(60000);
  return 3;
}

int Spawn() {
  std::string error;
  auto child = platform::ChildProcess::Start(platform::OwnProgramPath(), {"deaf"}, "", error);
  if (!child) {
    std::fprintf(stderr, "spawn: %s\n", error.c_str());
    return 2;
  }
  std::printf("grandchild %ld\n", child->Id());
  std::fflush(stdout);
  for (;;) Sleep(1000);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "lines") return Lines(argc, argv);
  if (mode == "deaf") return Deaf();
  if (mode == "spawn") return Spawn();
  std::fprintf(stderr, "usage: korvex_child_helper lines ARG... | deaf | spawn\n");
  return 2;
}
