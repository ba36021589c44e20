// The console text of the centering pass, in argument order whatever order the
// files finish in. Workers hand in each file's text under the record's lock; the
// main thread takes the text of every file up to the first one not handed in yet
// and prints it with that lock released, so a console that takes no text (a paused
// terminal, a reader that stops reading) stalls no worker. A stop tells, in argument
// order, every text handed in and not yet taken, and the line of every picture put
// in place whose text is not in yet: each picture left is listed, none under way is.
// The console lock orders the two: the main thread takes it before it lets go of
// the record's lock and keeps it while it prints, so a stop, which takes both in the
// same order, tells its text after what was taken, never before it or instead.
#ifndef PENDROLO_DRIVER_ORDERED_LINES_H_
#define PENDROLO_DRIVER_ORDERED_LINES_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

struct ordered_lines {
  std::vector<const char*> paths;
  std::mutex console;  // held while taken text is printed
  // Guarded by `lock`.
  std::mutex lock;
  std::condition_variable handed_in;
  std::vector<std::string> text;  // a file's text, from when it is handed in until taken
  std::vector<char> done;         // handed in
  std::size_t taken = 0;          // the files before this one have had their text taken
};

// One entry for each path, in argument order.
void init_lines(ordered_lines* lines, const std::vector<const char*>& paths);

// File `i` is done, and this is its console text.
void hand_in(ordered_lines* lines, int i, std::string text);

// Waits until the next file in argument order is handed in, then takes the text of
// it and of the files after it that are in too, and the console lock into
// `console`, to be let go once the text is printed. False once every file's text is
// taken.
bool take_in_order(ordered_lines* lines, std::string* text, std::unique_lock<std::mutex>* console);

// What a stop tells, with both locks held: see above. `in_place` says whether the
// output of an argument has its name (platform/stop.h's argument_in_place).
std::string told_at_stop(const ordered_lines& lines, bool (*in_place)(int argument));

#endif
