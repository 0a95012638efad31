// The window operations on wxWidgets; calls from worker threads reach the GUI
// thread through CallAfter.
#include "app/gui/WxWindow.h"

#include <algorithm>

#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/notifmsg.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "app/ControlIds.h"
#include "app/gui/MainDialog.h"
#include "app/gui/MessageBox.h"
#include "app/gui/TextCodec.h"
#include "platform/Log.h"

namespace gui {

namespace {

class DialogTimer : public wxTimer {
 public:
  DialogTimer(ui::DialogEvents** events, int id) : m_events(events), m_id(id) {}
  void Notify() override {
    if (*m_events) (*m_events)->OnTimer(m_id);
  }

 private:
  ui::DialogEvents** m_events;
  int m_id;
};

}  // namespace

// A one-shot step run from the toolkit's timer.
class WxWindow::PassTimer : public wxTimer {
 public:
  explicit PassTimer(std::function<void()> step) : m_step(std::move(step)) {}
  void Notify() override { m_step(); }

 private:
  std::function<void()> m_step;
};

namespace {

wxString WithoutCarriageReturns(const std::string& text) {
  wxString s = ToWx(text);
  s.Replace("\r\n", "\n");
  return s;
}

// The filter text names the kind ("Firmware File(*.efm)"); the pattern comes
// from the default extension, in both cases, as Windows matches names.
wxString Wildcard(const std::string& defaultExt, const std::string& filter) {
  wxString ext = ToWx(defaultExt);
  wxString pattern = ext.Lower();
  if (ext.Upper() != pattern) pattern += ";" + ext.Upper();
  wxString description = filter.empty() ? pattern : ToWx(filter);
  return description + "|" + pattern;
}

}  // namespace

WxWindow::WxWindow() : m_dialog(new MainDialog) {
  // One CallAfter per call: each runs in a pass of whichever event loop is
  // innermost, a message box's too.
  m_calls = std::make_shared<ui::WindowCallQueue>([this] {
    m_dialog->CallAfter([calls = m_calls] { calls->RunNext(); });
    return true;
  });
  m_endPass = std::make_unique<PassTimer>([this] { EndModalRuns(); });
}

WxWindow::~WxWindow() {
  BeginClosing();
  StopAllTimers();
  m_endPass->Stop();
  m_timers.clear();
  m_dialog->SetEvents(nullptr);
  delete m_dialog;  // BeginClosing returned: no hand-over is queueing on it any more
}

void WxWindow::Attach(ui::DialogEvents& events) {
  m_events = &events;
  m_dialog->SetEvents(&events);
}

void WxWindow::ShowModal() {
  if (!m_ended) {
    m_dialog->CallAfter([this] {
      m_modalLoop = wxEventLoopBase::GetActive();
      m_dialog->FocusFirstControl();
    });
    m_dialog->ShowModal();
  }
  BeginClosing();
  StopAllTimers();
}

void WxWindow::RunModal(ui::DialogEvents& events) {
  Attach(events);
  events.OnInitDialog();
  ShowModal();
}

void WxWindow::BeginClosing() { m_calls->BeginClosing(); }

bool WxWindow::CallOnWindowThread(const std::function<void()>& fn) { return m_calls->Call(fn); }

wxWindow* WxWindow::Control(int id) { return m_dialog->FindWindow(id); }

void WxWindow::EnableControl(int id, bool enable) {
  OnThread([&] {
    wxWindow* w = Control(id);
    if (!w) return;
    const bool wasUsable = IsUsable(*w);
    w->Enable(enable);
    m_dialog->OnControlUsable(*w, wasUsable);
  });
}

void WxWindow::ShowControl(int id, bool show) {
  OnThread([&] {
    wxWindow* w = Control(id);
    if (!w) return;
    const bool wasUsable = IsUsable(*w);
    w->Show(show);
    m_dialog->OnControlUsable(*w, wasUsable);
  });
}

bool WxWindow::IsControlEnabled(int id) {
  bool enabled = false;
  OnThread([&] {
    if (wxWindow* w = Control(id)) enabled = w->IsThisEnabled();
  });
  return enabled;
}

bool WxWindow::IsControlVisible(int id) {
  bool visible = false;
  OnThread([&] {
    if (wxWindow* w = Control(id)) visible = w->IsShown();
  });
  return visible;
}

void WxWindow::SetControlText(int id, const std::string& text) {
  OnThread([&] {
    wxWindow* w = Control(id);
    if (!w) return;
    if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) {
      wxString value = WithoutCarriageReturns(text);
      // ChangeValue reports no edit change: only the user's typing does.
      if (edit->GetValue() != value) edit->ChangeValue(value);
    } else {
      w->SetLabel(ToWx(text));
    }
  });
}

std::string WxWindow::GetControlText(int id) {
  std::string text;
  OnThread([&] {
    wxWindow* w = Control(id);
    if (!w) return;
    if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) text = FromWx(edit->GetValue());
    else text = FromWx(w->GetLabel());
  });
  return text;
}

void WxWindow::SetTextLimit(int id, int limit) {
  OnThread([&] {
    // Only single-line fields take the user's typing; the multi-line ones are read-only.
    auto* edit = dynamic_cast<wxTextCtrl*>(Control(id));
    if (edit && !edit->IsMultiLine()) edit->SetMaxLength(limit > 0 ? limit : 0);
  });
}

void WxWindow::SetCheck(int id, bool checked) {
  OnThread([&] {
    if (auto* box = dynamic_cast<wxCheckBox*>(Control(id))) box->SetValue(checked);
  });
}

bool WxWindow::GetCheck(int id) {
  bool checked = false;
  OnThread([&] {
    if (auto* box = dynamic_cast<wxCheckBox*>(Control(id))) checked = box->GetValue();
  });
  return checked;
}

