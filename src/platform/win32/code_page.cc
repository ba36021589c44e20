#include "platform/win32/code_page.h"

#include <windows.h>

std::wstring console_units(const std::string& text, unsigned code_page) {
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  int n = MultiByteToWideChar(code_page, 0, lines.data(), static_cast<int>(lines.size()), nullptr, 0);
  std::wstring units(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(code_page, 0, lines.data(), static_cast<int>(lines.size()), units.data(), n);
  return units;
}

bool spell_exactly(const wchar_t* wide, unsigned code_page, std::string* out) {
  // UTF-8 takes no best-fit flag and no default character, only the check for
  // text that is no UTF-16 (a lone surrogate).
  const DWORD flags = code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* asked_default = code_page == CP_UTF8 ? nullptr : &used_default;
  int n = WideCharToMultiByte(code_page, flags, wide, -1, nullptr, 0, nullptr, asked_default);
  if (n <= 0) {
    n = WideCharToMultiByte(code_page, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    out->assign(n > 1 ? n - 1 : 0, '?');
    if (n > 1) WideCharToMultiByte(code_page, 0, wide, -1, out->data(), n, nullptr, nullptr);
    return false;
  }
  out->assign(n - 1, '\0');
  WideCharToMultiByte(code_page, flags, wide, -1, out->data(), n, nullptr, asked_default);
  if (used_default) return false;
  // A code page may also map two characters to one byte sequence.
  int back = MultiByteToWideChar(code_page, 0, out->c_str(), -1, nullptr, 0);
  std::wstring round_trip(back > 1 ? back - 1 : 0, L'\0');
  if (back > 1) MultiByteToWideChar(code_page, 0, out->c_str(), -1, round_trip.data(), back);
  return round_trip == wide;
}
