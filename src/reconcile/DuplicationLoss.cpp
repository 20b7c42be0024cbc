// Duplication-loss reconciliation of one gene tree with the species tree.
//
// A cell (G, S) holds the least cost of G's subtree with G placed on species
// node S, as a speciation or a duplication. Only the cells whose S is x0(G),
// the lowest common ancestor of the species of G's leaves, or an ancestor of
// x0(G) can be possible: any other S misses one of G's leaves. So every gene
// node owns one chain of cells, and position p of the chain is the ancestor
// of x0 that lies p levels above it (p = 0 at x0, p = depth(x0) at the
// species root). Species keys are post-order numbers, so keys rise with p.
//
// On a chain the recurrence becomes simple:
// - Speciation is possible only at x0, and only when both children's own x0
//   lie strictly below it (they then sit in different child lineages of x0;
//   the straight or the crossed pairing is possible, never both, so the
//   straight-wins tie between pairings never decides a cell). Above x0 both
//   children descend through the same child of S: every cell there is a
//   duplication.
// - The placement minimum of child c at position p of c's chain is
//   P(c, p) = min(P(c, p - 1) + loss, best(c, p)): moving one level up adds
//   one loss to every older candidate alike. Among equal values the smallest
//   species key wins, which on a chain is the deepest candidate, so the new
//   candidate replaces the kept one only when strictly smaller. A reset bit
//   records where it did; the traceback finds a placement as the last reset
//   at or below the asked position. (With costs of 0 or more no reset
//   happens above x0: one level up, a cell's children each climb a level
//   too, so it gains 2 * loss against the carried value's loss. Every gene
//   node then ends on its own x0; the bits spare the traceback from
//   depending on that.)
// - A gene leaf's row is 0 only at its own species node, so P(leaf, p) is
//   loss * p and its argmin is always that node: leaves keep their mapKey.
// - A cell is a speciation only when its speciation value is strictly below
//   its duplication value; the root goes to the smallest key among its
//   cheapest cells.
// - A gene leaf whose mapKey is no species key leaves every cell of the
//   root impossible: the run returns kInf before writing any node.
//
// Tables. The reset bits of gene node g (by post-order index) sit at
// bitOffset[g] + p. The values P(g, .) are needed only until g's parent is
// filled: they live on a stack of rows, and the walk finishes the child with
// more leaves first, so at most log2(leaves) rows wait at any time. Memory
// is one bit per chain cell plus those rows; time is the sum of the chain
// lengths, at most the gene node count times the species depth.

#include "reconcile/DuplicationLoss.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

#include "trees/Numbering.h"

