// The window as the dialog logic sees it: our small stand-in for the MFC layer.
// Controls are addressed by their template ids (ControlIds.h). Every operation may
// be called from any thread: a back end runs it on the window's thread and waits,
// as SendMessage does. Once the window has begun to close, calls from other threads
// return at once without effect, so a worker can never block on a window that is
// going away.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/MessageIcon.h"
#include "core/OwnerThread.h"

namespace ui {

class Window : public OwnerThread {
 public:
  ~Window() override = default;

  virtual void EnableControl(int id, bool enable) = 0;
  virtual void ShowControl(int id, bool show) = 0;
  virtual bool IsControlEnabled(int id) = 0;
  virtual bool IsControlVisible(int id) = 0;

  virtual void SetControlText(int id, const std::string& text) = 0;
  virtual std::string GetControlText(int id) = 0;
  // Caps how many characters the edit control accepts from the user (0: no cap).
  virtual void SetTextLimit(int id, int limit) = 0;
  virtual void SetCheck(int id, bool checked) = 0;
  virtual bool GetCheck(int id) = 0;
  // Scrolls a multi-line edit control by a number of lines.
  virtual void ScrollLines(int id, int lines) = 0;

  virtual void SetProgressRange(int low, int high) = 0;
  virtual void SetProgressPos(int pos) = 0;

  // Window timers: starting a running timer restarts it with the new period.
  virtual void StartTimer(int id, int periodMs) = 0;
  virtual void StopTimer(int id) = 0;

  // A message box captioned "Updater" with one OK button. Blocks the calling
  // thread until it is closed; the window's timers keep running meanwhile.
  // `reason` (may be empty) says why in words, shown as the box's secondary
  // text under the main text; the main text and icon stay as given.
  virtual void MessageBox(const std::string& text, MessageIcon icon, const std::string& reason) = 0;
  void MessageBox(const std::string& text, MessageIcon icon) { MessageBox(text, icon, std::string()); }
  // A question captioned "Updater" with Yes and No, No the default; blocks
  // like MessageBox. True for Yes; false once closing has begun.
  virtual bool AskYesNo(const std::string& text) = 0;

  // The system's file-open dialog; nothing when the user cancels.
  virtual std::optional<std::string> PickFile(const std::string& defaultExt, const std::string& filter) = 0;

  // The end of an update while the window is not the active one: the window
  // asks for the user's attention (flashes, urgency hint) and shows a desktop
  // notification with `title` and `text`. Nothing when the window is active.
  virtual void RequestAttention(const std::string& title, const std::string& text) = 0;
  // The run's progress on the taskbar button: percent 0..100, -1 for none;
  // `failed` shows it as stopped in error. A window without one ignores it.
  virtual void SetTaskbarProgress(int percent, bool failed) = 0;

  // CallOnWindowThread (OwnerThread): the stand-in for SendMessage.

  // Ends the modal run.
  virtual void EndDialog() = 0;
};

// What a window reports to the dialog logic; all on the window's thread.
class DialogEvents {
 public:
  enum class Key { Escape, Enter, Other };
  virtual ~DialogEvents() = default;
  virtual bool OnInitDialog() = 0;
  virtual void OnTimer(int id) = 0;
  virtual void OnCommand(int id) = 0;     // button and check-box clicks
  virtual void OnEditChange(int id) = 0;  // text of an edit control changed by the user
  // The keyboard filter; true when the key was handled and goes no further.
  virtual bool PreTranslateKey(Key key, int focusedId) = 0;
  virtual void OnClose() = 0;  // the close box
  // The user pastes `text` into an edit control; true when the dialog logic
  // took it (the control then pastes nothing itself).
  virtual bool OnPaste(int id, const std::string& text) {
    (void)id;
    (void)text;
    return false;
  }
};

}  // namespace ui
