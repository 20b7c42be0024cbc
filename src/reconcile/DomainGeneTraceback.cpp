// The domain-gene traceback and the commit of gene-side changes.
//
// Root choice: the gene keys in rising order, keeping the first with the
// least exact cost below the sentinel. From there, in pre-order, every
// domain node takes the cell's event, its gene node and, for a transfer, the
// cell's recipient; its children go to the cell's two place keys. Every cell
// reached from a root cell below the sentinel is itself below it, so every
// place key read is a gene key; the walk checks it all the same and stops
// before following an unset one.
//
// Then, in domain key order, every transfer asks CheckGeneCost what it needs
// of the gene trees; flags are only set and lifts only raised, so the order
// does not change the result. The commit turns every flagged speciation into
// a gene duplication and moves every gene node's species placement up by its
// recorded lift (half of it at a gene-tree root, whose lift counts twice).

#include "reconcile/DomainGeneTraceback.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "reconcile/Cost.h"
#include "reconcile/TransferGeneCost.h"

namespace trirec {
namespace {

constexpr int kUnset = -1;

bool IsTransfer(int event) {
  return event == static_cast<int>(DomainEvent::IntraTransfer) ||
         event == static_cast<int>(DomainEvent::InterTransfer);
}

// One domain node's placement, found before any node is written.
struct Placement {
  node* d;
  int key;
  int event;
};

// Places d on gene key k and its subtree through the recorded places, into
// *placements. Returns false when a reached cell has no option or a place
// key is unset.
bool UpLocaltraceback(node* d, int k, const DomainGeneTables& tables,
                      int geneNodeTotal, std::vector<Placement>* placements) {
  std::vector<std::pair<node*, int>> stack{{d, k}};
  while (!stack.empty()) {
    auto [x, key] = stack.back();
    stack.pop_back();
    if (key < 0 || key >= geneNodeTotal) return false;
    const int event = tables.Event(x, key);
    if (event == kUnset) return false;
    placements->push_back({x, key, event});
    if (x->isLeaf) continue;
    stack.push_back({x->right, tables.RightPlace(x, key)});
    stack.push_back({x->left, tables.LeftPlace(x, key)});
  }
  return true;
}

void CommitGeneChanges(const std::vector<int>& speciationFlags,
                       const std::vector<int>& maxLift,
                       const KeyTable& geneKeyTable,
                       const KeyTable& speciesKeyTable) {
  for (size_t k = 0; k < geneKeyTable.size(); ++k) {
    node* g = geneKeyTable[k];
    if (speciationFlags[k] != 0) {
      g->event = static_cast<int>(GeneEvent::GeneDuplication);
    }
    const int steps = g->isRoot ? maxLift[k] / 2 : maxLift[k];
    const node* s = speciesKeyTable[static_cast<size_t>(g->mapKey)];
    // A lift never passes the common ancestor that recorded it, so the
    // species root is never passed; the bound only guards odd placements.
    for (int i = 0; i < steps && s->parent != nullptr; ++i) s = s->parent;
    g->mapKey = s->key;
  }
}

}  // namespace

bool UptracebackReal(tree* domainTree, const DomainGeneTables& tables,
                     int geneNodeTotal, const KeyTable& domainKeyTable,
                     const KeyTable& geneKeyTable,
                     const KeyTable& speciesKeyTable, std::string* err) {
  Cost best = kInf;
  int rootKey = kUnset;
  for (int k = 0; k < geneNodeTotal; ++k) {
    const Cost c = tables.rootExactCost[static_cast<size_t>(k)];
    if (c < best) {
      best = c;
      rootKey = k;
    }
  }
  if (rootKey == kUnset) {
    *err =
        "the domain tree has no reconciliation: no placement of its root is "
        "possible (a transfer cannot reach a gene tree of a single leaf, for "
        "one)";
    return false;
  }

  std::vector<Placement> placements;
  if (!UpLocaltraceback(domainTree->root, rootKey, tables, geneNodeTotal,
                        &placements)) {
    *err =
        "internal error: the domain-gene traceback reached a cell with no "
        "recorded option";
    return false;
  }
  for (const Placement& p : placements) {
    p.d->mapKey = p.key;
    p.d->event = p.event;
    p.d->mapping = geneKeyTable[static_cast<size_t>(p.key)];
    p.d->recipient =
        IsTransfer(p.event) ? tables.Recipient(p.d, p.key) : nullptr;
  }

  const size_t geneCount = static_cast<size_t>(geneNodeTotal);
  std::vector<int> speciationFlags(geneCount, 0);
  std::vector<int> maxLift(geneCount, 0);
  for (const node* x : domainKeyTable) {
    if (IsTransfer(x->event)) {
      CheckGeneCost(&speciationFlags, &maxLift, x->recipient, x->mapping,
                    speciesKeyTable);
    }
  }
  CommitGeneChanges(speciationFlags, maxLift, geneKeyTable, speciesKeyTable);
  return true;
}

}  // namespace trirec
