#include "app/console/ConsoleWindow.h"

#include <algorithm>

#include "app/ControlIds.h"

namespace ui {

using Clock = std::chrono::steady_clock;

// A call or a posted task wakes the loop through the state it sleeps on.
ConsoleWindow::ConsoleWindow()
    : m_calls([this] {
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_callsWaiting = true;
        }
        m_cv.notify_all();
        return true;
      }) {
  // The states of the dialog template: the manual file selection and INPUT are
  // hidden, and every control that starts disabled is disabled.
  for (int id : {IDC_FIRMWARE_PICK, IDC_CHECK_FIRMWARE, IDC_CHECK_VOICE, IDC_CHECK_DATABASE, IDC_VOICE_PICK,
                 IDC_DATABASE_PICK, IDC_FIRMWARE_PATH, IDC_VOICE_PATH, IDC_DATABASE_PATH, IDC_INPUT})
    m_controls[id].visible = false;
  for (int id : {IDC_DOWNLOAD, IDC_FIRMWARE_PICK, IDC_VOICE_PICK, IDC_DATABASE_PICK, IDC_FIRMWARE_PATH, IDC_VOICE_PATH,
                 IDC_DATABASE_PATH, IDC_SERIAL_NUMBER, IDC_INPUT})
    m_controls[id].enabled = false;
}

ConsoleWindow::~ConsoleWindow() { BeginClosing(); }

// Observers are not owned: each must outlive the window's use of it or be removed first. They are
// notified in the order they were added.
void ConsoleWindow::AddObserver(Observer* observer) { m_observers.push_back(observer); }

void ConsoleWindow::RemoveObserver(Observer* observer) {
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void ConsoleWindow::Attach(DialogEvents& events) {
  m_calls.SetWindowThread(std::this_thread::get_id());
  m_events = &events;
}

void ConsoleWindow::RunModal(DialogEvents& events) {
  // The handlers and the window thread must be set before OnInitDialog, which may already use
  // controls and timers.
  Attach(events);
  events.OnInitDialog();
  // The predicate never holds and the time never runs out, so only m_ended stops this loop.
  RunUntil([] { return false; }, std::chrono::milliseconds::max());
  BeginClosing();
}

bool ConsoleWindow::RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  m_calls.SetWindowThread(std::this_thread::get_id());
  const bool forever = timeout == std::chrono::milliseconds::max();
  const auto deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (Ended()) return false;
    if (Clock::now() >= deadline) return pred();
    // After any task or tick, pred() is looked at again before the loop sleeps.
    if (RunPendingTasks()) continue;
    if (FireDueTimer()) {
      Notify([](Observer* o) { o->OnIdle(); });
      continue;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_callsWaiting || m_ended) continue;
    auto wake = deadline;
    for (auto& [id, t] : m_timers) wake = std::min(wake, t.due);
    if (wake == Clock::time_point::max()) m_cv.wait(lock);
    else m_cv.wait_until(lock, wake);
  }
}

bool ConsoleWindow::RunPendingTasks() {
  {
    // A call that comes from now on wakes the loop again, unless it is run here.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared before the queue is emptied. Cleared afterwards, it could wipe out the mark of a
    // call that came after the last RunNext, and the loop would sleep with work waiting.
    m_callsWaiting = false;
  }
  bool ran = false;
  while (m_calls.RunNext()) {
    ran = true;
    Notify([](Observer* o) { o->OnIdle(); });
  }
  return ran;
}

bool ConsoleWindow::FireDueTimer() {
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto now = Clock::now();
    auto due = m_timers.end();
    // Picks the timer longest overdue; on a tie the lowest id wins, as the map is in id order.
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
      if (it->second.due <= now && (due == m_timers.end() || it->second.due < due->second.due)) due = it;
    if (due == m_timers.end()) return false;
    id = due->first;
    // Counted from the due time, not from now, so small delays do not add up: due at 1000 with a
    // period of 100 and handled at 1004, it is next due at 1100.
    due->second.due += due->second.period;
    // Ticks missed during a long task are dropped rather than fired in a burst: handled at 1350,
    // the same timer is next due at 1450.
    if (due->second.due < now) due->second.due = now + due->second.period;
  }
  // Called without the lock, because a handler may start or stop timers, and those take the same
  // mutex.
  if (m_events) m_events->OnTimer(id);
  return true;
}

void ConsoleWindow::Post(std::function<void()> fn) { m_calls.Post(std::move(fn)); }

// The queue closes first: from then on nothing more is run, and the loop ends.
void ConsoleWindow::BeginClosing() {
  m_calls.BeginClosing();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
  }
  m_cv.notify_all();
}

bool ConsoleWindow::Ended() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ended;
}

bool ConsoleWindow::CallOnWindowThread(const std::function<void()>& fn) { return m_calls.Call(fn); }

void ConsoleWindow::Notify(const std::function<void(Observer*)>& call) {
  // A copy, so that an observer may add or remove observers during the call. One removed meanwhile
  // is still called this time and must still exist.
  auto observers = m_observers;
  for (auto* o : observers) call(o);
}

// Only marks the end. The queue stays open, and tasks queued behind the one that called this still
// run before the loop looks at the mark.
void ConsoleWindow::EndDialog() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
  }
  m_cv.notify_all();
}

ConsoleWindow::Control ConsoleWindow::ControlState(int id) {
  // These defaults (enabled, visible, no text) are the answer when closing keeps the call from
  // being run.
  Control c;
  OnThread([&] { c = m_controls[id]; });
  return c;
}

