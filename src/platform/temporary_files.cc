#include "platform/temporary_files.h"

#include <atomic>
#include <cstring>

namespace {

// A slot's path is written while the slot is claimed and read only once it is
// armed, so a handler never sees a half-written path.
enum slot_state { slot_free, slot_claimed, slot_armed };
struct temporary_slot {
  std::atomic<int> state;
  char path[4096];
};
temporary_slot* slots = nullptr;
int slot_count = 0;

}  // namespace

void make_temporary_file_table(int count) {
  slots = new temporary_slot[count];
  for (int i = 0; i < count; ++i) slots[i].state.store(slot_free);
  slot_count = count;
}

int remember_temporary_file(const std::string& path) {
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

void forget_temporary_file(int slot) {
  if (slot >= 0) slots[slot].state.store(slot_free);
}

void remove_remembered_files(void (*remove_file)(const char* path)) {
  for (int i = 0; i < slot_count; ++i)
    if (slots[i].state.load() == slot_armed) remove_file(slots[i].path);
}

std::string temporary_name_suffix(std::uint64_t entropy) {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x = entropy ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  // Lower case and digits only: names differ only up to case on Windows.
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, 'a');
  for (char& c : suffix) {
    c = letters[x % 36];
    x /= 36;
  }
  return suffix;
}
