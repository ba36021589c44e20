// The cores the process may run on, and worker threads to keep them busy.
#ifndef PENDROLO_PLATFORM_THREADS_H_
#define PENDROLO_PLATFORM_THREADS_H_

#include <cstdint>

// The number of processors the process may run on (its affinity, so `taskset -c 0`
// gives 1), at least 1.
int usable_cores();

// Runs work(context) on `count` threads at once while the calling thread runs
// meanwhile(context), and returns when all have returned. The threads have small
// stacks: the per-file work keeps its large data on the heap. When no thread can be
// started, the calling thread runs work and then meanwhile.
void run_on_threads(int count, void (*work)(void* context), void (*meanwhile)(void* context), void* context);

// Runs work(context) on up to `count` threads of their own, with smaller stacks than
// a worker's, while the calling thread runs meanwhile(context), and returns how many
// ran once all have returned. They begin together, once all are made. When none can
// be started it runs neither and returns 0.
int run_beside(int count, void (*work)(void* context), void (*meanwhile)(void* context), void* context);

// The address space the stacks of run_on_threads and run_beside take: of the threads
// running now, and the most a run starts, a worker for each of the machine's
// processors and a thread beside each.
std::uint64_t worker_stacks_in_use();
std::uint64_t worker_stacks_at_most();

#endif
