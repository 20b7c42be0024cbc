/*
 * Copies reconciliation decisions from arrays indexed by node key onto the tree records. Both
 * ApplyDomainPlacements overloads share one writer, PlaceDomainNodes, and differ only in how a
 * gene key becomes a node. ApplyDomainTraceback runs that writer first, then ApplyGeneCommit,
 * which changes the gene nodes the domain nodes now point to.
 */
#include "reconcile/ApplyResults.h"

#include <algorithm>
#include <cstddef>

#include "trees/TreeWalk.h"

namespace trirec {
namespace {

bool IsTransfer(int event) {
  return event == static_cast<int>(DomainEvent::IntraTransfer) ||
         event == static_cast<int>(DomainEvent::InterTransfer);
}

}  // namespace

namespace {

template <typename GeneNode>
void PlaceDomainNodes(const std::vector<DomainPlacement>& placements,
                      tree* domainTree, GeneNode geneNode) {
  auto place = [&](node* d) {
    const DomainPlacement& p = placements[static_cast<size_t>(d->key)];
    d->mapKey = p.geneKey;
    d->event = p.event;
    d->mapping = geneNode(p.geneKey);
    // The recipient key is looked up for transfers only, so other events need not carry a valid
    // one.
    d->recipient = IsTransfer(p.event) ? geneNode(p.recipientKey) : nullptr;
  };
  // Nodes are independent here: when the tree stores only its own nodes,
  // they are taken in the order they lie in memory, not chased down the
  // tree one scattered record after another.
  if (domainTree->nodeStore.size() ==
      static_cast<size_t>(domainTree->NodeCount())) {
    for (node& d : domainTree->nodeStore) place(&d);
    return;
  }
  WalkPostorder(domainTree->root, 0, [&](node* d, int) { place(d); });
}

}  // namespace

void ApplyDomainPlacements(const std::vector<DomainPlacement>& placements,
                           tree* domainTree, const KeyTable& geneKeyTable) {
  PlaceDomainNodes(placements, domainTree, [&](int key) {
    return geneKeyTable[static_cast<size_t>(key)];
  });
}

void ApplyDomainPlacements(const std::vector<DomainPlacement>& placements,
                           tree* domainTree, const std::vector<int>& keyOffsets,
                           const std::vector<const KeyTable*>& byLocalKey) {
  PlaceDomainNodes(placements, domainTree, [&](int key) {
    // The first offset above key is one past the wanted tree: with offsets 0, 5, 9, key 6 gives i
    // = 1 and local key 1. Offsets must rise and start at or below key, or i wraps round.
    const size_t i = static_cast<size_t>(
        std::upper_bound(keyOffsets.begin(), keyOffsets.end(), key) -
        keyOffsets.begin() - 1);
    return (*byLocalKey[i])[static_cast<size_t>(key - keyOffsets[i])];
  });
}

KeyTable NodesByLocalKey(const tree& geneTree) {
  // Local keys index this table directly, so they must lie in 0 .. NodeCount() - 1.
  KeyTable nodes(static_cast<size_t>(geneTree.NodeCount()), nullptr);
  WalkPostorder(geneTree.root, 0, [&](node* v, int) {
    nodes[static_cast<size_t>(v->localKey)] = v;
  });
  return nodes;
}

void ApplyGeneCommit(const DomainTraceback& traceback, KeyTable* geneKeyTable,
                     const KeyTable& speciesKeyTable) {
  for (size_t k = 0; k < geneKeyTable->size(); ++k) {
    node* g = (*geneKeyTable)[k];
    if (traceback.toDuplication[k] != 0) {
      g->event = static_cast<int>(GeneEvent::GeneDuplication);
    }
    // The climb starts at the current mapKey, so a second commit would lift again. A lift of 2
    // ends at the grandparent; it must not exceed the species node's number of ancestors.
    const node* s = speciesKeyTable[static_cast<size_t>(g->mapKey)];
    for (int i = 0; i < traceback.lift[k]; ++i) s = s->parent;
    g->mapKey = s->key;
  }
}

void ApplyDomainTraceback(const DomainTraceback& traceback, tree* domainTree,
                          KeyTable* geneKeyTable,
                          const KeyTable& speciesKeyTable) {
  ApplyDomainPlacements(traceback.placements, domainTree, *geneKeyTable);
  ApplyGeneCommit(traceback, geneKeyTable, speciesKeyTable);
}

}  // namespace trirec
