#include "platform/output_file.h"

#include <utility>

#include "platform/temporary_files.h"

void begin_output(output_file* out, held_name target, const replaced_file& checked, int argument) {
  out->state = output_given_up;
  out->file = invalid_platform_file;
  out->earlier = invalid_platform_file;
  out->target = std::move(target);
  out->checked = checked;
  out->argument = argument;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Hidden, so a file manager showing the folder does not list it mid-write. Named
    // before the file is made: nothing may throw between its making and its holder.
    out->temporary = sibling_path(out->target.name, ".pendrolo-" + temporary_name_suffix(name_entropy()));
    bool taken = false;
    create_remembered_file(out, &taken);
    if (out->state != output_given_up || !taken) return;
  }
}

bool finish_output(output_file* out) {
  if (out->state != output_unnamed && out->state != output_temporary) return false;
  bool ready = settle_temporary_file(*out);
  close_file(out->earlier);
  out->earlier = invalid_platform_file;
  // A file under a temporary name is closed first, so an error only closing shows
  // keeps it from its name; an unnamed one must still be open to be given a name.
  if (ready && out->state == output_temporary) {
    ready = close_file(out->file);
    out->file = invalid_platform_file;
  }
  if (!ready || !move_remembered_file(*out)) {
    abandon_output(out);
    return false;
  }
  close_file(out->file);
  out->file = invalid_platform_file;
  out->state = output_in_place;
  return true;
}

void abandon_output(output_file* out) {
  if (out->state != output_unnamed && out->state != output_temporary) return;
  close_file(out->earlier);
  out->earlier = invalid_platform_file;
  close_file(out->file);
  out->file = invalid_platform_file;
  // An unnamed file went with its handle.
  if (out->state == output_temporary) remove_remembered_file(*out);
  out->state = output_given_up;
}
