// Ends a program as End task does, at a moment its work shows in the current folder.
// Usage: end_task COUNT PATTERN any|finished PROGRAM [ARGUMENT...]
// Starts PROGRAM with the arguments and calls TerminateProcess on it once the folder
// has shown COUNT names that match PATTERN (outputs, *-center.jpg, or temporary
// files, .pendrolo-*), hidden ones included, each counted once; with `finished`,
// only files written to their end, whose size is not a whole number of the 4096-byte
// blocks an output is written in. Exits with the program's status when it ended
// first, else 0 once it is gone.
#include <windows.h>

#include <cwchar>
#include <set>
#include <string>

namespace {

// Adds the names in the current folder that match `pattern` to `names`, or only
// those of files written to their end.
void note_names_like(const wchar_t* pattern, bool finished, std::set<std::wstring>* names) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do
    if (!finished || found.nFileSizeLow % 4096 != 0) names->insert(found.cFileName);
  while (FindNextFileW(search, &found));
  FindClose(search);
}

std::wstring quoted(const wchar_t* argument) { return L"\"" + std::wstring(argument) + L"\""; }

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 5) return 2;
  const std::size_t count = std::wcstoul(argv[1], nullptr, 10);
  const wchar_t* pattern = argv[2];
  const bool finished = std::wcscmp(argv[3], L"finished") == 0;
  std::wstring command = quoted(argv[4]);
  for (int i = 5; i < argc; ++i) command += L" " + quoted(argv[i]);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
    return 2;
  std::set<std::wstring> seen;
  while (WaitForSingleObject(started.hProcess, 0) == WAIT_TIMEOUT) {
    note_names_like(pattern, finished, &seen);
    if (seen.size() < count) continue;
    if (!TerminateProcess(started.hProcess, 1)) return 2;
    WaitForSingleObject(started.hProcess, INFINITE);
    return 0;
  }
  DWORD status = 2;
  GetExitCodeProcess(started.hProcess, &status);
  return static_cast<int>(status);
}
