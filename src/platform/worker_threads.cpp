#include "platform/worker_threads.h"

#include <algorithm>

namespace quarn {

namespace {
std::atomic<int> gWanted{1};
}  // namespace

bool SetWorkerThreads(int n) {
  if (n < 0) return false;
  const int threads = n == 0 ? detail::ProcessorCores() : n;
  gWanted.store(std::clamp(threads, 1, detail::kMostWorkerThreads));
  // Off again: no thread of the library's is left waiting.
  if (threads == 1) StopWorkerThreads();
  return true;
}

int WorkerThreads() { return gWanted.load(); }

namespace detail {

void RunWorkerTasks(WorkerJob &job) {
  for (int i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) {
    job.task(job.context, i);
  }
}

}  // namespace detail

}  // namespace quarn
