#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/acl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>

#include "platform/temporary_files.h"

namespace {

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};

// The stop signals the process handles: those it was not started ignoring.
sigset_t handled;
bool handling = false;
pthread_t waiter;
// What SIGXFSZ did before the pass: during it, a write past the file size limit
// (ulimit -f) fails as a full disk does, and the file gets the error line.
struct sigaction file_size_action;

[[noreturn]] void remove_temporaries_and_die(int signal_number) {
  // Nothing can be told to an output that was closed.
  remove_remembered_files_for_good(signal_number != SIGPIPE);
  ::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  // Still pending on this thread when a write of its own met a closed pipe, and
  // delivered as soon as it is unblocked; else raised here.
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

// Every other thread has the stop signals blocked, so they all arrive here, where
// ordinary code may run: the table's lock can be taken.
void* wait_for_stop(void*) {
  for (;;) {
    int signal_number = 0;
    if (sigwait(&handled, &signal_number) == 0) remove_temporaries_and_die(signal_number);
  }
}

}  // namespace

namespace {

// The umask, read once before any thread is started: reading it means setting it.
const mode_t process_umask = [] {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}();

// The earlier file at `target` opened for writing, as an overwrite in place would
// have opened it, but only when it is a regular file and no link: it is looked at
// through a descriptor that cannot open anything, and opened again through that
// descriptor, so a link or a FIFO swapped in meanwhile is never opened. -1 with
// errno ENOENT when there is none.
int open_earlier_file(int folder, const std::string& target) {
  const int at = openat(folder, target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (at < 0) return -1;
  struct stat seen;
  if (fstat(at, &seen) != 0 || !S_ISREG(seen.st_mode)) {
    close(at);
    errno = EINVAL;
    return -1;
  }
  int fd = open(("/proc/self/fd/" + std::to_string(at)).c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  // Without /proc, the name once more, and what it opened must be what was seen.
  if (fd < 0 && errno == ENOENT)
    fd = openat(folder, target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  close(at);
  struct stat opened;
  if (fd >= 0 && (fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// What an overwrite in place keeps of the extended attributes besides the POSIX
// access list (perm_copy_fd's): the user. and trusted. names and an NFSv4 access
// list, but none that xattr.conf says to leave (not security.capability either,
// which a write clears).
int kept_attribute(const char* name, struct error_context* context) {
  const int action = attr_copy_action(name, context);
  if (action == ATTR_ACTION_SKIP) return 0;
  if (action == ATTR_ACTION_PERMISSIONS) return std::strncmp(name, "system.posix_acl_", 17) != 0;
  return std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "trusted.", 8) == 0;
}

// What a file created 0666 in `folder` gets: the folder's default access list as
// the kernel applies it (no execute for the owner, the others and the mask, or the
// group where there is no mask), else 0666 less the umask.
void give_new_file_mode(int fd, const std::string& folder) {
  const acl_t inherited = acl_get_file(folder.c_str(), ACL_TYPE_DEFAULT);
  if (inherited == nullptr || acl_entries(inherited) <= 0) {
    static_cast<void>(fchmod(fd, 0666 & ~process_umask));
    if (inherited) acl_free(inherited);
    return;
  }
  acl_entry_t entry;
  bool masked = false;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(inherited, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    masked = masked || (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK);
  }
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(inherited, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_permset_t permissions;
    if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &permissions) != 0) continue;
    if (tag == ACL_USER_OBJ || tag == ACL_OTHER || tag == (masked ? ACL_MASK : ACL_GROUP_OBJ))
      acl_delete_perm(permissions, ACL_EXECUTE);
  }
  static_cast<void>(acl_set_fd(fd, inherited));
  acl_free(inherited);
}

replaced_file stamp_of(const struct stat& st) {
  return {true,
          {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
          static_cast<std::uint64_t>(st.st_size),
          std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
          std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

// What is at `name` now, links not followed; existed false when nothing is.
replaced_file stamp_at(int folder, const std::string& name) {
  struct stat st;
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {false, {0, 0}, 0, 0, 0};
  replaced_file stamp = stamp_of(st);
  // A folder or a link is never the file checked.
  if (!S_ISREG(st.st_mode)) stamp.size = ~std::uint64_t{0};
  return stamp;
}

}  // namespace

replaced_file stamp_of(platform_file file) {
  struct stat st;
  if (fstat(static_cast<int>(file), &st) != 0) return {true, {0, 0}, 0, -1, -1};
  return stamp_of(st);
}

void create_temporary_file(output_file* out, bool* taken) {
  const int at = static_cast<int>(out->target.folder);
  *taken = false;
  // What an overwrite in place would have met: a file this process may not write is
  // refused, and an existing one is held to lend the new file what an overwrite
  // keeps, once it is written. Either must be what was checked.
  const int earlier = open_earlier_file(at, out->target.name);
  replaced_file there = {false, {0, 0}, 0, 0, 0};
  if (earlier >= 0)
    there = stamp_of(static_cast<platform_file>(earlier));
  else if (errno != ENOENT)
    return;
  if (!same_file(there, out->checked, true)) {
    if (earlier >= 0) close(earlier);
    return;
  }
  // Nobody else may open it while it is written: the earlier file may be private.
  // Unnamed where the file system can make such files and /proc can name them later
  // (ext4, xfs, btrfs, tmpfs): a process killed outright then leaves nothing.
  int fd = -1;
  if (access("/proc/self/fd", X_OK) == 0) {
    // Made as any new file, the umask or the folder's default access list applied:
    // without a name it is private all the same.
    fd = openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
  }
  const bool unnamed = fd >= 0;
  if (!unnamed) fd = openat(at, out->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    *taken = errno == EEXIST;
    if (earlier >= 0) close(earlier);
    return;
  }
  out->file = fd;
  out->earlier = earlier >= 0 ? earlier : invalid_platform_file;
  out->state = unnamed ? output_unnamed : output_temporary;
}

bool settle_temporary_file(const output_file& out) {
  const int fd = static_cast<int>(out.file);
  struct stat old;
  if (out.earlier == invalid_platform_file || fstat(static_cast<int>(out.earlier), &old) != 0) {
    // An unnamed file was made as a new file is; a named one was made private.
    // The held folder itself where /proc can name it; else its path.
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(static_cast<int>(out.target.folder));
    if (out.state == output_temporary)
      give_new_file_mode(fd, access(by_descriptor.c_str(), F_OK) == 0 ? by_descriptor : out.target.folder_path);
    return fdatasync(fd) == 0;
  }
  // An owner that cannot be kept takes the set-id bits with it: they would
  // otherwise run as this process's user.
  // Failing that, the group alone; failing both, it keeps a new file's group. (glibc
  // marks the result as one to use, which a cast to void does not quiet.)
  const bool owned = fchown(fd, old.st_uid, old.st_gid) == 0;
  if (!owned) std::ignore = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  // The access list first: where the file system keeps none, perm_copy_fd sets the
  // whole mode, set-id bits included, which the mode set after it mends.
  const int held = static_cast<int>(out.earlier);
  const char* path = out.temporary.c_str();
  static_cast<void>(perm_copy_fd(path, held, path, fd, nullptr));
  static_cast<void>(fchmod(fd, old.st_mode & (owned ? 07777 : 0777)));
  static_cast<void>(attr_copy_fd(path, held, path, fd, kept_attribute, nullptr));
  return fdatasync(fd) == 0;
}

namespace {

// Gives the unnamed file a name; fails where the name is taken.
bool name_unnamed(platform_file file, int folder, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(static_cast<int>(file));
  return linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

bool move_onto(const output_file& out) {
  const int at = static_cast<int>(out.target.folder);
  const std::string& from = out.temporary;
  const std::string& to = out.target.name;
  const bool unnamed = out.state == output_unnamed;
  if (!out.checked.existed) {
    // A file born at the name since the temporary file was made is kept.
    if (unnamed) return name_unnamed(out.file, at, to);
    if (renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat there;
    if (fstatat(at, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
    return renameat(at, from.c_str(), at, to.c_str()) == 0;
  }
  // The name for the instant of the move, which replaces what `to` holds.
  if (unnamed && !name_unnamed(out.file, at, from)) return false;
  const replaced_file ours = stamp_at(at, from);
  // Removes `from` only while it holds the new file, never what came back.
  const auto give_up = [&] {
    if (same_file(stamp_at(at, from), ours, false)) unlinkat(at, from.c_str(), 0);
    return false;
  };
  if (!same_file(stamp_at(at, to), out.checked, true)) return give_up();
  if (renameat2(at, from.c_str(), at, to.c_str(), RENAME_EXCHANGE) == 0) {
    // What came back must be the file checked, unchanged (but for the change time,
    // which the exchange itself sets); else the exchange is undone.
    if (same_file(stamp_at(at, from), out.checked, false)) {
      unlinkat(at, from.c_str(), 0);
      return true;
    }
    renameat2(at, from.c_str(), at, to.c_str(), RENAME_EXCHANGE);
    return give_up();
  }
  // Where the file system cannot exchange (exFAT through FUSE), the name was looked
  // at just before.
  if ((errno != EINVAL && errno != ENOSYS) || renameat(at, from.c_str(), at, to.c_str()) != 0) return give_up();
  return true;
}

void remove_temporary_file(platform_file folder, const char* path) { unlinkat(static_cast<int>(folder), path, 0); }

void sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  static_cast<void>(fsync(fd));
  close(fd);
}

std::uint64_t name_entropy() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (std::uint64_t(getpid()) << 40) ^ std::uint64_t(now.tv_nsec);
}

void remove_remembered_files_on_stop() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &file_size_action);
  sigemptyset(&handled);
  for (int signal_number : stop_signals) {
    struct sigaction before;
    // A signal the user's shell set to be ignored (nohup) stays ignored.
    if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
      sigaddset(&handled, signal_number);
  }
  // Blocked here, so in every thread started from now on.
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 64 << 10);
  handling = pthread_create(&waiter, &attributes, wait_for_stop, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  // Without the thread the signals would never be taken: leave them as they were.
  if (!handling) pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

void stop_removing_remembered_files() {
  sigaction(SIGXFSZ, &file_size_action, nullptr);
  if (!handling) return;
  // sigwait is a cancellation point; a stop already under way ends the process first.
  pthread_cancel(waiter);
  pthread_join(waiter, nullptr);
  handling = false;
  pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

void stop_if_output_closed() {
  if (!handling || !sigismember(&handled, SIGPIPE)) return;
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) remove_temporaries_and_die(SIGPIPE);
}
