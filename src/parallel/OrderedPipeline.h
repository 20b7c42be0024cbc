#pragma once
// Items of a list through three stages on the pool: each is taken in list
// order, one at a time; then worked on, side by side with the work of
// others, in any order; then finished in list order, one at a time. What
// the first and last stages do (loading in turn, reporting in turn) is
// thus what one thread would do, whatever the thread count; only the work
// between them is spread. An item's work first reserves what the take
// said it needs from a memory budget, waiting while the budget is spent,
// and gives it back when done, so that the work in flight stays within
// the budget however many threads there are.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

#include "base/MemoryBudget.h"

namespace trirec {

struct PipelineTake {
  bool more = true;          // false: no item after this one is taken
  std::uint64_t bytes = 0;   // the budget the item's work reserves
};

struct PipelineStages {
  // Before its take, in any order: what reads nothing the takes write
  // (files read ahead of their turn, say).
  std::function<void(std::size_t worker, std::size_t item)> ahead;
  std::function<PipelineTake(std::size_t worker, std::size_t item)> take;
  // *reserved is what the item holds of the budget; work that gives part
  // of it back early lowers it.
  std::function<void(std::size_t worker, std::size_t item,
                     std::uint64_t* reserved)>
      work;
  // Gets what the item's earlier stages threw (null when nothing), to
  // rethrow once it has said what it must. False ends the pipeline: no
  // item after this one is finished.
  std::function<bool(std::size_t item, const std::exception_ptr& thrown)>
      finish;
};

// Runs items 0 .. count - 1 through the stages on at most threads threads
// (1: each item through every stage before the next, on the caller).
// Worker indices are those of ParallelFor: scratch kept per worker needs
// no lock. An item whose ahead, take or work throws is finished in its
// turn with what it threw: every item before it is finished first, and
// nothing after it is taken or finished. A reservation that could not fit even with no other
// work in flight is made all the same, for the work to refuse. Returns
// false when a finish did, having finished nothing after it.
bool RunOrderedPipeline(int threads, std::size_t count,
                        const PipelineStages& stages, MemoryBudget* budget);

}  // namespace trirec
