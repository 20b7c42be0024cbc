// The pool: a call publishes its body, then bumps a generation counter
// that the workers wait on; every thread takes chunks from one atomic
// counter until none is left, and the caller waits for the workers to
// report back before it returns.

#include "reconcile/ParallelFor.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace trirec {
namespace {

// Rows of the domain-gene program come a few microseconds apart, so a
// worker spins that long for the next call before it sleeps, and the
// caller spins for the last chunks instead of sleeping on them.
constexpr int kSpinsBeforeSleep = 1 << 14;

class Pool {
 public:
  explicit Pool(int threads) {
    const WorkerSignalMask mask;
    // A thread the system refuses only leaves fewer workers.
    try {
      for (int i = 1; i < threads; ++i) {
        workers_.emplace_back([this] { Loop(); });
      }
    } catch (const std::system_error&) {
    }
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true);
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  int Threads() const { return static_cast<int>(workers_.size()) + 1; }
  bool Busy() const { return busy_.load(); }

  void Run(std::size_t count, std::size_t grain,
           const std::function<void(std::size_t, std::size_t)>& body) {
    grain = std::max<std::size_t>(grain, 1);
    if (workers_.empty() || count <= grain || busy_.exchange(true)) {
      body(0, count);
      return;
    }
    body_ = &body;
    count_ = count;
    grain_ = grain;
    next_.store(0);
    running_.store(static_cast<int>(workers_.size()));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    Work();
    for (int spins = 0; running_.load(std::memory_order_acquire) != 0;
         ++spins) {
      if (spins > kSpinsBeforeSleep) std::this_thread::yield();
    }
    body_ = nullptr;
    busy_.store(false);
  }

 private:
  void Work() {
    while (true) {
      const std::size_t begin = next_.fetch_add(grain_);
      if (begin >= count_) return;
      (*body_)(begin, std::min(count_, begin + grain_));
    }
  }

  void Loop() {
    std::uint64_t seen = 0;
    while (true) {
      auto called = [&] {
        return stop_.load() ||
               generation_.load(std::memory_order_acquire) != seen;
      };
      for (int spins = 0; spins < kSpinsBeforeSleep && !called(); ++spins) {
      }
      if (!called()) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, called);
      }
      if (stop_.load()) return;
      seen = generation_.load(std::memory_order_acquire);
      Work();
      running_.fetch_sub(1, std::memory_order_release);
    }
  }

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> running_{0};
  const std::function<void(std::size_t, std::size_t)>* body_ = nullptr;
  std::size_t count_ = 0;
  std::size_t grain_ = 1;
  std::atomic<std::size_t> next_{0};
};

thread_local bool runInline = false;

std::unique_ptr<Pool>& ThePool() {
  static std::unique_ptr<Pool> pool;
  return pool;
}

Pool& GetPool() {
  std::unique_ptr<Pool>& pool = ThePool();
  if (pool == nullptr) pool = std::make_unique<Pool>(DefaultWorkerThreads());
  return *pool;
}

}  // namespace

int DefaultWorkerThreads() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void SetWorkerThreads(int threads) {
  std::unique_ptr<Pool>& pool = ThePool();
  threads = std::max(1, threads);
  if (pool != nullptr && pool->Threads() == threads) return;
  pool.reset();
  pool = std::make_unique<Pool>(threads);
}

int WorkerThreads() { return GetPool().Threads(); }

int ThreadsHere() { return runInline || GetPool().Busy() ? 1 : WorkerThreads(); }

void ParallelFor(std::size_t count, std::size_t grain,
                 const std::function<void(std::size_t, std::size_t)>& body) {
  if (count == 0) return;
  if (runInline) {
    body(0, count);
    return;
  }
  GetPool().Run(count, grain, body);
}

WorkerSignalMask::WorkerSignalMask() {
  sigset_t held;
  sigemptyset(&held);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

WorkerSignalMask::~WorkerSignalMask() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

ParallelForInline::ParallelForInline() : previous_(runInline) {
  runInline = true;
}

ParallelForInline::~ParallelForInline() { runInline = previous_; }

}  // namespace trirec
