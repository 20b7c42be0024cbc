// Counting co-optimal duplication-loss reconciliations of one gene tree.
//
// The duplication-loss program's cell (G, S) is possible only when S is
// x0(G), the common ancestor of the species of G's leaves, or an ancestor of
// it, so each gene node owns one chain of cells: position p is the ancestor
// of x0 p levels above it. The costs are recomputed on the chains with the
// program's saturating arithmetic, and with each value the number of
// assignments below the cell that reach it:
// - duplication at p: both children placed at or below the same species
//   node, cost GD + place(left) + place(right), count the product of the
//   two placement counts;
// - speciation, only at p = 0 and only when both children's x0 lie strictly
//   below x0(G): each child placed in the child lineage of x0 that holds its
//   own x0 (one pairing of the two is possible, never both);
// - best(G, p) = the smaller of the two, and the count sums every option
//   that reaches it (the program keeps one of them by its tie rules);
// - place(c, q) = min over positions j <= q of best(c, j) + GL * (q - j),
//   kept as P(c, q) = min(P(c, q - 1) + GL, best(c, q)), its count summing
//   both sides on a tie: every species node below the asked one that
//   reaches the minimum is a distinct reconciliation.
// A gene leaf has one cell, its own species, of cost 0 and count 1. The gene
// root may sit on any position; the total sums the counts of its cheapest
// ones.
//
// Supports, top-down: Out(G, p) is the number of ways to complete the rest
// of a co-optimal reconciliation given G at p. The root's cheapest cells get
// 1; each option of a cell that reaches its value hands Out times the other
// child's count to each child's placement, and a placement hands its share
// to every chain position that reaches its minimum. The support of a gene
// node's printed (species, event) is Out at that position times the count of
// that event's option there.

#include "reconcile/GeneSpeciesCount.h"

#include <cstddef>
#include <string>
#include <vector>

#include "trees/TreeWalk.h"

