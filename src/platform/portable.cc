// The parts of the platform interface that are the same on every system.
#include <algorithm>
#include <cstdio>
#include <tuple>

#include "platform/console.h"
#include "platform/file_io.h"

bool operator<(const file_identity& a, const file_identity& b) {
  return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
}

bool operator==(const file_identity& a, const file_identity& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool operator==(const name_key& a, const name_key& b) { return a.id == b.id && a.last == b.last; }

std::vector<file_identity> identify_files(char* const* paths, int count) {
  std::vector<file_identity> identities;
  for (int i = 0; i < count; ++i) {
    file_identity id;
    if (look_at(paths[i], &id) != path_missing) identities.push_back(id);
  }
  std::sort(identities.begin(), identities.end());
  return identities;
}

void wait_for_key() {
  std::fflush(stdout);
  char key;
  if (std::scanf("%c", &key) != 1) return;  // the key itself is never looked at
}
