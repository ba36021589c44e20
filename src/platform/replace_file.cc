#include "platform/replace_file.h"

#include "platform/temporary_files.h"

namespace {

void release_slot(file_replacement* r) {
  forget_temporary_file(r->slot);
  r->slot = -1;
}

}  // namespace

void begin_replacement(file_replacement* r, const char* path) {
  r->file = invalid_platform_file;
  r->target = replacement_target(path);
  r->temporary.clear();
  r->slot = -1;
  std::string folder = folder_of(r->target);
  if (find_path_marks(folder).last_separator != folder.size() - 1) folder += '/';
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Hidden, so a file manager showing the folder does not list it mid-write.
    std::string name = folder + ".pendrolo-" + temporary_name_suffix(name_entropy());
    // Remembered before the file exists: a stop between the two finds nothing to
    // remove, which is harmless, where the other order could leave the file behind.
    r->slot = remember_temporary_file(name);
    bool taken = false;
    r->file = create_temporary_file(name, &taken);
    if (r->file != invalid_platform_file) {
      r->temporary = name;
      return;
    }
    release_slot(r);
    if (!taken) return;
  }
}

bool finish_replacement(file_replacement* r) {
  bool closed = close_file(r->file);
  r->file = invalid_platform_file;
  if (r->temporary.empty() || !closed || !move_onto(r->temporary, r->target)) {
    abandon_replacement(r);
    return false;
  }
  r->temporary.clear();
  release_slot(r);
  return true;
}

void abandon_replacement(file_replacement* r) {
  close_file(r->file);
  r->file = invalid_platform_file;
  if (!r->temporary.empty()) remove_temporary_file(r->temporary.c_str());
  r->temporary.clear();
  release_slot(r);
}

void remove_replacements_on_signals(int concurrent) {
  make_temporary_file_table(concurrent);
  remove_remembered_files_on_stop();
}
