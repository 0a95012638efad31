// The About box (template 100): the icon, the version line, a second line and OK.
#pragma once

class wxWindow;

namespace gui {
// Shows the About box modally over parent.
void ShowAboutBox(wxWindow* parent);
}  // namespace gui
