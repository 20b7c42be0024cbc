// Each item is one index of one ParallelFor of grain 1. The pool hands out
// indices in rising order, so a thread that waits for the turn of the item
// before its own waits for an item that some running thread holds, and
// that thread waits only for items before it: the lowest item never waits
// for a turn, and work waits only for reservations that running work
// holds and gives back without waiting for anything.

#include "parallel/OrderedPipeline.h"

#include <atomic>
#include <exception>
#include <vector>

#include "parallel/HeldException.h"
#include "parallel/ParallelFor.h"

namespace trirec {
namespace {

// A turn is waited for by spinning a little (the turn before is often
// about to end), then by sleeping on the counter.
constexpr int kSpinsBeforeWait = 1 << 10;

void WaitForTurn(const std::atomic<std::size_t>& turn, std::size_t item) {
  for (int spins = 0; spins < kSpinsBeforeWait; ++spins) {
    if (turn.load(std::memory_order_acquire) == item) return;
  }
  for (std::size_t now = turn.load(std::memory_order_acquire); now != item;
       now = turn.load(std::memory_order_acquire)) {
    turn.wait(now, std::memory_order_acquire);
  }
}

// Hands the turn on to the next item however the stage ends.
class Turn {
 public:
  Turn(std::atomic<std::size_t>* turn, std::size_t item)
      : turn_(turn), item_(item) {
    WaitForTurn(*turn_, item_);
  }
  ~Turn() {
    turn_->store(item_ + 1, std::memory_order_release);
    turn_->notify_all();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

 private:
  std::atomic<std::size_t>* turn_;
  std::size_t item_;
};

}  // namespace

bool RunOrderedPipeline(int threads, std::size_t count,
                        const PipelineStages& stages, MemoryBudget* budget) {
  std::atomic<std::size_t> takeTurn{0};
  std::atomic<std::size_t> finishTurn{0};
  // Set by the take that said so, or by a finish that failed or threw:
  // nothing after is taken, worked on or finished.
  std::atomic<bool> takesEnded{false};
  std::atomic<bool> finishesEnded{false};
  std::atomic<bool> finishedAll{true};
  ParallelFor(threads, count, 1,
              [&](std::size_t worker, std::size_t begin, std::size_t end) {
    for (std::size_t item = begin; item < end; ++item) {
      std::exception_ptr thrown;
      bool taken = false;
      PipelineTake take;
      // Held for the item's finish, so that it comes in list order.
      try {
        if (stages.ahead && !takesEnded.load()) stages.ahead(worker, item);
      } catch (...) {
        thrown = HeldException();
      }
      {
        const Turn turn(&takeTurn, item);
        if (takesEnded.load() || finishesEnded.load()) {
          thrown = nullptr;  // not an item of the run
        } else if (!thrown) {
          try {
            take = stages.take(worker, item);
            taken = true;
          } catch (...) {
            thrown = HeldException();
          }
        }
        if (thrown || (taken && !take.more)) takesEnded.store(true);
      }
      if (taken && !finishesEnded.load()) {
        std::uint64_t reserved = take.bytes;
        if (reserved > 0 && !budget->Reserve(reserved)) {
          budget->ForceReserve(reserved);
        }
        try {
          stages.work(worker, item, &reserved);
        } catch (...) {
          thrown = HeldException();
        }
        budget->Release(reserved);
      }
      // Items after the last one taken only hand the turn on.
      const Turn turn(&finishTurn, item);
      if (finishesEnded.load() || (!taken && !thrown)) continue;
      bool finished = false;
      try {
        finished = stages.finish(item, thrown);
        if (thrown) std::rethrow_exception(thrown);
      } catch (...) {
        finishesEnded.store(true);
        throw;
      }
      if (!finished) {
        finishesEnded.store(true);
        finishedAll.store(false);
      }
    }
  });
  return finishedAll.load();
}

}  // namespace trirec
