#pragma once
// Independent pieces of an output, each made on whichever worker takes it
// and stored at its own index, so the result never depends on which thread
// made what. A piece that throws (out of memory) is rethrown on the calling
// thread once all are done: the first in index order.

#include <cstddef>
#include <exception>
#include <vector>

#include "reconcile/HeldException.h"
#include "reconcile/ParallelFor.h"

namespace trirec {

template <typename MakePiece>
void EachInParallel(std::size_t count, MakePiece makePiece) {
  std::vector<std::exception_ptr> thrown(count);
  ParallelFor(count, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      try {
        makePiece(i);
      } catch (...) {
        thrown[i] = HeldException();
      }
    }
  });
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace trirec
