#pragma once
// A sweep's results as values, and the files made of them: the table of
// points and the picture's data.

#include <string>
#include <vector>

#include "cli/Options.h"
#include "cli/SweepSpec.h"
#include "outputs/EventView.h"
#include "outputs/SweepPicture.h"
#include "outputs/TextSink.h"
#include "reconcile/Cost.h"

namespace trirec {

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

// The table, streamed into sink in pieces: a "#" line, a header, one row
// per point.
void WriteSweepTable(const SweepResult& result, const Settings& settings,
                     TextSink* sink);

// The picture's data: the grid, each point's region and each region's
// counts in words.
SweepPicture PictureOf(const SweepResult& result);

// Where the sweep's files go, next to the report.
std::string SweepTablePath(const std::string& reportPath);
std::string SweepPicturePath(const std::string& reportPath);

}  // namespace trirec
