// The window operations on Win32 controls and the dialog's messages; calls
// from worker threads reach the window's thread as posted messages.
#include "app/win32/Win32Window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <optional>

#include "app/BoxText.h"
#include "app/ControlIds.h"
#include "app/win32/ReasonBox.h"
#include "res/resource_win32.h"

static_assert(IDD_MAIN == 102 && IDD_ABOUTBOX == 100 && IDR_MAINFRAME == 128 && IDC_LOG == 1005 &&
                  IDC_PROGRESS == 1013 && IDC_SERIAL_NUMBER == 1023 && IDC_RELEASE_DATE == 1032 &&
                  IDC_STATUS_LINE == 1033,
              "the resource script's ids are those of app/ControlIds.h");

namespace win32ui {

namespace {

// Asks the window's thread to run the queued calls.
constexpr UINT kRunCalls = WM_APP + 1;

// The id of the edit controls' subclass.
constexpr UINT_PTR kEditSubclass = 1;

// The clipboard's text in UTF-8, empty when it holds none; nothing when the
// clipboard cannot be opened (another program holds it).
std::optional<std::string> ClipboardText(HWND owner) {
  if (!OpenClipboard(owner)) return std::nullopt;
  std::string text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      // Up to the terminating nul, and never past the block.
      const size_t room = GlobalSize(data) / sizeof(wchar_t);
      const int length = static_cast<int>(std::find(wide, wide + room, L'\0') - wide);
      const int bytes = length > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr) : 0;
      if (bytes > 0) {
        text.assign(static_cast<size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), bytes, nullptr, nullptr);
      }
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

bool IsEditControl(HWND w) {
  char name[16] = {};
  return GetClassNameA(w, name, sizeof name) > 0 && lstrcmpiA(name, "Edit") == 0;
}

}  // namespace

// The window takes calls once it exists; every call posts a message of its own.
Win32Window::Win32Window(HINSTANCE instance) : Win32Window(instance, MakeSystemShell()) {}

Win32Window::Win32Window(HINSTANCE instance, std::unique_ptr<DesktopShell> shell)
    : m_instance(instance), m_shell(std::move(shell)), m_calls([this] {
        if (!m_hwnd) return false;
        PostMessageA(m_hwnd, kRunCalls, 0, 0);
        return true;
      }) {
  m_icon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON,
                                         GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  m_smallIcon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
}

Win32Window::~Win32Window() {
  BeginClosing();
  if (m_hwnd) {
    m_shell->Forget(m_hwnd);
    DestroyWindow(m_hwnd);
  }
  if (m_icon) DestroyIcon(m_icon);
  if (m_smallIcon) DestroyIcon(m_smallIcon);
}

void Win32Window::RunModal(ui::DialogEvents& events) {
  m_events = &events;
  m_hwnd = CreateDialogParamA(m_instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, DialogProc,
                              reinterpret_cast<LPARAM>(this));
  if (!m_hwnd) {
    BeginClosing();
    return;
  }
  if (!m_ended) ShowWindow(m_hwnd, SW_SHOW);
  MSG msg;
  while (!m_ended && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (FilterKey(msg)) continue;
    if (IsDialogMessageA(m_hwnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  BeginClosing();
  for (int id : m_timers) KillTimer(m_hwnd, static_cast<UINT_PTR>(id));
  m_timers.clear();
  m_events = nullptr;
  m_shell->Forget(m_hwnd);
  DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
}

// The keyboard filter: Escape and Enter go to the dialog logic first, with the
// id of the control that has the focus.
bool Win32Window::FilterKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || !m_events || (msg.hwnd != m_hwnd && !IsChild(m_hwnd, msg.hwnd))) return false;
  ui::DialogEvents::Key key;
  if (msg.wParam == VK_ESCAPE) key = ui::DialogEvents::Key::Escape;
  else if (msg.wParam == VK_RETURN) key = ui::DialogEvents::Key::Enter;
  else return false;
  HWND focus = GetFocus();
  const int focusedId = focus && IsChild(m_hwnd, focus) ? GetDlgCtrlID(focus) : 0;
  return m_events->PreTranslateKey(key, focusedId);
}

void Win32Window::BeginClosing() { m_calls.BeginClosing(); }

INT_PTR CALLBACK Win32Window::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    reinterpret_cast<Win32Window*>(lParam)->m_hwnd = hwnd;
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  return self ? self->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR Win32Window::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      AddAboutItem();
      SubclassEdits();
      SendMessageA(m_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
      SendMessageA(m_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
      SendMessageA(Control(IDC_PROGRESS), PBM_SETRANGE32, 0, 100);
      // Before the window appears, as OnInitDialog does.
      if (m_events) m_events->OnInitDialog();
      return TRUE;
    case kRunCalls:
      // Runs what is queued, one call at a time; the messages of calls already run find nothing.
      while (m_calls.RunNext()) {
      }
      return TRUE;
    case WM_TIMER:
      if (m_events) m_events->OnTimer(static_cast<int>(wParam));
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (!m_events) return FALSE;
      if (id == IDCANCEL || id == IDOK) return TRUE;  // Escape and Enter: the keyboard filter's
      if (code == EN_CHANGE) {
        if (m_settingText == 0) m_events->OnEditChange(id);
      } else if (code == BN_CLICKED) {
        m_events->OnCommand(id);
      }
      return TRUE;
    }
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == static_cast<WPARAM>(IDM_ABOUTBOX)) {
        DialogBoxParamA(
            m_instance, MAKEINTRESOURCEA(IDD_ABOUTBOX), m_hwnd,
            [](HWND box, UINT msg, WPARAM w, LPARAM) -> INT_PTR {
              if (msg == WM_INITDIALOG) return TRUE;
              if (msg == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
                ::EndDialog(box, LOWORD(w));
                return TRUE;
              }
              return FALSE;
            },
            0);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      if (m_events) m_events->OnClose();
      return TRUE;
    case kNotifyIconMessage:
      // The balloon or its icon clicked: the user comes to see the result.
      if (lParam == NIN_BALLOONUSERCLICK || lParam == WM_LBUTTONUP) {
        if (IsIconic(m_hwnd)) ShowWindow(m_hwnd, SW_RESTORE);
        SetForegroundWindow(m_hwnd);
      }
      return TRUE;
    case WM_QUERYDRAGICON: return reinterpret_cast<INT_PTR>(m_icon);
    default: return FALSE;
  }
}

