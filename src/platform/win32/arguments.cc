#include "platform/arguments.h"

#include <windows.h>

#include "platform/win32/code_page.h"
#include "platform/win32/wide_path.h"

#include <algorithm>
#include <string>
#include <vector>

// The C runtime's wide arguments, split by the same rules as argv.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards, int* new_mode);

namespace {

// Whether `name` matches `pattern`, '*' and '?' as wildcards, case aside. FindFirstFile
// matches short names too (*.jpg finds PHOTO~1.JPG for photo.jpeg); this is the
// long name's own match.
bool matches(const wchar_t* pattern, const wchar_t* name) {
  for (;; ++pattern, ++name) {
    if (*pattern == L'*') {
      while (*pattern == L'*') ++pattern;
      if (!*pattern) return true;
      for (; *name; ++name)
        if (matches(pattern, name)) return true;
      return false;
    }
    // "*.*" matches a name without a dot, as cmd has it.
    if (!*name) return !*pattern || (pattern[0] == L'.' && pattern[1] == L'*' && !pattern[2]);
    if (*pattern != L'?' && CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(*pattern))) !=
                                CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(*name))))
      return false;
  }
}

// The names '*' and '?' in the last component of `arg` match, in name order, as cmd
// does not expand them, and as `dir` lists them: neither hidden nor system files,
// nor a file only its short name matches; `arg` itself when it has none or matches
// nothing. The ? of the \\?\ form is no wildcard.
std::vector<std::wstring> expand_wildcards(const std::wstring& arg) {
  const std::size_t prefix = arg.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0;
  const std::size_t last = arg.find_last_of(L"\\/");
  std::size_t folder_end = last == std::wstring::npos ? 0 : last + 1;
  if (folder_end == 0 && arg.size() >= 2 && arg[1] == L':') folder_end = 2;  // "D:*.jpg"
  if (arg.find_first_of(L"*?", std::max(prefix, folder_end)) == std::wstring::npos) return {arg};
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const std::wstring pattern = arg.substr(folder_end);
  HANDLE search = FindFirstFileW(long_form(arg).c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L".." || (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ||
          !matches(pattern.c_str(), name.c_str()))
        continue;
      names.push_back(arg.substr(0, folder_end) + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  if (names.empty()) return {arg};
  std::sort(names.begin(), names.end(),
            [](const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) < 0; });
  return names;
}

}  // namespace

program_arguments read_program_arguments(int argc, char** argv) {
  program_arguments args;
  int count = 0, new_mode = 0;
  wchar_t** wide = nullptr;
  wchar_t** env = nullptr;
  if (__wgetmainargs(&count, &wide, &env, 0, &new_mode) != 0 || !wide) {
    for (int i = 1; i < argc; ++i) {
      args.paths.push_back(argv[i]);
      args.exact.push_back(true);
    }
    return args;
  }
  for (int i = 1; i < count; ++i) {
    // Typed in cmd, "My Photos\"*.jpg arrives as My Photos"*.jpg: the runtime takes
    // \" for a quote. No Windows name holds a '"', so it stands for the '\', as
    // cmd's own commands read it.
    std::wstring arg = wide[i];
    std::replace(arg.begin(), arg.end(), L'"', L'\\');
    for (const std::wstring& name : expand_wildcards(arg)) {
      std::string path;
      args.exact.push_back(spell_exactly(name.c_str(), GetACP(), &path));
      args.paths.push_back(path);
    }
  }
  return args;
}
