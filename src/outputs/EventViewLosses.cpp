// A node placed on host node M with a child placed on host node C below M
// lost one lineage at every branch that leaves the path from M down to C:
// stepping from a node P of that path to its child Y loses the lineage on
// Y's sibling. After a speciation or a co-divergence the first step from M
// is the split itself, not a loss (the formulas' "- 2"); after a transfer
// the moved copy's path starts at the recipient.

#include "outputs/EventViewLosses.h"

#include <algorithm>

#include "trees/Tree.h"

namespace trirec {
namespace {

bool InRange(int index, const ViewTree& tree) {
  return index >= 0 && index < static_cast<int>(tree.nodes.size());
}

// The siblings left behind on the way from top down to bottom, top first;
// false (and nothing added) when bottom is not below top.
bool LostOnTheWay(const ViewTree& host, int top, int bottom, bool split,
                  std::vector<int>* lost) {
  std::vector<int> found;
  int y = bottom;
  while (y != top) {
    if (!InRange(y, host)) return false;
    const int parent = host.nodes[static_cast<size_t>(y)].parent;
    if (parent <= y) return false;  // the root, or links not in post-order
    if (parent == top && split) break;
    const ViewNode& p = host.nodes[static_cast<size_t>(parent)];
    const int sibling = p.left == y ? p.right : p.left;
    if (!InRange(sibling, host)) return false;
    found.push_back(sibling);
    y = parent;
  }
  lost->insert(lost->end(), found.rbegin(), found.rend());
  return true;
}

const ViewTree* HostTree(const RunView& view, const NodeRef& ref) {
  if (ref.tree < 0 || ref.tree >= static_cast<int>(view.genes.size())) {
    return nullptr;
  }
  const ViewTree* t = &view.genes[static_cast<size_t>(ref.tree)];
  return InRange(ref.node, *t) ? t : nullptr;
}

// Depths bound the walk: it stops at top's depth instead of at the root.
bool AtOrBelow(const RunView& view, const NodeRef& r, const NodeRef& top) {
  const ViewTree* t = HostTree(view, r);
  if (t == nullptr || r.tree != top.tree || !InRange(top.node, *t)) {
    return false;
  }
  const int topDepth = t->nodes[static_cast<size_t>(top.node)].depth;
  for (int n = r.node; InRange(n, *t);
       n = t->nodes[static_cast<size_t>(n)].parent) {
    if (n == top.node) return true;
    if (t->nodes[static_cast<size_t>(n)].depth <= topDepth) return false;
  }
  return false;
}

// Adds the branches lost from the lineage start (tree, top) down to the
// child's placement; returns how many it added.
Count AddLineage(const ViewTree& host, int tree, int top, int bottom,
                 bool split, bool recipientSide, LossPlaces* places) {
  std::vector<int> lost;
  if (!LostOnTheWay(host, top, bottom, split, &lost)) return 0;
  for (const int n : lost) {
    places->branches.push_back({{tree, n}, recipientSide});
  }
  return static_cast<Count>(lost.size());
}

}  // namespace

int MovedChild(const RunView& view, const ViewTree& domain, int node) {
  const ViewNode& d = domain.nodes[static_cast<size_t>(node)];
  if (d.IsLeaf()) return -1;
  const bool leftMoved =
      AtOrBelow(view, domain.nodes[static_cast<size_t>(d.left)].placement,
                d.recipient) &&
      !AtOrBelow(view, domain.nodes[static_cast<size_t>(d.right)].placement,
                 d.recipient);
  return leftMoved ? d.left : d.right;
}

LossPlaces GeneLossPlaces(const RunView& view, const ViewTree& gene,
                          int node) {
  LossPlaces places;
  const ViewNode& g = gene.nodes[static_cast<size_t>(node)];
  places.rest = g.losses;
  if (g.IsLeaf() || !InRange(g.placement.node, view.species)) {
    return places;
  }
  const bool split = g.event == static_cast<int>(GeneEvent::Speciation);
  for (const int child : {g.left, g.right}) {
    if (!InRange(child, gene)) continue;
    places.rest -= AddLineage(
        view.species, 0, g.placement.node,
        gene.nodes[static_cast<size_t>(child)].placement.node, split, false,
        &places);
  }
  return places;
}

LossPlaces DomainLossPlaces(const RunView& view, const ViewTree& domain,
                            int node) {
  LossPlaces places;
  const ViewNode& d = domain.nodes[static_cast<size_t>(node)];
  places.rest = d.losses;
  if (d.IsLeaf()) return places;
  const bool split = d.event == static_cast<int>(DomainEvent::CoDivergence);
  const int moved =
      IsDomainTransfer(d.event) ? MovedChild(view, domain, node) : -1;
  for (const int child : {d.left, d.right}) {
    if (!InRange(child, domain)) continue;
    const NodeRef& start = child == moved ? d.recipient : d.placement;
    const NodeRef& at = domain.nodes[static_cast<size_t>(child)].placement;
    const ViewTree* host = HostTree(view, start);
    if (host == nullptr || at.tree != start.tree) continue;
    places.rest -= AddLineage(*host, start.tree, start.node, at.node, split,
                              child == moved, &places);
  }
  return places;
}

}  // namespace trirec
