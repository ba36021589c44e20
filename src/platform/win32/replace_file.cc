#include <windows.h>

#include "platform/temporary_files.h"
#include "platform/win32/wide_path.h"

namespace {

// Ctrl+C, Ctrl+Break and the console window closing: the temporary files go, the
// lines of the outputs in place are told, and the default handler then ends the
// process as it would have.
BOOL WINAPI remove_temporaries(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
      event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    remove_remembered_files_for_good(true);
  return FALSE;
}

}  // namespace

namespace {

// While set, the system deletes the file when its last handle closes, so a process
// ended from outside (End task) leaves nothing.
bool set_delete_on_close(HANDLE h, bool on) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

replaced_file stamp_of(platform_file file) {
  replaced_file stamp = {true, identity_of(file), invalid_platform_file, 0, -1, -1};
  FILE_BASIC_INFO basic;
  LARGE_INTEGER size;
  if (GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(file), FileBasicInfo, &basic, sizeof basic) &&
      GetFileSizeEx(reinterpret_cast<HANDLE>(file), &size)) {
    // In 100-nanosecond steps: compared, never turned into times.
    stamp.size = static_cast<std::uint64_t>(size.QuadPart);
    stamp.modified = basic.LastWriteTime.QuadPart;
    stamp.changed = basic.ChangeTime.QuadPart;
  }
  return stamp;
}

temporary_file create_temporary_file(platform_file, const std::string& path, const std::string& target, bool* taken,
                                     replaced_file* replaced) {
  *taken = false;
  const replaced_file checked = *replaced;
  *replaced = {false, {0, 0}, invalid_platform_file, 0, 0, 0};
  // CREATE_ALWAYS on a read-only file, or one another program has open for writing,
  // fails: so does its replacement. The attribute is asked itself, since an
  // elevated process may open a read-only file for writing where the system maps
  // the attribute to permissions (wine, as root).
  const DWORD attributes = GetFileAttributesW(wide_path(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return {invalid_platform_file, false};
  HANDLE existing = CreateFileW(wide_path(target).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    *replaced = stamp_of(reinterpret_cast<platform_file>(existing));
    CloseHandle(existing);
  } else {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return {invalid_platform_file, false};
  }
  // What was checked, unchanged.
  if (!same_file(*replaced, checked, true)) return {invalid_platform_file, false};
  // No other opener while it is written, as for any output, but a stop, which
  // removes it while it is open.
  HANDLE h = CreateFileW(wide_path(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  DWORD error = GetLastError();
  *taken = h == INVALID_HANDLE_VALUE && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
  if (h == INVALID_HANDLE_VALUE) return {invalid_platform_file, false};
  set_delete_on_close(h, true);
  return {reinterpret_cast<platform_file>(h), false};
}

// A new file has the folder's permissions, and a replaced one what ReplaceFileW
// keeps of it (move_onto). It is written and on the disk: from here on it outlives
// the process.
bool settle_temporary_file(platform_file, const std::string&, const temporary_file& made, const std::string&,
                           const replaced_file&) {
  const HANDLE h = reinterpret_cast<HANDLE>(made.file);
  return FlushFileBuffers(h) && set_delete_on_close(h, false);
}

namespace {

// ReplaceFileW makes a file of its own in the replaced file's folder, which wine's
// finds only from a name with its folder.
std::wstring absolute(const std::wstring& path) {
  std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  full.resize(GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
  return full;
}

}  // namespace

bool move_onto(platform_file, const std::string& from, const std::string& to, const replaced_file& replaced,
               const temporary_file&) {
  const std::wstring target = wide_path(to);
  // The output is an ordinary file once it has its name, but for the Hidden and
  // System attributes of the file it replaces, which an overwrite would keep (and
  // ReplaceFileW too, where it keeps attributes: wine's keeps none).
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (replaced.existed) {
    const DWORD old = GetFileAttributesW(target.c_str());
    if (old != INVALID_FILE_ATTRIBUTES && (old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
      attributes = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    // Still the file that was checked, unchanged. Windows cannot exchange two names:
    // a file changed between this look and the move is replaced all the same.
    HANDLE there = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (there == INVALID_HANDLE_VALUE) return false;
    const bool same = same_file(stamp_of(reinterpret_cast<platform_file>(there)), replaced, true);
    CloseHandle(there);
    if (!same) return false;
  }
  SetFileAttributesW(wide_path(from).c_str(), attributes);
  // What Windows keeps of a replaced file: its access list, attributes, creation time
  // and short name.
  if (replaced.existed)
    return ReplaceFileW(absolute(target).c_str(), absolute(wide_path(from)).c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  // Without MOVEFILE_REPLACE_EXISTING a file born at the name meanwhile is kept; the
  // new name is on the disk when the call returns.
  return MoveFileExW(wide_path(from).c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
}

void remove_temporary_file(platform_file, const char* path) { DeleteFileW(wide_path(path).c_str()); }

// Each move was written through already.
void sync_folder(const std::string&) {}

std::uint64_t name_entropy() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (std::uint64_t(GetCurrentProcessId()) << 40) ^ std::uint64_t(now.QuadPart);
}

void remove_remembered_files_on_stop() { SetConsoleCtrlHandler(remove_temporaries, TRUE); }

void stop_removing_remembered_files() { SetConsoleCtrlHandler(remove_temporaries, FALSE); }

// A write to a closed pipe fails there without a signal, and the run goes on.
void stop_if_output_closed() {}
