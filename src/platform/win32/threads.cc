#include "platform/threads.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/thread_start.h"

int usable_cores() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  int count = 0;
  for (; process; process &= process - 1) ++count;
  return count > 0 ? count : 1;
}

namespace {

// The threads started and not yet joined, of each kind: their stacks are mapped.
std::atomic<int> running{0}, running_beside{0};

DWORD WINAPI start_work(LPVOID start) {
  thread_start* s = static_cast<thread_start*>(start);
  wait_for_the_others(s);
  s->work(s->context);
  return 0;
}

// Enough for the codec's deepest calls with room to spare.
const SIZE_T work_stack_bytes = SIZE_T{1} << 20;
// A thread beside a worker runs one codec object's calls and nothing of the program's
// that holds large buffers on the stack.
const SIZE_T beside_stack_bytes = SIZE_T{256} << 10;

}  // namespace

// Each thread counts as running from just before it is made until it is joined. The
// system reserves each stack for its thread and releases it as the thread ends.
int run_threads(int count, thread_kind kind, void (*work)(void* context), void (*meanwhile)(void* context),
                void* context) {
  const SIZE_T stack_bytes = kind == worker_thread ? work_stack_bytes : beside_stack_bytes;
  std::atomic<int>& alive = kind == worker_thread ? running : running_beside;
  thread_start start;
  start.work = work;
  start.context = context;
  std::vector<HANDLE> threads;
  for (int i = 0; i < count; ++i) {
    ++alive;
    HANDLE h = CreateThread(nullptr, stack_bytes, start_work, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h)
      threads.push_back(h);
    else
      --alive;
  }
  release_the_threads(&start);
  if (!threads.empty()) meanwhile(context);
  for (HANDLE h : threads) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    --alive;
  }
  return int(threads.size());
}

std::uint64_t worker_stacks_in_use() {
  return running * std::uint64_t{work_stack_bytes} + running_beside * std::uint64_t{beside_stack_bytes};
}

std::uint64_t worker_stacks_at_most() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max<std::uint64_t>(info.dwNumberOfProcessors, usable_cores()) *
         (std::uint64_t{work_stack_bytes} + beside_stack_bytes);
}
