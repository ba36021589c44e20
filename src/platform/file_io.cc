#include "platform/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

platform_file open_for_reading(const char* path) {
  // O_NONBLOCK keeps a FIFO from blocking the open until a writer turns up; it is
  // dropped again once the descriptor is known to be a regular file.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return invalid_platform_file;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return invalid_platform_file;
  }
  return fd;
}

std::uint64_t file_size(platform_file file) {
  struct stat st;
  if (fstat(file, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

namespace {

// Moves `size` bytes with one system call after another, since a call may move fewer
// than asked without anything having gone wrong (a signal, a large count). Stops at
// an error or at the end of the file; returns the count moved.
template <typename byte, typename call>
std::size_t transfer_fully(platform_file file, byte* buffer, std::size_t size, call transfer) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = transfer(file, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

std::size_t read_fully(platform_file file, void* buffer, std::size_t size) {
  return transfer_fully(file, static_cast<char*>(buffer), size, read);
}

platform_file create_for_writing(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  return fd < 0 ? invalid_platform_file : fd;
}

std::size_t write_fully(platform_file file, const void* buffer, std::size_t size) {
  if (file == invalid_platform_file) return 0;
  return transfer_fully(file, static_cast<const char*>(buffer), size, write);
}

void close_file(platform_file file) {
  if (file != invalid_platform_file) close(file);
}

bool operator<(const file_identity& a, const file_identity& b) {
  return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
}

namespace {

// False when nothing exists at `path`.
bool identify_file(const char* path, file_identity* identity) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  identity->device = st.st_dev;
  identity->inode = st.st_ino;
  return true;
}

}  // namespace

std::vector<file_identity> identify_files(char* const* paths, int count) {
  std::vector<file_identity> identities;
  for (int i = 0; i < count; ++i) {
    file_identity id;
    if (identify_file(paths[i], &id)) identities.push_back(id);
  }
  std::sort(identities.begin(), identities.end());
  return identities;
}

bool is_one_of(const char* path, const std::vector<file_identity>& identities) {
  file_identity id;
  return identify_file(path, &id) &&
         std::binary_search(identities.begin(), identities.end(), id);
}
