#include "platform/replace_file.h"

#include <utility>

#include "platform/temporary_files.h"

void begin_replacement(file_replacement* r, held_name target, const replaced_file& checked) {
  r->file = invalid_platform_file;
  r->unnamed = false;
  r->temporary.clear();
  r->replaced = checked;
  r->replaced.held = invalid_platform_file;
  r->target = std::move(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Hidden, so a file manager showing the folder does not list it mid-write. Named
    // before the file is made: nothing may throw between its making and its holder.
    r->temporary = sibling_path(r->target.name, ".pendrolo-" + temporary_name_suffix(name_entropy()));
    bool taken = false;
    r->replaced = checked;
    r->replaced.held = invalid_platform_file;
    const temporary_file made = create_remembered_file(r->target.folder, r->target.folder_path, r->temporary,
                                                       r->target.name, &taken, &r->replaced);
    r->file = made.file;
    r->unnamed = made.unnamed;
    if (r->file != invalid_platform_file) return;
    r->temporary.clear();
    if (!taken) return;
  }
}

bool finish_replacement(file_replacement* r) {
  if (r->file == invalid_platform_file) return false;
  const bool settled =
      settle_temporary_file(r->target.folder, r->target.folder_path, {r->file, r->unnamed}, r->temporary, r->replaced);
  close_file(r->replaced.held);
  r->replaced.held = invalid_platform_file;
  if (!settled) {
    abandon_replacement(r);
    return false;
  }
  // A named file is closed first, so an error only closing shows keeps it from its
  // name; an unnamed one must still be open to be given a name.
  const bool closed = r->unnamed || close_file(r->file);
  if (!r->unnamed) r->file = invalid_platform_file;
  if (!closed || !move_remembered_file(r->target.folder, r->temporary, r->target.name, r->replaced,
                                       {r->file, r->unnamed}, r->in_place)) {
    abandon_replacement(r);
    return false;
  }
  close_file(r->file);
  r->file = invalid_platform_file;
  r->temporary.clear();
  return true;
}

void abandon_replacement(file_replacement* r) {
  close_file(r->replaced.held);
  r->replaced.held = invalid_platform_file;
  close_file(r->file);
  r->file = invalid_platform_file;
  // An unnamed file went with its descriptor.
  if (!r->temporary.empty() && !r->unnamed) remove_remembered_file(r->target.folder, r->temporary);
  r->temporary.clear();
}

removal_on_signals::removal_on_signals() { remove_remembered_files_on_stop(); }

removal_on_signals::~removal_on_signals() { stop_removing_remembered_files(); }
