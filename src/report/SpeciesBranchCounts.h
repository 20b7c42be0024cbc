#pragma once
// Gene duplications and gene losses summed over all gene trees, and domain
// duplications and domain transfers summed over all domain trees, per
// branch of the species tree (the branch above a species node).

#include <vector>

#include "report/EventView.h"

namespace trirec {

struct BranchCounts {
  Count duplications = 0;  // gene duplications placed on the node below
  Count losses = 0;        // gene lineages lost on this branch
  Count domainDuplications = 0;  // on gene nodes placed on the node below
  Count domainTransfers = 0;     // from gene nodes placed on the node below
};

// One entry per node of view.species, by node index. The losses of every
// gene node are spread over the branches where its lineages vanish, so the
// entries sum to the view's gene duplications and gene losses.
std::vector<BranchCounts> CountSpeciesBranches(const RunView& view);

}  // namespace trirec
