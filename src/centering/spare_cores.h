// The run's spare cores as a file's threads take them: a count of the cores nothing
// else will run on, which a file lowers by one for each thread it starts beside its
// worker and raises again as that thread ends.
#ifndef PENDROLO_CENTERING_SPARE_CORES_H_
#define PENDROLO_CENTERING_SPARE_CORES_H_

#include <atomic>

// Takes one of the spare cores, if there is one; false for none (or no count).
inline bool claim_core(std::atomic<int>* spare_cores) {
  if (!spare_cores) return false;
  int spare = spare_cores->load();
  while (spare > 0)
    if (spare_cores->compare_exchange_weak(spare, spare - 1)) return true;
  return false;
}

#endif
