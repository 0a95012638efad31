// Absolute layout in dialog units, as the resource templates are written: no
// sizers, each control where the template puts it.
#include "app/gui/TemplateBuilder.h"

#include <algorithm>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/gui/AppIcon.h"
#include "app/gui/NativeStyle.h"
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

// A read-only field reads like a label: no caret, and the focus passes it by,
// whether it is sought with Tab, by the dialog or with the mouse.
class ReadOnlyText : public wxTextCtrl {
 public:
  ReadOnlyText(wxWindow* parent, int id, const wxString& text, const wxRect& r, long style)
      : wxTextCtrl(parent, id, text, r.GetPosition(), r.GetSize(), style | wxTE_READONLY) {
    MakeTextUnfocusable(*this);
  }
  bool AcceptsFocus() const override { return false; }
  void SetFocus() override {}
};

// The whole text stays readable as the tooltip of a line cut short. Its text
// is the program's, never a mnemonic: '&' shows as itself.
class StatusLineText : public wxStaticText {
 public:
  StatusLineText(wxWindow* parent, int id, const wxRect& r)
      : wxStaticText(parent, id, wxString(), r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END) {}
  void SetLabel(const wxString& text) override {
    wxStaticText::SetLabel(EscapeMnemonics(text));
    SetToolTip(text);
  }
  wxString GetLabel() const override { return RemoveMnemonics(wxStaticText::GetLabel()); }
};

// The theme's entry padding (8 px a side in Adwaita) and minimum height would
// leave too little of a small template field for its text; the frame stays.
constexpr const char* kCompactEntryCss = "entry { min-height: 0; padding: 0 2px; }";

// GTK draws a progress bar's trough a few pixels high at the foot of its
// slot; the native control fills its whole rectangle. The trough and the bar
// inside it each have a 1 px border.
std::string FullHeightProgressCss(int height) {
  const int trough = std::max(0, height - 2), bar = std::max(0, height - 4);
  return "progressbar, progressbar trough { min-height: 0; padding: 0; margin: 0; }\n"
         "progressbar trough { min-height: " +
         std::to_string(trough) +
         "px; }\n"
         "progressbar progress { min-height: " +
         std::to_string(bar) + "px; margin: 0; }\n";
}

wxWindow* CreateControl(wxDialog& dialog, const ControlTemplate& c) {
  const int id = c.id != 0 ? c.id : wxID_ANY;
  const wxRect r = TemplateRect(dialog, c);
  const wxString text = ToWx(c.text);
  switch (c.kind) {
    case ControlKind::LogEdit:
      return new ReadOnlyText(&dialog, id, text, r, wxTE_MULTILINE | wxTE_NO_VSCROLL | wxTE_DONTWRAP | wxBORDER_NONE);
    case ControlKind::ReadOnlyEdit: {
      // Borderless read-only lines read as part of the dialog, on its own background.
      auto* edit = new ReadOnlyText(&dialog, id, text, r, wxTE_MULTILINE | wxTE_NO_VSCROLL | wxBORDER_NONE);
      edit->SetBackgroundColour(dialog.GetBackgroundColour());
      return edit;
    }
    case ControlKind::PathEdit: return new ReadOnlyText(&dialog, id, text, r, wxBORDER_SUNKEN);
    case ControlKind::CentredEdit: {
      auto* edit = new wxTextCtrl(&dialog, id, text, r.GetPosition(), r.GetSize(), wxTE_CENTRE | wxBORDER_SUNKEN);
      ApplyWidgetCss(*edit, kCompactEntryCss);
      return edit;
    }
    case ControlKind::Button: return new wxButton(&dialog, id, text, r.GetPosition(), r.GetSize());
    case ControlKind::CheckBox: return new wxCheckBox(&dialog, id, text, r.GetPosition(), r.GetSize());
    case ControlKind::Progress: {
      auto* gauge = new wxGauge(&dialog, id, 100, r.GetPosition(), r.GetSize(), wxGA_HORIZONTAL | wxGA_SMOOTH);
      ApplyWidgetCss(*gauge, FullHeightProgressCss(r.height));
      return gauge;
    }
    case ControlKind::GroupBox: return new wxStaticBox(&dialog, id, text, r.GetPosition(), r.GetSize());
    case ControlKind::Label:
      return new wxStaticText(&dialog, id, text, r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE);
    case ControlKind::StatusLine: return new StatusLineText(&dialog, id, r);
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