// Pastes into the edit controls go to the dialog logic first (Ctrl+V,
// Shift+Insert and the context menu's Paste all send WM_PASTE): the control's
// own paste would cut a text longer than its limit short.
void Win32Window::SubclassEdits() {
  EnumChildWindows(
      m_hwnd,
      [](HWND child, LPARAM self) -> BOOL {
        if (IsEditControl(child)) SetWindowSubclass(child, EditProc, kEditSubclass, static_cast<DWORD_PTR>(self));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(this));
}

LRESULT CALLBACK Win32Window::EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR subclass,
                                       DWORD_PTR data) {
  auto* self = reinterpret_cast<Win32Window*>(data);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(edit, EditProc, subclass);
  } else if (message == WM_PASTE && self->m_events && IsWindowEnabled(edit) &&
             (GetWindowLongA(edit, GWL_STYLE) & ES_READONLY) == 0) {
    // The clipboard held by another program: the control's own paste tries again.
    if (const auto text = ClipboardText(edit)) {
      if (self->m_events->OnPaste(GetDlgCtrlID(edit), *text)) return 0;
    }
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

// The About item of the system menu: a separator and command 16 with string
// 101, only when the menu is there and the string loads and is not empty.
void Win32Window::AddAboutItem() {
  HMENU menu = GetSystemMenu(m_hwnd, FALSE);
  char text[128] = {};
  if (!menu || LoadStringA(m_instance, IDS_ABOUTBOX, text, sizeof text) <= 0 || !text[0]) return;
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, IDM_ABOUTBOX, text);
}

bool Win32Window::CallOnWindowThread(const std::function<void()>& fn) { return m_calls.Call(fn); }

void Win32Window::EnableControl(int id, bool enable) {
  OnThread([&] {
    if (HWND w = Control(id)) EnableWindow(w, enable);
  });
}

void Win32Window::ShowControl(int id, bool show) {
  OnThread([&] {
    if (HWND w = Control(id)) ShowWindow(w, show ? SW_SHOW : SW_HIDE);
  });
}

bool Win32Window::IsControlEnabled(int id) {
  bool enabled = false;
  OnThread([&] {
    if (HWND w = Control(id)) enabled = IsWindowEnabled(w);
  });
  return enabled;
}

// The control's own visible style: the dialog itself is hidden while it initialises.
bool Win32Window::IsControlVisible(int id) {
  bool visible = false;
  OnThread([&] {
    if (HWND w = Control(id)) visible = (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) != 0;
  });
  return visible;
}

void Win32Window::SetControlText(int id, const std::string& text) {
  OnThread([&] {
    HWND w = Control(id);
    if (!w) return;
    const int length = GetWindowTextLengthA(w);
    std::string current(static_cast<size_t>(length) + 1, '\0');
    GetWindowTextA(w, current.data(), length + 1);
    current.resize(static_cast<size_t>(length));
    if (current == text) return;  // no flicker, and the caret stays where it is
    ++m_settingText;
    SetWindowTextA(w, text.c_str());
    --m_settingText;
  });
}

