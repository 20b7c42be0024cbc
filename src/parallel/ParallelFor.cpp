// The pool: a call publishes its body, then a ticket that holds the call's
// generation and the number of chunks not yet taken; every thread takes a
// chunk by counting the ticket of the generation it saw down by one, so a
// thread that comes late to a call that is over finds nothing to take and
// reads nothing of it. The caller waits only for the chunks to be done, not
// for every worker to look in: a worker that was asleep costs the call
// nothing.
//
// A chunk whose body throws marks the call failed at its index: chunks
// after it that are taken later are counted done without running, those
// before it still run, so the exception rethrown is the one a loop over
// the chunks in order would have met first. The caller rethrows it only
// once every chunk is counted done, that is once no thread is still in
// the body.

#include "parallel/ParallelFor.h"
#include "base/MachineShare.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "parallel/HeldException.h"

namespace trirec {
namespace {

// Rows of the domain-gene program come a few microseconds apart, so a
// worker spins that long for the next call before it sleeps, and the
// caller spins for the last chunks instead of sleeping on them.
constexpr int kSpinsBeforeSleep = 1 << 14;

// A ticket: the call's generation in the upper half, the chunks left to
// take in the lower one.
constexpr std::uint64_t kChunksMask = 0xffffffffu;
constexpr std::uint64_t kGenerationStep = kChunksMask + 1;

class Pool {
 public:
  // The workers are made by a thread of their own, which ends once they
  // are: a new thread made by the main thread was queued on the main
  // thread's processor, and on two threads both then shared it for
  // milliseconds before the system moved one. A call made before every
  // worker is there is shared by those that are.
  explicit Pool(int threads) : threads_(std::max(1, threads)) {
    if (threads_.load() == 1) return;
    const WorkerSignalMask mask;  // inherited by the maker, then the workers
    try {
      maker_ = std::thread([this] { MakeWorkers(); });
    } catch (const std::system_error&) {
      MakeWorkers();
    }
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true);
    }
    wake_.notify_all();
    if (maker_.joinable()) maker_.join();
    for (std::thread& t : workers_) t.join();
  }

  int Threads() const { return threads_.load(); }

  void Wake() {
    // Sequentially consistent with the sleepers' count, as in Run.
    nudges_.fetch_add(1);
    if (sleepers_.load() > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      wake_.notify_all();
    }
  }
  bool Busy() const { return busy_.load(); }

  void Run(std::size_t count, std::size_t grain,
           const std::function<void(std::size_t, std::size_t)>& body) {
    grain = std::max<std::size_t>(grain, 1);
    if (threads_.load() == 1 || count <= grain || busy_.exchange(true)) {
      body(0, count);
      return;
    }
    // The chunk count must fit its half of the ticket.
    grain = std::max<std::size_t>(grain, count / kChunksMask + 1);
    body_ = &body;
    count_ = count;
    grain_ = grain;
    chunks_ = (count + grain - 1) / grain;
    failedChunk_.store(kNoChunk, std::memory_order_relaxed);
    thrown_ = nullptr;
    pending_.store(chunks_, std::memory_order_relaxed);
    const std::uint64_t generation =
        (ticket_.load(std::memory_order_relaxed) & ~kChunksMask) +
        kGenerationStep;
    // Sequentially consistent with the sleepers' count, so that a worker
    // going to sleep either sees this call or is woken for it.
    ticket_.store(generation | chunks_);
    if (sleepers_.load() > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      wake_.notify_all();
    }
    Work(generation);
    for (int spins = 0; pending_.load(std::memory_order_acquire) != 0;
         ++spins) {
      if (spins > kSpinsBeforeSleep) std::this_thread::yield();
    }
    body_ = nullptr;
    std::exception_ptr thrown = std::move(thrown_);
    thrown_ = nullptr;
    busy_.store(false);
    if (thrown) std::rethrow_exception(thrown);
  }

 private:
  void MakeWorkers() {
    // A thread the system refuses only leaves fewer workers.
    try {
      for (int i = 1; i < threads_.load() && !stop_.load(); ++i) {
        workers_.emplace_back([this] { Loop(); });
      }
    } catch (const std::system_error&) {
      threads_.store(static_cast<int>(workers_.size()) + 1);
    }
  }

