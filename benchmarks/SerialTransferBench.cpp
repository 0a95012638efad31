// korvex-bench-serial: loads a 6 MiB voice file into the detector simulator
// over a pseudo-terminal, through the dialog's real port and the loading
// exchange, and reports the wall time and the CPU time of this (the updater's)
// process and of the simulator's against the number of block round trips.
// Beside it, the floor: both ends of the same messages over a pseudo-terminal
// with nothing else (no pauses, no purges), and the ratios of the two, both
// ends against both ends. Then the idle cost of the console front end with no
// detector attached.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "format/DetectorFileHeader.h"
#include "serial/FileExchange.h"
#include "serial/PortExchangeLink.h"

namespace {

struct Child {
  pid_t pid = -1;
  std::string path;
};

Child StartSimulator() {
  int out[2];
  if (pipe(out) != 0) return {};
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(BENCH_DETECTOR_SIM, BENCH_DETECTOR_SIM, "--model", "Korvex Sol", "--unit-size", "4096", "--unit-count",
          "2048", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char ch;
  while (read(out[0], &ch, 1) == 1 && ch != '\n') c.path.push_back(ch);
  close(out[0]);
  return c;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool ReadExactly(int fd, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, out + got, n - got);
    if (r > 0) got += static_cast<size_t>(r);
    else if (r < 0 && errno == EINTR) continue;
    else return false;
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n) {
    ssize_t r = write(fd, p, n);
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

struct Figures {
  double wallPerBlockUs = 0;
  double cpuPerBlockUs = 0;
};

// The floor: the block messages ("C\r\n", 256 bytes, 'Y', "K\r\n", 2 bytes,
// 'P') between two threads over a raw pseudo-terminal. CPU is both sides'.
Figures Floor(uint32_t blocks) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  std::thread detector([&] {
    uint8_t buf[256];
    for (uint32_t b = 0; b < blocks; ++b) {
      if (!ReadExactly(master, buf, 3) || !ReadExactly(master, buf, 256) || !WriteAll(master, "Y", 1) ||
          !ReadExactly(master, buf, 3) || !ReadExactly(master, buf, 2) || !WriteAll(master, "P", 1))
        return;
    }
  });
  uint8_t block[256];
  for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<uint8_t>(i);
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuSeconds();
  uint8_t reply;
  for (uint32_t b = 0; b < blocks; ++b) {
    WriteAll(slave, "C\r\n", 3);
    WriteAll(slave, block, sizeof block);
    ReadExactly(slave, &reply, 1);
    WriteAll(slave, "K\r\n", 3);
    WriteAll(slave, block, 2);
    ReadExactly(slave, &reply, 1);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds() - c0;
  detector.join();
  close(master);
  close(slave);
  return {wall * 1e6 / blocks, cpu * 1e6 / blocks};
}

// CPU of a child process so far (user + system), from /proc.
double ChildCpuSeconds(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return -1;
  char buf[2048];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  if (!p) return -1;
  unsigned long utime = 0, stime = 0;
  // Fields after the command: state(3) ... utime(14) stime(15).
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return -1;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The console front end waiting for a detector that never comes, for
// `seconds`: its share of one core.
double IdleShare(int seconds) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execl(BENCH_UPDATER_CLI, BENCH_UPDATER_CLI, "--wait", "0", "--update-server", "http://127.0.0.1:9",
          "--config-server", "https://127.0.0.1:9", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // past its start
  const double c0 = ChildCpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double c1 = ChildCpuSeconds(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return c0 < 0 || c1 < 0 ? -1 : (c1 - c0) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 20;
  Child sim = StartSimulator();
  if (sim.pid <= 0 || sim.path.empty()) {
    std::fprintf(stderr, "cannot start the detector simulator\n");
    return 1;
  }
  // Faster polls find the detector sooner; the exchange itself has no waits
  // unless the detector is silent. Not below 200 ms: a poll's purge drops an
  // identification reply not yet handed on, which takes about 150 ms.
  Timing timing = Timing{}.ScaledDown(10);
  timing.pollPeriod = std::chrono::milliseconds(200);
  ResetDeviceStateForTest();

  // The voice buffer filled as a download leaves it: a whole 6 MiB file.
  const uint32_t length = VoiceCapacity - static_cast<uint32_t>(kDetectorHeaderSize);
  WriteDetectorFileHeader(VoiceBuffer, {kFileTypePlaced, 0, length});
  for (uint32_t i = 0; i < length; ++i) VoiceBuffer[kDetectorHeaderSize + i] = static_cast<uint8_t>(i * 31 + (i >> 9));

  ui::ConsoleWindow window;
  UpdaterConfig config;
  config.port = sim.path;
  config.timing = timing;
  CserialDlg dlg(window, config);
  int status = 1;

  std::thread bench([&] {
    while (DetectorConnected.load() != 1 && !window.Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    DownloadState.store(2, std::memory_order_release);  // the polls leave the port alone
    ExchangeFile file;
    if (PrepareExchangeFile(VoiceBuffer, VoiceCapacity, false, file)) {
      PortExchangeLink link(dlg, dlg);
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = CpuSeconds();
      const double simC0 = ChildCpuSeconds(sim.pid);
      ExchangeReport r = RunFileExchange(link, file, ExchangeOptions{true, timing});
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const double cpu = CpuSeconds() - c0;
      const double simC1 = ChildCpuSeconds(sim.pid);
      const double simCpu = simC0 < 0 || simC1 < 0 ? -1 : simC1 - simC0;
      const Timing& t = timing;
      const double fixed = std::chrono::duration<double>(t.beforeStart + t.shortPause + t.afterGoAhead + t.afterFile)
                               .count();
      std::printf("file: %u data bytes, TransferTotal %u, result %s\n", length, TransferTotal.load(),
                  r.result == ExchangeResult::Complete   ? "complete"
                  : r.result == ExchangeResult::Shutdown ? "stopped"
                                                         : r.failure.c_str());
      std::printf("block round trips: %u (retries %u)\n", r.roundTrips, r.retries);
      std::printf("wall time: %.3f s (of which %.3f s fixed pauses), %.1f us per round trip\n", wall, fixed,
                  (wall - fixed) * 1e6 / r.roundTrips);
      std::printf("updater CPU time (this process, one end): %.3f s, %.1f us per round trip, %.0f%% of one core\n", cpu,
                  cpu * 1e6 / r.roundTrips, 100.0 * cpu / wall);
      const Figures floor = Floor(r.roundTrips);
      const double wallPerBlock = (wall - fixed) * 1e6 / r.roundTrips;
      std::printf("floor (bare ping-pong of the same messages, both ends): %.1f us wall, %.1f us CPU per block\n",
                  floor.wallPerBlockUs, floor.cpuPerBlockUs);
      std::printf("wall per round trip less the fixed pauses / the floor's wall per block: %.2fx\n",
                  wallPerBlock / floor.wallPerBlockUs);
      if (simCpu < 0) {
        std::printf("simulator CPU time: not readable from /proc, so no ratio of both ends\n");
      } else {
        // The floor's CPU is both ends of the link: so is the figure it divides.
        const double bothPerBlock = (cpu + simCpu) * 1e6 / r.roundTrips;
        std::printf("simulator CPU time (its process, the other end): %.3f s, %.1f us per round trip\n", simCpu,
                    simCpu * 1e6 / r.roundTrips);
        std::printf(
            "CPU of both ends (updater + simulator) per round trip / the floor's CPU of both ends per block: "
            "%.1f us / %.1f us = %.2fx\n",
            bothPerBlock, floor.cpuPerBlockUs, bothPerBlock / floor.cpuPerBlockUs);
      }
      status = r.result == ExchangeResult::Complete ? 0 : 1;
    }
    DownloadState.store(0, std::memory_order_release);
    window.Post([&] { window.EndDialog(); });
  });
  window.RunModal(dlg);
  window.BeginClosing();
  bench.join();
  dlg.Shutdown();
  kill(sim.pid, SIGTERM);
  waitpid(sim.pid, nullptr, 0);
  if (idleSeconds > 0) {
    const double share = IdleShare(idleSeconds);
    std::printf("idle console front end, no detector, %d s: %.2f%% of one core\n", idleSeconds, 100.0 * share);
  }
  return status;
}
