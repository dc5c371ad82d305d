// Work shared out over threads, for one call at a time. The library has no
// threads of its own until the host asks for them (SetWorkerThreads); a
// call's work always runs to its end on the caller's thread, which takes
// part in it.
#pragma once

#include <atomic>

namespace quarn {

// The threads a call may use, the caller's included: 1 (the default) keeps
// all work on the caller's thread and ends the idle ones, 0 asks for one
// per processor core. Negative counts are refused (false). A count above
// what the system gives is held to it.
bool SetWorkerThreads(int n);
int WorkerThreads();

// Runs task(context, i) for every i in 0..count-1 and returns when all of
// them have run. Tasks are handed out in order to whichever thread is free;
// with one thread, or while another call is using the threads, all of them
// run on the caller's thread. A task must not throw, and nothing may jump
// out of it.
using WorkerTask = void (*)(void *context, int index);
void RunOnWorkerThreads(int count, WorkerTask task, void *context);

// Ends the threads that are idle between calls; the library's unload calls
// it. The next call that needs them starts them again.
void StopWorkerThreads();

namespace detail {

// The most threads a call uses, the caller's included: as many as Windows
// waits for at once.
constexpr int kMostWorkerThreads = 64;

// The processor cores the system runs this process on (each platform's).
int ProcessorCores();

// One call's tasks, handed out in order to whichever thread asks.
struct WorkerJob {
  WorkerTask task;
  void *context;
  int count;
  std::atomic<int> next{0};
};
// Runs tasks of the job until none is left.
void RunWorkerTasks(WorkerJob &job);

}  // namespace detail

}  // namespace quarn
