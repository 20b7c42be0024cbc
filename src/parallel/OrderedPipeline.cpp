// Each item is one index of one ParallelFor of grain 1. The pool hands out
// indices in rising order, so a thread that waits for the take turn of the
// item before its own waits for an item that some running thread holds,
// and that thread waits only for items before it: the lowest item never
// waits for a turn, and work waits only for reservations that running
// work holds and gives back without waiting for anything. Finishes wait
// for nothing: an item done out of turn is left to the thread that
// finishes the one before it.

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
constexpr int kSpinsBeforeWait = 1 << 16;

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
  // Set by the take that said so, or by a failed take: nothing after it is
  // taken; by a finish that failed or threw: nothing after it is finished.
  std::atomic<bool> takesEnded{false};
  std::atomic<bool> finishesEnded{false};
  std::atomic<bool> finishedAll{true};
  // An item is done once its work is over (or it was not taken); the
  // thread that makes the next item to finish done finishes it, and every
  // done item after it, so that no thread waits for another's work.
  std::vector<std::atomic<bool>> done(count);
  std::vector<char> taken(count, 0);
  std::vector<std::exception_ptr> thrown(count);
  std::atomic<bool> finishing{false};
  std::atomic<std::size_t> nextToFinish{0};  // moved on by the finisher only
  const auto finishOne = [&](std::size_t item) {
    if (finishesEnded.load() || (!taken[item] && !thrown[item])) return;
    bool finished = false;
    try {
      finished = stages.finish(item, thrown[item]);
      if (thrown[item]) std::rethrow_exception(thrown[item]);
    } catch (...) {
      finishesEnded.store(true);
      throw;
    }
    if (!finished) {
      finishesEnded.store(true);
      finishedAll.store(false);
    }
  };
  const auto finishDone = [&] {
    for (;;) {
      if (finishing.exchange(true)) return;  // the finisher sees it done
      std::size_t next = nextToFinish.load();
      try {
        for (; next < count && done[next].load(); ++next) {
          nextToFinish.store(next + 1);
          finishOne(next);
        }
      } catch (...) {
        finishing.store(false);
        throw;
      }
      finishing.store(false);
      // Made done after the last look, before the role was given up?
      if (next >= count || !done[next].load()) return;
    }
  };
  ParallelFor(threads, count, 1,
              [&](std::size_t worker, std::size_t begin, std::size_t end) {
    for (std::size_t item = begin; item < end; ++item) {
      PipelineTake take;
      // Held for the item's finish, so that it comes in list order.
      try {
        if (stages.ahead && !takesEnded.load()) stages.ahead(worker, item);
      } catch (...) {
        thrown[item] = HeldException();
      }
      {
        const Turn turn(&takeTurn, item);
        if (takesEnded.load() || finishesEnded.load()) {
          thrown[item] = nullptr;  // not an item of the run
        } else if (!thrown[item]) {
          try {
            take = stages.take(worker, item);
            taken[item] = 1;
          } catch (...) {
            thrown[item] = HeldException();
          }
        }
        if (thrown[item] || (taken[item] && !take.more)) {
          takesEnded.store(true);
        }
      }
      if (taken[item] && !finishesEnded.load()) {
        std::uint64_t reserved = take.bytes;
        if (reserved > 0 && !budget->Reserve(reserved)) {
          budget->ForceReserve(reserved);
        }
        try {
          stages.work(worker, item, &reserved);
        } catch (...) {
          thrown[item] = HeldException();
        }
        budget->Release(reserved);
      }
      done[item].store(true);
      finishDone();
    }
  });
  return finishedAll.load();
}

}  // namespace trirec
