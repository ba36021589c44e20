// The parts of the platform interface that are the same on every system.
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/temporary_files.h"
#include "platform/thread_start.h"
#include "platform/threads.h"

// Orders by device, then by inode, so identities can key ordered containers; the same inode on two
// devices gives two distinct keys.
bool operator<(const file_identity& a, const file_identity& b) {
  return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
}

bool operator==(const file_identity& a, const file_identity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// A moved-from holder keeps invalid_platform_file here, which both move operations leave behind.
held_name::~held_name() { close_file(folder); }

// Takes over the folder handle and leaves invalid_platform_file in `other`, so only one of the two
// holders closes it.
held_name::held_name(held_name&& other) noexcept
    : folder(std::exchange(other.folder, invalid_platform_file)),
      name(std::move(other.name)),
      folder_path(std::move(other.folder_path)) {}

held_name& held_name::operator=(held_name&& other) noexcept {
  // Without the self check, a self-move would close the folder and then take back the closed
  // handle.
  if (this != &other) {
    close_file(folder);
    folder = std::exchange(other.folder, invalid_platform_file);
    name = std::move(other.name);
    folder_path = std::move(other.folder_path);
  }
  return *this;
}

// Holds the argument first, then its last component beside that folder; any outcome but name_held
// is returned as it is, before hold_beside is called, so `held` is never touched.
hold_outcome hold_path(const char* path, held_name* held) {
  held_name argument;
  const hold_outcome outcome = hold_argument(path, &argument);
  return outcome == name_held ? hold_beside(argument, last_component(path), held) : outcome;
}

platform_file open_for_reading(const char* path) {
  // The holder lives only for the call, so its folder is closed once open_held_for_reading has
  // returned.
  held_name file;
  return hold_path(path, &file) == name_held ? open_held_for_reading(file) : invalid_platform_file;
}

bool operator==(const name_key& a, const name_key& b) { return a.id == b.id && a.last == b.last; }

void wait_for_key() {
  // Flushed so the prompt is on screen before the read blocks; a flush that met a closed pipe ends
  // the run in the next call.
  std::fflush(stdout);
  stop_if_output_closed();
  char key;
  // At the end of input there is nothing to wait for, and the call returns at once.
  if (std::scanf("%c", &key) != 1) return;  // the key itself is never looked at
}

void wait_for_the_others(thread_start* start) {
  std::unique_lock<std::mutex> hold(start->lock);
  // The predicate covers a thread that begins waiting after the release and any spurious wakeup.
  start->made.wait(hold, [start] { return start->all_made; });
}

void release_the_threads(thread_start* start) {
  {
    std::lock_guard<std::mutex> hold(start->lock);
    // Set under the lock, so a waiter between its check and its wait cannot miss it.
    start->all_made = true;
  }
  start->made.notify_all();
}

void run_on_threads(int count, void (*work)(void* context), void (*meanwhile)(void* context), void* context) {
  // With no thread made, the calling thread runs work and then meanwhile, in that order.
  if (run_threads(count, worker_thread, work, meanwhile, context) > 0) return;
  work(context);
  meanwhile(context);
}

int run_beside(int count, void (*work)(void* context), void (*meanwhile)(void* context), void* context) {
  return run_threads(count, beside_thread, work, meanwhile, context);
}
