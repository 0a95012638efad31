// Runs the real window under a display (Xvfb in ctest): the wxApp set-up, a
// driver thread that works the modal dialog through the window's own
// cross-thread calls, and key and mouse input through the X test extension.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/gui/WxWindow.h"

class wxDialog;
class wxImage;
class wxRect;
class wxWindow;

namespace wxtest {

constexpr auto kDeadline = std::chrono::seconds(20);

// Runs the dialog modally on this (GUI) thread while driver runs on a thread of
// its own; the dialog is ended when the driver returns, if it has not ended yet.
void RunWithDriver(gui::WxWindow& window, ui::DialogEvents& events, const std::function<void()>& driver);

// Polls pred (through the GUI thread if it touches the window) until it holds; false at the deadline.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline = kDeadline);

// On the GUI thread: true once the dialog is on the screen and has the keyboard focus.
bool DialogIsUp(gui::WxWindow& window);
// Gives control the keyboard focus and waits until the toolkit reports it.
bool FocusControl(gui::WxWindow& window, int id);
// Presses and releases a key (a wx key code) as the user would.
void PressKey(gui::WxWindow& window, int keyCode);
// Types text as the user would.
void TypeText(gui::WxWindow& window, const std::string& text);
// Moves the pointer onto a control and clicks it.
void ClickControl(gui::WxWindow& window, int id);

// The colour of the screen at a point, read back from the X server.
bool ScreenPixelIsBlack(int x, int y);
// A part of the screen as the X server has it (from any thread); not Ok() on failure.
wxImage GrabScreen(const wxRect& area);
// On the GUI thread: the caption of a window shown besides the main dialog
// (a box over it), or empty.
std::string OtherShownWindowCaption(gui::WxWindow& window);
// On the GUI thread: the shown box captioned "Updater" whose text contains
// `part` (any such box when part is empty), or null; its text in `text`.
wxDialog* FindShownBox(const std::string& part = "", std::string* text = nullptr);
// On the GUI thread: the box's secondary text (the reason under its main text), or empty.
std::string BoxSecondaryText(wxDialog& box);
// Saves the whole screen as a PNG with ImageMagick's import; true on success.
bool SaveScreenshot(const std::string& path);

}  // namespace wxtest
