// A memory control group of the suite's own, for tests that bound the tool's memory
// the way a desktop session or a container does.
#ifndef PENDROLO_TESTS_MEMORY_GROUP_H_
#define PENDROLO_TESTS_MEMORY_GROUP_H_

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

// A memory control group of the suite's own, below the one it runs in (version 1,
// where the machine has it writable), removed with the holder.
class memory_group {
 public:
  explicit memory_group(unsigned long limit_mib) {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
      std::string::size_type colon = line.find(":memory:");
      if (colon != std::string::npos) path_ = "/sys/fs/cgroup/memory" + line.substr(colon + 8);
    }
    if (path_.empty()) return;
    static int made_before = 0;
    path_ += "/pendrolo-test-" + std::to_string(getpid()) + "-" + std::to_string(made_before++);
    if (mkdir(path_.c_str(), 0755) != 0 || !write_value(path_ + "/memory.limit_in_bytes", std::to_string(limit_mib << 20))) {
      rmdir(path_.c_str());
      path_.clear();
    }
  }
  ~memory_group() {
    if (!path_.empty()) rmdir(path_.c_str());
  }
  memory_group(const memory_group&) = delete;
  memory_group& operator=(const memory_group&) = delete;
  bool made() const { return !path_.empty(); }
  // Runs a shell command inside the group, in `cwd`; returns its exit status.
  int run(const std::string& command, const std::string& cwd) const {
    pid_t pid = fork();
    if (pid == 0) {
      if (!write_value(path_ + "/cgroup.procs", std::to_string(getpid())) || chdir(cwd.c_str()) != 0) _exit(127);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A prefix that runs a command inside the group.
  std::vector<std::string> inside() const {
    return {"sh", "-c", "echo $$ > '" + path_ + "/cgroup.procs' && exec \"$@\"", "sh"};
  }

 private:
  static bool write_value(const std::string& file, const std::string& value) {
    std::ofstream out(file);
    out << value;
    out.flush();
    return bool(out);
  }
  std::string path_;
};

#endif
