// What wxWidgets 3.2 does not expose of the GTK widgets under our controls:
// style rules for one widget, and text fields that never take the focus.
#pragma once

#include <string>

class wxWindow;

namespace gui {

// Adds CSS rules to the style of w's own GTK widget (and its inner nodes, such
// as a progress bar's trough); other widgets are not affected.
void ApplyWidgetCss(wxWindow& w, const std::string& css);
// A read-only text field as a label: no caret, no focus by mouse or keyboard.
void MakeTextUnfocusable(wxWindow& text);

}  // namespace gui
