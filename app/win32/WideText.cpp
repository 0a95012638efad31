#include "app/win32/WideText.h"

#include <windows.h>

namespace win32ui {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  UINT page = CP_UTF8;
  int wide = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (wide <= 0) {
    page = CP_ACP;
    wide = MultiByteToWideChar(page, 0, text.data(), length, nullptr, 0);
  }
  if (wide <= 0) return {};
  std::wstring out(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(page, page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, text.data(), length, out.data(), wide);
  return out;
}

}  // namespace win32ui
