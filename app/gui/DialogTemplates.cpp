// Templates 102 and 100. The group boxes come first so that they lie beneath
// the controls they frame; the rest keep the template's tab order.
#include "app/gui/DialogTemplates.h"

#include "app/ControlIds.h"

namespace gui {

const DialogTemplate& MainDialogTemplate() {
  using K = ControlKind;
  // Laid out by hand: a control to a line, as in the resource script.
  // clang-format off
  static const DialogTemplate t{
      kMainCaption,
      351,
      222,
      10,
      {
          {0, K::GroupBox, "", 5, 0, 338, 67, false, false},
          {0, K::GroupBox, "Status Log", 5, 88, 260, 120, false, false},
          {0, K::GroupBox, "Select File", 5, 40, 279, 10, true, false},
          {IDC_LOG, K::LogEdit, "", 14, 99, 242, 102, false, false},
          {IDC_DOWNLOAD, K::Button, "DOWNLOAD", 271, 92, 72, 69, false, true},
          {IDC_FIRMWARE_PICK, K::Button, "...", 263, 38, 22, 12, true, true},
          {IDC_PROGRESS, K::Progress, "", 5, 79, 338, 8, false, false},
          {IDC_CHECK_FIRMWARE, K::CheckBox, " Firmware", 224, 34, 36, 8, true, false},
          {IDC_CHECK_VOICE, K::CheckBox, " Voice", 238, 34, 27, 8, true, false},
          {IDC_CHECK_DATABASE, K::CheckBox, " Data Base", 226, 33, 40, 8, true, false},
          {IDC_VOICE_PICK, K::Button, "...", 263, 38, 22, 12, true, true},
          {IDC_DATABASE_PICK, K::Button, "...", 263, 37, 22, 12, true, true},
          {IDC_FIRMWARE_PATH, K::PathEdit, "", 51, 39, 234, 12, true, true},
          {IDC_VOICE_PATH, K::PathEdit, "", 51, 39, 234, 12, true, true},
          {IDC_DATABASE_PATH, K::PathEdit, "", 51, 41, 234, 12, true, true},
          {IDC_EXIT, K::Button, "EXIT", 271, 164, 72, 44, false, false},
          {0, K::Label, "Serial Number", 10, 8, 48, 8, false, false},
          {0, K::Label, "Serial Number Status : ", 20, 22, 78, 8, false, false},
          {IDC_SERIAL_NUMBER, K::CentredEdit, "", 60, 7, 30, 12, false, true},
          {IDC_INPUT, K::Button, "INPUT", 92, 7, 30, 12, true, true},
          {IDC_PROMPT, K::ReadOnlyEdit, "", 97, 22, 229, 22, false, false},
          {0, K::Label, "Progress", 9, 69, 33, 8, false, false},
          {0, K::Label, "Database release date : ", 11, 54, 82, 8, false, false},
          {IDC_RELEASE_DATE, K::ReadOnlyEdit, "", 90, 54, 229, 12, false, false},
          {IDC_STATUS_LINE, K::StatusLine, "", 7, 211, 336, 9, false, false},
      }};
  // clang-format on
  return t;
}

const DialogTemplate& AboutBoxTemplate() {
  using K = ControlKind;
  // Laid out by hand: a control to a line, as in the resource script.
  // clang-format off
  static const DialogTemplate t{kAboutCaption,
                                235,
                                55,
                                8,
                                {
                                    {IDR_MAINFRAME, K::Icon, "", 11, 17, 0, 0, false, false},
                                    {0, K::Label, kAboutVersionLine, 40, 16, 135, 8, false, false},
                                    {0, K::Label, kAboutSecondLine, 40, 29, 119, 8, false, false},
                                    {1, K::Button, "OK", 178, 7, 50, 16, false, false},
                                }};
  // clang-format on
  return t;
}

}  // namespace gui
