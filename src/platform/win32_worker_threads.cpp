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

using detail::kMostWorkerThreads;
using detail::RunWorkerTasks;
using detail::WorkerJob;

// Held by the one call that uses threads; others run alone.
std::atomic<bool> gInUse{false};

unsigned __stdcall Worker(void *job) {
  RunWorkerTasks(*static_cast<WorkerJob *>(job));
  return 0;
}

}  // namespace

int detail::ProcessorCores() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return std::max(1, static_cast<int>(system.dwNumberOfProcessors));
}

void RunOnWorkerThreads(int count, WorkerTask task, void *context) {
  WorkerJob job{task, context, count};
  const int workers = std::min(WorkerThreads(), count) - 1;
  if (workers <= 0 || gInUse.exchange(true)) {
    RunWorkerTasks(job);
    return;
  }
  HANDLE threads[kMostWorkerThreads];
  int started = 0;
  while (started < workers) {
    const uintptr_t thread = _beginthreadex(nullptr, 0, Worker, &job, 0, nullptr);
    if (thread == 0) break;
    threads[started++] = reinterpret_cast<HANDLE>(thread);
  }
  RunWorkerTasks(job);
  if (started > 0) WaitForMultipleObjects(static_cast<DWORD>(started), threads, TRUE, INFINITE);
  for (int i = 0; i < started; ++i) CloseHandle(threads[i]);
  gInUse.store(false);
}

void StopWorkerThreads() {}

}  // namespace quarn
