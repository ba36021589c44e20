#include "driver/centering_pass.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "centering/center_file.h"
#include "codec/output_name.h"
#include "platform/file_io.h"

namespace {

// What the pass knows of one argument from the moment it starts.
struct argument_files {
  std::optional<file_identity> input;  // none when nothing is there
  std::optional<name_key> output;      // none when the path has no output name
};

argument_files look_up(const char* path) {
  argument_files files;
  file_identity id;
  if (look_at(path, &id) != path_missing) files.input = id;
  try {
    files.output = key_of(make_output_name(path).c_str());
  } catch (int) {
    // center_file reports the path that has no output name.
  }
  return files;
}

// An output written by the pass, and the input file it was written for.
struct written_output {
  name_key output;
  file_identity input;
};

bool written_for_other_input(const argument_files& files,
                             const std::vector<written_output>& written) {
  if (!files.output || !files.input) return false;
  for (const written_output& w : written)
    if (w.output == *files.output && !(w.input == *files.input)) return true;
  return false;
}

}  // namespace

void run_centering_pass(char* const* paths, int count, std::uint32_t canvas_width,
                        std::uint32_t canvas_height) {
  const std::vector<file_identity> inputs = identify_files(paths, count);
  // All looked up before the first output is written, so that names which lead to
  // the same file have the same key throughout the pass.
  std::vector<argument_files> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(look_up(paths[i]));
  std::vector<written_output> written;
  for (int i = 0; i < count; ++i) {
    const argument_files& files = arguments[i];
    center_context context = {{inputs, written_for_other_input(files, written)},
                              one_file_at_a_time()};
    center_result result;
    center_file(paths[i], canvas_width, canvas_height, context, &result);
    std::fputs(result.lines.c_str(), stdout);
    if (result.centered && files.output && files.input)
      written.push_back({*files.output, *files.input});
  }
}
