// The program's message boxes, drawn as Windows draws them: the icon, the text
// and OK, or Yes and No for a question; captioned "Updater".
#pragma once

#include <string>

#include <wx/dialog.h>

#include "app/Window.h"

namespace gui {

// The name of a box's secondary text, for those who read the box (tests, screen readers).
inline constexpr const char* kBoxReasonName = "reason";

enum class BoxButtons { Ok, YesNo };

class MessageBoxDialog : public wxDialog {
 public:
  // Yes and No have No as the default button; Escape and the close box answer No.
  // `reason`, when given, is the secondary text under the main text.
  MessageBoxDialog(wxWindow* parent, const std::string& text, ui::MessageIcon icon, BoxButtons buttons,
                   const std::string& reason = std::string());
};

// The text as a box shows it: its line breaks as lines, without the trailing
// ones (a text given as "Updating OK\r\n" has no empty last line).
wxString MessageBoxText(const std::string& text);

}  // namespace gui