  // Takes chunks of the call of this generation until none is left.
  void Work(std::uint64_t generation) {
    std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
    while ((ticket & ~kChunksMask) == generation &&
           (ticket & kChunksMask) != 0) {
      if (!ticket_.compare_exchange_weak(ticket, ticket - 1,
                                         std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
        continue;
      }
      // The chunk is not done, so the call has not returned and its
      // fields stand.
      const std::size_t chunk =
          chunks_ - static_cast<std::size_t>(ticket & kChunksMask);
      if (chunk < failedChunk_.load(std::memory_order_acquire)) {
        const std::size_t begin = chunk * grain_;
        try {
          (*body_)(begin, std::min(count_, begin + grain_));
        } catch (...) {
          Failed(chunk, HeldException());
        }
      }
      pending_.fetch_sub(1, std::memory_order_release);
      ticket = ticket_.load(std::memory_order_acquire);
    }
  }

  // Keeps the exception of the earliest chunk that threw.
  void Failed(std::size_t chunk, std::exception_ptr thrown) {
    std::lock_guard<std::mutex> lock(failedMutex_);
    if (chunk >= failedChunk_.load(std::memory_order_relaxed)) return;
    thrown_ = std::move(thrown);
    failedChunk_.store(chunk, std::memory_order_release);
  }

  void Loop() {
    std::uint64_t seen = 0;
    std::uint64_t nudgesSeen = 0;
    while (true) {
      auto called = [&] {
        return stop_.load() || (ticket_.load() & ~kChunksMask) != seen;
      };
      for (int spins = 0; spins < kSpinsBeforeSleep && !called(); ++spins) {
      }
      if (!called()) {
        std::unique_lock<std::mutex> lock(mutex_);
        sleepers_.fetch_add(1);
        wake_.wait(lock, [&] {
          return called() || nudges_.load() != nudgesSeen;
        });
        sleepers_.fetch_sub(1);
        nudgesSeen = nudges_.load();
        // Woken without a call: spin again for the one to come.
        if (!called()) continue;
      }
      if (stop_.load()) return;
      seen = ticket_.load() & ~kChunksMask;
      Work(seen);
    }
  }

  std::atomic<int> threads_;  // this one included; fewer once refused
  std::thread maker_;
  std::vector<std::thread> workers_;  // made by maker_, read once it ended
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<int> sleepers_{0};
  std::atomic<std::uint64_t> nudges_{0};
  std::atomic<bool> busy_{false};
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> ticket_{0};
  std::atomic<std::size_t> pending_{0};  // chunks not yet done
  const std::function<void(std::size_t, std::size_t)>* body_ = nullptr;
  std::size_t count_ = 0;
  std::size_t grain_ = 1;
  std::size_t chunks_ = 0;
  static constexpr std::size_t kNoChunk =
      std::numeric_limits<std::size_t>::max();
  // The earliest chunk of the call that threw, and what it threw.
  std::atomic<std::size_t> failedChunk_{kNoChunk};
  std::mutex failedMutex_;
  std::exception_ptr thrown_;
};

thread_local bool runInline = false;

// Never destroyed: at exit the sleeping workers end with the process,
// where joining them one by one would cost a small run half a millisecond.
std::unique_ptr<Pool>& ThePool() {
  static auto* pool = new std::unique_ptr<Pool>;
  return *pool;
}

Pool& GetPool() {
  std::unique_ptr<Pool>& pool = ThePool();
  if (pool == nullptr) pool = std::make_unique<Pool>(DefaultWorkerThreads());
  return *pool;
}

}  // namespace

void SetWorkerThreads(int threads) {
  std::unique_ptr<Pool>& pool = ThePool();
  threads = std::max(1, threads);
  if (pool != nullptr && pool->Threads() == threads) return;
  pool.reset();
  pool = std::make_unique<Pool>(threads);
}

int WorkerThreads() { return GetPool().Threads(); }

void WakeWorkers() {
  if (!runInline) GetPool().Wake();
}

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
