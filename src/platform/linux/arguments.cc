/*
 * Gathers every command-line argument after argv[0] as a path, each one flagged exact.
 */
#include "platform/arguments.h"

program_arguments read_program_arguments(int argc, char** argv) {
  program_arguments args;
  for (int i = 1; i < argc; ++i) {
    args.paths.push_back(argv[i]);
    args.exact.push_back(true);
  }
  return args;
}
