// What an output may replace: the run's rules, all of them here. An output replaces
// only a regular file that this program wrote, which every output's first 623 bytes
// tell (codec/output_format.h), or an empty one (what a cut power or a pulled card
// leaves of an output); so never
//   - anything but a regular file (a folder, a FIFO, a device);
//   - a file of somebody's own, an input of the run or not;
//   - an output the run has already written for another input file.
// Names are compared by their keys (platform/file_io.h): two names that lead to one
// file, or would create one, have one key, on a volume that folds case too, whether
// the file exists yet or not. Files that share a key are centred in argument order,
// so every rule decides as it would on one core.
#ifndef PENDROLO_CENTERING_OUTPUT_RULES_H_
#define PENDROLO_CENTERING_OUTPUT_RULES_H_

#include <map>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/output_file.h"

struct key_order {
  bool operator()(const name_key& a, const name_key& b) const;
};

// The outputs written so far. It changes under the pass's lock, and is read under it.
struct output_ledger {
  std::map<name_key, name_key, key_order> written;  // each output, with the input it was written for
};

// Whether the run has written `output` for another input than `input`.
bool written_for_other_input(const output_ledger& ledger, const name_key& output, const name_key& input);

// Notes that `output` now holds the picture of `input`.
void record_written(output_ledger* ledger, const name_key& output, const name_key& input);

// Whether the output held as `output` (hold_beside) may be created or replaced, as
// far as what is at the name now tells: nothing there, an earlier output, or an empty regular file.
// *checked says what was judged (nothing, or that file as it was read), which the
// output may replace only while it is still so (platform/output_file.h). Any
// thread may ask.
bool may_replace(const held_name& output, replaced_file* checked);

// Whether `file` is a regular file that begins as every output of this program
// begins, or the open `file`, read from where it stands. Throw std::bad_alloc when
// memory runs out.
bool is_earlier_output(const held_name& file);
bool begins_as_output(platform_file file);

#endif
