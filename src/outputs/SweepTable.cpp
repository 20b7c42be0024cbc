/*
 * Turns a finished sweep into a tab-separated table and the data for its picture, and derives both
 * files' paths from the report's. The table goes out through the sink row by row, while the
 * picture's data is built whole. Both rely on the order of the sweep's points.
 */
#include "outputs/SweepTable.h"

#include <sstream>
#include <string>
#include <utility>

namespace trirec {

void WriteSweepTable(const SweepResult& result, const Settings& settings,
                     TextSink* sink) {
  std::ostringstream out;
  out << "# trirec " << TRIREC_VERSION << "; sweep";
  for (std::size_t i = 0; i < result.spec.ranges.size(); ++i) {
    const SweepRange& r = result.spec.ranges[i];
    out << (i == 0 ? " " : ",") << NameOf(r.cost) << '=' << r.start << ':' << r.stop
        << ':' << r.step;
  }
  const EventCosts& given = settings.costs;
  out << "; other costs as given: DD=" << given.DD << " DL=" << given.DL
      << " DTA=" << given.DTA << " GD=" << given.GD << " GL=" << given.GL
      << " DTB=" << given.DTB
      << "; regions join neighbouring grid points with equal counts\n";
  out << "DD\tDL\tDTA\tGD\tGL\tDTB\tminimum\tdomain_duplications\t"
         "intra_transfers\tinter_transfers\tdomain_losses\tgene_duplications\t"
         "gene_losses\ttotal_cost\tregion\n";
  for (const SweepPoint& p : result.points) {
    // Each row goes on from a fresh stream, which formats as the first did.
    *sink->text() += std::move(out).str();
    // Called before each row is formatted, so the text is handed on only at line ends. The last
    // row is added after the loop without this call and waits for the sink's Finish.
    sink->Piece();
    out = std::ostringstream();
    const EventCosts& c = p.costs;
    const SweepCounts& n = p.counts;
    out << c.DD << '\t' << c.DL << '\t' << c.DTA << '\t' << c.GD << '\t'
        << c.GL << '\t' << c.DTB << '\t' << p.minimum << '\t'
        << n.domainDuplications << '\t' << n.intraTransfers << '\t'
        << n.interTransfers << '\t' << n.domainLosses << '\t'
        << n.geneDuplications << '\t' << n.geneLosses << '\t' << p.totalCost
        << '\t' << p.region << '\n';
  }
  *sink->text() += std::move(out).str();
}

// Needs at least one swept range, and every point's region between 1 and regionCount, because both
// are used as indexes unchecked. Regions are copied in point order, so the points must be
// row-major to match the grid.
SweepPicture PictureOf(const SweepResult& result) {
  SweepPicture picture;
  picture.xCost = NameOf(result.spec.ranges[0].cost);
  if (result.spec.ranges.size() > 1) picture.yCost = NameOf(result.spec.ranges[1].cost);
  picture.xValues = result.columns;
  picture.yValues = result.rows;
  picture.regionLabels.resize(static_cast<std::size_t>(result.regionCount));
  for (const SweepPoint& p : result.points) {
    picture.regionOf.push_back(p.region);
    std::string& label =
        picture.regionLabels[static_cast<std::size_t>(p.region - 1)];
    // An empty label marks a region not yet described. Its first point supplies the words; the
    // others have equal counts and would give the same text.
    if (!label.empty()) continue;
    const SweepCounts& n = p.counts;
    label = std::to_string(n.domainDuplications) + " domain duplications, " +
            std::to_string(n.intraTransfers) + " intra, " +
            std::to_string(n.interTransfers) + " inter transfers, " +
            std::to_string(n.domainLosses) + " domain losses; " +
            std::to_string(n.geneDuplications) + " gene duplications, " +
            std::to_string(n.geneLosses) + " gene losses";
  }
  return picture;
}

// The suffix follows the whole path, extension included: "run.txt" becomes "run.txt.sweep.tsv".
std::string SweepTablePath(const std::string& reportPath) {
  return reportPath + ".sweep.tsv";
}

std::string SweepPicturePath(const std::string& reportPath) {
  return reportPath + ".sweep.svg";
}

}  // namespace trirec
