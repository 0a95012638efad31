// Absolute layout in dialog units, as the resource templates are written: no
// sizers, each control where the template puts it.
#include "app/gui/TemplateBuilder.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/gui/AppIcon.h"
#include "app/gui/TextCodec.h"

namespace gui {

wxFont TemplateFont(int points) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetFamily(wxFONTFAMILY_SWISS);
  font.SetPointSize(points);
  return font;
}

wxRect TemplateRect(wxWindow& dialog, const ControlTemplate& c) {
  return wxRect(dialog.ConvertDialogToPixels(wxPoint(c.x, c.y)),
                dialog.ConvertDialogToPixels(wxSize(c.width, c.height)));
}

namespace {

wxWindow* CreateControl(wxDialog& dialog, const ControlTemplate& c) {
  const int id = c.id != 0 ? c.id : wxID_ANY;
  const wxRect r = TemplateRect(dialog, c);
  const wxString text = ToWx(c.text);
  switch (c.kind) {
    case ControlKind::LogEdit:
      return new wxTextCtrl(&dialog, id, text, r.GetPosition(), r.GetSize(),
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_NO_VSCROLL | wxTE_DONTWRAP | wxBORDER_NONE);
    case ControlKind::ReadOnlyEdit: {
      // Borderless read-only lines read as part of the dialog, on its own background.
      auto* edit = new wxTextCtrl(&dialog, id, text, r.GetPosition(), r.GetSize(),
                                  wxTE_MULTILINE | wxTE_READONLY | wxTE_NO_VSCROLL | wxBORDER_NONE);
      edit->SetBackgroundColour(dialog.GetBackgroundColour());
      return edit;
    }
    case ControlKind::PathEdit:
      return new wxTextCtrl(&dialog, id, text, r.GetPosition(), r.GetSize(), wxTE_READONLY | wxBORDER_SUNKEN);
    case ControlKind::CentredEdit:
      return new wxTextCtrl(&dialog, id, text, r.GetPosition(), r.GetSize(), wxTE_CENTRE | wxBORDER_SUNKEN);
    case ControlKind::Button:
      return new wxButton(&dialog, id, text, r.GetPosition(), r.GetSize());
    case ControlKind::CheckBox:
      return new wxCheckBox(&dialog, id, text, r.GetPosition(), r.GetSize());
    case ControlKind::Progress:
      return new wxGauge(&dialog, id, 100, r.GetPosition(), r.GetSize(), wxGA_HORIZONTAL | wxGA_SMOOTH);
    case ControlKind::GroupBox:
      return new wxStaticBox(&dialog, id, text, r.GetPosition(), r.GetSize());
    case ControlKind::Label:
      return new wxStaticText(&dialog, id, text, r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE);
    case ControlKind::Icon: {
      wxBitmap bitmap;
      bitmap.CopyFromIcon(AppIcon());
      return new wxStaticBitmap(&dialog, wxID_ANY, bitmap, r.GetPosition());
    }
  }
  return nullptr;
}

}  // namespace

void BuildFromTemplate(wxDialog& dialog, const DialogTemplate& t) {
  dialog.SetFont(TemplateFont(t.fontPoints));
  dialog.SetTitle(ToWx(t.caption));
  dialog.SetClientSize(dialog.ConvertDialogToPixels(wxSize(t.width, t.height)));
  for (const ControlTemplate& c : t.controls) {
    wxWindow* w = CreateControl(dialog, c);
    if (!w) continue;
    if (c.hidden) w->Hide();
    if (c.disabled) w->Disable();
  }
}

}  // namespace gui
