#pragma once
// The picture of a cost sweep: one cell per grid point over the one or two
// swept costs, coloured by region, each region numbered where it starts and
// named in a legend with its event counts. Returned as SVG text, to be
// embedded in a page or written to a file of its own.

#include <string>
#include <vector>

namespace trirec {

struct SweepPicture {
  std::string xCost;             // name of the first swept cost
  std::string yCost;             // of the second; empty when only one
  std::vector<int> xValues;      // columns
  std::vector<int> yValues;      // rows; one entry when only one cost
  std::vector<int> regionOf;     // row-major, 1-based region per point
  std::vector<std::string> regionLabels;  // region r at r - 1
};

std::string SweepSvg(const SweepPicture& picture);

}  // namespace trirec
