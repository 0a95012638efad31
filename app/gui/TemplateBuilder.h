// Lays a dialog template out on a wxDialog: the template's font, its client
// size and every control at its position, all converted from dialog units.
#pragma once

#include <wx/dialog.h>

#include "app/gui/DialogTemplates.h"

namespace gui {

// The system's sans-serif font at the template's size, standing in for "MS Shell Dlg".
wxFont TemplateFont(int points);
// Creates the controls of t on dialog (which must have no sizer).
void BuildFromTemplate(wxDialog& dialog, const DialogTemplate& t);
// The rectangle of a template control in pixels of dialog.
wxRect TemplateRect(wxWindow& dialog, const ControlTemplate& c);

}  // namespace gui
