// The parts of the platform interface that are the same on every system.
#include <cstdio>
#include <tuple>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/temporary_files.h"
#include "platform/thread_start.h"

bool operator<(const file_identity& a, const file_identity& b) {
  return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
}

bool operator==(const file_identity& a, const file_identity& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool operator==(const name_key& a, const name_key& b) { return a.id == b.id && a.last == b.last; }

void wait_for_key() {
  std::fflush(stdout);
  stop_if_output_closed();
  char key;
  if (std::scanf("%c", &key) != 1) return;  // the key itself is never looked at
}

void wait_for_the_others(thread_start* start) {
  std::unique_lock<std::mutex> hold(start->lock);
  start->made.wait(hold, [start] { return start->all_made; });
}

void release_the_threads(thread_start* start) {
  {
    std::lock_guard<std::mutex> hold(start->lock);
    start->all_made = true;
  }
  start->made.notify_all();
}
