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

// The threads started and not yet joined, of each kind: their stacks are mapped.
std::atomic<int> running{0}, running_beside{0};

void* start_work(void* start) {
  thread_start* s = static_cast<thread_start*>(start);
  wait_for_the_others(s);
  s->work(s->context);
  return nullptr;
}

// Enough for the codec's deepest calls with room to spare; the default of 8 MiB a
// thread would count against an address space limit for nothing.
const std::size_t work_stack_bytes = std::size_t{1} << 20;

// A thread beside a worker runs one codec object's calls and nothing of the program's
// that holds large buffers on the stack.
const std::size_t beside_stack_bytes = std::size_t{256} << 10;

// A stack of `bytes` and the guard page below it.
std::uint64_t stack_space(std::size_t bytes) { return bytes + static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

// Each thread counts as running from just before it is made until it is joined. The
// thread library may keep the stack of an ended thread mapped for the next one:
// counted as not in use, it is then set aside twice, which errs on the side of less.
int run_threads(int count, thread_kind kind, void (*work)(void* context), void (*meanwhile)(void* context),
                void* context) {
  const std::size_t stack_bytes = kind == worker_thread ? work_stack_bytes : beside_stack_bytes;
  std::atomic<int>& alive = kind == worker_thread ? running : running_beside;
  thread_start start;
  start.work = work;
  start.context = context;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_bytes);
  std::vector<pthread_t> threads;
  for (int i = 0; i < count; ++i) {
    pthread_t thread;
    ++alive;
    if (pthread_create(&thread, &attributes, start_work, &start) == 0)
      threads.push_back(thread);
    else
      --alive;
  }
  pthread_attr_destroy(&attributes);
  release_the_threads(&start);
  if (!threads.empty()) meanwhile(context);
  for (pthread_t thread : threads) {
    pthread_join(thread, nullptr);
    --alive;
  }
  return int(threads.size());
}

std::uint64_t worker_stacks_in_use() {
  return running * stack_space(work_stack_bytes) + running_beside * stack_space(beside_stack_bytes);
}

std::uint64_t worker_stacks_at_most() {
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  return std::max<std::uint64_t>(processors > 0 ? processors : 1, usable_cores()) *
         (stack_space(work_stack_bytes) + stack_space(beside_stack_bytes));
}
