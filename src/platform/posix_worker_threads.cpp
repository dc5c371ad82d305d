// The worker threads on POSIX systems: a pool of pthreads started by the
// first call that needs them and kept, idle on a condition variable, until
// the count is lowered or the library unloads.
#include "platform/worker_threads.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

namespace quarn {

namespace {

using detail::kMostWorkerThreads;
using detail::RunWorkerTasks;
using detail::WorkerJob;

struct Pool {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake = PTHREAD_COND_INITIALIZER;  // a job, or the stop
  pthread_cond_t idle = PTHREAD_COND_INITIALIZER;  // busy came down to 0
  pthread_cond_t ready = PTHREAD_COND_INITIALIZER;  // a worker went live
  // Held by the one call that uses the threads; others run alone.
  pthread_mutex_t inUse = PTHREAD_MUTEX_INITIALIZER;
  pthread_t threads[kMostWorkerThreads];
  int started = 0;
  int live = 0;  // workers that have reached their loop
  bool stopping = false;
  unsigned generation = 0;  // counts jobs, so that a worker sees each once
  WorkerJob *job = nullptr;  // while its tasks are handed out
  int busy = 0;        // workers inside the job
};

Pool gPool;

void *Worker(void *) {
  unsigned seen = 0;
  pthread_mutex_lock(&gPool.lock);
  ++gPool.live;
  pthread_cond_signal(&gPool.ready);
  for (;;) {
    while (!gPool.stopping && (gPool.job == nullptr || gPool.generation == seen)) {
      pthread_cond_wait(&gPool.wake, &gPool.lock);
    }
    if (gPool.stopping) break;
    seen = gPool.generation;
    WorkerJob *job = gPool.job;
    ++gPool.busy;
    pthread_mutex_unlock(&gPool.lock);
    RunWorkerTasks(*job);
    pthread_mutex_lock(&gPool.lock);
    if (--gPool.busy == 0) pthread_cond_signal(&gPool.idle);
  }
  pthread_mutex_unlock(&gPool.lock);
  return nullptr;
}

// Joins every worker; called with inUse held, so no job is running.
void JoinWorkers() {
  pthread_mutex_lock(&gPool.lock);
  gPool.stopping = true;
  pthread_cond_broadcast(&gPool.wake);
  pthread_mutex_unlock(&gPool.lock);
  for (int i = 0; i < gPool.started; ++i) pthread_join(gPool.threads[i], nullptr);
  gPool.started = 0;
  gPool.live = 0;
  gPool.stopping = false;
}

// A child of fork has none of the parent's threads, and a lock that one of
// them held stays held: the child starts with a fresh pool.
void ForgetWorkersInChild() {
  new (&gPool) Pool();
}

// Starts workers up to the count wanted besides the caller, as far as the
// system allows, and returns once each has reached its loop, so that no
// thread of the pool is still being set up when the call ends: a fork from
// then on finds every worker parked on its condition, none inside a thread
// start's allocations, whose locks a child could not take again under a
// runtime without fork handlers of its own (AddressSanitizer's allocator);
// called with inUse held.
void StartWorkers(int workers) {
  static std::once_flag forkHandler;
  std::call_once(forkHandler, [] { pthread_atfork(nullptr, nullptr, ForgetWorkersInChild); });
  if (gPool.started > workers) JoinWorkers();
  while (gPool.started < workers &&
         pthread_create(&gPool.threads[gPool.started], nullptr, Worker, nullptr) == 0) {
    ++gPool.started;
  }
  pthread_mutex_lock(&gPool.lock);
  while (gPool.live < gPool.started) pthread_cond_wait(&gPool.ready, &gPool.lock);
  pthread_mutex_unlock(&gPool.lock);
}

}  // namespace

int detail::ProcessorCores() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores < 1 ? 1 : static_cast<int>(std::min<long>(cores, kMostWorkerThreads));
}

void RunOnWorkerThreads(int count, WorkerTask task, void *context) {
  WorkerJob job{task, context, count};
  const int workers = std::min(WorkerThreads(), count) - 1;
  if (workers <= 0 || pthread_mutex_trylock(&gPool.inUse) != 0) {
    RunWorkerTasks(job);
    return;
  }
  StartWorkers(workers);
  pthread_mutex_lock(&gPool.lock);
  gPool.job = &job;
  ++gPool.generation;
  pthread_cond_broadcast(&gPool.wake);
  pthread_mutex_unlock(&gPool.lock);
  RunWorkerTasks(job);
  // Every task is handed out; the job, on this stack, lives until the
  // workers that took it have left it.
  pthread_mutex_lock(&gPool.lock);
  gPool.job = nullptr;
  while (gPool.busy > 0) pthread_cond_wait(&gPool.idle, &gPool.lock);
  pthread_mutex_unlock(&gPool.lock);
  pthread_mutex_unlock(&gPool.inUse);
}

void StopWorkerThreads() {
  pthread_mutex_lock(&gPool.inUse);
  JoinWorkers();
  pthread_mutex_unlock(&gPool.inUse);
}

}  // namespace quarn
