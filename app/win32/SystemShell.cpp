// The shell's calls; a call that fails is logged once, the update's own
// result being said by its box and the status line anyway.
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cwchar>

#include "app/win32/DesktopShell.h"
#include "app/win32/WideText.h"
#include "platform/Log.h"

namespace win32ui {

namespace {

constexpr UINT kNotifyIconId = 1;

template <size_t N>
void CopyCut(wchar_t (&to)[N], const std::string& text) {
  const std::wstring wide = Widen(text);
  const size_t n = std::min(wide.size(), N - 1);
  std::wmemcpy(to, wide.data(), n);
  to[n] = L'\0';
}

class SystemShell : public DesktopShell {
 public:
  ~SystemShell() override {
    if (m_taskbar) m_taskbar->Release();
    if (m_comStarted) CoUninitialize();
  }

  void Flash(HWND window) override {
    FLASHWINFO info{sizeof info, window, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&info);  // its result is the state before: nothing to check
  }

  bool Notify(HWND window, HICON icon, const std::string& title, const std::string& text) override {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kNotifyIconId;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_INFO | NIF_MESSAGE;
    data.uCallbackMessage = kNotifyIconMessage;
    data.hIcon = icon;
    CopyCut(data.szTip, title);
    CopyCut(data.szInfoTitle, title);
    CopyCut(data.szInfo, text);
    data.dwInfoFlags = NIIF_USER;
    const bool shown = (m_iconWindow == window && Shell_NotifyIconW(NIM_MODIFY, &data)) ||
                       Shell_NotifyIconW(NIM_ADD, &data);
    if (shown) m_iconWindow = window;
    else platform::log::WarnOnce("window", "the notification area took no balloon (Shell_NotifyIcon failed)");
    return shown;
  }

  bool ShowProgress(HWND window, Progress state, int percent) override {
    if (!Taskbar()) return false;
    HRESULT done = S_OK;
    if (state == Progress::None) {
      done = m_taskbar->SetProgressState(window, TBPF_NOPROGRESS);
    } else {
      done = m_taskbar->SetProgressState(window, state == Progress::Error ? TBPF_ERROR : TBPF_NORMAL);
      if (SUCCEEDED(done))
        done = m_taskbar->SetProgressValue(window, static_cast<ULONGLONG>(std::clamp(percent, 0, 100)), 100);
    }
    if (FAILED(done)) platform::log::WarnOnce("window", "the taskbar button shows no progress (ITaskbarList3 failed)");
    return SUCCEEDED(done);
  }

  void Forget(HWND window) override {
    if (m_iconWindow != window) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kNotifyIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
    m_iconWindow = nullptr;
  }

 private:
  // Made at the first use: by then the window's taskbar button exists.
  ITaskbarList3* Taskbar() {
    if (m_taskbar || m_taskbarTried) return m_taskbar;
    m_taskbarTried = true;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    m_comStarted = SUCCEEDED(com);
    void* list = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &list))) {
      m_taskbar = static_cast<ITaskbarList3*>(list);
      if (FAILED(m_taskbar->HrInit())) {
        m_taskbar->Release();
        m_taskbar = nullptr;
      }
    }
    if (!m_taskbar) platform::log::WarnOnce("window", "the taskbar button shows no progress (no ITaskbarList3)");
    return m_taskbar;
  }

  HWND m_iconWindow = nullptr;
  ITaskbarList3* m_taskbar = nullptr;
  bool m_taskbarTried = false;
  bool m_comStarted = false;
};

}  // namespace

std::unique_ptr<DesktopShell> MakeSystemShell() { return std::make_unique<SystemShell>(); }

}  // namespace win32ui
