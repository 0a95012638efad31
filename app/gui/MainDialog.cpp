// Keyboard filter, commands, the close box and the About command of the main
// dialog. Escape and Enter reach the dialog logic's filter before GTK sees
// them; the framework's own Escape and default-button handling is switched off
// as well, so neither key can close the window or press a button by itself.
#include "app/gui/MainDialog.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>

#include "app/ControlIds.h"
#include "app/gui/AboutBox.h"
#include "app/gui/AppIcon.h"
#include "app/gui/TemplateBuilder.h"
#include "app/gui/TextCodec.h"

namespace gui {

MainDialog::MainDialog()
    : wxDialog(nullptr, IDD_MAIN, wxString(), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  BuildFromTemplate(*this, MainDialogTemplate());
  SetIcon(AppIcon());
  SetEscapeId(wxID_NONE);
  SetAffirmativeId(wxID_NONE);
  Centre();

  Bind(wxEVT_CHAR_HOOK, &MainDialog::OnCharHook, this);
  Bind(wxEVT_BUTTON, &MainDialog::OnButton, this);
  Bind(wxEVT_CHECKBOX, &MainDialog::OnButton, this);
  Bind(wxEVT_TEXT, &MainDialog::OnText, this, IDC_SERIAL_NUMBER);
  Bind(wxEVT_TEXT_PASTE, &MainDialog::OnPaste, this, IDC_SERIAL_NUMBER);
  Bind(wxEVT_CLOSE_WINDOW, &MainDialog::OnCloseBox, this);
  Bind(wxEVT_CONTEXT_MENU, &MainDialog::OnContextMenu, this);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { OnSysCommand(IDM_ABOUTBOX); }, IDM_ABOUTBOX);
}

void MainDialog::OnSysCommand(int command) {
  if ((command & 0xFFF0) != IDM_ABOUTBOX) return;
  BoxOver over(*this);
  ShowAboutBox(this);
}

bool IsUsable(const wxWindow& control) { return control.IsShown() && control.IsThisEnabled(); }

void MainDialog::BeginBox() {
  if (m_boxesOpen == 0) m_focusAfterBoxes = FocusTarget();
  ++m_boxesOpen;
}

void MainDialog::EndBox() {
  if (--m_boxesOpen > 0) return;
  wxWindow* target = m_focusAfterBoxes;
  m_focusAfterBoxes = nullptr;
  if (!IsShown()) return;
  // A window manager does not always hand the focus back to the window under a
  // closed box; without it no key would reach the dialog until it is clicked.
  Raise();
  MoveFocus(target && IsUsable(*target) && target->AcceptsFocus() ? target : NextActionControl());
}

wxWindow* MainDialog::FocusTarget() {
  if (m_boxesOpen > 0) return m_focusAfterBoxes;
  wxWindow* focus = wxWindow::FindFocus();
  return focus && focus->GetParent() == this ? focus : nullptr;
}

void MainDialog::MoveFocus(wxWindow* control) {
  if (!control) return;
  if (m_boxesOpen > 0) m_focusAfterBoxes = control;
  else control->SetFocus();
}

wxWindow* MainDialog::NextActionControl() {
  wxWindow* download = FindWindow(IDC_DOWNLOAD);
  return download && IsUsable(*download) ? download : FindWindow(IDC_EXIT);
}

void MainDialog::FocusFirstControl() { MoveFocus(NextActionControl()); }

void MainDialog::OnControlUsable(wxWindow& control, bool wasUsable) {
  const bool usable = IsUsable(control);
  if (usable == wasUsable) return;
  wxWindow* focus = FocusTarget();
  if (!usable) {
    if (focus == &control || !focus) MoveFocus(NextActionControl());
    return;
  }
  if (control.GetId() == IDC_SERIAL_NUMBER) {
    MoveFocus(&control);  // the prompt asks for the serial number: typing goes there
  } else if (control.GetId() == IDC_DOWNLOAD && (!focus || focus->GetId() == IDC_EXIT)) {
    MoveFocus(&control);
  }
}

void MainDialog::OnCharHook(wxKeyEvent& event) {
  using Key = ui::DialogEvents::Key;
  const int code = event.GetKeyCode();
  Key key = Key::Other;
  if (code == WXK_ESCAPE) key = Key::Escape;
  else if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) key = Key::Enter;
  wxWindow* focus = wxWindow::FindFocus();
  const int focusedId = focus && focus->GetId() > 0 ? focus->GetId() : 0;
  if (m_events && m_events->PreTranslateKey(key, focusedId)) return;
  if (code == WXK_F1 && event.GetModifiers() == wxMOD_NONE) {
    OnSysCommand(IDM_ABOUTBOX);
    return;
  }
  event.Skip();
}

void MainDialog::OnButton(wxCommandEvent& event) {
  if (m_events && event.GetId() > 0) m_events->OnCommand(event.GetId());
}

void MainDialog::OnText(wxCommandEvent& event) {
  if (m_events) m_events->OnEditChange(event.GetId());
}

// GTK drops a paste longer than the field's limit whole: the dialog logic gets
// the clipboard's text instead and decides what goes into the field.
void MainDialog::OnPaste(wxClipboardTextEvent& event) {
  wxString text;
  if (m_events && wxTheClipboard->Open()) {
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
      wxTextDataObject data;
      wxTheClipboard->GetData(data);
      text = data.GetText();
    }
    wxTheClipboard->Close();
    if (m_events->OnPaste(event.GetId(), FromWx(text))) return;
  }
  event.Skip();
}

void MainDialog::OnCloseBox(wxCloseEvent& event) {
  if (m_events) {
    m_events->OnClose();
  } else if (IsModal()) {
    EndModal(wxID_CANCEL);
  }
  (void)event;
}

void MainDialog::OnContextMenu(wxContextMenuEvent& event) {
  (void)event;
  wxMenu menu;
  menu.Append(IDM_ABOUTBOX, ToWx(kAboutMenuText));
  PopupMenu(&menu);
}

}  // namespace gui
