// Preloaded into the console front end by the two-updater test: every open of
// "SN_update.sn" for reading waits KORVEX_TEST_SN_READ_DELAY_MS first. The load
// worker then reads the file well after INPUT wrote it, so that two updaters
// started together in one folder surely both reach INPUT before either reads:
// their race for the file is run every time, not by chance.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

void DelayReadOfSerialNumberFile(const char* path, int flags) {
  if ((flags & O_ACCMODE) != O_RDONLY || !path) return;
  const char* base = std::strrchr(path, '/');
  if (std::strcmp(base ? base + 1 : path, "SN_update.sn") != 0) return;
  if (const char* ms = std::getenv("KORVEX_TEST_SN_READ_DELAY_MS"))
    usleep(static_cast<useconds_t>(std::atoi(ms)) * 1000);
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list args) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0; }

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  DelayReadOfSerialNumberFile(path, flags);
  static auto next = Next<int (*)(const char*, int, ...)>("open");
  return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  DelayReadOfSerialNumberFile(path, flags);
  static auto next = Next<int (*)(const char*, int, ...)>("open64");
  return next(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  DelayReadOfSerialNumberFile(path, flags);
  static auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  return next(dir, path, flags, mode);
}

}  // extern "C"