namespace trirec {
namespace {

constexpr int kNone = -1;
constexpr int kSpeciation = static_cast<int>(GeneEvent::Speciation);
constexpr int kDuplication = static_cast<int>(GeneEvent::GeneDuplication);

struct Chain {
  int lca = kNone;       // species key of x0
  int leftShift = 0;     // levels from x0 down to the left child's x0
  int rightShift = 0;
  std::vector<Cost> best;
  std::vector<OptimalCount> count;
  std::vector<Cost> place;  // P(G, p)
  std::vector<OptimalCount> placeCount;
  Cost speciation = kInf;  // at p = 0
  OptimalCount speciationCount;
};

int SpeciesLca(const GeneSpeciesCountInput& in, int a, int b) {
  while (in.speciesDepth[static_cast<size_t>(a)] >
         in.speciesDepth[static_cast<size_t>(b)]) {
    a = in.speciesParent[static_cast<size_t>(a)];
  }
  while (in.speciesDepth[static_cast<size_t>(b)] >
         in.speciesDepth[static_cast<size_t>(a)]) {
    b = in.speciesParent[static_cast<size_t>(b)];
  }
  while (a != b) {
    a = in.speciesParent[static_cast<size_t>(a)];
    b = in.speciesParent[static_cast<size_t>(b)];
  }
  return a;
}

void FillPlacement(Cost lossCost, Chain* c) {
  const size_t length = c->best.size();
  c->place.assign(length, kInf);
  c->placeCount.assign(length, OptimalCount());
  for (size_t q = 0; q < length; ++q) {
    MinCount m;
    if (q > 0) m.Offer(AddCost(c->place[q - 1], lossCost), c->placeCount[q - 1]);
    m.Offer(c->best[q], c->count[q]);
    c->place[q] = m.value;
    c->placeCount[q] = m.count;
  }
}

bool CheckInput(const GeneSpeciesCountInput& in, std::string* err) {
  const size_t n = in.left.size();
  const size_t m = in.speciesParent.size();
  if (n == 0 || in.right.size() != n || in.leafSpecies.size() != n ||
      in.speciesDepth.size() != m || m == 0) {
    *err = "the gene or species arrays of the count are empty or uneven";
    return false;
  }
  if (in.duplicationCost < 0 || in.lossCost < 0) {
    *err = "gene event costs must be 0 or more";
    return false;
  }
  for (size_t g = 0; g < n; ++g) {
    const bool leaf = in.left[g] == kNone;
    if (leaf != (in.right[g] == kNone) ||
        (!leaf && (in.left[g] < 0 || static_cast<size_t>(in.left[g]) >= g ||
                   in.right[g] < 0 || static_cast<size_t>(in.right[g]) >= g))) {
      *err = "gene node " + std::to_string(g) + " is not in post-order";
      return false;
    }
    const int s = in.leafSpecies[g];
    if (leaf && (s < 0 || static_cast<size_t>(s) >= m)) {
      *err = "gene leaf " + std::to_string(g) + " has no species";
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

template <typename LeafSpecies>
GeneSpeciesCountInput MakeInput(const tree& geneTree,
                                const KeyTable& speciesKeyTable,
                                int duplicationCost, int lossCost,
                                LeafSpecies leafSpecies) {
  GeneSpeciesCountInput in;
  in.duplicationCost = duplicationCost;
  in.lossCost = lossCost;
  for (const node* s : speciesKeyTable) {
    in.speciesParent.push_back(s->parent != nullptr ? s->parent->key : kNone);
    in.speciesDepth.push_back(s->depth);
  }
  std::vector<int> finished;  // post-order indices awaiting their parent
  WalkPostorder(static_cast<const node*>(geneTree.root), 0,
                [&](const node* g, int) {
                  int l = kNone;
                  int r = kNone;
                  if (!g->isLeaf) {
                    r = finished.back();
                    finished.pop_back();
                    l = finished.back();
                    finished.pop_back();
                  }
                  finished.push_back(static_cast<int>(in.left.size()));
                  in.left.push_back(l);
                  in.right.push_back(r);
                  in.leafSpecies.push_back(g->isLeaf ? leafSpecies(g) : kNone);
                });
  return in;
}

}  // namespace

GeneSpeciesCountInput MakeGeneSpeciesCountInput(const tree& geneTree,
                                                const KeyTable& speciesKeyTable,
                                                int duplicationCost,
                                                int lossCost) {
  return MakeInput(geneTree, speciesKeyTable, duplicationCost, lossCost,
                   [](const node* leaf) { return leaf->mapKey; });
}

GeneSpeciesCountInput MakeGeneSpeciesCountInput(const tree& geneTree,
                                                const GeneSpeciesResult& own,
                                                const KeyTable& speciesKeyTable,
                                                int duplicationCost,
                                                int lossCost) {
  return MakeInput(geneTree, speciesKeyTable, duplicationCost, lossCost,
                   [&](const node* leaf) {
                     const size_t k = static_cast<size_t>(leaf->localKey);
                     return k < own.speciesKey.size() ? own.speciesKey[k]
                                                      : kNone;
                   });
}

std::vector<PrintedGeneEvent> PrintedGeneEvents(const tree& geneTree) {
  std::vector<PrintedGeneEvent> printed;
  WalkPostorder(static_cast<const node*>(geneTree.root), 0,
                [&](const node* g, int) {
                  printed.push_back({g->mapKey, g->event});
                });
  return printed;
}

bool CountGeneSpecies(const GeneSpeciesCountInput& in,
                      const std::vector<PrintedGeneEvent>& printed,
                      GeneSpeciesCount* result, std::string* err) {
  *result = GeneSpeciesCount();
  if (!CheckInput(in, err)) return false;
  const size_t n = in.left.size();
  const Cost gd = in.duplicationCost;
  const Cost gl = in.lossCost;
  std::vector<Chain> chains(n);
  for (size_t g = 0; g < n; ++g) {  // post-order: children first
    Chain& c = chains[g];
    if (in.left[g] == kNone) {
      c.lca = in.leafSpecies[g];
      const size_t length =
          static_cast<size_t>(in.speciesDepth[static_cast<size_t>(c.lca)]) + 1;
      c.best.assign(length, kInf);
      c.count.assign(length, OptimalCount());
      c.best[0] = 0;
      c.count[0] = OptimalCount(1);
      FillPlacement(gl, &c);
      continue;
    }
    const Chain& l = chains[static_cast<size_t>(in.left[g])];
    const Chain& r = chains[static_cast<size_t>(in.right[g])];
    c.lca = SpeciesLca(in, l.lca, r.lca);
    const int depth = in.speciesDepth[static_cast<size_t>(c.lca)];
    c.leftShift = in.speciesDepth[static_cast<size_t>(l.lca)] - depth;
    c.rightShift = in.speciesDepth[static_cast<size_t>(r.lca)] - depth;
    const size_t length = static_cast<size_t>(depth) + 1;
    c.best.assign(length, kInf);
    c.count.assign(length, OptimalCount());
    const size_t ls = static_cast<size_t>(c.leftShift);
    const size_t rs = static_cast<size_t>(c.rightShift);
    if (ls > 0 && rs > 0) {
      c.speciation = AddCost(l.place[ls - 1], r.place[rs - 1]);
      c.speciationCount = l.placeCount[ls - 1] * r.placeCount[rs - 1];
    }
    for (size_t p = 0; p < length; ++p) {
      MinCount m;
      if (p == 0) m.Offer(c.speciation, c.speciationCount);
      m.Offer(AddCost(gd, l.place[p + ls], r.place[p + rs]),
              l.placeCount[p + ls] * r.placeCount[p + rs]);
      c.best[p] = m.value;
      c.count[p] = m.count;
    }
    FillPlacement(gl, &c);
  }

  const size_t root = n - 1;
  MinCount top;
  for (size_t p = 0; p < chains[root].best.size(); ++p) {
    top.Offer(chains[root].best[p], chains[root].count[p]);
  }
  result->minimum = top.value;
  result->total = top.count;
  if (printed.empty() || top.value >= kInf) return true;
  if (printed.size() != n) {
    *err = "the printed events do not match the gene tree";
    return false;
  }

  // Top-down: Out per chain cell, and the placement shares per chain.
  std::vector<std::vector<OptimalCount>> out(n);
  std::vector<std::vector<OptimalCount>> placeOut(n);
  for (size_t g = 0; g < n; ++g) {
    out[g].assign(chains[g].best.size(), OptimalCount());
    placeOut[g].assign(chains[g].best.size(), OptimalCount());
  }
  for (size_t p = 0; p < chains[root].best.size(); ++p) {
    if (chains[root].best[p] == top.value) out[root][p] = OptimalCount(1);
  }
  result->support.assign(n, OptimalCount());
  for (size_t g = n; g-- > 0;) {  // parents before children
    const Chain& c = chains[g];
    // The printed species' position on the chain, if it lies on it.
    const int s = printed[g].species;
    int printedAt = kNone;
    if (s >= 0 && static_cast<size_t>(s) < in.speciesParent.size()) {
      int x = c.lca;
      for (int p = 0; x != kNone; ++p, x = in.speciesParent[static_cast<size_t>(x)]) {
        if (x == s) {
          printedAt = p;
          break;
        }
      }
    }
    if (in.left[g] == kNone) {
      if (printedAt == 0 && printed[g].event == 0) {
        result->support[g] = out[g][0];
      }
      continue;
    }
    const size_t li = static_cast<size_t>(in.left[g]);
    const size_t ri = static_cast<size_t>(in.right[g]);
    const Chain& l = chains[li];
    const Chain& r = chains[ri];
    const size_t ls = static_cast<size_t>(c.leftShift);
    const size_t rs = static_cast<size_t>(c.rightShift);
    for (size_t p = 0; p < c.best.size(); ++p) {
      const OptimalCount here = out[g][p];
      if (here.IsZero()) continue;
      const Cost dup = AddCost(gd, l.place[p + ls], r.place[p + rs]);
      OptimalCount dupCount;
      if (dup == c.best[p]) {
        dupCount = l.placeCount[p + ls] * r.placeCount[p + rs];
        placeOut[li][p + ls] += here * r.placeCount[p + rs];
        placeOut[ri][p + rs] += here * l.placeCount[p + ls];
      }
      OptimalCount specCount;
      if (p == 0 && c.speciation < kInf && c.speciation == c.best[0]) {
        specCount = c.speciationCount;
        placeOut[li][ls - 1] += here * r.placeCount[rs - 1];
        placeOut[ri][rs - 1] += here * l.placeCount[ls - 1];
      }
      if (static_cast<int>(p) == printedAt) {
        if (printed[g].event == kDuplication) {
          result->support[g] = here * dupCount;
        } else if (printed[g].event == kSpeciation) {
          result->support[g] = here * specCount;
        }
      }
    }
    // Each child's placement shares go to the chain cells that reach it.
    for (const size_t child : {li, ri}) {
      const Chain& x = chains[child];
      std::vector<OptimalCount>& share = placeOut[child];
      for (size_t q = x.best.size(); q-- > 0;) {
        if (share[q].IsZero() || x.place[q] >= kInf) continue;
        if (x.best[q] == x.place[q]) out[child][q] += share[q];
        if (q > 0 && AddCost(x.place[q - 1], gl) == x.place[q]) {
          share[q - 1] += share[q];
        }
      }
    }
  }
  return true;
}

}  // namespace trirec
