// Inside the platform layer: how each side starts the threads of run_on_threads and
// run_beside, and what it hands them. The threads begin their work together, once
// all are made, so while any of them works the count of stacks in use is the count
// of stacks mapped.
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

// The two kinds of thread, by their stacks: a worker's, and the smaller one of a
// thread beside it.
enum thread_kind { worker_thread, beside_thread };

// Each side's: runs work(context) on up to `count` threads of `kind`, and
// meanwhile(context) on the calling thread once at least one was made; returns how
// many were.
int run_threads(int count, thread_kind kind, void (*work)(void* context), void (*meanwhile)(void* context),
                void* context);

#endif
