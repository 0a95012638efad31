// A dialog of our own rather than GTK's message dialog: that one is only as
// wide as its text, so a window manager cuts a short box's title ("Up... er").
#include "app/gui/MessageBox.h"

#include <algorithm>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/BoxText.h"
#include "app/ControlIds.h"
#include "app/gui/TextCodec.h"

namespace gui {

namespace {

// Room in a title bar beside the title, in lines of text: the window's icon and
// its close, maximise and minimise buttons.
constexpr int kTitleBarRoomInLines = 8;
// Longer lines wrap, as a Windows message box wraps them.
constexpr int kWrapWidthDlu = 250;

wxString IconArt(ui::MessageIcon icon) {
  switch (icon) {
    case ui::MessageIcon::Warning: return wxART_WARNING;
    case ui::MessageIcon::Information: return wxART_INFORMATION;
    case ui::MessageIcon::None: break;
  }
  return wxString();
}

// The width the whole caption needs in a title bar (drawn in bold by most).
int TitleWidth(wxDialog& box) {
  const wxFont bold = box.GetFont().Bold();
  int width = 0;
  box.GetTextExtent(box.GetTitle(), &width, nullptr, nullptr, nullptr, &bold);
  return width + kTitleBarRoomInLines * box.GetCharHeight();
}

}  // namespace

wxString MessageBoxText(const std::string& text) {
  wxString s = ToWx(BoxTextAsShown(text));
  s.Replace("\r\n", "\n");
  return s;
}

MessageBoxDialog::MessageBoxDialog(wxWindow* parent, const std::string& text, ui::MessageIcon icon, BoxButtons buttons,
                                   const std::string& reason)
    : wxDialog(parent, wxID_ANY, ToWx(kMessageBoxCaption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  if (const wxString art = IconArt(icon); !art.empty()) {
    body->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)), 0,
              wxALIGN_CENTRE_VERTICAL | wxRIGHT, 2 * GetCharWidth());
  }
  const int wrap = ConvertDialogToPixels(wxSize(kWrapWidthDlu, 0)).x;
  auto* texts = new wxBoxSizer(wxVERTICAL);
  auto* label = new wxStaticText(this, wxID_ANY, MessageBoxText(text));
  label->Wrap(wrap);
  texts->Add(label);
  if (!reason.empty()) {
    // The secondary text: why, a line under the main text.
    auto* why = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, kBoxReasonName);
    why->SetLabelText(ToWx(reason));
    why->Wrap(wrap);
    texts->Add(why, 0, wxTOP, GetCharHeight());
  }
  body->Add(texts, 1, wxALIGN_CENTRE_VERTICAL);

  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(body, 1, wxEXPAND | wxALL, 2 * GetCharWidth());
  if (buttons == BoxButtons::YesNo) {
    all->Add(CreateButtonSizer(wxYES_NO | wxNO_DEFAULT), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM,
             2 * GetCharWidth());
    SetEscapeId(wxID_NO);
    SetAffirmativeId(wxID_NONE);
    for (int id : {wxID_YES, wxID_NO})
      Bind(
          wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); }, id);
    if (wxWindow* no = FindWindow(wxID_NO)) no->SetFocus();
  } else {
    all->Add(CreateButtonSizer(wxOK), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 2 * GetCharWidth());
    SetEscapeId(wxID_OK);
    if (wxWindow* ok = FindWindow(wxID_OK)) ok->SetFocus();
  }
  SetSizerAndFit(all);
  const wxSize fitted = GetClientSize();
  SetMinClientSize(wxSize(std::max(fitted.x, TitleWidth(*this)), fitted.y));
  SetClientSize(GetMinClientSize());
  CentreOnParent();
}

}  // namespace gui
