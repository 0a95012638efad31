// The main dialog (template 102) as a wxDialog: it builds its controls and
// turns the toolkit's events into the dialog logic's ui::DialogEvents. It also
// keeps the keyboard focus where a person can use it: on the control a person
// would act with next, and back in the dialog whenever a box over it closes.
#pragma once

#include <wx/clipbrd.h>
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

  // While one lives a box is over the dialog; when the last one ends, the focus
  // goes back to the control that had it. Made before the box (which takes the
  // focus as it is built) and kept until the box has closed.
  class BoxOver {
   public:
    explicit BoxOver(MainDialog& dialog) : m_dialog(dialog) { m_dialog.BeginBox(); }
    ~BoxOver() { m_dialog.EndBox(); }
    BoxOver(const BoxOver&) = delete;
    BoxOver& operator=(const BoxOver&) = delete;

   private:
    MainDialog& m_dialog;
  };
  // The control a person would use next: DOWNLOAD when it can be pressed, else EXIT.
  wxWindow* NextActionControl();
  // Gives the focus to the first control a person would use (after the dialog is shown).
  void FocusFirstControl();
  // Called after a control was enabled, disabled, shown or hidden: the Serial
  // Number field takes the focus when it opens for typing, DOWNLOAD takes it
  // from EXIT when it becomes usable, and a control that stops being usable
  // hands it on.
  void OnControlUsable(wxWindow& control, bool wasUsable);

 private:
  void OnCharHook(wxKeyEvent& event);
  void OnButton(wxCommandEvent& event);
  void OnText(wxCommandEvent& event);
  void OnPaste(wxClipboardTextEvent& event);
  void OnCloseBox(wxCloseEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);

  void BeginBox();
  void EndBox();
  // The control that has the focus, or will have it again once the boxes close.
  wxWindow* FocusTarget();
  void MoveFocus(wxWindow* control);

  ui::DialogEvents* m_events = nullptr;
  int m_boxesOpen = 0;
  wxWindow* m_focusAfterBoxes = nullptr;
};

// True when a person can use the control: shown and enabled (a box over the
// dialog disables it only for the while).
bool IsUsable(const wxWindow& control);

}  // namespace gui
