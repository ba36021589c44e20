#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/temporary_files.h"
#include "platform/win32/wide_path.h"

namespace {

// Ctrl+C, Ctrl+Break and the console window closing: the temporary files go, the
// lines of the outputs in place are told, and the default handler then ends the
// process as it would have; but when the telling let go of a console write, the
// process ends here, with the status that handler gives, since its exit writes out
// standard output once more and that would wait for ever too.
BOOL WINAPI remove_temporaries(DWORD event) {
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
       event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) &&
      !remove_remembered_files_for_good(true))
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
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

// A second handle to each temporary file made and neither moved nor removed yet, by
// path: the file keeps its delete disposition once the writer's handle is closed, up
// to the move that gives it its name. Used only under the temporary table's lock,
// which each of this side's calls for replace_file runs under. Never destroyed: a
// stop may come while the process runs its exit handlers.
std::map<std::string, HANDLE>& kept_handles() {
  static std::map<std::string, HANDLE>* kept = new std::map<std::string, HANDLE>;
  return *kept;
}

// Closes the kept handle of `path`, if any: a file still to be deleted goes with it.
bool let_go(const std::string& path) {
  const auto kept = kept_handles().find(path);
  if (kept == kept_handles().end()) return true;
  const bool closed = CloseHandle(kept->second);
  kept_handles().erase(kept);
  return closed;
}

}  // namespace

replaced_file stamp_of(platform_file file) {
  replaced_file stamp = {true, identity_of(file), 0, -1, -1};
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

void create_temporary_file(output_file* out, bool* taken) {
  const std::string& path = out->temporary;
  const std::string& target = out->target.name;
  *taken = false;
  replaced_file there = {false, {0, 0}, 0, 0, 0};
  // CREATE_ALWAYS on a read-only file, or one another program has open for writing,
  // fails: so does its replacement. The attribute is asked itself, since an
  // elevated process may open a read-only file for writing where the system maps
  // the attribute to permissions (wine, as root).
  const DWORD attributes = GetFileAttributesW(wide_path(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return;
  HANDLE existing = CreateFileW(wide_path(target).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    there = stamp_of(reinterpret_cast<platform_file>(existing));
    CloseHandle(existing);
  } else {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return;
  }
  // What was checked, unchanged.
  if (!same_file(there, out->checked, true)) return;
  // Its slot first: nothing may throw once the file is made.
  const auto [kept, fresh] = kept_handles().emplace(path, INVALID_HANDLE_VALUE);
  if (!fresh) {
    *taken = true;
    return;
  }
  // Deletable from its making until its move, whatever ends the process. A new
  // output's file is made with a handle that deletes it as it closes, kept open until
  // the writer's handle carries the delete disposition, which move_onto can clear.
  // Over an earlier output it is given the disposition just after it is made, since
  // ReplaceFileW needs it closed and wine would then delete it still, by the name it
  // had when the first handle closed. No other opener while it is written, as for
  // any output, but a stop, which removes it while it is open.
  const std::wstring name = wide_path(path);
  const bool first_deletes = !there.existed;
  HANDLE made = CreateFileW(name.c_str(), first_deletes ? DELETE : GENERIC_WRITE | DELETE,
                            first_deletes ? FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_DELETE, nullptr,
                            CREATE_NEW,
                            FILE_ATTRIBUTE_HIDDEN | (first_deletes ? FILE_FLAG_DELETE_ON_CLOSE : FILE_FLAG_SEQUENTIAL_SCAN),
                            nullptr);
  const DWORD error = GetLastError();
  *taken = made == INVALID_HANDLE_VALUE && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
  if (made == INVALID_HANDLE_VALUE) {
    kept_handles().erase(kept);
    return;
  }
  const HANDLE h = first_deletes ? CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                                 : made;
  const bool deletable =
      h != INVALID_HANDLE_VALUE && set_delete_on_close(h, true) &&
      DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &kept->second, 0, FALSE, DUPLICATE_SAME_ACCESS);
  if (first_deletes) CloseHandle(made);
  if (!deletable) {
    kept_handles().erase(kept);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeleteFileW(name.c_str());
    return;
  }
  out->file = reinterpret_cast<platform_file>(h);
  out->state = output_temporary;
}

// A new file has the folder's permissions, and a replaced one what ReplaceFileW
// keeps of it (move_onto). It is written and on the disk; it keeps its delete
// disposition until move_onto.
bool settle_temporary_file(const output_file& out) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(out.file));
}

namespace {

// ReplaceFileW makes a file of its own in the replaced file's folder, which wine's
// finds only from a name with its folder.
std::wstring absolute(const std::wstring& path) {
  std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  full.resize(GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
  return full;
}

// Gives the open file the name `to`, unless a file has it.
bool rename_onto(HANDLE h, const std::wstring& to) {
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::copy(to.begin(), to.end(), rename->FileName);
  rename->FileName[to.size()] = L'\0';
  return SetFileInformationByHandle(h, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
}

}  // namespace

bool move_onto(const output_file& out) {
  const std::string& from = out.temporary;
  const replaced_file& replaced = out.checked;
  const std::wstring target = wide_path(out.target.name);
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
  // Made an ordinary file while it is still deletable. Should the move fail, the
  // caller removes it.
  const auto kept = kept_handles().find(from);
  if (kept == kept_handles().end()) return false;
  const HANDLE h = kept->second;
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  basic.FileAttributes = attributes;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return false;
  if (replaced.existed) {
    // What Windows keeps of a replaced file: its access list, attributes, creation
    // time and short name. ReplaceFileW opens the file itself, so it must be closed
    // and outlive the process first, just before.
    return set_delete_on_close(h, false) && let_go(from) &&
           ReplaceFileW(absolute(target).c_str(), absolute(wide_path(from)).c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  }
  // Named while still deletable, and its data and name on the disk, and only then
  // made to outlive the process: a run ended in between leaves neither name. A
  // system that renames no file about to be deleted has it made to outlive the
  // process just before. A file born at the name meanwhile is kept.
  if (!rename_onto(h, target)) {
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS || !set_delete_on_close(h, false) ||
        !rename_onto(h, target))
      return false;
  }
  if (!FlushFileBuffers(h) || !set_delete_on_close(h, false)) return false;
  // It has its name for good: closing the handle cannot change that.
  let_go(from);
  return true;
}

// One still deletable goes with its kept handle, once the writer's is closed too.
void remove_temporary_file(platform_file, const char* path) {
  let_go(path);
  DeleteFileW(wide_path(path).c_str());
}

// A new output's name was flushed with its file as it was given.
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
