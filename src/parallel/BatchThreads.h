#pragma once
// Threads that stay for a whole run and take jobs in the order they were
// given: a run that hands out many short jobs starts a thread for the
// first few only, and each thread keeps its memory arena warm.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace trirec {

class BatchThreads {
 public:
  // At most `most` threads are started.
  explicit BatchThreads(std::size_t most) : most_(most) {}
  // Waits for every job given, then for the threads to end.
  ~BatchThreads();
  BatchThreads(const BatchThreads&) = delete;
  BatchThreads& operator=(const BatchThreads&) = delete;

  // Gives job to an idle thread, to a new one when none is idle and fewer
  // than `most` run, else to the first thread done with its job. False,
  // with job not taken, when there is no thread at all: the caller runs it
  // itself.
  bool Give(std::function<void()> job);

 private:
  void Serve();

  const std::size_t most_;
  std::mutex mutex_;
  std::condition_variable jobGiven_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace trirec
