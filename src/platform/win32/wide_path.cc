#include "platform/win32/wide_path.h"

#include <windows.h>

#include "platform/win32/code_page.h"

namespace {

// A folder's path must leave room for a file name of 12 characters in it.
const std::size_t longest_ordinary = MAX_PATH - 12;

}  // namespace

std::wstring wide_path(const std::string& path) {
  std::wstring wide = to_utf16(path, CP_ACP);
  if (wide.size() < longest_ordinary || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}
