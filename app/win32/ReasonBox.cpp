#include "app/win32/ReasonBox.h"

#include "app/BoxText.h"
#include "app/ControlIds.h"
#include "app/win32/WideText.h"

namespace win32ui {

TaskDialogFunction SystemTaskDialog() {
  // Looked up, not imported: an import would keep the program from starting
  // where only the older comctl32 is loaded.
  HMODULE comctl = GetModuleHandleA("comctl32.dll");
  return comctl ? reinterpret_cast<TaskDialogFunction>(
                      reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                : nullptr;
}

UINT MessageBoxIconStyle(ui::MessageIcon icon) {
  if (icon == ui::MessageIcon::Warning) return MB_ICONEXCLAMATION;
  if (icon == ui::MessageIcon::Information) return MB_ICONINFORMATION;
  return 0;
}

namespace {

// The task dialog's icon that is the plain box's one.
PCWSTR TaskDialogIcon(ui::MessageIcon icon) {
  if (icon == ui::MessageIcon::Warning) return TD_WARNING_ICON;
  if (icon == ui::MessageIcon::Information) return TD_INFORMATION_ICON;
  return nullptr;
}

}  // namespace

void ShowReasonBox(HWND owner, const std::string& text, ui::MessageIcon icon, const std::string& reason,
                   TaskDialogFunction taskDialog) {
  const std::string shown = BoxTextAsShown(text);
  if (!reason.empty() && taskDialog) {
    const std::wstring caption = Widen(kMessageBoxCaption);
    const std::wstring instruction = Widen(shown);
    const std::wstring content = Widen(reason);
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = caption.c_str();
    config.pszMainIcon = TaskDialogIcon(icon);
    config.pszMainInstruction = instruction.c_str();
    config.pszContent = content.c_str();
    int button = 0;
    if (SUCCEEDED(taskDialog(&config, &button, nullptr, nullptr))) return;
  }
  const UINT style = MB_OK | MessageBoxIconStyle(icon);
  if (reason.empty()) {
    ::MessageBoxA(owner, shown.c_str(), kMessageBoxCaption, style);
    return;
  }
  // Wide: the reason may quote the detector's or the server's own words.
  ::MessageBoxW(owner, Widen(shown + "\n\n" + reason).c_str(), Widen(kMessageBoxCaption).c_str(), style);
}

}  // namespace win32ui
