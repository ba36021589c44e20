// The order the run's names impose on the centering pass. A file that touches a name
// an earlier file touches (one's input or output is the other's input or output)
// starts only once every such earlier file is done, so each rule on names decides as
// it does on one core; any other files may be centred at the same time. A plain
// record with no lock and no I/O: the pass holds its lock around every call.
#ifndef PENDROLO_DRIVER_NAME_ORDER_H_
#define PENDROLO_DRIVER_NAME_ORDER_H_

#include <cstdint>
#include <set>
#include <vector>

#include "platform/file_io.h"

struct name_order {
  std::vector<int> waiting_for;              // per file: earlier files on a common name not done yet
  std::vector<std::vector<int>> waiting_on;  // per file: the later files that wait for it
  std::set<int> ready;                       // free to start, in argument order
};

// Orders the files of the run, given in argument order with the keys of the names
// each touches (its input's and its output's, where it has them; none for a file
// that is never looked at). A file may touch one name twice: an output name that
// leads to its own input is its own business.
void order_by_names(name_order* order, const std::vector<std::vector<name_key>>& names);

// Takes the next file to start, or -1 when none is ready: of the first `window`
// ready files in argument order, the largest by `sizes` (the earliest of equals), so
// the pass does not end on a large file with the other cores idle, while the lines
// still come out close to the pace of the work.
int take_next(name_order* order, const std::vector<std::uint64_t>& sizes, int window);

// File `i` is done: the files that waited only for it are ready.
void mark_done(name_order* order, int i);

#endif
