// Inside the platform layer: what each side's run_on_threads and run_beside hand
// their threads. The threads begin their work together, once all are made, so while
// any of them works the count of stacks in use is the count of stacks mapped.
#ifndef PENDROLO_PLATFORM_THREAD_START_H_
#define PENDROLO_PLATFORM_THREAD_START_H_

#include <condition_variable>
#include <mutex>

struct thread_start {
  void (*work)(void* context);
  void* context;
  std::mutex lock;
  std::condition_variable made;
  bool all_made = false;
};

// Each thread, first: waits until release_the_threads.
void wait_for_the_others(thread_start* start);

// The starting thread, once it has made every thread it could.
void release_the_threads(thread_start* start);

#endif
