#include "platform/linux/case_folding.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace {

// The file systems that fold case, by the names the kernel gives its own drivers,
// which FUSE subtypes use too. NTFS is not one of them: both of Linux's NTFS
// drivers keep case apart unless mounted to fold it.
bool folds_by_name(const std::string& type) { return type == "exfat" || type == "vfat" || type == "msdos"; }

struct close_stream {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct descriptor {
  int fd;
  ~descriptor() {
    if (fd >= 0) close(fd);
  }
};

// The type /proc/self/mountinfo gives the mount of device number `device`
// ("fuseblk", "fuse.sshfs"), or empty.
std::string mount_type(dev_t device) {
  const std::unique_ptr<std::FILE, close_stream> table(std::fopen("/proc/self/mountinfo", "re"));
  if (!table) return "";
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  char* text = nullptr;
  std::size_t size = 0;
  std::string type;
  while (type.empty() && getline(&text, &size, table.get()) > 0) {
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [FIELDS...] - TYPE SOURCE OPTIONS
    std::istringstream line(text);
    std::string id, parent, numbers, field;
    if (!(line >> id >> parent >> numbers) || numbers != wanted) continue;
    while (line >> field && field != "-") {
    }
    line >> type;
  }
  std::free(text);
  return type;
}

// Whether block device `device` holds exFAT, as the kernel's own driver tells it: by
// the name in its boot sector and the sector's closing signature. False where the
// device cannot be read (only root and the disk group may read most).
bool device_holds_exfat(dev_t device) {
  // The device's name under /dev, as the kernel gives it ("DEVNAME=sdb1").
  const std::unique_ptr<std::FILE, close_stream> told(std::fopen(
      ("/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/uevent").c_str(),
      "re"));
  if (!told) return false;
  char line[256];
  std::string name;
  while (name.empty() && std::fgets(line, sizeof line, told.get()))
    if (std::strncmp(line, "DEVNAME=", 8) == 0) name.assign(line + 8, std::strcspn(line + 8, "\n"));
  if (name.empty()) return false;
  const descriptor opened{open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  struct stat st;
  // The name may have been given to another file since.
  if (opened.fd < 0 || fstat(opened.fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != device) return false;
  unsigned char boot[512];
  return pread(opened.fd, boot, sizeof boot, 0) == ssize_t(sizeof boot) && std::memcmp(boot + 3, "EXFAT   ", 8) == 0 &&
         boot[510] == 0x55 && boot[511] == 0xAA;
}

// A FUSE mount tells its file system by the subtype it was mounted with
// ("fuseblk.exfat"); one on a block device that gives none, as exfat-fuse gives none,
// is told by the device.
case_rule fuse_rule(dev_t device) {
  const std::string type = mount_type(device);
  const std::string::size_type dot = type.find('.');
  if (dot != std::string::npos && folds_by_name(type.substr(dot + 1))) return case_folded;
  if (type.compare(0, dot, "fuseblk") == 0 && device_holds_exfat(device)) return case_folded;
  return case_untold;
}

}  // namespace

case_rule case_rule_of(int folder) {
  struct statfs volume;
  struct stat st;
  if (fstatfs(folder, &volume) != 0 || fstat(folder, &st) != 0) return case_untold;
  switch (static_cast<unsigned long>(volume.f_type)) {
    case EXFAT_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
      return case_folded;
    case FUSE_SUPER_MAGIC:
      return fuse_rule(st.st_dev);
    default:
      break;
  }
  // Case folding set per folder (ext4 and f2fs made with it, tmpfs since Linux 6.13).
  int flags = 0;
  if (ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) return case_untold;
  if (flags & FS_CASEFOLD_FL) return case_folded;
  switch (static_cast<unsigned long>(volume.f_type)) {
    case EXT4_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return case_kept;
    default:
      return case_untold;
  }
}
