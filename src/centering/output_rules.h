// What an output may replace: the run's rules, all of them here. An output never
// replaces
//   - anything but a regular file (a folder, a FIFO, a device);
//   - an input of the run, unless that input is an earlier output of this program,
//     which every output's first 623 bytes tell (codec/output_format.h);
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

struct key_order {
  bool operator()(const name_key& a, const name_key& b) const;
};

// The run's inputs and the outputs written so far. `inputs` is fixed before the
// first file is centred; `written` changes under the pass's lock, and is read under
// it.
struct output_ledger {
  std::vector<name_key> inputs;  // sorted by key_order: the inputs there when the pass began
  std::map<name_key, name_key, key_order> written;  // each output, with the input it was written for
};

// Notes an input of the run, as the pass begins.
void add_input(output_ledger* ledger, const name_key& input);

// Once every input is noted.
void close_inputs(output_ledger* ledger);

// Whether the run has written `output` for another input than `input`.
bool written_for_other_input(const output_ledger& ledger, const name_key& output, const name_key& input);

// Notes that `output` now holds the picture of `input`.
void record_written(output_ledger* ledger, const name_key& output, const name_key& input);

// Whether the output at `output_name` may be created or replaced, as far as the
// inputs and what is at the name now tell: nothing there, or a regular file that is
// no input of the run or is an earlier output. Reads only the fixed part of the
// ledger, so any thread may ask.
bool may_replace(const output_ledger& ledger, const std::string& output_name);

// Whether `path` leads to a regular file that begins as every output of this program
// begins. Throws std::bad_alloc when memory runs out.
bool is_earlier_output(const char* path);

#endif
