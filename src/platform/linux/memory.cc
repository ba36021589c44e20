#include "platform/memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

void give_back_free_heap() { malloc_trim(0); }

void advise_large_block(void* block, std::size_t size) {
  // The PMD size of x86-64; elsewhere the advice covers fewer whole huge pages or
  // none, which is harmless.
  const std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t last = (begin + size) & ~(huge_page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

namespace {

const std::uint64_t unlimited = UINT64_MAX;

std::uint64_t heap_block_limit = std::uint64_t{1} << 20;

// The number after `key` in a file of "key value" lines, or `fallback`.
std::uint64_t read_field(const std::string& path, const std::string& key, std::uint64_t fallback) {
  std::ifstream file(path);
  std::string line, name;
  std::uint64_t value;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    if (fields >> name >> value && name == key) return value;
  }
  return fallback;
}

// A file that holds one number ("max" or a missing file: no limit).
std::uint64_t read_number(const std::string& path) {
  std::ifstream file(path);
  std::uint64_t value;
  return file >> value ? value : unlimited;
}

std::uint64_t slack(std::uint64_t limit, std::uint64_t used) {
  if (limit == unlimited) return unlimited;
  return limit > used ? limit - used : 0;
}

// A memory control group folder of the process, innermost first, the version of its
// file system and its limit.
struct group_folder {
  std::string path;
  bool v2;
  std::uint64_t limit;
};

// A group's limit; version 1 tells no limit by a number near 2^63.
std::uint64_t group_limit(const std::string& path, bool v2) {
  const std::uint64_t limit = read_number(path + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
  return limit >= std::uint64_t{1} << 62 ? unlimited : limit;
}

// The process's memory control groups with a limit, its own and those above it, in
// either version of the control group file system, read once: a run is not moved
// between groups, and their limits are set before it starts.
const std::vector<group_folder>& group_folders() {
  static const std::vector<group_folder> folders = [] {
    std::vector<group_folder> found;
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
      std::string::size_type first = line.find(':'), second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      std::string controllers = ",";
      controllers.append(line, first + 1, second - first - 1).push_back(',');
      std::string path = line.substr(second + 1);
      bool v2 = controllers == ",,";
      if (!v2 && controllers.find(",memory,") == std::string::npos) continue;
      for (const char* root : v2 ? std::vector<const char*>{"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}
                                 : std::vector<const char*>{"/sys/fs/cgroup/memory"}) {
        for (std::string p = path;; p = p.substr(0, p.rfind('/'))) {
          const std::uint64_t limit = group_limit(root + p, v2);
          if (limit != unlimited) found.push_back({root + p, v2, limit});
          if (p.empty() || p == "/") break;
        }
      }
    }
    return found;
  }();
  return folders;
}

// What one control group leaves, if less than `least`: its limit less its usage,
// where the page cache of files, which the kernel reclaims before it fails an
// allocation, does not count as used. (Shared memory is not on the file lists: it
// stays counted.) The cache is read only where the usage alone leaves less.
std::uint64_t group_slack(const group_folder& group, std::uint64_t least) {
  const std::uint64_t limit = group.limit;
  std::uint64_t usage = read_number(group.path + (group.v2 ? "/memory.current" : "/memory.usage_in_bytes"));
  if (usage == unlimited || slack(limit, usage) >= least) return unlimited;
  // Both file lists, in one read of memory.stat.
  const std::string inactive = group.v2 ? "inactive_file" : "total_inactive_file";
  const std::string active = group.v2 ? "active_file" : "total_active_file";
  std::ifstream stat(group.path + "/memory.stat");
  std::string name;
  std::uint64_t value, cache = 0;
  while (stat >> name >> value)
    if (name == inactive || name == active) cache += value;
  return slack(limit, usage > cache ? usage - cache : 0);
}

std::uint64_t rlimit_slack(int resource, std::uint64_t used) {
  rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
  return slack(limit.rlim_cur, used);
}

// Whether the address space may grow by less than all the machine can hold: ulimit
// -v or -d, or strict overcommit.
bool address_space_limited() {
  rlimit limit;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA})
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  return read_number("/proc/sys/vm/overcommit_memory") == 2;
}

}  // namespace

bool claim_memory_group(memory_group_claim* claim, bool whole) {
  if (group_folders().empty()) return false;
  claim->handle = open(group_folders().front().path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (claim->handle < 0) return false;
  const int kind = whole ? LOCK_EX : LOCK_SH;
  if (flock(claim->handle, kind | LOCK_NB) == 0) return false;
  // A claim that cannot be had leaves the judgement as it was without one.
  while (flock(claim->handle, kind) != 0 && errno == EINTR) {
  }
  return true;
}

void release_memory_group(memory_group_claim* claim) {
  if (claim->handle >= 0) close(claim->handle);
  claim->handle = -1;
}

void keep_freed_memory_for_reuse() {
  // glibc serves blocks above its mmap threshold with a mapping of their own, unmaps
  // them on free and raises the threshold (up to 32 MiB) as they are freed; it trims
  // the heap's top once more than 128 KiB lie free there. Blocks up to a fixed 1 MiB
  // (the strips of most canvases, the library's pools and input blocks) stay on a
  // heap that is never trimmed, so each file reuses the pages the one before it
  // touched. Larger ones (a progressive file's coefficients, even those of a colour
  // component that are a few MiB, the strips of a very wide canvas) get mappings of
  // their own: they cannot leave the heap fragmented by files in flight together, so
  // what the process can have after a file is what it had before, on one core as on
  // all. Where the address space is limited, though, what the heap once held stays
  // held however much of it lies free, and files in flight together make it hold
  // more than one file at a time does: there only blocks up to 64 KiB (the library's
  // small pools) stay on the heap, and every larger one gives its address space back
  // when it is freed.
  if (address_space_limited()) heap_block_limit = std::uint64_t{64} << 10;
  mallopt(M_MMAP_THRESHOLD, int(heap_block_limit));
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  // One heap for every thread: the blocks one file frees then serve whichever file
  // comes next.
  mallopt(M_ARENA_MAX, 1);
}

std::uint64_t largest_heap_block() { return heap_block_limit; }

memory_obtainable obtainable_memory() {
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::uint64_t address_space = 0, data = 0;
  {
    // statm: total size, resident, shared, text, library, data + stack, in pages.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t resident, shared, text, library;
    statm >> address_space >> resident >> shared >> text >> library >> data;
  }
  memory_obtainable now;
  now.mapped = std::min(rlimit_slack(RLIMIT_AS, address_space * page), rlimit_slack(RLIMIT_DATA, data * page));
  // Strict overcommit: what is committed already counts against the limit.
  if (read_number("/proc/sys/vm/overcommit_memory") == 2) {
    const std::uint64_t limit = read_field("/proc/meminfo", "CommitLimit:", 0);
    const std::uint64_t committed = read_field("/proc/meminfo", "Committed_AS:", 0);
    now.mapped = std::min(now.mapped, slack(limit, committed) * 1024);
  }
  now.resident = read_field("/proc/meminfo", "MemAvailable:", unlimited / 1024);
  now.resident = now.resident == unlimited / 1024 ? unlimited : now.resident * 1024;
  for (const group_folder& group : group_folders()) now.resident = std::min(now.resident, group_slack(group, now.resident));
  // Blocks freed by earlier files stay with the process, ready for the next one.
  now.heap_free = mallinfo2().fordblks;
  return now;
}
