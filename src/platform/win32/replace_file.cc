#include <windows.h>
#include <winternl.h>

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

namespace {

// Closes a handle as its holder goes.
struct handle_holder {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~handle_holder() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// The access list of `h`, as the system keeps it; empty when it cannot be read.
std::vector<unsigned char> access_list(HANDLE h) {
  DWORD size = 0;
  GetKernelObjectSecurity(h, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<unsigned char> descriptor(size);
  if (size == 0 || !GetKernelObjectSecurity(h, DACL_SECURITY_INFORMATION, descriptor.data(), size, &size))
    descriptor.clear();
  return descriptor;
}

// The access list of `from` given to `to` as it stands, inherited entries and
// protection included, as the system's own replacing keeps it. Nothing on a volume
// that keeps no access lists (FAT, exFAT), nor where `to` has the same list already,
// as a file made in the folder most often has: wine turns any list it is given
// into permissions of its own.
bool take_access_list(HANDLE from, HANDLE to) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(to, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return false;
  if (!(flags & FILE_PERSISTENT_ACLS)) return true;
  std::vector<unsigned char> descriptor = access_list(from);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (descriptor.empty() || !GetSecurityDescriptorControl(descriptor.data(), &control, &revision)) return false;
  if (descriptor == access_list(to)) return true;
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  return SetKernelObjectSecurity(to, what, descriptor.data());
}

}  // namespace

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
  handle_holder existing;
  existing.h = CreateFileW(wide_path(target).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (existing.h != INVALID_HANDLE_VALUE) {
    there = stamp_of(reinterpret_cast<platform_file>(existing.h));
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
  // Deletable from its making until its name is given, whatever ends the process:
  // it is made with a handle that deletes it as it closes, kept open until the
  // writer's handle carries the delete disposition, which, unlike that handle's,
  // can be cleared. No other opener while it is written, as for any output, but a
  // stop, which removes it while it is open.
  const std::wstring name = wide_path(path);
  handle_holder made;
  made.h = CreateFileW(name.c_str(), DELETE, FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  const DWORD error = GetLastError();
  *taken = made.h == INVALID_HANDLE_VALUE && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
  if (made.h == INVALID_HANDLE_VALUE) {
    kept_handles().erase(kept);
    return;
  }
  // A replacement has the access list of the file it replaces from the start.
  const bool replacing = existing.h != INVALID_HANDLE_VALUE;
  const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE | (replacing ? WRITE_DAC : 0), FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  const bool deletable =
      h != INVALID_HANDLE_VALUE && set_delete_on_close(h, true) &&
      DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &kept->second, 0, FALSE, DUPLICATE_SAME_ACCESS) &&
      (!replacing || take_access_list(existing.h, h));
  if (!deletable) {
    // Every handle carries the file away as it closes.
    let_go(path);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return;
  }
  out->file = reinterpret_cast<platform_file>(h);
  out->state = output_temporary;
}

// A new file has the folder's permissions, and a replaced one the access list it
// took as it was made, and what move_onto gives it. It is written and on the disk;
// it keeps its delete disposition until move_onto.
bool settle_temporary_file(const output_file& out) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(out.file));
}

namespace {

// `path` as the system's own file calls name it (\??\ and a whole path), the form
// a name given by handle takes.
std::wstring system_path(const std::wstring& path) {
  std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  full.resize(GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return L"\\??\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Gives the open file the name `to`, as a second name (`link`) or in place of its
// own, over a file that has it only when `replace`. A second name keeps the first
// one's delete disposition to itself. FILE_LINK_INFORMATION is laid out as
// FILE_RENAME_INFO.
bool name_by_handle(HANDLE h, const std::wstring& to, bool replace, bool link) {
  const std::wstring name = system_path(to);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), rename->FileName);
  rename->FileName[name.size()] = L'\0';
  if (!link) return SetFileInformationByHandle(h, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
  IO_STATUS_BLOCK done;
  const NTSTATUS status = NtSetInformationFile(h, &done, rename, static_cast<ULONG>(buffer.size()), FileLinkInformation);
  SetLastError(RtlNtStatusToDosError(status));
  return status >= 0;
}

}  // namespace

bool move_onto(const output_file& out) {
  const std::string& from = out.temporary;
  const replaced_file& replaced = out.checked;
  const std::wstring target = wide_path(out.target.name);
  // The output is an ordinary file once it has its name, but for the Hidden and
  // System attributes and the creation time of the file it replaces, which an
  // overwrite would keep.
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (replaced.existed) {
    // Still the file that was checked, unchanged. Windows cannot exchange two names:
    // a file changed between this look and the move is replaced all the same.
    handle_holder there;
    there.h = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    FILE_BASIC_INFO old;
    if (there.h == INVALID_HANDLE_VALUE ||
        !same_file(stamp_of(reinterpret_cast<platform_file>(there.h)), replaced, true) ||
        !GetFileInformationByHandleEx(there.h, FileBasicInfo, &old, sizeof old))
      return false;
    if (old.FileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
      basic.FileAttributes = old.FileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    basic.CreationTime = old.CreationTime;
  }
  // Made an ordinary file while it is still deletable. Should the move fail, the
  // caller removes it.
  const auto kept = kept_handles().find(from);
  if (kept == kept_handles().end()) return false;
  const HANDLE h = kept->second;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return false;
  // The file takes the output's name as a second name, over an earlier output, and
  // its own name goes as its last handle closes: at every instant the output's name
  // holds the earlier output or the new one, and a run ended at any of them leaves
  // no temporary file. A file born at the name meanwhile, where none was, is kept.
  // The name is then put on the disk; should that fail, the output, whose data is
  // there already, keeps its name and its input gets the error line.
  if (name_by_handle(h, target, replaced.existed, true)) {
    const bool flushed = FlushFileBuffers(h);
    return let_go(from) && flushed;
  }
  if (!replaced.existed && (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS))
    return false;
  // A volume without second names (FAT, exFAT): renamed while still deletable, its
  // data and name on the disk, and only then made to outlive the process; a run
  // ended in between leaves neither name, nor the earlier output. A system that
  // renames no file about to be deleted has it made to outlive the process just
  // before.
  if (!name_by_handle(h, target, replaced.existed, false)) {
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS || !set_delete_on_close(h, false)) return false;
    if (!name_by_handle(h, target, replaced.existed, false)) {
      set_delete_on_close(h, true);
      return false;
    }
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
