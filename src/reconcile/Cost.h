#pragma once
// The cost type of every dynamic program, the sentinel that marks an
// impossible placement, and the run's six event costs as one value. Costs
// are 64-bit and every sum saturates at kInf, so an impossible term keeps
// its sum impossible and nothing overflows. Minimum searches start at kInf
// and take only strictly smaller values, so a saturated value never wins
// against a possible one.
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

// The six event costs of a run, as the options gave them: made once from
// the command line, handed whole to the programs and the outputs. A sweep
// point is the run's value with one or two of the domain costs changed.
// The gene-species program reads GD and GL; the domain-gene program reads
// DD, DTA and DTB (a lost gene edge costs 1 there, whatever DL says); DL
// weighs the summary's domain losses only.
struct EventCosts {
  int DD = 0;   // domain duplication
  int DL = 0;   // domain loss, summary only
  int DTA = 0;  // domain transfer within a gene tree
  int GD = 0;   // gene duplication
  int GL = 0;   // gene loss
  int DTB = 0;  // domain transfer between gene trees
  bool operator==(const EventCosts&) const = default;
};

}  // namespace trirec
