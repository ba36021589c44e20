#include "platform/replace_file.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// The temporary files the console control handler removes; see the Linux side for
// the protocol of the slots.
enum slot_state { slot_free, slot_claimed, slot_armed };
struct cleanup_slot {
  std::atomic<int> state;
  char path[MAX_PATH * 4];
};
cleanup_slot* slots = nullptr;
int slot_count = 0;

// Ctrl+C, Ctrl+Break and the console window closing: the temporary files go, and
// the default handler then ends the process as it would have.
BOOL WINAPI remove_temporaries(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
      event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    for (int i = 0; i < slot_count; ++i)
      if (slots[i].state.load() == slot_armed) DeleteFileA(slots[i].path);
  }
  return FALSE;
}

int arm_slot(const std::string& path) {
  if (path.size() >= sizeof slots[0].path) return -1;
  for (int i = 0; i < slot_count; ++i) {
    int expected = slot_free;
    if (slots[i].state.compare_exchange_strong(expected, slot_claimed)) {
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].state.store(slot_armed);
      return i;
    }
  }
  return -1;
}

void release_slot(file_replacement* r) {
  if (r->slot >= 0) slots[r->slot].state.store(slot_free);
  r->slot = -1;
}

// What `path` will replace: the file a symbolic link leads to, so the link stays a
// link; else the path itself.
std::string target_of(const char* path) {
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

std::string random_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  std::uint64_t x = (std::uint64_t(GetCurrentProcessId()) << 40) ^ std::uint64_t(now.QuadPart) ^
                    (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, 'a');
  for (char& c : suffix) {
    c = letters[x % 36];
    x /= 36;
  }
  return suffix;
}

}  // namespace

void begin_replacement(file_replacement* r, const char* path) {
  r->file = invalid_platform_file;
  r->target = target_of(path);
  r->temporary.clear();
  r->slot = -1;
  std::string folder = folder_of(r->target);
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + ".pendrolo-" + random_suffix();
    r->slot = arm_slot(name);
    // No other opener while it is written, as for any output.
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      r->file = reinterpret_cast<platform_file>(h);
      r->temporary = name;
      return;
    }
    DWORD error = GetLastError();
    release_slot(r);
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return;
  }
}

bool finish_replacement(file_replacement* r) {
  bool closed = close_file(r->file);
  r->file = invalid_platform_file;
  if (!r->temporary.empty() && closed) {
    // The output is an ordinary file: it shows once it has its name.
    SetFileAttributesA(r->temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (MoveFileExA(r->temporary.c_str(), r->target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      r->temporary.clear();
      release_slot(r);
      return true;
    }
  }
  abandon_replacement(r);
  return false;
}

void abandon_replacement(file_replacement* r) {
  close_file(r->file);
  r->file = invalid_platform_file;
  if (!r->temporary.empty()) DeleteFileA(r->temporary.c_str());
  r->temporary.clear();
  release_slot(r);
}

void remove_replacements_on_signals(int concurrent) {
  slot_count = concurrent;
  slots = new cleanup_slot[concurrent];
  for (int i = 0; i < concurrent; ++i) slots[i].state.store(slot_free);
  SetConsoleCtrlHandler(remove_temporaries, TRUE);
}
