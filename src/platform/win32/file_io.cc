#include "platform/file_io.h"

#include <windows.h>

#include "platform/win32/code_page.h"
#include "platform/win32/wide_path.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace {

HANDLE handle_of(platform_file file) { return reinterpret_cast<HANDLE>(file); }
platform_file file_of(HANDLE handle) { return reinterpret_cast<platform_file>(handle); }

// One call moves at most a DWORD's worth.
const std::size_t largest_call = 1u << 30;

}  // namespace

path_marks find_path_marks(const std::string& path) {
  path_marks marks = {std::string::npos, std::string::npos};
  // Walked character by character in the ANSI code page: the second byte of a
  // double-byte character may have the code of '\' or '.' and is neither.
  for (std::string::size_type i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/') marks.last_separator = i;
    if (c == '.') marks.last_dot = i;
  }
  return marks;
}

std::string opened_path(const std::string& path) {
  if (path.rfind("\\\\?\\", 0) == 0) return path;
  const std::string::size_type sep = find_path_marks(path).last_separator;
  const std::string::size_type start = sep == std::string::npos ? 0 : sep + 1;
  std::string::size_type end = path.size();
  while (end > start && (path[end - 1] == '.' || path[end - 1] == ' ')) --end;
  // "." and ".." name folders, and stay.
  if (end == start) return path;
  return path.substr(0, end);
}

std::string folder_of(const std::string& path) {
  std::string::size_type sep = find_path_marks(path).last_separator;
  if (sep == std::string::npos) {
    // "C:photo.jpg" lies in the current folder of drive C.
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  }
  // The root keeps its separator: "C:\" and "\", not "C:" and "".
  if (sep == 0 || (sep == 2 && path[1] == ':')) return path.substr(0, sep + 1);
  return path.substr(0, sep);
}

std::string sibling_path(const std::string& path, const std::string& name) {
  std::string::size_type sep = find_path_marks(path).last_separator;
  if (sep != std::string::npos) return path.substr(0, sep + 1) + name;
  // "D:photo.jpg" lies in the current folder of drive D, which "D:name" names too.
  return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + name : name;
}

std::string last_component(const std::string& path) {
  const std::string::size_type sep = find_path_marks(path).last_separator;
  if (sep != std::string::npos) return path.substr(sep + 1);
  return path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
}

// Nothing to walk: the system follows what links the path has, and no folder is held.
hold_outcome hold_argument(const char* path, held_name* held) {
  held->name = path;
  held->folder_path = folder_of(path);
  return name_held;
}

hold_outcome hold_beside(const held_name& argument, const std::string& name, held_name* held) {
  follow_links(sibling_path(argument.name, name).c_str(), &held->name);
  held->folder_path = folder_of(held->name);
  return name_held;
}

path_kind look_at_held(const held_name& held, file_identity* identity) { return look_at(held.name.c_str(), identity); }

std::uint64_t size_of_held(const held_name& held) { return size_of(held.name.c_str()); }

platform_file open_held_for_reading(const held_name& held) {
  HANDLE h = CreateFileW(wide_path(held.name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return invalid_platform_file;
  // A device (NUL, CON, COM1) opens too, and is not a file.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return invalid_platform_file;
  }
  return file_of(h);
}

std::uint64_t file_size(platform_file file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_of(file), &size)) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t read_fully(platform_file file, void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    DWORD n = 0;
    DWORD ask = static_cast<DWORD>(std::min(size - done, largest_call));
    if (!ReadFile(handle_of(file), static_cast<char*>(buffer) + done, ask, &n, nullptr) || n == 0) break;
    done += n;
  }
  return done;
}

std::size_t read_at(platform_file file, std::uint64_t offset, void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at = {};
    at.Offset = DWORD((offset + done) & 0xFFFFFFFF);
    at.OffsetHigh = DWORD((offset + done) >> 32);
    DWORD n = 0;
    DWORD ask = static_cast<DWORD>(std::min(size - done, largest_call));
    if (!ReadFile(handle_of(file), static_cast<char*>(buffer) + done, ask, &n, &at) || n == 0) break;
    done += n;
  }
  return done;
}

// A file object of its own, so that its reads at offsets, which move its position,
// leave the position of `file` alone.
platform_file reopen_for_reading(platform_file file) {
  HANDLE h = ReOpenFile(handle_of(file), GENERIC_READ, FILE_SHARE_READ, FILE_FLAG_RANDOM_ACCESS);
  return h == INVALID_HANDLE_VALUE ? invalid_platform_file : file_of(h);
}

bool skip_forward(platform_file file, std::uint64_t bytes) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(bytes);
  return bytes <= std::uint64_t(INT64_MAX) && SetFilePointerEx(handle_of(file), distance, nullptr, FILE_CURRENT);
}

std::size_t write_fully(platform_file file, const void* buffer, std::size_t size) {
  if (file == invalid_platform_file) return 0;
  std::size_t done = 0;
  while (done < size) {
    DWORD n = 0;
    DWORD ask = static_cast<DWORD>(std::min(size - done, largest_call));
    if (!WriteFile(handle_of(file), static_cast<const char*>(buffer) + done, ask, &n, nullptr) || n == 0)
      break;
    done += n;
  }
  return done;
}

// Windows asks only for a flush that waits (FlushFileBuffers), which the sync before
// the output's name does.
void start_writing_out(platform_file) {}

bool close_file(platform_file file) {
  return file == invalid_platform_file || CloseHandle(handle_of(file));
}

namespace {

bool identity_from(HANDLE h, file_identity* identity, bool* folder) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  *folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

}  // namespace

file_identity identity_of(platform_file file) {
  file_identity id = {0, 0};
  bool folder;
  identity_from(handle_of(file), &id, &folder);
  return id;
}

std::uint64_t size_of(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data)) return 0;
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

path_kind look_at(const char* path, file_identity* identity) {
  // No access asked and every sharing allowed: this only looks, whoever has the
  // file open; backup semantics let a folder open too.
  HANDLE h = CreateFileW(wide_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path_missing;
  bool folder = false;
  path_kind kind = path_other;
  if (GetFileType(h) == FILE_TYPE_DISK && identity_from(h, identity, &folder))
    kind = folder ? path_other : path_regular_file;
  else
    *identity = {0, 0};
  CloseHandle(h);
  return kind;
}

bool follow_links(const char* path, std::string* name) {
  *name = path;
  DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  HANDLE h = CreateFileW(wide_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;
  // In the \\?\ form, which any later name built beside it keeps.
  DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
  std::wstring final_path(n, L'\0');
  if (n) n = GetFinalPathNameByHandleW(h, final_path.data(), n, FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n != 0 && n < final_path.size()) {
    final_path.resize(n);
    *name = from_utf16(final_path, CP_ACP);
  }
  return true;
}

name_key key_of(const char* path) {
  name_key key{{0, 0}, ""};
  if (look_at(path, &key.id) != path_missing) return key;
  // The name an open creates, trailing dots and spaces gone.
  const std::string p = opened_path(path);
  std::string::size_type sep = find_path_marks(p).last_separator;
  key.last = sep == std::string::npos ? p : p.substr(sep + 1);
  // Names differ from each other on Windows only up to case.
  key.last = from_utf16(upper_case(to_utf16(key.last, CP_ACP)), CP_ACP);
  if (look_at(folder_of(p).c_str(), &key.id) == path_missing) key = {{0, 0}, p};
  return key;
}
