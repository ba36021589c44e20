#include "platform/replace_file.h"

#include "platform/temporary_files.h"

void begin_replacement(file_replacement* r, const char* path) {
  r->file = invalid_platform_file;
  r->temporary.clear();
  r->replaced.held = invalid_platform_file;
  if (!follow_links(path, &r->target)) return;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Hidden, so a file manager showing the folder does not list it mid-write. Named
    // before the file is made: nothing may throw between its making and its holder.
    r->temporary = sibling_path(r->target, ".pendrolo-" + temporary_name_suffix(name_entropy()));
    bool taken = false;
    r->file = create_remembered_file(r->temporary, r->target, &taken, &r->replaced);
    if (r->file != invalid_platform_file) return;
    r->temporary.clear();
    if (!taken) return;
  }
}

bool finish_replacement(file_replacement* r) {
  settle_temporary_file(r->file, r->replaced);
  close_file(r->replaced.held);
  r->replaced.held = invalid_platform_file;
  bool closed = close_file(r->file);
  r->file = invalid_platform_file;
  if (r->temporary.empty() || !closed || !move_remembered_file(r->temporary, r->target, r->replaced, r->in_place)) {
    abandon_replacement(r);
    return false;
  }
  r->temporary.clear();
  return true;
}

void abandon_replacement(file_replacement* r) {
  close_file(r->replaced.held);
  r->replaced.held = invalid_platform_file;
  close_file(r->file);
  r->file = invalid_platform_file;
  if (!r->temporary.empty()) remove_remembered_file(r->temporary);
  r->temporary.clear();
}

removal_on_signals::removal_on_signals() { remove_remembered_files_on_stop(); }

removal_on_signals::~removal_on_signals() { stop_removing_remembered_files(); }
