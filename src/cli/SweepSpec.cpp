/*
 * Turns the text of a sweep request into checked ranges, and tells which values and how many grid
 * points they give. ParseSweepSpec cuts the text at commas, then at '=' and ':', reads each bound
 * as plain digits, and checks range by range before it checks the grid as a whole. Values and
 * PointCount rely on those checks: a step of at least 1 is what lets the loop end and the division
 * work.
 */
#include "cli/SweepSpec.h"

#include <cctype>
#include <sstream>

#include "reconcile/Cost.h"

namespace trirec {
namespace {

constexpr SweptCost kSweptCosts[] = {SweptCost::DD, SweptCost::DTA,
                                     SweptCost::DTB};

bool ReadCost(const std::string& name, SweptCost* cost) {
  for (const SweptCost c : kSweptCosts) {
    if (name == NameOf(c)) {
      *cost = c;
      return true;
    }
  }
  return false;
}

// A whole number from 0 to kMaxEventCost, digits only.
bool ReadBound(const std::string& text, int* value) {
  // Seven digits at most keep v below 10,000,000, so the sum cannot overflow before it is compared
  // with kMaxEventCost. Leading zeros count towards the seven.
  if (text.empty() || text.size() > 7) return false;
  long long v = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  if (v > kMaxEventCost) return false;
  *value = static_cast<int>(v);
  return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline gives nothing after a final separator, so the empty last part is added by hand.
  // "DD=0:6:1," thus has a second, empty item, which ParseSweepSpec rejects as an unknown cost.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

}  // namespace

std::string_view NameOf(SweptCost cost) {
  switch (cost) {
    case SweptCost::DD: return "DD";
    case SweptCost::DTA: return "DTA";
    case SweptCost::DTB: return "DTB";
  }
  return "";
}

std::vector<int> SweepRange::Values() const {
  std::vector<int> values;
  // The wide counter keeps v + step from overflowing int. stop is included only when a step lands
  // on it: 0:5:2 gives 0, 2, 4.
  for (long long v = start; v <= stop; v += step) {
    values.push_back(static_cast<int>(v));
  }
  return values;
}

std::size_t SweepSpec::PointCount() const {
  std::size_t points = 1;
  for (const SweepRange& r : ranges) {
    // The division drops a last partial step, in agreement with Values. DD=0:6:1 gives 7 points
    // and DTB=2:12:2 gives 10 / 2 + 1 = 6, so together 42.
    points *= static_cast<std::size_t>((r.stop - r.start) / r.step + 1);
  }
  return points;
}

// On failure *spec may already hold the ranges read before the bad item, so it is usable only
// after a true return.
bool ParseSweepSpec(const std::string& text, SweepSpec* spec, std::string* err) {
  *spec = SweepSpec();
  if (text.empty()) {
    *err = "expected cost ranges such as DD=0:6:1,DTB=2:12:2";
    return false;
  }
  for (const std::string& item : Split(text, ',')) {
    const std::size_t eq = item.find('=');
    SweepRange range;
    // Without '=', eq is npos and the whole item becomes the name: "DD" alone passes the cost
    // check and then fails for want of bounds.
    const std::string name = item.substr(0, eq);
    if (!ReadCost(name, &range.cost)) {
      *err = "'" + item + "': the costs that can be swept are DD, DTA and DTB";
      return false;
    }
    const std::vector<std::string> bounds =
        eq == std::string::npos ? std::vector<std::string>{}
                                : Split(item.substr(eq + 1), ':');
    if (bounds.size() != 3 || !ReadBound(bounds[0], &range.start) ||
        !ReadBound(bounds[1], &range.stop) ||
        !ReadBound(bounds[2], &range.step)) {
      *err = "'" + item + "': expected " + name +
             "=start:stop:step, whole numbers from 0 to " +
             std::to_string(kMaxEventCost);
      return false;
    }
    if (range.step == 0 || range.stop < range.start) {
      *err = "'" + item + "': the step must be 1 or more and stop at least start";
      return false;
    }
    for (const SweepRange& other : spec->ranges) {
      if (other.cost == range.cost) {
        *err = name + " is swept twice";
        return false;
      }
    }
    spec->ranges.push_back(range);
  }
  // Tested before PointCount is called, so that its product has two factors at most.
  if (spec->ranges.size() > 2) {
    *err = "at most two costs can be swept at once";
    return false;
  }
  if (spec->PointCount() > kMaxSweepPoints) {
    *err = "the grid has " + std::to_string(spec->PointCount()) +
           " points; at most " + std::to_string(kMaxSweepPoints) +
           " are run";
    return false;
  }
  return true;
}

}  // namespace trirec