void WxWindow::ScrollLines(int id, int lines) {
  OnThread([&] {
    auto* edit = dynamic_cast<wxTextCtrl*>(Control(id));
    if (!edit || lines == 0) return;
    // GTK lays new text out lazily, so right after the text changed the scroll
    // range may not cover it yet and a plain scroll would stop short. Bringing
    // the line that should end up last in view into view works either way.
    const long last = edit->GetNumberOfLines() - 1;
    const int range = edit->GetScrollRange(wxVERTICAL);
    const long top = range > 0 && last > 0 ? edit->GetScrollPos(wxVERTICAL) * (last + 1) / range : 0;
    long target = top + lines;
    if (lines > 0) {
      const long visible = std::max(1, edit->GetClientSize().y / std::max(1, edit->GetCharHeight()));
      target += visible - 1;
    }
    target = std::clamp(target, 0L, std::max(0L, last));
    edit->ShowPosition(edit->XYToPosition(0, target));
  });
}

void WxWindow::SetProgressRange(int low, int high) {
  OnThread([&] {
    m_progressLow = low;
    if (auto* gauge = dynamic_cast<wxGauge*>(Control(IDC_PROGRESS))) gauge->SetRange(high > low ? high - low : 1);
  });
}

void WxWindow::SetProgressPos(int pos) {
  OnThread([&] {
    auto* gauge = dynamic_cast<wxGauge*>(Control(IDC_PROGRESS));
    if (!gauge) return;
    int value = pos - m_progressLow;
    if (value < 0) value = 0;
    if (value > gauge->GetRange()) value = gauge->GetRange();
    gauge->SetValue(value);
  });
}

void WxWindow::StartTimer(int id, int periodMs) {
  OnThread([&] {
    if (m_calls->Closing()) return;  // the timers die with the window
    auto& timer = m_timers[id];
    if (!timer) timer = std::make_unique<DialogTimer>(&m_events, id);
    timer->Start(periodMs > 0 ? periodMs : 1);
  });
}

void WxWindow::StopTimer(int id) {
  OnThread([&] {
    auto it = m_timers.find(id);
    if (it != m_timers.end()) it->second->Stop();
  });
}

bool WxWindow::IsTimerRunning(int id) {
  bool running = false;
  OnThread([&] {
    auto it = m_timers.find(id);
    running = it != m_timers.end() && it->second->IsRunning();
  });
  return running;
}

void WxWindow::StopAllTimers() {
  for (auto& [id, timer] : m_timers) timer->Stop();
}

void WxWindow::MessageBox(const std::string& text, ui::MessageIcon icon, const std::string& reason) {
  OnThread([&] {
    MainDialog::BoxOver over(*m_dialog);
    MessageBoxDialog box(m_dialog, text, icon, BoxButtons::Ok, reason);
    box.ShowModal();
  });
}

void WxWindow::RequestAttention(const std::string& title, const std::string& text) {
  OnThread([&] {
    if (!m_dialog->IsShown() || m_dialog->IsActive()) return;
    // The urgency hint stays until the user comes back to the window (an
    // "info" request would lapse after a few seconds).
    m_dialog->RequestUserAttention(wxUSER_ATTENTION_ERROR);
    // Kept until the next one: a notification shown by the toolkit itself
    // (no notification service) lives as long as its object.
    m_notice = std::make_unique<wxNotificationMessage>(ToWx(title), ToWx(text), m_dialog);
    // Without a notification service the toolkit would pop up an error box of
    // its own over ours; the urgency hint and the box still say it.
    wxLogNull quiet;
    if (!m_notice->Show(wxNotificationMessage::Timeout_Auto))
      platform::log::Info("window", "the desktop did not show the notification of the update's end");
  });
}

bool WxWindow::AskYesNo(const std::string& text) {
  bool yes = false;
  OnThread([&] {
    MainDialog::BoxOver over(*m_dialog);
    MessageBoxDialog box(m_dialog, text, ui::MessageIcon::Warning, BoxButtons::YesNo);
    yes = box.ShowModal() == wxID_YES;
  });
  return yes;
}

std::optional<std::string> WxWindow::PickFile(const std::string& defaultExt, const std::string& filter) {
  std::optional<std::string> path;
  OnThread([&] {
    MainDialog::BoxOver over(*m_dialog);
    wxFileDialog picker(m_dialog, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString, Wildcard(defaultExt, filter),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (picker.ShowModal() == wxID_OK) path = FromWx(picker.GetPath());
  });
  return path;
}

void WxWindow::EndDialog() {
  OnThread([&] {
    m_ended = true;
    BeginClosing();
    StopAllTimers();
    EndModalRuns();
  });
}

// Ends the modal runs of the boxes still open over the dialog, innermost
// first, each answered as its Escape key would answer it (a worker waiting on
// a box must not wait on a window that is going away), then the dialog's own.
// One at a time, each once the one before has unwound: GTK ends the innermost
// run whichever dialog asks, so an end asked for while a box's run is still
// running would be spent on that box.
void WxWindow::EndModalRuns() {
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  if (active == m_modalLoop) {
    if (m_dialog->IsModal()) m_dialog->EndModal(wxID_CANCEL);
    return;
  }
  if (active != m_unwindingLoop) {
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
      auto* box = dynamic_cast<wxDialog*>(*it);
      if (!box || box == m_dialog || !box->IsModal()) continue;
      m_unwindingLoop = active;
      box->EndModal(box->GetEscapeId() == wxID_ANY ? wxID_CANCEL : box->GetEscapeId());
      break;
    }
  }
  // The next pass comes from a timer: it fires in whichever run is innermost
  // once the one ended here has unwound.
  if (m_dialog->IsModal()) m_endPass->StartOnce(1);
}

}  // namespace gui
