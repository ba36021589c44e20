#include "platform/threads.h"

#include <windows.h>

#include <vector>

int usable_cores() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  int count = 0;
  for (; process; process &= process - 1) ++count;
  return count > 0 ? count : 1;
}

namespace {

struct thread_start {
  void (*work)(void*);
  void* context;
};

DWORD WINAPI start_work(LPVOID start) {
  thread_start* s = static_cast<thread_start*>(start);
  s->work(s->context);
  return 0;
}

// Enough for the codec's deepest calls with room to spare.
const SIZE_T work_stack_bytes = SIZE_T{1} << 20;

}  // namespace

void run_on_threads(int count, void (*work)(void* context), void* context) {
  thread_start start = {work, context};
  std::vector<HANDLE> threads;
  for (int i = 0; i < count; ++i) {
    HANDLE h = CreateThread(nullptr, work_stack_bytes, start_work, &start,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h) threads.push_back(h);
  }
  if (threads.empty()) work(context);
  for (HANDLE h : threads) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
}
