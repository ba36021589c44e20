/*
 * Keeps each file's console text until all earlier files' text is in: workers store text by
 * argument index, the main thread takes runs of consecutive finished entries, and a stop gathers
 * whatever remains untaken.
 */
#include "driver/ordered_lines.h"

#include "centering/center_file.h"

void init_lines(ordered_lines* lines, const std::vector<const char*>& paths) {
  lines->paths = paths;
  lines->text.assign(paths.size(), std::string());
  lines->done.assign(paths.size(), 0);
  lines->taken = 0;
}

void hand_in(ordered_lines* lines, int i, std::string text) {
  {
    std::lock_guard<std::mutex> hold(lines->lock);
    lines->text[i] = std::move(text);
    lines->done[i] = 1;
  }
  lines->handed_in.notify_one();
}

bool take_in_order(ordered_lines* lines, std::string* text, std::unique_lock<std::mutex>* console) {
  std::unique_lock<std::mutex> hold(lines->lock);
  const std::size_t count = lines->done.size();
  lines->handed_in.wait(hold, [&] { return lines->taken == count || lines->done[lines->taken]; });
  if (lines->taken == count) return false;
  text->clear();
  // Takes only an unbroken run of finished files: with done 1,1,0,1 and taken 0, files 0 and 1 are
  // taken, taken becomes 2, and file 3 waits for file 2.
  for (; lines->taken < count && lines->done[lines->taken]; ++lines->taken) {
    *text += lines->text[lines->taken];
    lines->text[lines->taken] = std::string();
  }
  *console = std::unique_lock<std::mutex>(lines->console);
  return true;
}

std::string told_at_stop(const ordered_lines& lines, bool (*in_place)(int argument)) {
  std::string told;
  // Starts at `taken`, since text before it has already been printed.
  for (std::size_t i = lines.taken; i < lines.done.size(); ++i) {
    if (lines.done[i])
      told += lines.text[i];
    else if (in_place(int(i)))
      told += centered_line(lines.paths[i]);
  }
  return told;
}