int ConsoleWindow::ProgressPos() {
  int pos = 0;
  OnThread([&] { pos = m_progressPos; });
  return pos;
}

bool ConsoleWindow::IsTimerRunning(int id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_timers.count(id) != 0;
}

int ConsoleWindow::TimerPeriod(int id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_timers.find(id);
  // 0 means no such timer; StartTimer allows no period below 1, so a running one never reports it.
  return it == m_timers.end() ? 0 : static_cast<int>(it->second.period.count());
}

void ConsoleWindow::EnableControl(int id, bool enable) {
  OnThread([&] {
    auto& c = m_controls[id];
    // Setting the same state again notifies nobody. The state is stored before the observers hear
    // of it, so one that reads the control back sees the new value.
    if (c.enabled == enable) return;
    c.enabled = enable;
    Notify([&](Observer* o) { o->OnEnabled(id, enable); });
  });
}

void ConsoleWindow::ShowControl(int id, bool show) {
  OnThread([&] {
    auto& c = m_controls[id];
    if (c.visible == show) return;
    c.visible = show;
    Notify([&](Observer* o) { o->OnVisible(id, show); });
  });
}

bool ConsoleWindow::IsControlEnabled(int id) { return ControlState(id).enabled; }
bool ConsoleWindow::IsControlVisible(int id) { return ControlState(id).visible; }

void ConsoleWindow::SetControlText(int id, const std::string& text) {
  OnThread([&] {
    auto& c = m_controls[id];
    if (c.text == text) return;
    c.text = text;
    Notify([&](Observer* o) { o->OnText(id, text); });
  });
}

std::string ConsoleWindow::GetControlText(int id) { return ControlState(id).text; }

void ConsoleWindow::SetTextLimit(int id, int limit) {
  OnThread([&] { m_controls[id].limit = limit; });
}

void ConsoleWindow::SetCheck(int id, bool checked) {
  OnThread([&] { m_controls[id].checked = checked; });
}

bool ConsoleWindow::GetCheck(int id) { return ControlState(id).checked; }

void ConsoleWindow::ScrollLines(int, int) {}

void ConsoleWindow::SetProgressRange(int, int) {}

void ConsoleWindow::SetProgressPos(int pos) {
  OnThread([&] {
    if (m_progressPos == pos) return;
    m_progressPos = pos;
    Notify([&](Observer* o) { o->OnProgress(pos); });
  });
}

void ConsoleWindow::StartTimer(int id, int periodMs) {
  // Observers hear of it on the window's thread, as of everything else, while
  // the caller waits, and before the timer can tick.
  OnThread([&] { Notify([&](Observer* o) { o->OnTimerStarted(id); }); });
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A period of 0 would leave the timer due at every pass and keep the loop from sleeping.
    auto period = std::chrono::milliseconds(std::max(periodMs, 1));
    // Starting a timer that already runs replaces it, and its wait begins anew.
    m_timers[id] = Timer{period, Clock::now() + period};
  }
  m_cv.notify_all();
}

void ConsoleWindow::StopTimer(int id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The loop need not be woken: at worst it wakes at the old time and finds nothing due.
  m_timers.erase(id);
}

void ConsoleWindow::MessageBox(const std::string& text, MessageIcon icon, const std::string& /*reason*/) {
  // Answered at once: the observers show it, and the caller goes on as if the
  // user had pressed OK. A window's timers keep running while a worker's box is
  // open, so by the time a person reads it the status log shows what the worker
  // did just before it; here the display timers tick once first, and the log
  // is printed as it stands before the box's line. A box of the window's own
  // thread comes from inside a handler, which a tick must not run into.
  const bool fromWorker = !m_calls.OnWindowThread();
  CallOnWindowThread([&] {
    if (fromWorker) TickDisplayTimers();
    Notify([&](Observer* o) { o->OnMessageBox(text, icon); });
  });
}

void ConsoleWindow::TickDisplayTimers() {
  for (int id : {ProgressTimer, LogTimer})
    if (m_events && IsTimerRunning(id)) m_events->OnTimer(id);
}

bool ConsoleWindow::AskYesNo(const std::string&) { return true; }

std::optional<std::string> ConsoleWindow::PickFile(const std::string&, const std::string&) {
  return std::nullopt;  // no file dialog on a console: the user cancels
}

void ConsoleWindow::TypeText(int id, const std::string& text) {
  OnThread([&] {
    auto& c = m_controls[id];
    // A limit of 0 means none; with a limit of 10, a text of 12 characters keeps its first 10.
    std::string typed = c.limit > 0 && static_cast<int>(text.size()) > c.limit ? text.substr(0, c.limit) : text;
    c.text = typed;
    // Unlike SetControlText this reports even an unchanged text, and the dialog hears of it after
    // the observers.
    Notify([&](Observer* o) { o->OnText(id, typed); });
    if (m_events) m_events->OnEditChange(id);
  });
}

bool ConsoleWindow::Click(int id) {
  bool clicked = false;
  OnThread([&] {
    auto& c = m_controls[id];
    // Also refused before a dialog is attached. Otherwise the handler runs to its end inside
    // Click, so its changes are in place when true is returned.
    if (!c.enabled || !c.visible || !m_events) return;
    clicked = true;
    m_events->OnCommand(id);
  });
  return clicked;
}

}  // namespace ui