std::string Win32Window::GetControlText(int id) {
  std::string text;
  OnThread([&] {
    HWND w = Control(id);
    if (!w) return;
    const int length = GetWindowTextLengthA(w);
    text.assign(static_cast<size_t>(length) + 1, '\0');
    GetWindowTextA(w, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
  });
  return text;
}

void Win32Window::SetTextLimit(int id, int limit) {
  OnThread([&] {
    if (HWND w = Control(id)) SendMessageA(w, EM_LIMITTEXT, limit > 0 ? static_cast<WPARAM>(limit) : 0, 0);
  });
}

void Win32Window::SetCheck(int id, bool checked) {
  OnThread([&] {
    if (m_hwnd) CheckDlgButton(m_hwnd, id, checked ? BST_CHECKED : BST_UNCHECKED);
  });
}

bool Win32Window::GetCheck(int id) {
  bool checked = false;
  OnThread([&] { checked = m_hwnd && IsDlgButtonChecked(m_hwnd, id) == BST_CHECKED; });
  return checked;
}

void Win32Window::ScrollLines(int id, int lines) {
  OnThread([&] {
    if (HWND w = Control(id)) SendMessageA(w, EM_LINESCROLL, 0, lines);
  });
}

void Win32Window::SetProgressRange(int low, int high) {
  OnThread([&] {
    if (HWND w = Control(IDC_PROGRESS)) SendMessageA(w, PBM_SETRANGE32, low, high);
  });
}

void Win32Window::SetProgressPos(int pos) {
  OnThread([&] {
    if (HWND w = Control(IDC_PROGRESS)) SendMessageA(w, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
  });
}

void Win32Window::StartTimer(int id, int periodMs) {
  OnThread([&] {
    if (m_calls.Closing() || !m_hwnd) return;  // the timers die with the window
    // SetTimer with a running timer's id restarts it with the new period.
    SetTimer(m_hwnd, static_cast<UINT_PTR>(id), static_cast<UINT>(periodMs > 0 ? periodMs : 1), nullptr);
    if (std::find(m_timers.begin(), m_timers.end(), id) == m_timers.end()) m_timers.push_back(id);
  });
}

void Win32Window::StopTimer(int id) {
  OnThread([&] {
    if (m_hwnd) KillTimer(m_hwnd, static_cast<UINT_PTR>(id));
    m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), id), m_timers.end());
  });
}

// The box is modal on the window's thread: its own message loop keeps the
// dialog's timers ticking while it is open. A reason makes it a task dialog.
void Win32Window::MessageBox(const std::string& text, ui::MessageIcon icon, const std::string& reason) {
  OnThread([&] { ShowReasonBox(m_hwnd, text, icon, reason, SystemTaskDialog()); });
}

// Asked from the worker just before its box: the box itself comes up in
// front of the window, so the window's state now says whether anyone is looking.
void Win32Window::RequestAttention(const std::string& title, const std::string& text) {
  OnThread([&] {
    if (!m_hwnd || GetForegroundWindow() == m_hwnd) return;
    m_shell->Flash(m_hwnd);
    m_shell->Notify(m_hwnd, m_smallIcon, title, text);
  });
}

void Win32Window::SetTaskbarProgress(int percent, bool failed) {
  OnThread([&] {
    if (!m_hwnd) return;
    using Progress = DesktopShell::Progress;
    if (percent < 0) m_shell->ShowProgress(m_hwnd, Progress::None, 0);
    else m_shell->ShowProgress(m_hwnd, failed ? Progress::Error : Progress::Normal, std::min(percent, 100));
  });
}

bool Win32Window::AskYesNo(const std::string& text) {
  bool yes = false;
  const bool ran = CallOnWindowThread([&] {
    yes = ::MessageBoxA(m_hwnd, BoxTextAsShown(text).c_str(), kMessageBoxCaption,
                        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  });
  return ran && yes;
}

std::optional<std::string> Win32Window::PickFile(const std::string& defaultExt, const std::string& filter) {
  std::optional<std::string> path;
  OnThread([&] {
    // "Firmware File(*.efm)" with the pattern *.efm, as the system's filter wants it: text\0pattern\0\0.
    const std::string pattern = "*." + defaultExt;
    std::string filterText = (filter.empty() ? pattern : filter) + '\0' + pattern + '\0' + '\0';
    char file[MAX_PATH] = {};
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hwnd;
    ofn.lpstrFilter = filterText.c_str();
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrDefExt = defaultExt.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&ofn)) path = file;
  });
  return path;
}

void Win32Window::EndDialog() {
  OnThread([&] {
    BeginClosing();
    for (int id : m_timers)
      if (m_hwnd) KillTimer(m_hwnd, static_cast<UINT_PTR>(id));
    m_timers.clear();
    m_ended = true;
    if (m_hwnd) PostMessageA(m_hwnd, WM_NULL, 0, 0);  // the loop looks at m_ended again
  });
}

}  // namespace win32ui
