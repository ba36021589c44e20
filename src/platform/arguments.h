// The program's arguments as the file calls take them. On Linux they are the
// arguments the shell gave. On Windows they are read from the wide command line,
// with '*' and '?' expanded as cmd does not (in name order; an argument that
// matches nothing stays as it is), and converted to the process's code page,
// which the program's manifest makes UTF-8. An argument that code page cannot spell
// exactly is marked, so that it gets the error line and no look-alike file is opened.
#ifndef PENDROLO_PLATFORM_ARGUMENTS_H_
#define PENDROLO_PLATFORM_ARGUMENTS_H_

#include <string>
#include <vector>

struct program_arguments {
  std::vector<std::string> paths;  // without the program's name
  std::vector<bool> exact;         // per path: it names what the user gave
};

program_arguments read_program_arguments(int argc, char** argv);

#endif
