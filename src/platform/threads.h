// The cores the process may run on, and worker threads to keep them busy.
#ifndef PENDROLO_PLATFORM_THREADS_H_
#define PENDROLO_PLATFORM_THREADS_H_

#include <cstdint>

// The number of processors the process may run on (its affinity, so `taskset -c 0`
// gives 1), at least 1.
int usable_cores();

// Runs work(context) on `count` threads at once and returns when all have returned.
// The threads have small stacks: the per-file work keeps its large data on the heap.
// Runs it on the calling thread alone when no thread can be started.
void run_on_threads(int count, void (*work)(void* context), void* context);

// The address space the stacks of run_on_threads take: of the threads running now,
// and of as many threads as the machine has processors, the most a run starts.
std::uint64_t worker_stacks_in_use();
std::uint64_t worker_stacks_at_most();

#endif
