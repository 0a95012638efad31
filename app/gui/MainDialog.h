// The main dialog (template 102) as a wxDialog: it builds its controls and
// turns the toolkit's events into the dialog logic's ui::DialogEvents.
#pragma once

#include <wx/dialog.h>

#include "app/Window.h"

namespace gui {

class MainDialog : public wxDialog {
 public:
  MainDialog();

  void SetEvents(ui::DialogEvents* events) { m_events = events; }
  // The About command, reached from the context menu and F1 (GTK has no window
  // system menu); ids other than the About item's are ignored.
  void OnSysCommand(int command);

 private:
  void OnCharHook(wxKeyEvent& event);
  void OnButton(wxCommandEvent& event);
  void OnText(wxCommandEvent& event);
  void OnCloseBox(wxCloseEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);

  ui::DialogEvents* m_events = nullptr;
};

}  // namespace gui
