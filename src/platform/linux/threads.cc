#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/thread_start.h"

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

namespace {

// The threads started and not yet joined: their stacks are mapped.
std::atomic<int> running{0};

void* start_work(void* start) {
  thread_start* s = static_cast<thread_start*>(start);
  wait_for_the_others(s);
  s->work(s->context);
  return nullptr;
}

// Enough for the codec's deepest calls with room to spare; the default of 8 MiB a
// thread would count against an address space limit for nothing.
const std::size_t work_stack_bytes = std::size_t{1} << 20;

// A stack and the guard page below it.
std::uint64_t stack_space() { return work_stack_bytes + static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

void run_on_threads(int count, void (*work)(void* context), void (*meanwhile)(void* context), void* context) {
  thread_start start;
  start.work = work;
  start.context = context;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, work_stack_bytes);
  std::vector<pthread_t> threads;
  for (int i = 0; i < count; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, &attributes, start_work, &start) == 0) {
      threads.push_back(thread);
      ++running;
    }
  }
  pthread_attr_destroy(&attributes);
  release_the_threads(&start);
  if (threads.empty()) work(context);
  meanwhile(context);
  for (pthread_t thread : threads) {
    pthread_join(thread, nullptr);
    --running;
  }
}

std::uint64_t worker_stacks_in_use() { return running * stack_space(); }

std::uint64_t worker_stacks_at_most() {
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  return std::max<std::uint64_t>(processors > 0 ? processors : 1, usable_cores()) * stack_space();
}
