#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/temporary_files.h"

namespace {

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_temporaries_and_die(int signal_number) {
  remove_remembered_files(remove_temporary_file);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

std::string replacement_target(const char* path) {
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path, nullptr)) {
      std::string target(real);
      std::free(real);
      return target;
    }
  }
  return path;
}

platform_file create_temporary_file(const std::string& path, bool* taken) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  *taken = fd < 0 && errno == EEXIST;
  return fd < 0 ? invalid_platform_file : fd;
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
  for (int signal_number : stop_signals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_temporaries_and_die;
    sigfillset(&action.sa_mask);
    // A signal the user's shell set to be ignored (nohup) stays ignored.
    struct sigaction before;
    sigaction(signal_number, nullptr, &before);
    if (before.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
  }
}
