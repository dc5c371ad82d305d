// The worker threads on Windows: started for each call that shares out its
// work and ended before that call returns. A pool kept between calls would
// have to be ended in DllMain on unload, where the loader lock forbids
// waiting for a thread to leave, and a thread that outlived the unload would
// run code that is no longer mapped; so the DLL keeps no thread between
// calls, and nothing is left to end when it unloads.
#include "platform/worker_threads.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <process.h>

#include <algorithm>
#include <atomic>

namespace quarn {

namespace {

// More threads than this are never started, whatever the host asks; it is
// also the most that WaitForMultipleObjects waits for.
constexpr int kMostThreads = MAXIMUM_WAIT_OBJECTS;

struct Job {
  WorkerTask task;
  void *context;
  int count;
  std::atomic<int> next{0};  // the next task to hand out
};

std::atomic<int> gWanted{1};
// Held by the one call that uses threads; others run alone.
std::atomic<bool> gInUse{false};

void RunTasks(Job &job) {
  for (int i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) {
    job.task(job.context, i);
  }
}

unsigned __stdcall Worker(void *job) {
  RunTasks(*static_cast<Job *>(job));
  return 0;
}

int CoreCount() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const int cores = static_cast<int>(system.dwNumberOfProcessors);
  return std::clamp(cores, 1, kMostThreads);
}

}  // namespace

bool SetWorkerThreads(int n) {
  if (n < 0) return false;
  gWanted.store(n == 0 ? CoreCount() : std::min(n, kMostThreads));
  return true;
}

int WorkerThreads() { return gWanted.load(); }

void RunOnWorkerThreads(int count, WorkerTask task, void *context) {
  Job job{task, context, count};
  const int workers = std::min(gWanted.load(), count) - 1;
  if (workers <= 0 || gInUse.exchange(true)) {
    RunTasks(job);
    return;
  }
  HANDLE threads[kMostThreads];
  int started = 0;
  while (started < workers) {
    const uintptr_t thread = _beginthreadex(nullptr, 0, Worker, &job, 0, nullptr);
    if (thread == 0) break;
    threads[started++] = reinterpret_cast<HANDLE>(thread);
  }
  RunTasks(job);
  if (started > 0) WaitForMultipleObjects(static_cast<DWORD>(started), threads, TRUE, INFINITE);
  for (int i = 0; i < started; ++i) CloseHandle(threads[i]);
  gInUse.store(false);
}

void StopWorkerThreads() {}

}  // namespace quarn
