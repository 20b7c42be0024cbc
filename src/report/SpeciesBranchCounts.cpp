// A gene node placed on species M with a child placed on species C below M
// lost one lineage at every branch that leaves the path from M down to C:
// stepping from a node P of that path to its child Y loses the lineage on
// Y's sibling. For a speciation the first step from M is the split itself,
// not a loss, which is where the report's "- 2" comes from. A node whose
// losses do not follow that shape (a child not below its parent's species)
// has what is left of its ViewNode::losses charged to its own branch, so
// the figures always add up to the summary's.

#include "report/SpeciesBranchCounts.h"

#include "trees/Tree.h"

namespace trirec {
namespace {

constexpr int kSpeciation = static_cast<int>(GeneEvent::Speciation);
constexpr int kGeneDuplication = static_cast<int>(GeneEvent::GeneDuplication);
constexpr int kDomainDuplication =
    static_cast<int>(DomainEvent::DomainDuplication);
constexpr int kIntraTransfer = static_cast<int>(DomainEvent::IntraTransfer);
constexpr int kInterTransfer = static_cast<int>(DomainEvent::InterTransfer);

bool InRange(int index, const ViewTree& tree) {
  return index >= 0 && index < static_cast<int>(tree.nodes.size());
}

int Sibling(const ViewTree& species, int node) {
  const int parent = species.nodes[node].parent;
  if (!InRange(parent, species)) return -1;
  const ViewNode& p = species.nodes[parent];
  return p.left == node ? p.right : p.left;
}

// Charges the lineages lost between species top and species bottom; returns
// how many it charged, or -1 (charging nothing) when bottom is not below top.
Count ChargePath(const ViewTree& species, int top, int bottom, bool split,
                 std::vector<BranchCounts>* counts) {
  std::vector<int> charged;
  int y = bottom;
  while (y != top) {
    if (!InRange(y, species)) return -1;
    const int parent = species.nodes[y].parent;
    if (parent <= y) return -1;  // the root, or links not in post-order
    if (parent == top && split) break;
    const int sibling = Sibling(species, y);
    if (!InRange(sibling, species)) return -1;
    charged.push_back(sibling);
    y = parent;
  }
  for (int s : charged) ++(*counts)[s].losses;
  return static_cast<Count>(charged.size());
}

}  // namespace

std::vector<BranchCounts> CountSpeciesBranches(const RunView& view) {
  const ViewTree& species = view.species;
  std::vector<BranchCounts> counts(species.nodes.size());
  for (const ViewTree& gene : view.genes) {
    for (const ViewNode& node : gene.nodes) {
      const int at = node.placement.node;
      if (!InRange(at, species)) continue;
      if (node.event == kGeneDuplication) ++counts[at].duplications;
      if (node.IsLeaf()) continue;
      Count charged = 0;
      for (int child : {node.left, node.right}) {
        if (!InRange(child, gene)) continue;
        const Count c =
            ChargePath(species, at, gene.nodes[child].placement.node,
                       node.event == kSpeciation, &counts);
        if (c > 0) charged += c;
      }
      counts[at].losses += node.losses - charged;
    }
  }
  for (const ViewTree& domain : view.domains) {
    for (const ViewNode& node : domain.nodes) {
      const bool duplication = node.event == kDomainDuplication;
      if (!duplication && node.event != kIntraTransfer &&
          node.event != kInterTransfer) {
        continue;
      }
      const NodeRef at = node.placement;
      if (at.tree < 0 || at.tree >= static_cast<int>(view.genes.size())) {
        continue;
      }
      const ViewTree& gene = view.genes[at.tree];
      if (!InRange(at.node, gene)) continue;
      const int s = gene.nodes[at.node].placement.node;
      if (!InRange(s, species)) continue;
      ++(duplication ? counts[s].domainDuplications
                     : counts[s].domainTransfers);
    }
  }
  return counts;
}

}  // namespace trirec
