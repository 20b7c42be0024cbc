// The pool: a call publishes its body, then a ticket that holds the call's
// generation, its thread budget and the number of chunks not yet taken;
// every thread takes a chunk by counting the ticket of the generation it
// saw down by one, so a thread that comes late to a call that is over
// finds nothing to take and reads nothing of it, and a worker whose index
// is not within the budget of the ticket it read takes nothing. The caller
// waits only for the chunks to be done, not for every worker to look in: a
// worker that was asleep costs the call nothing.
//
// A chunk whose body throws marks the call failed at its index: chunks
// after it that are taken later are counted done without running, those
// before it still run, so the exception rethrown is the one a loop over
// the chunks in order would have met first. The caller rethrows it only
// once every chunk is counted done, that is once no thread is still in
// the body.

#include "parallel/ParallelFor.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "parallel/HeldException.h"

namespace trirec {
namespace {

// Rows of the domain-gene program come a few microseconds apart, so a
// worker spins that long for the next call before it sleeps, and the
// caller spins for the last chunks instead of sleeping on them.
constexpr int kSpinsBeforeSleep = 1 << 14;

// A ticket: the call's generation in the top 20 bits, its thread budget in
// the next 12, the chunks left to take in the lower 32.
constexpr std::uint64_t kChunksMask = 0xffffffffu;
constexpr int kBudgetShift = 32;
constexpr std::uint64_t kBudgetMask = 0xfff;
constexpr int kGenerationShift = 44;
constexpr std::uint64_t kGenerationMask = ~std::uint64_t{0} << kGenerationShift;
constexpr int kMostThreads = static_cast<int>(kBudgetMask);

std::uint64_t GenerationOf(std::uint64_t ticket) {
  return ticket & kGenerationMask;
}
std::size_t BudgetOf(std::uint64_t ticket) {
  return static_cast<std::size_t>((ticket >> kBudgetShift) & kBudgetMask);
}

class Pool {
 public:
  void Wake() {
    // Sequentially consistent with the sleepers' count, as in Run.
    nudges_.fetch_add(1);
    if (sleepers_.load() > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      wake_.notify_all();
    }
  }

  void Run(int threads, std::size_t count, std::size_t grain,
           const ChunkBody& body) {
    grain = std::max<std::size_t>(grain, 1);
    threads = std::min(threads, kMostThreads);
    if (threads <= 1 || count <= grain || busy_.exchange(true)) {
      body(0, 0, count);
      return;
    }
    Grow(threads);
    // The chunk count must fit its part of the ticket.
    grain = std::max<std::size_t>(grain, count / kChunksMask + 1);
    body_ = &body;
    count_ = count;
    grain_ = grain;
    chunks_ = (count + grain - 1) / grain;
    failedChunk_.store(kNoChunk, std::memory_order_relaxed);
    thrown_ = nullptr;
    pending_.store(chunks_, std::memory_order_relaxed);
    const std::uint64_t generation =
        GenerationOf(GenerationOf(ticket_.load(std::memory_order_relaxed)) +
                     (std::uint64_t{1} << kGenerationShift));
    // Sequentially consistent with the sleepers' count, so that a worker
    // going to sleep either sees this call or is woken for it.
    ticket_.store(generation |
                  (static_cast<std::uint64_t>(threads) << kBudgetShift) |
                  chunks_);
    if (sleepers_.load() > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      wake_.notify_all();
    }
    Work(generation, 0);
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
  // Called by the call that holds the pool; never throws: a pool that
  // cannot grow (no thread, or no memory for one) runs on the workers it
  // has. The workers are made by a
  // thread of their own, which ends once they are: a new thread made by
  // the main thread was queued on the main thread's processor, and on two
  // threads both then shared it for milliseconds before the system moved
  // one. A call made before every worker is there is shared by those that
  // are.
  void Grow(int threads) {
    if (threads - 1 <= wanted_ || refused_.load()) return;
    wanted_ = threads - 1;
    if (maker_.joinable()) maker_.join();
    const WorkerSignalMask mask;  // inherited by the maker, then the workers
    try {
      maker_ = std::thread([this, wanted = wanted_] { MakeWorkers(wanted); });
    } catch (...) {
      MakeWorkers(wanted_);
    }
  }

  void MakeWorkers(int wanted) {
    // A thread the system refuses (or has no memory for) only leaves
    // fewer workers, for good.
    try {
      while (static_cast<int>(workers_.size()) < wanted) {
        const std::size_t index = workers_.size() + 1;
        workers_.emplace_back([this, index] { Loop(index); });
      }
    } catch (...) {
      refused_.store(true);
    }
  }

  // Takes chunks of the call of this generation until none is left, or
  // none within the call's budget.
  void Work(std::uint64_t generation, std::size_t index) {
    std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
    while (GenerationOf(ticket) == generation &&
           (ticket & kChunksMask) != 0 && index < BudgetOf(ticket)) {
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
          (*body_)(index, begin, std::min(count_, begin + grain_));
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

  void Loop(std::size_t index) {
    std::uint64_t seen = 0;
    std::uint64_t nudgesSeen = 0;
    while (true) {
      auto called = [&] { return GenerationOf(ticket_.load()) != seen; };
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
      seen = GenerationOf(ticket_.load());
      Work(seen, index);
    }
  }

  int wanted_ = 0;  // workers asked for; read and written by the holder
  std::atomic<bool> refused_{false};
  std::thread maker_;
  std::vector<std::thread> workers_;  // made by maker_, one after the other
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<int> sleepers_{0};
  std::atomic<std::uint64_t> nudges_{0};
  std::atomic<bool> busy_{false};
  std::atomic<std::uint64_t> ticket_{0};
  std::atomic<std::size_t> pending_{0};  // chunks not yet done
  const ChunkBody* body_ = nullptr;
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

// Never destroyed: at exit the sleeping workers end with the process,
// where joining them one by one would cost a small run half a millisecond.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

}  // namespace

void WakeWorkers(int threads) {
  if (threads > 1) ThePool().Wake();
}

void ParallelFor(int threads, std::size_t count, std::size_t grain,
                 const ChunkBody& body) {
  if (count == 0) return;
  ThePool().Run(threads, count, grain, body);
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

}  // namespace trirec
