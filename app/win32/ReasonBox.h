// A failure box with its reason in words: a task dialog captioned "Updater"
// whose main instruction is the box's text and whose content is the reason,
// with the icon the plain box would have. Where the task dialog is missing
// (comctl32 older than version 6, i.e. a program without our manifest) or
// refuses to open, a plain message box says the text, a blank line, then the
// reason. Without a reason it is the plain box itself.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "core/MessageIcon.h"

namespace win32ui {

using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// comctl32's TaskDialogIndirect when the loaded comctl32 has it; null otherwise.
TaskDialogFunction SystemTaskDialog();

// The MessageBox style of the icon, as every box of the window has it.
UINT MessageBoxIconStyle(ui::MessageIcon icon);

// Blocks until the box is closed. `taskDialog` null: the plain box only.
void ShowReasonBox(HWND owner, const std::string& text, ui::MessageIcon icon, const std::string& reason,
                   TaskDialogFunction taskDialog);

}  // namespace win32ui
