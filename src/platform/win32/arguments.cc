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

// Whether `name` matches `pattern` as the system's search reads it, case aside: '*'
// takes any run of characters, but before a '.' none of the name's last dot; a '.'
// before a wildcard or at the end takes a dot or the end of the name, so "*.*"
// matches a name without a dot and "*." only such names; '?' takes one character,
// or none at a dot or the end ("IMG?.jpg" finds IMG.jpg). FindFirstFile matches
// short names too (*.jpg finds PHOTO~1.JPG for photo.jpeg); this is the long name's
// own match. '?' takes a dot too, as wine's search has it; the system's own search,
// which never lets it, has passed over such a name already.
bool matches(const std::wstring& pattern, const std::wstring& name) {
  const wchar_t star_before_dot = L'<', dot_or_end = L'"';  // neither is in a name
  std::wstring p = upper_case(pattern);
  const std::wstring n = upper_case(name);
  for (std::size_t j = 0; j < p.size(); ++j) {
    const wchar_t next = j + 1 < p.size() ? p[j + 1] : L'\0';
    if (p[j] == L'*' && next == L'.') p[j] = star_before_dot;
    if (p[j] == L'.' && (next == L'*' || next == L'?' || next == L'\0')) p[j] = dot_or_end;
  }
  // at[j]: the first j pattern characters can match the name so far.
  std::vector<char> at(p.size() + 1, 0), after(p.size() + 1);
  at[0] = 1;
  const std::size_t last_dot = n.rfind(L'.');
  for (std::size_t i = 0;; ++i) {
    const bool end = i == n.size();
    const wchar_t c = end ? L'\0' : n[i];
    for (std::size_t j = 0; j < p.size(); ++j)  // what matches no character
      if (at[j] && (p[j] == L'*' || p[j] == star_before_dot || (p[j] == L'?' && (end || c == L'.')) ||
                    (p[j] == dot_or_end && end)))
        at[j + 1] = 1;
    if (end) return at[p.size()];
    std::fill(after.begin(), after.end(), 0);
    for (std::size_t j = 0; j < p.size(); ++j) {
      if (!at[j]) continue;
      if (p[j] == L'*' || (p[j] == star_before_dot && i != last_dot))
        after[j] = 1;
      else if (p[j] == L'?' || p[j] == c || (p[j] == dot_or_end && c == L'.'))
        after[j + 1] = 1;
    }
    at.swap(after);
  }
}

// A pattern as Windows takes a name: without the spaces and dots that end it, which
// cmd leaves on an argument it hands on before a redirection ("My Photos\"*.jpg <
// in.txt gives `My Photos"*.jpg `). The \\?\ form keeps them, as it keeps a name's;
// so does `*.`, which cmd takes for the names without an extension, not for all.
std::wstring pattern_as_named(const std::wstring& pattern, bool verbatim) {
  std::size_t end = pattern.find_last_not_of(L" .");
  if (verbatim || end == std::wstring::npos || pattern[end] == L'*') return pattern;
  return pattern.substr(0, end + 1);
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
  const std::wstring pattern = pattern_as_named(arg.substr(folder_end), prefix != 0);
  HANDLE search = FindFirstFileW(long_form(arg.substr(0, folder_end) + pattern).c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L".." || (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ||
          !matches(pattern, name))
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
