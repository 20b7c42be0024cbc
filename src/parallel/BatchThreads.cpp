/*
 * Runs queued jobs on threads started as demand calls for them. One mutex guards the queue, the
 * idle count and the ending flag; Give queues under it, and Serve, each thread's loop, releases it
 * while a job runs.
 */
#include "parallel/BatchThreads.h"

#include <system_error>
#include <utility>

#include "parallel/ParallelFor.h"

namespace trirec {

BatchThreads::~BatchThreads() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  jobGiven_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool BatchThreads::Give(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A woken thread counts as idle until it retakes the lock, so idle threads are weighed against
  // queued jobs: one of each starts another thread.
  if (idle_ <= jobs_.size() && threads_.size() < most_) {
    try {
      threads_.reserve(threads_.size() + 1);
      const WorkerSignalMask mask;
      threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      // The threads there are take it in turn.
    }
  }
  if (threads_.empty()) return false;
  jobs_.push_back(std::move(job));
  lock.unlock();
  jobGiven_.notify_one();
  return true;
}

void BatchThreads::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    jobGiven_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // ending, with every job done
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace trirec
