#pragma once
// A small parallel-for over indices on the process's one pool of worker
// threads. Each call says how many threads it may use (its thread budget,
// handed down from the run's settings), the caller included, so one thread
// means no worker at all; the pool grows to the largest budget asked.

#include <signal.h>

#include <cstddef>
#include <functional>

namespace trirec {

// The body of a call: a chunk begin .. end - 1, made by the thread of
// index worker (0 the caller, at most threads - 1), which runs one chunk
// at a time: scratch kept per worker index needs no lock.
using ChunkBody =
    std::function<void(std::size_t worker, std::size_t begin, std::size_t end)>;

// Calls body on disjoint chunks of at least grain indices that cover
// 0 .. count - 1 on at most threads threads, and returns when all are done.
// When a body throws, the chunks after its own are skipped (those not yet
// begun), every thread leaves the body, and the exception of the earliest
// chunk that threw is rethrown here. A call with a budget of 1, or one
// made while another call holds the pool (from a body, say), runs inline,
// as worker 0.
void ParallelFor(int threads, std::size_t count, std::size_t grain,
                 const ChunkBody& body);

// Wakes sleeping workers so that they spin, for about as long as after a
// call, instead of sleeping: for a caller about to start parallel work on
// threads threads after serial setup, so that the workers' wake-up
// overlaps the setup. Nothing with a budget of 1.
void WakeWorkers(int threads);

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

}  // namespace trirec
