/*
 * Keeps one process-wide table, guarded by one mutex, of the named temporary files being written,
 * the folders they were made in, and which arguments' outputs have taken their names. Creating,
 * moving, removing and syncing all take that lock. A stop takes it for good through
 * remove_remembered_files_for_good, so every later call into the table blocks until the process
 * ends. The file also compares stamps of replaced files and builds the random suffix of temporary
 * names.
 */
#include "platform/temporary_files.h"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/stop.h"

namespace {

struct temporary_table {
  std::mutex lock;
  // Keyed by folder handle and name, so one name in two folders makes two entries.
  std::set<std::pair<platform_file, std::string>> paths;  // each in its folder
  std::set<std::string> folders;                           // of every temporary file made
  std::vector<char> in_place;                              // by argument, for every output begun
  bool (*report)(void* context) = nullptr;
  void* report_context = nullptr;
};

// Never destroyed: a stop may come while the process runs its exit handlers.
temporary_table& table() {
  // Made on the heap and never deleted, so exit handlers cannot destroy it under a stop.
  static temporary_table* t = new temporary_table;
  return *t;
}

}  // namespace

void create_remembered_file(output_file* out, bool* taken) {
  std::lock_guard<std::mutex> hold(table().lock);
  // Noted first: nothing may throw once the file is made.
  table().folders.insert(out->target.folder_path);
  // Grows the slots before the file exists, so move_remembered_file can index without a check:
  // argument 3 with 2 slots gives 4, the new ones 0.
  if (out->argument >= int(table().in_place.size())) table().in_place.resize(out->argument + 1, 0);
  create_temporary_file(out, taken);
  // Only a file with a temporary name is remembered; an unnamed one has nothing on the disk to
  // remove.
  if (out->state == output_temporary) table().paths.insert({out->target.folder, out->temporary});
}

bool move_remembered_file(const output_file& out) {
  std::lock_guard<std::mutex> hold(table().lock);
  table().paths.erase({out.target.folder, out.temporary});
  const bool moved = move_onto(out);
  if (moved && out.argument >= 0) table().in_place[out.argument] = 1;
  return moved;
}

void remove_remembered_file(const output_file& out) {
  std::lock_guard<std::mutex> hold(table().lock);
  table().paths.erase({out.target.folder, out.temporary});
  remove_temporary_file(out.target.folder, out.temporary.c_str());
}

void sync_output_folders() {
  std::lock_guard<std::mutex> hold(table().lock);
  for (const std::string& folder : table().folders) sync_folder(folder);
}

bool remove_remembered_files_for_good(bool report) {
  // No guard: the lock is never given back, so nothing is made or moved after this.
  table().lock.lock();
  for (const auto& [folder, path] : table().paths) remove_temporary_file(folder, path.c_str());
  // True when no report was asked for, none was set, or the report kept its console write.
  return !report || !table().report || table().report(table().report_context);
}

stop_handling::stop_handling() { remove_remembered_files_on_stop(); }

stop_handling::~stop_handling() { stop_removing_remembered_files(); }

void report_on_stop(bool (*report)(void* context), void* context) {
  std::lock_guard<std::mutex> hold(table().lock);
  table().report = report;
  table().report_context = context;
}

bool argument_in_place(int argument) {
  // A negative argument, or one never begun, reads as not in place.
  return argument >= 0 && argument < int(table().in_place.size()) && table().in_place[argument];
}

bool same_file(const replaced_file& a, const replaced_file& b, bool with_change_time) {
  // Two missing files count as the same; existing ones must agree on identity, size, modification
  // time and, when asked, change time.
  if (a.existed != b.existed) return false;
  return !a.existed || (a.identity == b.identity && a.size == b.size && a.modified == b.modified &&
                        (!with_change_time || a.changed == b.changed));
}

std::string temporary_name_suffix(std::uint64_t entropy) {
  static std::atomic<std::uint64_t> counter{0};
  // The counter makes calls with equal entropy differ.
  std::uint64_t x = entropy ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  // Lower case and digits only: names differ only up to case on Windows.
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, 'a');
  for (char& c : suffix) {
    // Base-36 digits from the low end: x = 37 gives "bbaaaa".
    c = letters[x % 36];
    x /= 36;
  }
  return suffix;
}
