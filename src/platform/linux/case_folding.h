// Whether a folder takes names that differ only in case as one file, as far as its
// file system says so without a look at the names it holds. Reads only.
#ifndef PENDROLO_PLATFORM_LINUX_CASE_FOLDING_H_
#define PENDROLO_PLATFORM_LINUX_CASE_FOLDING_H_

// What the file system tells: case kept apart (ext4, f2fs and tmpfs without the
// folder's case-folding flag), case folded (exFAT and FAT, by the kernel or through
// FUSE; a folder with the case-folding flag), or nothing (any other volume, a FUSE
// mount of unknown type, a device this process may not read).
enum case_rule { case_untold, case_kept, case_folded };

// The rule for the folder open at `folder` (a descriptor of it, O_PATH will not do).
case_rule case_rule_of(int folder);

#endif
