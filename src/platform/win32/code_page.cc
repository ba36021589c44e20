#include "platform/win32/code_page.h"

#include <windows.h>

std::wstring to_utf16(const std::string& text, unsigned code_page) {
  const int size = static_cast<int>(text.size());
  int n = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  std::wstring wide(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), n);
  return wide;
}

std::string from_utf16(const std::wstring& text, unsigned code_page) {
  const int size = static_cast<int>(text.size());
  int n = WideCharToMultiByte(code_page, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(code_page, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

std::wstring console_units(const std::string& text, unsigned code_page) {
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return to_utf16(lines, code_page);
}

bool spell_exactly(const wchar_t* wide, unsigned code_page, std::string* out) {
  // UTF-8 takes no best-fit flag and no default character, only the check for
  // text that is no UTF-16 (a lone surrogate).
  const DWORD flags = code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* asked_default = code_page == CP_UTF8 ? nullptr : &used_default;
  int n = WideCharToMultiByte(code_page, flags, wide, -1, nullptr, 0, nullptr, asked_default);
  if (n <= 0) {
    *out = from_utf16(wide, code_page);
    return false;
  }
  out->assign(n - 1, '\0');
  WideCharToMultiByte(code_page, flags, wide, -1, out->data(), n, nullptr, asked_default);
  // A code page may also map two characters to one byte sequence.
  return !used_default && to_utf16(*out, code_page) == wide;
}
