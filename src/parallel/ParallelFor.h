#pragma once
// A small parallel-for over indices on one process-wide pool of worker
// threads. The caller works too, so one thread means no worker at all.

#include <signal.h>

#include <cstddef>
#include <functional>

namespace trirec {

// Threads that ParallelFor uses, the caller included; 1 runs every body
// inline. Until set, DefaultWorkerThreads(). Not to be called while a
// ParallelFor runs.
void SetWorkerThreads(int threads);
int WorkerThreads();
// The threads a ParallelFor made here would use: 1 inside a body or under
// ParallelForInline, else WorkerThreads().
int ThreadsHere();

// Calls body(begin, end) on disjoint chunks of at least grain indices that
// cover 0 .. count - 1, and returns when all are done. When a body throws,
// the chunks after its own are skipped (those not yet begun), every thread
// leaves the body, and the exception of the earliest chunk that threw is
// rethrown here. A call made while another one runs (from a body, say)
// runs inline.
void ParallelFor(std::size_t count, std::size_t grain,
                 const std::function<void(std::size_t, std::size_t)>& body);

// Wakes sleeping workers so that they spin, for about as long as after a
// call, instead of sleeping: for a caller about to start parallel work
// after serial setup, so that the workers' wake-up overlaps the setup.
// Nothing under ParallelForInline.
void WakeWorkers();

// Threads started while one lives (they inherit the signal mask) leave
// SIGINT, SIGTERM, SIGHUP and SIGQUIT to the main thread, which holds them
// back while it appends a report.
class WorkerSignalMask {
 public:
  WorkerSignalMask();
  ~WorkerSignalMask();
  WorkerSignalMask(const WorkerSignalMask&) = delete;
  WorkerSignalMask& operator=(const WorkerSignalMask&) = delete;

 private:
  sigset_t previous_;
};

// While one lives, ParallelFor calls made on this thread run inline: for
// threads that are themselves one of several workers.
class ParallelForInline {
 public:
  ParallelForInline();
  ~ParallelForInline();
  ParallelForInline(const ParallelForInline&) = delete;
  ParallelForInline& operator=(const ParallelForInline&) = delete;

 private:
  bool previous_;
};

}  // namespace trirec
