#pragma once
// The cost type of every dynamic program and the sentinel that marks an
// impossible placement. Costs are 64-bit and every sum saturates at kInf, so
// an impossible term keeps its sum impossible and nothing overflows. Minimum
// searches start at kInf and take only strictly smaller values, so a
// saturated value never wins against a possible one.
//
// Bound: with every event cost at most kMaxEventCost and every tree of at
// most kGuaranteedLeaves leaves, the largest true cost (under 10^17) stays
// far below kInf (about 2.3 * 10^18).

#include <cstdint>
#include <limits>

namespace trirec {

using Cost = std::int64_t;

inline constexpr Cost kInf = std::numeric_limits<Cost>::max() / 4;
inline constexpr int kMaxEventCost = 1'000'000;
inline constexpr int kGuaranteedLeaves = 100'000;

// a and b are at most kInf, so a + b cannot overflow before the clamp.
inline constexpr Cost AddCost(Cost a, Cost b) {
  const Cost sum = a + b;
  return sum < kInf ? sum : kInf;
}

inline constexpr Cost AddCost(Cost a, Cost b, Cost c) {
  return AddCost(AddCost(a, b), c);
}

}  // namespace trirec
