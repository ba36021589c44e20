#include "platform/file_io.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/linux/case_folding.h"

namespace {

int fd_of(platform_file file) { return static_cast<int>(file); }

}  // namespace

path_marks find_path_marks(const std::string& path) {
  // Bytewise is right: in UTF-8 neither '/' nor '.' occurs inside a multibyte
  // character.
  return {path.rfind('/'), path.rfind('.')};
}

std::string opened_path(const std::string& path) { return path; }

std::string folder_of(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string last_component(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string sibling_path(const std::string& path, const std::string& name) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

platform_file open_held_for_reading(const held_name& held) {
  // Looked at through a descriptor that opens nothing, and opened through it only
  // once it is known to be a regular file: a FIFO's writer never sees a reader, and a
  // terminal never becomes the controlling one.
  const int at = openat(fd_of(held.folder), held.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (at < 0) return invalid_platform_file;
  struct stat seen;
  if (fstat(at, &seen) != 0 || !S_ISREG(seen.st_mode)) {
    close(at);
    return invalid_platform_file;
  }
  int fd = open(("/proc/self/fd/" + std::to_string(at)).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  // Without /proc, the name once more, without blocking, and it must be what was seen.
  if (fd < 0 && errno == ENOENT)
    fd = openat(fd_of(held.folder), held.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  close(at);
  struct stat opened;
  if (fd >= 0 && (fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino ||
                  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
    close(fd);
    return invalid_platform_file;
  }
  return fd < 0 ? invalid_platform_file : fd;
}

std::uint64_t file_size(platform_file file) {
  struct stat st;
  if (fstat(fd_of(file), &st) != 0) return 0;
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
    ssize_t n = transfer(fd_of(file), buffer + done, size - done);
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

std::size_t read_at(platform_file file, std::uint64_t offset, void* buffer, std::size_t size) {
  char* start = static_cast<char*>(buffer);
  return transfer_fully(file, start, size, [&](int fd, char* at, std::size_t n) {
    return pread(fd, at, n, off_t(offset + std::uint64_t(at - start)));
  });
}

// pread leaves the offset the two descriptors share alone.
platform_file reopen_for_reading(platform_file file) {
  const int fd = fcntl(fd_of(file), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? invalid_platform_file : fd;
}

bool skip_forward(platform_file file, std::uint64_t bytes) {
  return bytes <= std::uint64_t(INT64_MAX) && lseek(fd_of(file), static_cast<off_t>(bytes), SEEK_CUR) >= 0;
}

std::size_t write_fully(platform_file file, const void* buffer, std::size_t size) {
  if (file == invalid_platform_file) return 0;
  return transfer_fully(file, static_cast<const char*>(buffer), size, write);
}

void start_writing_out(platform_file file) {
  if (file != invalid_platform_file) static_cast<void>(sync_file_range(fd_of(file), 0, 0, SYNC_FILE_RANGE_WRITE));
}

bool close_file(platform_file file) {
  // After an interrupted close the descriptor is gone all the same, so it is never
  // retried.
  return file == invalid_platform_file || close(fd_of(file)) == 0 || errno == EINTR;
}

namespace {

file_identity identity_from(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

file_identity identity_of(platform_file file) {
  struct stat st;
  if (fstat(fd_of(file), &st) != 0) return {0, 0};
  return identity_from(st);
}

std::uint64_t size_of(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

path_kind look_at(const char* path, file_identity* identity) {
  struct stat st;
  if (stat(path, &st) != 0) return path_missing;
  *identity = identity_from(st);
  return S_ISREG(st.st_mode) ? path_regular_file : path_other;
}

namespace {

// The one rule for following a symbolic link: this process's own link, or another
// user's that leads to a file of that user's own (else it could steer this
// process's write, root's say, onto any file it may write) and, in a folder sticky
// and writable by everyone, belongs to the folder's owner too (else anyone may have
// planted it there). `end` is null when the link leads to nothing.
bool may_follow(const struct stat& folder, const struct stat& link, const struct stat* end) {
  if (link.st_uid == geteuid()) return true;
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  if (shared && link.st_uid != folder.st_uid) return false;
  return end && end->st_uid == link.st_uid;
}

// As many links as the kernel follows before it gives up with ELOOP.
const int most_links = 40;

// The text of the link open as `link`, or false when it changed length since
// `seen` (it is being changed under us).
bool read_link(int link, const struct stat& seen, std::string* to) {
  to->assign(static_cast<std::size_t>(seen.st_size) + 1, '\0');
  const ssize_t n = readlinkat(link, "", to->data(), to->size());
  if (n <= 0 || static_cast<std::size_t>(n) >= to->size()) return false;
  to->resize(static_cast<std::size_t>(n));
  return true;
}

// The path of `name` in the folder spelled `folder`.
std::string path_in(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

void enter(held_name* here, platform_file folder, const std::string& path) {
  close_file(here->folder);
  here->folder = folder;
  here->folder_path = path;
}

// Walks `path` from the folder `at` (or from the root, for an absolute path) a
// component at a time, never letting the kernel follow a link: each folder is opened
// relative to the one before with O_NOFOLLOW, and each link met is read and walked
// in its own folder, then followed only if may_follow allows. Holds the folder of
// the last component and its name; with `follow_last`, a link there is followed too.
hold_outcome walk(int at, const std::string& at_path, const std::string& path, bool follow_last, int* links,
                  held_name* held) {
  held_name here;
  const bool absolute = !path.empty() && path[0] == '/';
  here.folder = absolute ? open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                : at == AT_FDCWD ? open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                 : fcntl(at, F_DUPFD_CLOEXEC, 0);
  here.folder_path = absolute ? "/" : at_path;
  if (here.folder < 0) return name_missing;
  // Empty and "." components name the folder they stand in, and are passed over;
  // the last is kept, so "a.jpg/" and "a.jpg/." still name no file.
  std::vector<std::string> components;
  for (std::string::size_type from = 0; from <= path.size();) {
    std::string::size_type slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    const std::string c = path.substr(from, slash - from);
    if (slash == path.size()) components.push_back(c.empty() ? "." : c);
    else if (!c.empty() && c != ".") components.push_back(c);
    from = slash + 1;
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& c = components[i];
    const bool last = i + 1 == components.size();
    if (last && !follow_last) break;
    const int fd = openat(fd_of(here.folder), c.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (last && errno == ENOENT) break;
      return name_missing;
    }
    held_name opened;
    opened.folder = fd;
    struct stat seen;
    if (fstat(fd, &seen) != 0) return name_missing;
    if (!S_ISLNK(seen.st_mode)) {
      if (last) break;
      if (!S_ISDIR(seen.st_mode)) return name_missing;
      enter(&here, std::exchange(opened.folder, invalid_platform_file), path_in(here.folder_path, c));
      continue;
    }
    std::string to;
    if (++*links > most_links || !read_link(fd, seen, &to)) return name_missing;
    held_name end;
    const hold_outcome outcome = walk(fd_of(here.folder), here.folder_path, to, true, links, &end);
    if (outcome != name_held) return outcome;
    struct stat folder, there;
    const bool exists = fstatat(fd_of(end.folder), end.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (fstat(fd_of(here.folder), &folder) != 0 || !may_follow(folder, seen, exists ? &there : nullptr))
      return name_refused;
    if (last) {
      *held = std::move(end);
      return name_held;
    }
    // The folder the link leads to, and no other one swapped in since it was judged.
    const int next = openat(fd_of(end.folder), end.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat entered;
    if (next >= 0) enter(&here, next, path_in(end.folder_path, end.name));
    if (next < 0 || !exists || fstat(next, &entered) != 0 || entered.st_dev != there.st_dev ||
        entered.st_ino != there.st_ino)
      return name_missing;
  }
  here.name = components.back();
  *held = std::move(here);
  return name_held;
}

}  // namespace

hold_outcome hold_argument(const char* path, held_name* held) {
  int links = 0;
  return walk(AT_FDCWD, ".", path, false, &links, held);
}

hold_outcome hold_beside(const held_name& argument, const std::string& name, held_name* held) {
  int links = 0;
  return walk(fd_of(argument.folder), argument.folder_path, name, true, &links, held);
}

path_kind look_at_held(const held_name& held, file_identity* identity) {
  struct stat st;
  if (fstatat(fd_of(held.folder), held.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return path_missing;
  *identity = identity_from(st);
  return S_ISREG(st.st_mode) ? path_regular_file : path_other;
}

std::uint64_t size_of_held(const held_name& held) {
  struct stat st;
  return fstatat(fd_of(held.folder), held.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
             ? static_cast<std::uint64_t>(st.st_size)
             : 0;
}

bool follow_links(const char* path, std::string* name) {
  std::string p(path);
  for (int hops = 0; hops <= most_links; ++hops) {
    struct stat link;
    if (lstat(p.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      *name = p;
      return true;
    }
    const std::string folder = folder_of(p);
    struct stat holder, end;
    const bool exists = stat(p.c_str(), &end) == 0;
    if (stat(folder.c_str(), &holder) != 0 || !may_follow(holder, link, exists ? &end : nullptr)) return false;
    std::string to(static_cast<std::size_t>(link.st_size) + 1, '\0');
    ssize_t n = readlink(p.c_str(), to.data(), to.size());
    // A link that changed length since lstat is being changed under us.
    if (n < 0 || static_cast<std::size_t>(n) >= to.size()) return false;
    to.resize(static_cast<std::size_t>(n));
    p = to[0] == '/' ? to : folder + "/" + to;
  }
  return false;
}

namespace {

char swapped_case(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// Whether a folder takes names that differ only in case as one file, where its file
// system does not tell (most SMB shares, say). Told by what it holds, reading only:
// an entry with a letter in it, spelt with its letters' case swapped, names a file
// there that the folder does not list under that spelling.
bool probe_folds_case(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  std::string swapped;
  bool folds = false;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (swapped.empty()) {
      std::string other = name;
      std::transform(other.begin(), other.end(), other.begin(), swapped_case);
      if (other == name) continue;
      struct stat st;
      if (lstat((folder + "/" + other).c_str(), &st) != 0) break;  // the spellings are two names
      swapped = other;
      folds = true;
    } else if (name == swapped) {
      folds = false;  // both spellings are there: two files
      break;
    }
  }
  closedir(dir);
  return folds;
}

// What the file system tells, else what the folder's names show: a folder whose
// names hold no letter shows nothing.
bool told_folds_case(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const case_rule told = fd < 0 ? case_untold : case_rule_of(fd);
  if (fd >= 0) close(fd);
  return told == case_untold ? probe_folds_case(folder) : told == case_folded;
}

// Asked once per folder and run; the answer is kept by the folder's name as given
// (the current folder stays the same for the run).
bool folds_case(const std::string& folder) {
  static std::mutex lock;
  static std::map<std::string, bool> known;
  std::lock_guard<std::mutex> hold(lock);
  auto [at, fresh] = known.try_emplace(folder, false);
  if (fresh) at->second = told_folds_case(folder);
  return at->second;
}

// The name as a volume that folds case compares it: in upper case, letter by
// letter, as exFAT's table has it for the characters Unicode gives one upper case.
// Bytes that are not UTF-8 stay as they are.
std::string folded(const std::string& name) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    const unsigned char lead = static_cast<unsigned char>(name[at]);
    const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    std::uint32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    bool whole = n != 0 && at + n <= name.size();
    for (std::size_t i = 1; whole && i < n; ++i) {
      const unsigned char next = static_cast<unsigned char>(name[at + i]);
      whole = (next >> 6) == 2;
      c = (c << 6) | (next & 0x3F);
    }
    if (!whole) {
      out.push_back(name[at++]);
      continue;
    }
    if (utf8) c = static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(c), utf8));
    else if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    at += n;
  }
  return out;
}

}  // namespace

name_key key_of(const char* path) {
  // The name the path leads to; a link refused here refuses its output too, so its
  // own spelling is key enough.
  std::string p;
  if (!follow_links(path, &p)) p = path;
  const std::string folder = folder_of(p);
  file_identity folder_id;
  // A folder that is not there: no file can be made at the path, and its spelling
  // is as good a key as any.
  if (look_at(folder.c_str(), &folder_id) == path_missing) return {{0, 0}, p};
  // Where spellings that differ in case are one file, a file may have as many
  // identities as spellings (exfat-fuse numbers each spelling apart): the folder's
  // real path and the name, folded, are the key, whether the file exists or not.
  if (folds_case(folder)) {
    char* real = realpath(folder.c_str(), nullptr);
    const std::string real_folder = real ? real : folder;
    std::free(real);
    return {{folder_id.device, 0}, folded(real_folder + "/" + last_component(p))};
  }
  name_key key{{0, 0}, ""};
  if (look_at(p.c_str(), &key.id) != path_missing) return key;
  return {folder_id, last_component(p)};
}
