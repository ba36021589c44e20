#include "platform/win32/wide_path.h"

#include <windows.h>

#include "platform/win32/code_page.h"

namespace {

// A folder's path must leave room for a file name of 12 characters in it.
const std::size_t longest_ordinary = MAX_PATH - 12;

}  // namespace

std::wstring long_form(const std::wstring& wide) {
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // What the path comes to once made absolute, so a short name in a deep current
  // folder counts at its full length.
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.size() < longest_ordinary) return wide;
  // The device form \\.\ is the \\?\ form with the names normalised.
  if (full.rfind(L"\\\\.\\", 0) == 0) return L"\\\\?\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring wide_path(const std::string& path) { return long_form(to_utf16(path, CP_ACP)); }

std::wstring upper_case(const std::wstring& name) {
  std::wstring upper(name.size(), L'\0');
  const int n = static_cast<int>(name.size());
  const DWORD as_unicode = LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING;
  if (n && LCMapStringEx(LOCALE_NAME_INVARIANT, as_unicode, name.c_str(), n, upper.data(), n, nullptr, nullptr, 0) != n)
    return name;
  return upper;
}
