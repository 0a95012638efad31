// korvex-bench-serial: loads a 6 MiB voice file into the detector simulator
// over a pseudo-terminal, through the dialog's real port and the loading
// exchange, and reports the wall time and the CPU time of this (the updater's)
// process against the number of block round trips.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/CserialDlg.h"
#include "app/DeviceState.h"
#include "app/Timing.h"
#include "app/console/ConsoleWindow.h"
#include "drive/DetectorFileHeader.h"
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

}  // namespace

int main() {
  Child sim = StartSimulator();
  if (sim.pid <= 0 || sim.path.empty()) {
    std::fprintf(stderr, "cannot start the detector simulator\n");
    return 1;
  }
  // Faster polls find the detector sooner; the exchange itself has no waits
  // unless the detector is silent.
  SetTiming(Timing{}.ScaledDown(10));
  ResetDeviceStateForTest();

  // The voice buffer filled as a download leaves it: a whole 6 MiB file.
  const uint32_t length = VoiceCapacity - static_cast<uint32_t>(kDetectorHeaderSize);
  WriteDetectorFileHeader(VoiceBuffer, {kFileTypePlaced, 0, length});
  for (uint32_t i = 0; i < length; ++i) VoiceBuffer[kDetectorHeaderSize + i] = static_cast<uint8_t>(i * 31 + (i >> 9));

  ui::ConsoleWindow window;
  UpdaterConfig config;
  config.port = sim.path;
  CserialDlg dlg(window, config);
  int status = 1;

  std::thread bench([&] {
    while (DetectorConnected.load() != 1 && !window.Ended())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    DownloadState.store(2, std::memory_order_release);  // the polls leave the port alone
    ExchangeFile file;
    if (PrepareExchangeFile(VoiceBuffer, VoiceCapacity, false, file)) {
      PortExchangeLink link(dlg);
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = CpuSeconds();
      ExchangeReport r = RunFileExchange(link, file, ExchangeOptions{});
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const double cpu = CpuSeconds() - c0;
      const Timing& t = CurrentTiming();
      const double fixed = std::chrono::duration<double>(t.beforeStart + t.shortPause + t.afterGoAhead + t.afterFile).count();
      std::printf("file: %u data bytes, TransferTotal %u, result %s\n", length, TransferTotal.load(),
                  r.result == ExchangeResult::Complete ? "complete" : r.result == ExchangeResult::Shutdown ? "stopped" : r.failure.c_str());
      std::printf("block round trips: %u (retries %u)\n", r.roundTrips, r.retries);
      std::printf("wall time: %.3f s (of which %.3f s fixed pauses), %.1f us per round trip\n", wall, fixed,
                  (wall - fixed) * 1e6 / r.roundTrips);
      std::printf("updater CPU time: %.3f s, %.1f us per round trip, %.0f%% of one core\n", cpu,
                  cpu * 1e6 / r.roundTrips, 100.0 * cpu / wall);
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
  return status;
}