namespace trirec {
namespace {

constexpr int kNoChild = -1;

// The gene tree in post-order (left subtree, right subtree, node).
struct GeneOrder {
  std::vector<const node*> nodes;
  std::vector<int> leftIndex;   // kNoChild at a leaf
  std::vector<int> rightIndex;  // kNoChild at a leaf
  std::vector<int> leafCount;   // leaves of the node's subtree
};

// What the traceback reads, per gene index.
struct Chains {
  std::vector<const node*> lca;        // x0, position 0 of the chain
  std::vector<std::size_t> bitOffset;  // internal nodes: first reset bit
  std::vector<bool> resetBit;          // the placement minimum restarts here
  std::vector<char> specAtLca;         // the cell at x0 is a speciation
};

// P(c, q) at position q of child c's own chain.
struct ChildRow {
  const Cost* row;  // null at a gene leaf, whose row needs no storage
  Cost lossCost;
  Cost At(std::size_t q) const {
    return row != nullptr ? row[q] : lossCost * static_cast<Cost>(q);
  }
};

bool IsLeafIndex(const GeneOrder& order, int g) {
  return order.leftIndex[g] == kNoChild;
}

// The species node a gene leaf was matched to, or null when its mapKey is
// no species key.
const node* SpeciesOfLeaf(const node* leaf, int speciesNodeCount,
                          const KeyTable& speciesKeyTable) {
  const int k = leaf->mapKey;
  if (k < 0 || k >= speciesNodeCount ||
      static_cast<std::size_t>(k) >= speciesKeyTable.size()) {
    return nullptr;
  }
  return speciesKeyTable[static_cast<std::size_t>(k)];
}

const node* Ancestor(const node* s, std::size_t levels) {
  for (; levels > 0; --levels) s = s->parent;
  return s;
}

void BuildGeneOrder(const node* root, std::size_t expectedNodes, GeneOrder* order) {
  order->nodes.reserve(expectedNodes);
  order->leftIndex.reserve(expectedNodes);
  order->rightIndex.reserve(expectedNodes);
  order->leafCount.reserve(expectedNodes);
  std::vector<std::pair<const node*, bool>> stack{{root, false}};
  std::vector<int> finished;  // indices of subtrees awaiting their parent
  while (!stack.empty()) {
    const auto [n, expanded] = stack.back();
    stack.pop_back();
    if (!n->isLeaf && !expanded) {
      stack.push_back({n, true});
      stack.push_back({n->right, false});
      stack.push_back({n->left, false});
      continue;
    }
    int left = kNoChild;
    int right = kNoChild;
    int leaves = 1;
    if (!n->isLeaf) {
      right = finished.back();
      finished.pop_back();
      left = finished.back();
      finished.pop_back();
      leaves = order->leafCount[left] + order->leafCount[right];
    }
    finished.push_back(static_cast<int>(order->nodes.size()));
    order->nodes.push_back(n);
    order->leftIndex.push_back(left);
    order->rightIndex.push_back(right);
    order->leafCount.push_back(leaves);
  }
}

// Finds x0 of every gene node and lays out the reset bits. False when a
// leaf is unmatched (every cell of the root is then impossible), or when
// the bits could not even be addressed.
bool ComputeChains(const GeneOrder& order, int speciesNodeCount,
                   const KeyTable& speciesKeyTable, Chains* chains) {
  const std::size_t count = order.nodes.size();
  chains->lca.assign(count, nullptr);
  chains->bitOffset.assign(count, 0);
  chains->specAtLca.assign(count, 0);
  std::size_t bits = 0;
  for (std::size_t g = 0; g < count; ++g) {  // children come first
    if (IsLeafIndex(order, static_cast<int>(g))) {
      chains->lca[g] =
          SpeciesOfLeaf(order.nodes[g], speciesNodeCount, speciesKeyTable);
      if (chains->lca[g] == nullptr) return false;
      continue;
    }
    const node* a = chains->lca[order.leftIndex[g]];
    const node* b = chains->lca[order.rightIndex[g]];
    // LCA walks up from its first argument; the shallower one walks less.
    chains->lca[g] = a->depth <= b->depth ? LCA(a, b) : LCA(b, a);
    chains->bitOffset[g] = bits;
    bits += static_cast<std::size_t>(chains->lca[g]->depth) + 1;
  }
  if (bits > chains->resetBit.max_size()) return false;
  chains->resetBit.assign(bits, false);
  return true;
}

// Fills the row of internal gene node g, in place of a walk over every
// species node: only the cells of g's chain, from its children's rows. It
// leaves the best value and the placement minimum at every position in
// *best and *placeMin, sets the reset bits, and records whether the x0 cell
// is a speciation.
void FillChainRow(int g, const ChildRow& left, std::size_t leftShift,
                  const ChildRow& right, std::size_t rightShift, Cost dupCost,
                  Cost lossCost, Chains* chains, std::vector<Cost>* best,
                  std::vector<Cost>* placeMin) {
  const std::size_t length =
      static_cast<std::size_t>(chains->lca[g]->depth) + 1;
  best->resize(length);
  placeMin->resize(length);
  const std::size_t bit0 = chains->bitOffset[g];

  const Cost dup0 = AddCost(dupCost, left.At(leftShift), right.At(rightShift));
  (*best)[0] = dup0;
  if (leftShift > 0 && rightShift > 0) {
    const Cost spec0 =
        AddCost(left.At(leftShift - 1), right.At(rightShift - 1));
    if (spec0 < dup0) {  // a tie stays a duplication
      (*best)[0] = spec0;
      chains->specAtLca[g] = 1;
    }
  }
  (*placeMin)[0] = (*best)[0];
  chains->resetBit[bit0] = true;

  for (std::size_t p = 1; p < length; ++p) {
    const Cost cell =
        AddCost(dupCost, left.At(p + leftShift), right.At(p + rightShift));
    const Cost carried = AddCost((*placeMin)[p - 1], lossCost);
    (*best)[p] = cell;
    if (cell < carried) {
      (*placeMin)[p] = cell;
      chains->resetBit[bit0 + p] = true;
    } else {
      (*placeMin)[p] = carried;
    }
  }
}

// Post-order walk of the gene tree, the child with more leaves first (the
// order does not change any cell). Returns the root's cheapest chain
// position and stores its value in *minimum.
std::size_t postorderGeneNode(const GeneOrder& order, Cost dupCost,
                              Cost lossCost, Chains* chains, Cost* minimum) {
  const int rootIndex = static_cast<int>(order.nodes.size()) - 1;
  std::vector<std::size_t> rowOffset(order.nodes.size(), 0);
  std::vector<Cost> rows;  // stack of rows waiting for their parent
  std::vector<Cost> best;
  std::vector<Cost> placeMin;
  std::vector<std::pair<int, bool>> stack{{rootIndex, false}};
  while (!stack.empty()) {
    const auto [g, expanded] = stack.back();
    stack.pop_back();
    if (IsLeafIndex(order, g)) continue;
    const int l = order.leftIndex[g];
    const int r = order.rightIndex[g];
    if (!expanded) {
      const bool leftFirst = order.leafCount[l] >= order.leafCount[r];
      stack.push_back({g, true});
      stack.push_back({leftFirst ? r : l, false});
      stack.push_back({leftFirst ? l : r, false});
      continue;
    }
    std::size_t base = rows.size();
    const auto rowOf = [&](int c) {
      if (IsLeafIndex(order, c)) return ChildRow{nullptr, lossCost};
      base = std::min(base, rowOffset[c]);
      return ChildRow{rows.data() + rowOffset[c], lossCost};
    };
    const ChildRow left = rowOf(l);
    const ChildRow right = rowOf(r);
    const int depth = chains->lca[g]->depth;
    FillChainRow(g, left,
                 static_cast<std::size_t>(chains->lca[l]->depth - depth), right,
                 static_cast<std::size_t>(chains->lca[r]->depth - depth),
                 dupCost, lossCost, chains, &best, &placeMin);
    rows.resize(base);  // the children's rows were the top of the stack
    rowOffset[g] = base;
    rows.insert(rows.end(), placeMin.begin(), placeMin.end());
  }
  // best now holds the root's row; the first strictly smallest value wins.
  std::size_t chosen = 0;
  for (std::size_t p = 1; p < best.size(); ++p) {
    if (best[p] < best[chosen]) chosen = p;
  }
  *minimum = best[chosen];
  return chosen;
}

// Where child c goes when its parent asks for it at species node target:
// the last reset of c's placement minimum at or below target.
const node* PlacementOf(const GeneOrder& order, const Chains& chains, int c,
                        const node* target) {
  const node* s = chains.lca[c];
  if (IsLeafIndex(order, c)) return s;
  const std::size_t levels = static_cast<std::size_t>(s->depth - target->depth);
  const std::size_t bit0 = chains.bitOffset[c];
  const node* chosen = s;
  for (std::size_t p = 1; p <= levels; ++p) {
    s = s->parent;
    if (chains.resetBit[bit0 + p]) chosen = s;
  }
  assert(s == target);
  return chosen;
}

// Pre-order from the root's placement: place(g, speciesKey, event) for
// every gene node, by post-order index.
template <typename Place>
void GStraceback(const GeneOrder& order, const Chains& chains, int rootIndex,
                 const node* rootPlace, Place place) {
  std::vector<std::pair<int, const node*>> stack{{rootIndex, rootPlace}};
  while (!stack.empty()) {
    // Plain copies, not a structured binding: the lambda below captures s.
    const int g = stack.back().first;
    const node* const s = stack.back().second;
    stack.pop_back();
    if (IsLeafIndex(order, g)) {
      place(g, s->key, static_cast<int>(GeneEvent::Leaf));
      continue;
    }
    const bool speciation = s == chains.lca[g] && chains.specAtLca[g] != 0;
    place(g, s->key,
          static_cast<int>(speciation ? GeneEvent::Speciation
                                      : GeneEvent::GeneDuplication));
    // A speciation sends each child into the child lineage of s that holds
    // the child's own x0; a duplication keeps both children below s.
    const auto targetOf = [&](int c) {
      if (!speciation) return s;
      const node* x = chains.lca[c];
      return Ancestor(x, static_cast<std::size_t>(x->depth - s->depth - 1));
    };
    const int l = order.leftIndex[g];
    const int r = order.rightIndex[g];
    stack.push_back({r, PlacementOf(order, chains, r, targetOf(r))});
    stack.push_back({l, PlacementOf(order, chains, l, targetOf(l))});
  }
}

// The filled program of one gene tree, ready for its traceback.
struct Filled {
  GeneOrder order;
  Chains chains;
  int rootIndex = 0;
  const node* rootPlace = nullptr;
  Cost minimum = 0;
};

// Fills the program; false when the gene root has no possible placement.
bool Fill(const node* geneRoot, int geneNodeCount, int speciesNodeCount,
          const KeyTable& speciesKeyTable, int duplicationCost, int lossCost,
          Filled* f) {
  BuildGeneOrder(geneRoot,
                 static_cast<std::size_t>(std::max(geneNodeCount, 0)),
                 &f->order);
  if (!ComputeChains(f->order, speciesNodeCount, speciesKeyTable,
                     &f->chains)) {
    return false;
  }
  f->rootIndex = static_cast<int>(f->order.nodes.size()) - 1;
  std::size_t rootPosition = 0;
  if (!IsLeafIndex(f->order, f->rootIndex)) {
    rootPosition = postorderGeneNode(f->order, duplicationCost, lossCost,
                                     &f->chains, &f->minimum);
    // Costs past the sentinel's guarantee saturate: no placement is left.
    if (f->minimum >= kInf) return false;
  }
  f->rootPlace = Ancestor(f->chains.lca[f->rootIndex], rootPosition);
  return true;
}

}  // namespace

bool ReconcileGeneSpecies(const tree& geneTree, const tree& speciesTree,
                          const KeyTable& speciesKeyTable, int duplicationCost,
                          int lossCost, GeneSpeciesResult* result) {
  *result = GeneSpeciesResult{};
  if (geneTree.root == nullptr || speciesTree.root == nullptr) return false;
  Filled f;
  if (!Fill(geneTree.root, geneTree.NodeCount(), speciesTree.NodeCount(),
            speciesKeyTable, duplicationCost, lossCost, &f)) {
    return false;
  }
  result->speciesKey.assign(f.order.nodes.size(), 0);
  result->event.assign(f.order.nodes.size(), 0);
  GStraceback(f.order, f.chains, f.rootIndex, f.rootPlace,
              [&](int g, int speciesKey, int event) {
                result->speciesKey[static_cast<size_t>(g)] = speciesKey;
                result->event[static_cast<size_t>(g)] = event;
              });
  result->cost = f.minimum;
  return true;
}

Cost DLdynamicalgorithm(tree* geneTree, tree* speciesTree, int geneNodeCount,
                        int speciesNodeCount, const KeyTable& speciesKeyTable,
                        int duplicationCost, int lossCost) {
  if (geneTree == nullptr || geneTree->root == nullptr ||
      speciesTree == nullptr || speciesTree->root == nullptr) {
    return kInf;
  }
  Filled f;
  if (!Fill(geneTree->root, geneNodeCount, speciesNodeCount, speciesKeyTable,
            duplicationCost, lossCost, &f)) {
    return kInf;
  }
  // The program only reads the tree; this caller may write it, and does so
  // straight from the traceback.
  GStraceback(f.order, f.chains, f.rootIndex, f.rootPlace,
              [&](int g, int speciesKey, int event) {
                node* gene = const_cast<node*>(f.order.nodes[static_cast<size_t>(g)]);
                gene->mapKey = speciesKey;
                gene->event = event;
              });
  return f.minimum;
}

}  // namespace trirec
