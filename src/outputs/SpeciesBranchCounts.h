#pragma once
// Events summed over all trees of a run, per branch of the species tree
// (the branch above a species node): the gene events, and the domain
// events at the species of the gene nodes they sit on.

#include <string>
#include <vector>

#include "outputs/EventView.h"
#include "outputs/TextSink.h"

namespace trirec {

struct BranchCounts {
  Count duplications = 0;        // gene duplications placed on the node below
  Count losses = 0;              // gene lineages lost on this branch
  Count domainDuplications = 0;  // on gene nodes placed on the node below
  Count domainLosses = 0;        // on gene edges whose lower end is placed on
                                 // the node below
  Count domainTransfers = 0;     // either kind, from gene nodes placed on
                                 // the node below (the picture's figure)
  Count intraTransfersOut = 0;   // donor gene node placed on the node below
  Count intraTransfersIn = 0;    // recipient gene node placed there
  Count interTransfersOut = 0;
  Count interTransfersIn = 0;
  bool operator==(const BranchCounts&) const = default;
};

// One entry per node of view.species, by node index. The losses of every
// node are spread over the branches where its lineages vanish, so the
// entries sum to the view's totals.
std::vector<BranchCounts> CountSpeciesBranches(const RunView& view);

// The -branches table: a "#" line like the event table's, a header, and one
// row per species branch in the report's order, tab-separated.
// WriteSpeciesBranchTable streams it into out, in pieces.
std::string SpeciesBranchTableText(const RunView& view);
void WriteSpeciesBranchTable(const RunView& view, TextSink* out);

}  // namespace trirec
