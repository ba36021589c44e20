#include "platform/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The temporary files the signal handler removes. A slot's path is written while
// the slot is claimed and read by the handler only once it is armed, so the
// handler never sees a half-written path.
enum slot_state { slot_free, slot_claimed, slot_armed };
struct cleanup_slot {
  std::atomic<int> state;
  char path[PATH_MAX];
};
cleanup_slot* slots = nullptr;
int slot_count = 0;

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_temporaries_and_die(int signal_number) {
  for (int i = 0; i < slot_count; ++i)
    if (slots[i].state.load() == slot_armed) unlink(slots[i].path);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

int arm_slot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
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
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path, nullptr)) {
      std::string target(real);
      std::free(real);
      return target;
    }
  }
  return path;
}

// Six letters that differ between processes, threads and calls.
std::string random_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = (std::uint64_t(getpid()) << 40) ^ std::uint64_t(now.tv_nsec) ^
                    (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix(6, 'a');
  for (char& c : suffix) {
    c = letters[x % 62];
    x /= 62;
  }
  return suffix;
}

}  // namespace

void begin_replacement(file_replacement* r, const char* path) {
  r->file = invalid_platform_file;
  r->target = target_of(path);
  r->temporary.clear();
  r->slot = -1;
  const std::string folder = folder_of(r->target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Hidden, so a file manager showing the folder does not list it mid-write.
    std::string name = folder + "/.pendrolo-" + random_suffix();
    // Armed before the file exists: a signal between the two finds nothing to remove,
    // which is harmless, where the other order could leave the file behind.
    r->slot = arm_slot(name);
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      r->file = fd;
      r->temporary = name;
      return;
    }
    release_slot(r);
    if (errno != EEXIST) return;
  }
}

bool finish_replacement(file_replacement* r) {
  bool closed = close_file(r->file);
  r->file = invalid_platform_file;
  if (r->temporary.empty() || !closed || rename(r->temporary.c_str(), r->target.c_str()) != 0) {
    abandon_replacement(r);
    return false;
  }
  r->temporary.clear();
  release_slot(r);
  return true;
}

void abandon_replacement(file_replacement* r) {
  close_file(r->file);
  r->file = invalid_platform_file;
  if (!r->temporary.empty()) unlink(r->temporary.c_str());
  r->temporary.clear();
  release_slot(r);
}

void remove_replacements_on_signals(int concurrent) {
  slot_count = concurrent;
  slots = new cleanup_slot[concurrent];
  for (int i = 0; i < concurrent; ++i) slots[i].state.store(slot_free);
  for (int signal_number : cleanup_signals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_temporaries_and_die;
    sigfillset(&action.sa_mask);
    // A signal the user's shell set to be ignored (nohup) stays ignored.
    struct sigaction before;
    sigaction(signal_number, nullptr, &before);
    if (before.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
  }
}
