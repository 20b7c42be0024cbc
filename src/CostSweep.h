#pragma once
// The -sweep step: the run's reconciliation repeated on a grid of domain
// costs (one or two of DD, DTA, DTB, each a start:stop:step range, the other
// costs as given), points in parallel. Each point reruns the run's domain
// steps, which write no tree, and applies its results to a copy of the
// trees. Per point: the domain-gene program's minimum (summed over the
// domain trees) and the summary's event counts. Neighbouring points with
// the same counts form a region; a region is what the grid saw, not an
// exact boundary.

#include <cstddef>
#include <string>
#include <vector>

#include "Options.h"
#include "RunSteps.h"
#include "reconcile/Cost.h"
#include "report/EventView.h"
#include "report/SweepPicture.h"
#include "report/TextSink.h"

namespace trirec {

struct SweepRange {
  std::string cost;  // "DD", "DTA" or "DTB"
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
// else: an unknown cost, a bad number, a step of 0 or less, stop below
// start, more than two ranges, a cost named twice, or more than
// kMaxSweepPoints points.
bool ParseSweepSpec(const std::string& text, SweepSpec* spec, std::string* err);

// The event counts that make a point's region.
struct SweepCounts {
  Count domainDuplications = 0;
  Count intraTransfers = 0;
  Count interTransfers = 0;
  Count domainLosses = 0;
  Count geneDuplications = 0;
  Count geneLosses = 0;
  friend bool operator==(const SweepCounts&, const SweepCounts&) = default;
};

struct SweepPoint {
  EventCosts costs;
  Cost minimum = 0;     // the domain-gene program's, over all domain trees
  SweepCounts counts;
  Count totalCost = 0;  // the summary's total at these costs
  int region = 0;       // 1-based
};

struct SweepResult {
  SweepSpec spec;
  std::vector<int> columns;  // values of the first swept cost (x)
  std::vector<int> rows;     // values of the second (y); one 0 if none
  std::vector<SweepPoint> points;  // row-major: rows outer, columns inner
  int regionCount = 0;
};

// Runs every point of the ranges' grid over the run's steps (threads at
// most the run's worker threads, and no more than run.memoryLimitBytes
// holds of its largest step); the run itself is only read. Returns false and fills *err
// when a point cannot be reconciled.
bool RunSweep(const RunState& run, const SweepSpec& spec,
              const Settings& settings, SweepResult* result, std::string* err);

// Groups neighbouring points (left, right, above, below) with equal counts
// into regions, numbered from 1 in row-major order of their first point.
void AssignRegions(SweepResult* result);

// The table: a "#" line, a header, one row per point.
std::string SweepTableText(const SweepResult& result, const Settings& settings);
// The same, streamed into sink in pieces.
void WriteSweepTable(const SweepResult& result, const Settings& settings,
                     TextSink* sink);

// The picture's data: the grid, each point's region and each region's
// counts in words.
SweepPicture PictureOf(const SweepResult& result);

// Where the sweep's files go, next to the report.
std::string SweepTablePath(const std::string& reportPath);
std::string SweepPicturePath(const std::string& reportPath);

}  // namespace trirec
