#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/temporary_files.h"

namespace {

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The stop signals the process handles: those it was not started ignoring.
sigset_t handled;
bool handling = false;
pthread_t waiter;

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

platform_file create_temporary_file(const std::string& path, const std::string& target, bool* taken) {
  *taken = false;
  // What an overwrite in place would have met: a file this process may not write is
  // refused, and an existing one lends the new file its mode and owner.
  struct stat old;
  bool replacing = false;
  int existing = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (existing >= 0) {
    replacing = fstat(existing, &old) == 0;
    close(existing);
  } else if (errno != ENOENT) {
    return invalid_platform_file;
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    *taken = errno == EEXIST;
    return invalid_platform_file;
  }
  if (replacing) {
    // An owner that cannot be kept takes the set-id bits with it: they would
    // otherwise run as this process's user.
    bool owned = fchown(fd, old.st_uid, old.st_gid) == 0;
    if (!owned) static_cast<void>(fchown(fd, static_cast<uid_t>(-1), old.st_gid));
    static_cast<void>(fchmod(fd, old.st_mode & (owned ? 07777 : 0777)));
  }
  return fd;
}

bool move_onto(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

void remove_temporary_file(const char* path) { unlink(path); }

std::uint64_t name_entropy() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (std::uint64_t(getpid()) << 40) ^ std::uint64_t(now.tv_nsec);
}

void remove_remembered_files_on_stop() {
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
