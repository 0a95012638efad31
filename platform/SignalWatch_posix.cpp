#include "platform/SignalWatch.h"

#include <csignal>

namespace platform {

namespace {

// A hang-up that the program was started to ignore (nohup, trap '' HUP)
// stays ignored: a blocked signal would still reach sigwait. Read once, in
// Block, before any thread starts.
bool g_hangUpIgnored = false;

// SIGUSR1 is ours: it only tells the watch to end.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (!g_hangUpIgnored) sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

const char* SignalWatch::Word(int signal) {
  return signal == SIGTERM ? "terminated" : signal == SIGHUP ? "hung up" : "interrupted";
}

void SignalWatch::Block() {
  struct sigaction hangUp {};
  g_hangUpIgnored = sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler == SIG_IGN;
  sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatch::SignalWatch(std::function<void()> onSignal)
    : m_thread([this, onSignal = std::move(onSignal)] {
        const sigset_t set = WatchedSignals();
        for (;;) {
          int sig = 0;
          if (sigwait(&set, &sig) != 0) continue;
          if (sig == SIGUSR1) return;
          if (m_signal.load(std::memory_order_acquire) != 0) continue;  // the first one counts
          m_signal.store(sig, std::memory_order_release);
          onSignal();
        }
      }) {}

SignalWatch::~SignalWatch() {
  pthread_kill(m_thread.native_handle(), SIGUSR1);
  m_thread.join();
}

}  // namespace platform
