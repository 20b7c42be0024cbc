#pragma once
// What -sweep asks for: one or two domain costs, each over a
// start:stop:step range, read once from the command line into the
// settings.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trirec {

// The costs a sweep can vary. The gene-species costs are not among them:
// a sweep reruns the domain steps on the run's gene-species placements.
enum class SweptCost { DD, DTA, DTB };

// "DD", "DTA" or "DTB".
std::string_view NameOf(SweptCost cost);

struct SweepRange {
  SweptCost cost = SweptCost::DD;
  int start = 0;
  int stop = 0;
  int step = 1;
  std::vector<int> Values() const;
};

struct SweepSpec {
  std::vector<SweepRange> ranges;  // one or two, distinct costs
  std::size_t PointCount() const;
};

inline constexpr std::size_t kMaxSweepPoints = 10'000;

// Reads "DD=0:6:1,DTB=2:12:2". Returns false and fills *err on anything
// else: a cost that cannot be swept, a bad number, a step of 0 or less,
// stop below start, more than two ranges, a cost named twice, or more than
// kMaxSweepPoints points.
bool ParseSweepSpec(const std::string& text, SweepSpec* spec, std::string* err);

}  // namespace trirec
