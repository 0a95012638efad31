// Ctrl-C and Ctrl-Break for the console front end on Windows. The console's
// control handler runs on a thread the system starts for it; it only hands the
// event over to the watch's own thread, which runs the callback, as the POSIX
// form does with sigwait. Ctrl-C counts as SIGINT; Ctrl-Break, closing the
// console window, logoff and shutdown count as SIGTERM, and so does the stop
// event a parent of ours (the service bench) sets to end us.
#include <windows.h>

#include <csignal>
#include <mutex>

#include "platform/SignalWatch.h"
#include "platform/StopEvent_win32.h"

namespace platform {

namespace {

// One watch at a time: the control handler has no context of its own.
std::mutex g_mutex;
HANDLE g_event = nullptr;  // set by the handler or by the watch's end
int g_pending = 0;         // the signal that the handler saw
bool g_stopping = false;

BOOL WINAPI OnConsoleControl(DWORD type) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_event) return FALSE;  // no watch: the default handling ends the process
  if (g_pending == 0) g_pending = type == CTRL_C_EVENT ? SIGINT : SIGTERM;
  SetEvent(g_event);
  // For a console that closes, Windows ends the process once this returns;
  // the update's own end is then not waited for.
  return TRUE;
}

}  // namespace

void SignalWatch::Block() {}

SignalWatch::SignalWatch(std::function<void()> onSignal) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_pending = 0;
    g_stopping = false;
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  m_thread = std::thread([this, onSignal = std::move(onSignal)] {
    HANDLE stop = OpenOwnStopEvent();
    for (;;) {
      const HANDLE events[2] = {g_event, stop};
      const DWORD woke = WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, INFINITE);
      int sig;
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_stopping) break;
        if (woke == WAIT_OBJECT_0 + 1 && g_pending == 0) g_pending = SIGTERM;
        sig = g_pending;
      }
      if (woke == WAIT_OBJECT_0 + 1) {
        CloseHandle(stop);  // it stays set: once is enough
        stop = nullptr;
      }
      if (sig == 0 || m_signal.load(std::memory_order_acquire) != 0) continue;  // the first one counts
      m_signal.store(sig, std::memory_order_release);
      onSignal();
    }
    if (stop) CloseHandle(stop);
  });
}

const char* SignalWatch::Word(int signal) { return signal == SIGTERM ? "terminated" : "interrupted"; }

SignalWatch::~SignalWatch() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stopping = true;
    SetEvent(g_event);
  }
  m_thread.join();
  std::lock_guard<std::mutex> lock(g_mutex);
  CloseHandle(g_event);
  g_event = nullptr;
}

}  // namespace platform
