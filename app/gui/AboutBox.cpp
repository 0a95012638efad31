// The About box has no logic of its own: OK (id 1) or Escape closes it.
#include "app/gui/AboutBox.h"

#include <wx/button.h>
#include <wx/dialog.h>

#include "app/gui/AppIcon.h"
#include "app/gui/TemplateBuilder.h"

namespace gui {

void ShowAboutBox(wxWindow* parent) {
  wxDialog box(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  BuildFromTemplate(box, AboutBoxTemplate());
  box.SetIcon(AppIcon());
  constexpr int kOkId = 1;
  box.SetAffirmativeId(kOkId);
  box.SetEscapeId(kOkId);
  if (auto* ok = dynamic_cast<wxButton*>(box.FindWindow(kOkId))) {
    ok->SetDefault();
    ok->SetFocus();
  }
  box.CentreOnParent();
  box.ShowModal();
}

}  // namespace gui
