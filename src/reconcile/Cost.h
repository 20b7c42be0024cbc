#pragma once
// The cost type of every dynamic program and the sentinel that marks an
// impossible placement. Costs are 64-bit and every sum saturates at kInf, so
// an impossible term keeps its sum impossible and nothing overflows. Minimum
// searches start at kInf and take only strictly smaller values, so a
// saturated value never wins against a possible one.
//
// Bound: the options take event costs up to kMaxEventCost. A domain tree of
// n nodes over gene trees of B nodes in all has a true cost below
// kMaxEventCost * n + n * B * (2 * species depth + 6) (losses and lifts):
// under 10^18, below kInf (about 2.3 * 10^18), for n and B up to 10^6 each
// with a species tree less than 10^5 deep.

#include <cstdint>
#include <limits>

namespace trirec {

using Cost = std::int64_t;

inline constexpr Cost kInf = std::numeric_limits<Cost>::max() / 4;
// A key or index cell with nothing recorded in it.
inline constexpr int kUnset = -1;
inline constexpr int kMaxEventCost = 1'000'000;

// a and b are at most kInf, so a + b cannot overflow before the clamp.
inline constexpr Cost AddCost(Cost a, Cost b) {
  const Cost sum = a + b;
  return sum < kInf ? sum : kInf;
}

inline constexpr Cost AddCost(Cost a, Cost b, Cost c) {
  return AddCost(AddCost(a, b), c);
}

}  // namespace trirec
