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
// does not change the result. The commit it returns turns every flagged
// speciation into a gene duplication and moves every gene node's species
// placement up by its recorded lift (half of it at a gene-tree root, whose
// lift counts twice). Nothing here writes a node: the caller applies the
// result.

#include "reconcile/DomainGeneTraceback.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "reconcile/Cost.h"
#include "parallel/ParallelFor.h"
#include "reconcile/TransferGeneCost.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

// Places x on gene key key into placements (by domain key) and returns
// false when the cell has no option or the key is unset; else *left and
// *right receive its children's place keys (x internal).
bool PlaceOne(const node* x, int key, const DomainGeneTables& tables,
              int geneNodeTotal, std::vector<DomainPlacement>* placements,
              int* left, int* right) {
  if (key < 0 || key >= geneNodeTotal) return false;
  const int event = tables.Event(x, key);
  if (event == kUnset) return false;
  const node* recipient =
      IsDomainTransfer(event) ? tables.Recipient(x, key) : nullptr;
  (*placements)[static_cast<size_t>(x->key)] = {
      key, event, recipient != nullptr ? recipient->key : kUnset};
  if (!x->isLeaf) {
    *left = tables.LeftPlace(x, key);
    *right = tables.RightPlace(x, key);
  }
  return true;
}

// Places d on gene key k and its subtree through the recorded places, into
// placements (by domain key). Returns false when a reached cell has no
// option or a place key is unset.
bool UpLocaltraceback(const node* d, int k, const DomainGeneTables& tables,
                      int geneNodeTotal,
                      std::vector<DomainPlacement>* placements) {
  std::vector<std::pair<const node*, int>> stack{{d, k}};
  while (!stack.empty()) {
    auto [x, key] = stack.back();
    stack.pop_back();
    int left = kUnset;
    int right = kUnset;
    if (!PlaceOne(x, key, tables, geneNodeTotal, placements, &left, &right)) {
      return false;
    }
    if (x->isLeaf) continue;
    stack.push_back({x->right, right});
    stack.push_back({x->left, left});
  }
  return true;
}

// A domain tree of fewer nodes is traced back on the calling thread.
constexpr int kNodesForWorkers = 256;
// Subtrees per thread handed out, so that uneven ones still finish close
// together.
constexpr size_t kSubtreesPerThread = 8;

// Once a node is placed its two subtrees are independent: the biggest
// subtrees reached are placed one node at a time here until there are
// enough of them, then each is traced back whole by one worker. Every node
// is placed exactly as UpLocaltraceback places it.
bool TraceBackOnWorkers(const node* d, int k, const DomainGeneTables& tables,
                        int geneNodeTotal,
                        std::vector<DomainPlacement>* placements) {
  const size_t threads = static_cast<size_t>(tables.threads);
  if (threads <= 1 || d->key - lowestkey(d) + 1 < kNodesForWorkers) {
    return UpLocaltraceback(d, k, tables, geneNodeTotal, placements);
  }
  struct Part {
    const node* x;
    int key;
    int nodes;  // in x's subtree
  };
  auto part = [](const node* x, int key) {
    return Part{x, key, x->key - lowestkey(x) + 1};
  };
  auto smaller = [](const Part& a, const Part& b) { return a.nodes < b.nodes; };
  std::vector<Part> open{part(d, k)};  // a max-heap by nodes
  std::vector<Part> parts;
  while (!open.empty() && parts.size() + open.size() <
                              threads * kSubtreesPerThread) {
    std::pop_heap(open.begin(), open.end(), smaller);
    const Part p = open.back();
    open.pop_back();
    if (p.x->isLeaf) {
      parts.push_back(p);
      continue;
    }
    int left = kUnset;
    int right = kUnset;
    if (!PlaceOne(p.x, p.key, tables, geneNodeTotal, placements, &left,
                  &right)) {
      return false;
    }
    open.push_back(part(p.x->left, left));
    std::push_heap(open.begin(), open.end(), smaller);
    open.push_back(part(p.x->right, right));
    std::push_heap(open.begin(), open.end(), smaller);
  }
  parts.insert(parts.end(), open.begin(), open.end());
  std::vector<char> placed(parts.size(), 0);
  ParallelFor(tables.threads, parts.size(), 1,
              [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      placed[i] = UpLocaltraceback(parts[i].x, parts[i].key, tables,
                                   geneNodeTotal, placements);
    }
  });
  return std::find(placed.begin(), placed.end(), 0) == placed.end();
}

// Gene nodes per chunk of the passes over the family on the workers.
constexpr size_t kGeneNodesPerChunk = 4096;

// Species levels each gene node moves up: its recorded lift, half of it at
// a gene-tree root. A lift never passes the common ancestor that recorded
// it, so the species root is never passed; the bound only guards odd
// placements.
std::vector<int> LiftLevels(const std::vector<int>& maxLift,
                            const KeyTable& geneKeyTable,
                            const KeyTable& speciesKeyTable, int threads) {
  std::vector<int> levels(maxLift.size(), 0);
  ParallelFor(threads, geneKeyTable.size(), kGeneNodesPerChunk,
              [&](size_t, size_t begin, size_t end) {
                for (size_t k = begin; k < end; ++k) {
                  if (maxLift[k] == 0) continue;
                  const node* g = geneKeyTable[k];
                  const int steps = g->isRoot ? maxLift[k] / 2 : maxLift[k];
                  const node* s =
                      speciesKeyTable[static_cast<size_t>(g->mapKey)];
                  int moved = 0;
                  for (; moved < steps && s->parent != nullptr; ++moved) {
                    s = s->parent;
                  }
                  levels[k] = moved;
                }
              });
  return levels;
}

}  // namespace

bool UptracebackReal(const tree* domainTree, const DomainGeneTables& tables,
                     int geneNodeTotal, const KeyTable& domainKeyTable,
                     const KeyTable& geneKeyTable,
                     const KeyTable& speciesKeyTable, DomainTraceback* result,
                     std::string* err) {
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

  DomainTraceback traceback;
  traceback.placements.resize(domainKeyTable.size());
  if (!TraceBackOnWorkers(domainTree->root, rootKey, tables, geneNodeTotal,
                          &traceback.placements)) {
    *err =
        "internal error: the domain-gene traceback reached a cell with no "
        "recorded option";
    return false;
  }

  const size_t geneCount = static_cast<size_t>(geneNodeTotal);
  std::vector<int> speciationFlags(geneCount, 0);
  std::vector<int> maxLift(geneCount, 0);
  for (const DomainPlacement& p : traceback.placements) {
    if (IsDomainTransfer(p.event)) {
      CheckGeneCost(&speciationFlags, &maxLift,
                    geneKeyTable[static_cast<size_t>(p.recipientKey)],
                    geneKeyTable[static_cast<size_t>(p.geneKey)],
                    speciesKeyTable);
    }
  }
  traceback.lift =
      LiftLevels(maxLift, geneKeyTable, speciesKeyTable, tables.threads);
  traceback.toDuplication.assign(geneCount, 0);
  for (size_t k = 0; k < geneCount; ++k) {
    traceback.toDuplication[k] = speciationFlags[k] != 0 ? 1 : 0;
  }
  *result = std::move(traceback);
  return true;
}

}  // namespace trirec
