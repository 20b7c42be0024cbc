/*
 * Places each node of a domain tree on a gene node at least total cost, by dynamic programming
 * over pairs of domain node and gene node. ComputeBounds seeds the rows of the domain leaves,
 * MaxPostorderDomain fills the other rows from the leaves up, and UptracebackReal picks the
 * cheapest root cell and follows the stored choices down. The functions share one Tables object,
 * and a row may be read only once it is filled for all gene trees. The result is written into the
 * nodes themselves: domain nodes get their placement and event, and gene nodes may get a new event
 * and species.
 */
#pragma once
// Test and benchmark reference: the domain-gene program and its traceback
// written literally, step by step as documented: seven dense tables of
// rows x gene keys, INF 5000 with plain sums that are never capped,
// recursion, and ExtraLoss called for every candidate of every cell. Slow on
// purpose; the library's fast version must give the same placements and
// events. INF may be raised to test inputs with very large costs; sums are
// 64-bit for that reason.

#include <cstddef>
#include <utility>
#include <vector>

#include "reconcile/Cost.h"
#include "reconcile/TransferGeneCost.h"
#include "trees/Numbering.h"
#include "trees/Tree.h"

namespace trirec::literal {

constexpr long long kDocumentedInf = 5000;
using Value = long long;

// E is the least cost with d placed exactly at gene k. S is the least cost with d anywhere in the
// subtree of k, plus 1 for each edge between k and that place, and K is the key where that minimum
// lies. The two place tables hold the keys chosen for d's left and right child.
struct Tables {
  int B = 0;
  Value INF = kDocumentedInf;
  std::vector<Value> exactCostTable;
  std::vector<Value> subtreeCostTable;
  std::vector<int> subtreeKeyTable;
  std::vector<int> domainEventTable;
  std::vector<int> leftPlaceTable;
  std::vector<int> rightPlaceTable;
  std::vector<node*> recipientTable;

