#pragma once
// Independent pieces of an output, each made on whichever worker takes it
// and stored at its own index, so the result never depends on which thread
// made what. A piece that throws (out of memory) is rethrown on the calling
// thread once all are done: the first in index order.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "parallel/HeldException.h"
#include "parallel/ParallelFor.h"

namespace trirec {

// The pieces of a tree's nodes that are worth a worker's wake-up together:
// a small family's trees are made where the call is, and a large run's
// still spread over every thread.
constexpr std::uint64_t kTreeNodesPerRun = 1024;

// Makes pieces begin .. end - 1, holding what each throws at its index.
template <typename MakePiece>
void MakeHeld(std::size_t begin, std::size_t end, MakePiece& makePiece,
              std::vector<std::exception_ptr>* thrown) {
  for (std::size_t i = begin; i < end; ++i) {
    try {
      makePiece(i);
    } catch (...) {
      (*thrown)[i] = HeldException();
    }
  }
}

inline void RethrowFirst(const std::vector<std::exception_ptr>& thrown) {
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
}

// Makes pieces 0 .. count - 1, piecesPerRun consecutive ones to a worker at
// a time, on at most threads threads.
template <typename MakePiece>
void EachInParallel(int threads, std::size_t count, MakePiece makePiece,
                    std::size_t piecesPerRun = 1) {
  std::vector<std::exception_ptr> thrown(count);
  ParallelFor(threads, count, piecesPerRun,
              [&](std::size_t, std::size_t begin, std::size_t end) {
    MakeHeld(begin, end, makePiece, &thrown);
  });
  RethrowFirst(thrown);
}

// Makes pieces 0 .. count - 1 on at most threads threads, cut into runs of consecutive pieces that
// weigh at least minWeight together (weightOf(i) each), one run to a
// worker at a time: pieces too light to be worth a worker go with the
// next ones, and a call whose pieces weigh less than minWeight in all
// runs here.
template <typename WeightOf, typename MakePiece>
void EachInParallelWeighed(int threads, std::size_t count,
                           std::uint64_t minWeight,
                           WeightOf weightOf, MakePiece makePiece) {
  std::vector<std::size_t> runStarts;
  std::uint64_t weight = minWeight;  // piece 0 starts a run
  for (std::size_t i = 0; i < count; ++i) {
    if (weight >= minWeight) {
      runStarts.push_back(i);
      weight = 0;
    }
    weight += weightOf(i);
  }
  runStarts.push_back(count);
  std::vector<std::exception_ptr> thrown(count);
  ParallelFor(threads, runStarts.size() - 1, 1,
              [&](std::size_t, std::size_t begin, std::size_t end) {
    MakeHeld(runStarts[begin], runStarts[end], makePiece, &thrown);
  });
  RethrowFirst(thrown);
}

}  // namespace trirec
