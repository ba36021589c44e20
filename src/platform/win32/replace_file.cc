#include <windows.h>

#include "platform/temporary_files.h"

namespace {

// Ctrl+C, Ctrl+Break and the console window closing: the temporary files go, and
// the default handler then ends the process as it would have.
BOOL WINAPI remove_temporaries(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
      event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    remove_remembered_files(remove_temporary_file);
  return FALSE;
}

}  // namespace

std::string replacement_target(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  char final_path[MAX_PATH * 4];
  DWORD n = GetFinalPathNameByHandleA(h, final_path, sizeof final_path, FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n == 0 || n >= sizeof final_path) return path;
  return final_path;
}

platform_file create_temporary_file(const std::string& path, bool* taken) {
  // No other opener while it is written, as for any output.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  DWORD error = GetLastError();
  *taken = h == INVALID_HANDLE_VALUE && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
  return h == INVALID_HANDLE_VALUE ? invalid_platform_file : reinterpret_cast<platform_file>(h);
}

bool move_onto(const std::string& from, const std::string& to) {
  // The output is an ordinary file once it has its name.
  SetFileAttributesA(from.c_str(), FILE_ATTRIBUTE_NORMAL);
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void remove_temporary_file(const char* path) { DeleteFileA(path); }

std::uint64_t name_entropy() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (std::uint64_t(GetCurrentProcessId()) << 40) ^ std::uint64_t(now.QuadPart);
}

void remove_remembered_files_on_stop() { SetConsoleCtrlHandler(remove_temporaries, TRUE); }
