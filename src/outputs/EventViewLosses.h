#pragma once
// Where the losses of a node of the event view fall: the branches of its
// host tree (a branch named by the host node below it) on which one of its
// lineages ends, found on the same paths that the loss formulas count. A
// gene node's branches are species branches; a domain node's are gene
// edges, in the placement's gene tree, or for the copy that a transfer
// moved, in the recipient's.

#include <vector>

#include "outputs/EventView.h"

namespace trirec {

struct LostBranch {
  NodeRef at;                  // the host node below the branch
  bool recipientSide = false;  // on the moved copy's way down a transfer
  bool operator==(const LostBranch&) const = default;
};

struct LossPlaces {
  // Left child's lineage first, each from the top down.
  std::vector<LostBranch> branches;
  // What the node's losses hold beyond those branches: 0 for every node of
  // a reconciliation; only a view whose placements break the rules (a child
  // not below where its lineage starts) has some, charged to the node's own
  // placement (negative when the paths found more).
  Count rest = 0;
};

// The child of a domain transfer that moved to the recipient: the one placed
// at or below the recipient while the other is not; otherwise the right one,
// as the program keeps the left child on the donor's side on a tie.
int MovedChild(const RunView& view, const ViewTree& domain, int node);

LossPlaces GeneLossPlaces(const RunView& view, const ViewTree& gene, int node);
LossPlaces DomainLossPlaces(const RunView& view, const ViewTree& domain,
                            int node);

}  // namespace trirec