  size_t At(const node* d, int k) const {
    // Row-major: with B = 7, domain key 2 and gene key 3 share index 2 * 7 + 3 = 17.
    return static_cast<size_t>(d->key) * static_cast<size_t>(B) +
           static_cast<size_t>(k);
  }
  Value& E(const node* d, int k) { return exactCostTable[At(d, k)]; }
  Value& S(const node* d, int k) { return subtreeCostTable[At(d, k)]; }
  int& K(const node* d, int k) { return subtreeKeyTable[At(d, k)]; }
};

inline Value ExtraLossValue(const node* g, const node* h,
                            const KeyTable& species, Value INF) {
  // ExtraLoss reports an impossible case with the library's kInf, which is translated here to the
  // INF of these tables.
  const Cost c = ExtraLoss(g, h, species);
  return c >= kInf ? INF : c;
}

inline Value Min(Value a, Value b) { return a <= b ? a : b; }

// Fills row d for the whole subtree of g, children of g first because S(d, g) is built from
// theirs. The node d must be internal and the rows of both its children complete. Event 1 is tried
// first, then 2, then transfers, and a later event wins only when strictly cheaper, so ties keep
// the earlier one. The three costs share one type, so swapped arguments would still compile.
inline void MaxPostorderGene(Tables& t, int B, node* d, node* g,
                             const KeyTable& genes, const KeyTable& species,
                             Value DTB, Value DTA, Value DD) {
  node* dl = d->left;
  node* dr = d->right;
  if (!g->isLeaf) {
    MaxPostorderGene(t, B, d, g->left, genes, species, DTB, DTA, DD);
    MaxPostorderGene(t, B, d, g->right, genes, species, DTB, DTA, DD);
  }
  const int k = g->key;
  const size_t c = t.At(d, k);
  if (!g->isLeaf) {
    const int gl = g->left->key;
    const int gr = g->right->key;
    // Event 1 sends the two children of d into different child subtrees of g, in either pairing.
    // This overwrites the initial INF, and the sum of two impossible halves may exceed INF.
    const Value X1 = t.S(dl, gl) + t.S(dr, gr);
    const Value X2 = t.S(dl, gr) + t.S(dr, gl);
    t.exactCostTable[c] = Min(X1, X2);
    t.domainEventTable[c] = 1;
    if (X1 <= X2) {
      t.leftPlaceTable[c] = t.K(dl, gl);
      t.rightPlaceTable[c] = t.K(dr, gr);
    } else {
      t.leftPlaceTable[c] = t.K(dl, gr);
      t.rightPlaceTable[c] = t.K(dr, gl);
    }
    // Event 2 keeps both children of d within the subtree of g. A child placed at g itself uses E;
    // one placed lower uses S of a child of g plus 1 for the edge down. With DD = 2, E(dl, k) = 0
    // and S(dr, gl) = 1, the first entry costs 2 + 0 + 1 + 1 = 4. The arrays lp and rp must stay
    // in the same order as v.
    const Value v[9] = {
        t.E(dl, k) + t.S(dr, gl) + 1,  t.E(dl, k) + t.S(dr, gr) + 1,
        t.E(dr, k) + t.S(dl, gl) + 1,  t.E(dr, k) + t.S(dl, gr) + 1,
        t.S(dl, gl) + t.S(dr, gr) + 2, t.S(dl, gr) + t.S(dr, gl) + 2,
        t.S(dl, gl) + t.S(dr, gl) + 2, t.S(dl, gr) + t.S(dr, gr) + 2,
        t.E(dl, k) + t.E(dr, k)};
    const int lp[9] = {k,           k,           t.K(dl, gl),
                       t.K(dl, gr), t.K(dl, gl), t.K(dl, gr),
                       t.K(dl, gl), t.K(dl, gr), k};
    const int rp[9] = {t.K(dr, gl), t.K(dr, gr), k,           k, t.K(dr, gr),
                       t.K(dr, gl), t.K(dr, gl), t.K(dr, gr), k};
    for (int j = 0; j < 9; ++j) {
      if (DD + v[j] < t.exactCostTable[c]) {
        t.exactCostTable[c] = DD + v[j];
        t.domainEventTable[c] = 2;
        t.leftPlaceTable[c] = lp[j];
        t.rightPlaceTable[c] = rp[j];
      }
    }
  } else {
    // A leaf gene has nothing below it, so event 1 is impossible and event 2 must put both
    // children at g.
    const Value v = t.E(dl, k) + t.E(dr, k);
    if (DD + v < t.exactCostTable[c]) {
      t.exactCostTable[c] = DD + v;
      t.domainEventTable[c] = 2;
      t.leftPlaceTable[c] = k;
      t.rightPlaceTable[c] = k;
    }
  }
  node* R = g;
  while (R->parent != nullptr) R = R->parent;
  // The keys of one gene tree form a single run from lo to hi, so a key outside it belongs to
  // another tree and costs DTB.
  const int lo = lowestkey(R);
  const int hi = R->key;
  for (int i = 0; i < B; ++i) {
    node* h = genes[static_cast<size_t>(i)];
    Value weight = 0;
    if (i < lo || i > hi) {
      weight = DTB;
    } else {
      // Within one tree, a pair that comparable reports in either direction cannot exchange a
      // transfer.
      if (comparable(g, i, genes) || comparable(h, g->key, genes)) continue;
      weight = DTA;
    }
    // One child of d stays in the subtree of g and the other moves into that of h. This reads the
    // child rows at genes of other trees, which is why those rows must be complete.
    const Value T1 = t.S(dl, k) + t.S(dr, i);
    const Value T2 = t.S(dl, i) + t.S(dr, k);
    const Value cost =
        weight + Min(T1, T2) + ExtraLossValue(g, h, species, t.INF);
    if (cost < t.exactCostTable[c]) {
      t.exactCostTable[c] = cost;
      t.recipientTable[c] = h;
      t.domainEventTable[c] = h->root == g->root ? 3 : 4;
      if (T1 <= T2) {
        t.leftPlaceTable[c] = t.K(dl, k);
        t.rightPlaceTable[c] = t.K(dr, i);
      } else {
        t.leftPlaceTable[c] = t.K(dl, i);
        t.rightPlaceTable[c] = t.K(dr, k);
      }
    }
  }
  if (g->isLeaf) {
    t.subtreeCostTable[c] = t.exactCostTable[c];
    t.subtreeKeyTable[c] = k;
  } else {
    const int gl = g->left->key;
    const int gr = g->right->key;
    // Here g wins a tie against its left child, but the next test uses <=, so the right child wins
    // ties against both. With an exact cost of 3 and S = 2 at both children, S stays 3 and the key
    // comes from the right child.
    if (t.exactCostTable[c] <= t.S(d, gl) + 1) {
      t.subtreeCostTable[c] = t.exactCostTable[c];
      t.subtreeKeyTable[c] = k;
    } else {
      t.subtreeCostTable[c] = t.S(d, gl) + 1;
      t.subtreeKeyTable[c] = t.K(d, gl);
    }
    if (t.S(d, gr) + 1 <= t.subtreeCostTable[c]) {
      t.subtreeCostTable[c] = t.S(d, gr) + 1;
      t.subtreeKeyTable[c] = t.K(d, gr);
    }
  }
}

inline void MaxPostorderDomain(Tables& t, const std::vector<tree*>& geneTrees,
                               int B, node* d, const KeyTable& genes,
                               const KeyTable& species, Value DTB, Value DTA,
                               Value DD) {
  // ComputeBounds has already filled the leaf rows.
  if (d->isLeaf) return;
  MaxPostorderDomain(t, geneTrees, B, d->left, genes, species, DTB, DTA, DD);
  MaxPostorderDomain(t, geneTrees, B, d->right, genes, species, DTB, DTA, DD);
  for (tree* g : geneTrees) {
    MaxPostorderGene(t, B, d, g->root, genes, species, DTB, DTA, DD);
  }
}

inline void UpLocaltraceback(node* d, int k, Tables& t, const KeyTable& genes) {
  const size_t c = t.At(d, k);
  d->mapKey = k;
  d->event = t.domainEventTable[c];
  d->mapping = genes[static_cast<size_t>(k)];
  d->recipient =
      (d->event == 3 || d->event == 4) ? t.recipientTable[c] : nullptr;
  if (!d->isLeaf) {
    UpLocaltraceback(d->left, t.leftPlaceTable[c], t, genes);
    UpLocaltraceback(d->right, t.rightPlaceTable[c], t, genes);
  }
}

// Returns false, changing nothing, when no root cell is below INF.
inline bool UptracebackReal(tree* domainTree, Tables& t, int B,
                            const KeyTable& domainKeys, const KeyTable& genes,
                            const KeyTable& species) {
  node* r = domainTree->root;
  Value kept = t.INF;
  int chosen = -1;
  for (int k = 0; k < B; ++k) {
    // The strict test gives a tie to the lowest gene key and leaves chosen at -1 when no cell is
    // below INF.
    if (t.E(r, k) < kept) {
      kept = t.E(r, k);
      chosen = k;
    }
  }
  if (chosen < 0) return false;
  std::vector<int> speciationFlags(static_cast<size_t>(B), 0);
  std::vector<int> maxLift(static_cast<size_t>(B), 0);
  UpLocaltraceback(r, chosen, t, genes);
  // Goes through all transfers before any gene is moved, so the loop below applies the combined
  // lift once per gene.
  for (size_t q = 0; q < domainKeys.size(); ++q) {
    node* x = domainKeys[q];
    const size_t c = t.At(x, x->mapKey);
    if (t.domainEventTable[c] == 3 || t.domainEventTable[c] == 4) {
      CheckGeneCost(&speciationFlags, &maxLift, t.recipientTable[c],
                    genes[static_cast<size_t>(x->mapKey)], species);
    }
  }
  for (int k = 0; k < B; ++k) {
    node* G = genes[static_cast<size_t>(k)];
    if (speciationFlags[static_cast<size_t>(k)] != 0) G->event = 2;
    const node* s = species[static_cast<size_t>(G->mapKey)];
    const int lift = maxLift[static_cast<size_t>(k)];
    // A gene root climbs half the lift, rounded down: a lift of 3 moves it 1 step and any other
    // gene 3, stopping at the species root. The new mapKey replaces the old one, so a second run
    // on the same gene trees starts from the lifted places.
    const int steps = G->isRoot ? lift / 2 : lift;
    for (int i = 0; i < steps && s->parent != nullptr; ++i) s = s->parent;
    G->mapKey = s->key;
  }
  return true;
}

// The whole reconciliation of one domain tree; the tables are left in *out
// when it is not null.
inline bool ComputeBounds(tree* domainTree, const std::vector<tree*>& geneTrees,
                          int B, const KeyTable& domainKeys,
                          const KeyTable& genes, const KeyTable& species,
                          Value DTB, Value DTA, Value DD, Tables* out = nullptr,
                          Value INF = kDocumentedInf) {
  const size_t n = 2 * domainTree->leaves.size() - 1;
  Tables t;
  t.B = B;
  t.INF = INF;
  const size_t cells = n * static_cast<size_t>(B);
  t.exactCostTable.assign(cells, INF);
  t.subtreeCostTable.assign(cells, INF);
  t.subtreeKeyTable.assign(cells, -1);
  t.domainEventTable.assign(cells, -1);
  t.leftPlaceTable.assign(cells, -1);
  t.rightPlaceTable.assign(cells, -1);
  t.recipientTable.assign(cells, nullptr);
  for (node* leaf : domainTree->leaves) {
    const int m = leaf->mapKey;
    t.E(leaf, m) = 0;
    t.domainEventTable[t.At(leaf, m)] = 0;
    node* seed = genes[static_cast<size_t>(m)];
    // With the leaf's gene at depth 4, its ancestor at depth 1 gets S = 3. The walk ends at the
    // root of that gene tree, so cells of other trees keep INF.
    for (node* z = seed; z != nullptr; z = z->parent) {
      t.S(leaf, z->key) = seed->depth - z->depth;
      t.K(leaf, z->key) = m;
    }
  }
  MaxPostorderDomain(t, geneTrees, B, domainTree->root, genes, species, DTB,
                     DTA, DD);
  const bool placed =
      UptracebackReal(domainTree, t, B, domainKeys, genes, species);
  if (out != nullptr) *out = std::move(t);
  return placed;
}

}  // namespace trirec::literal
