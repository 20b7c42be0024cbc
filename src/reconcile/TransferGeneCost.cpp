// The gene-side cost of a domain transfer between two gene nodes.
//
// Let L be the lowest common ancestor of the two gene nodes' species
// placements. Each start node walks up its gene tree: before visiting a node
// the walk stops when the node is placed above L (a larger species key), or
// when the start node itself is placed exactly on L; after the gene root it
// ends. The second walk also stops on reaching the gene-tree common ancestor
// of the two start nodes when they share a gene tree, so the common part of
// their paths is visited by the first walk only. A visited node's lift is its
// placement's depth minus L's depth, counted twice at a gene-tree root.
//
// ExtraLoss sums, over the visited nodes, the lift plus 4 for a speciation;
// it is the sentinel when either start node is a leaf. CheckGeneCost records
// the largest lift per gene key and flags the speciations met.

#include "reconcile/TransferGeneCost.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "trees/Numbering.h"

namespace trirec {
namespace {

const node* Placement(const node* gene, const KeyTable& speciesKeyTable) {
  return speciesKeyTable[static_cast<std::size_t>(gene->mapKey)];
}

int Lift(const node* v, const node* lca, const KeyTable& speciesKeyTable) {
  const int levels = Placement(v, speciesKeyTable)->depth - lca->depth;
  return v->isRoot ? 2 * levels : levels;
}

// Calls visit(v) on every node that the walk from start visits; stopAt, when
// not null, ends the walk before it is visited.
template <typename Visit>
void LiftWalk(const node* start, const node* lca, const node* stopAt,
              Visit visit) {
  for (const node* cur = start; cur != nullptr; cur = cur->parent) {
    if (cur == stopAt) return;
    if (cur->mapKey > lca->key) return;
    if (cur->mapKey == lca->key && cur == start) return;
    visit(cur);
  }
}

// Runs both walks of one transfer, first from firstGene, then from
// secondGene, calling visit(v) on every visited node.
template <typename Visit>
void BothWalks(const node* firstGene, const node* secondGene,
               const KeyTable& speciesKeyTable, Visit visit) {
  const node* lca = LCA(Placement(firstGene, speciesKeyTable),
                        Placement(secondGene, speciesKeyTable));
  // The gene-tree common ancestor does not change during a call.
  const node* geneLca = firstGene->root == secondGene->root
                            ? LCA(firstGene, secondGene)
                            : nullptr;
  LiftWalk(firstGene, lca, nullptr, [&](const node* v) { visit(v, lca); });
  LiftWalk(secondGene, lca, geneLca, [&](const node* v) { visit(v, lca); });
}

}  // namespace

Cost ExtraLoss(const node* firstGene, const node* secondGene,
               const KeyTable& speciesKeyTable) {
  if (firstGene->isLeaf || secondGene->isLeaf) return kInf;
  Cost sum = 0;
  BothWalks(firstGene, secondGene, speciesKeyTable,
            [&](const node* v, const node* lca) {
              sum += Lift(v, lca, speciesKeyTable);
              if (v->event == static_cast<int>(GeneEvent::Speciation)) {
                sum += kSpeciationCharge;
              }
            });
  return sum;
}

void CheckGeneCost(std::vector<int>* speciationFlags, std::vector<int>* maxLift,
                   const node* firstGene, const node* secondGene,
                   const KeyTable& speciesKeyTable) {
  BothWalks(firstGene, secondGene, speciesKeyTable,
            [&](const node* v, const node* lca) {
              const std::size_t k = static_cast<std::size_t>(v->key);
              (*maxLift)[k] =
                  std::max((*maxLift)[k], Lift(v, lca, speciesKeyTable));
              if (v->event == static_cast<int>(GeneEvent::Speciation)) {
                (*speciationFlags)[k] = 1;
              }
            });
}

}  // namespace trirec
