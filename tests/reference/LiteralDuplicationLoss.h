/*
 * Finds the cheapest placement of a gene tree in a species tree when duplications and losses are
 * what costs. DLdynamicalgorithm seeds the gene leaves at their known species, postorderGeneNode
 * fills one row per inner gene node from the leaves up, and GStraceback follows the stored choices
 * down, writing mapKey and event into the gene nodes. Each cell reads only the rows of the two
 * gene children, so those must be finished first.
 */
#pragma once
// Test and benchmark reference: the duplication-loss program exactly as the
// recurrence is written: six dense n x m tables, INF 5000, subtree scans
// for every placement minimum, and 88 as the marker of an impossible
// placement. Slow on purpose. Returns the least root cost; when no root
// placement is below INF it returns 5000 and places nothing.

#include <cstddef>
#include <utility>
#include <vector>

#include "trees/Numbering.h"
#include "trees/Tree.h"

namespace trirec::literal {
namespace dl {

constexpr int kInf = 5000;
constexpr int kMarker = 88;

// The inner namespace keeps this struct apart from the Tables of the domain-gene reference, which
// lives in trirec::literal as well.
struct Tables {
  int m;
  const KeyTable* speciesKeys;
  int dupCost;
  int lossCost;
  std::vector<int> event, spec, dup, best, leftChoice, rightChoice;
  std::size_t Cell(const node* g, int s) const {
    // Rows go by localKey, so n need only cover this one gene tree.
    return static_cast<std::size_t>(s + m * g->localKey);
  }
};

inline std::pair<int, int> Place(const Tables& t, const node* c, const node* x) {
  std::pair<int, int> kept{kInf, kMarker};
  for (int k = lowestkey(x); k <= x->key; ++k) {
    const int depth = (*t.speciesKeys)[static_cast<std::size_t>(k)]->depth;
    // Each edge between x and the chosen node below it is one loss: a best of 2 found two levels
    // down with lossCost 1 gives 4. The strict test keeps the lowest key on a tie and ignores
    // cells at or above kInf.
    const int v = t.best[t.Cell(c, k)] + t.lossCost * (depth - x->depth);
    if (v < kept.first) kept = {v, k};
  }
  return kept;
}

inline void postorderSpeciesNode(Tables* t, const node* g, const node* s) {
  if (!s->isLeaf) {
    postorderSpeciesNode(t, g, s->left);
    postorderSpeciesNode(t, g, s->right);
  }
  const std::size_t cell = t->Cell(g, s->key);
  int specLeft = kMarker;
  int specRight = kMarker;
  if (!s->isLeaf) {
    // Depth is counted from the children of s, so the step from s to a child is free in a
    // speciation. If both gene children sit exactly there at cost 0, spec is 0, while a
    // duplication at s costs dupCost + 2 * lossCost.
    const auto [m1, k1] = Place(*t, g->left, s->left);
    const auto [m2, k2] = Place(*t, g->right, s->right);
    const auto [m3, k3] = Place(*t, g->right, s->left);
    const auto [m4, k4] = Place(*t, g->left, s->right);
    int value = m1 + m2;
    specLeft = k1;
    specRight = k2;
    if (m3 + m4 < value) {
      value = m3 + m4;
      // In the crossed pairing the left gene child goes under s->right, hence k4 on the left.
      specLeft = k4;
      specRight = k3;
    }
    t->spec[cell] = value;
  }
  const auto [d1, j1] = Place(*t, g->left, s);
  const auto [d2, j2] = Place(*t, g->right, s);
  t->dup[cell] = t->dupCost + d1 + d2;
  // A tie goes to the duplication. At a species leaf spec keeps kInf, so it wins only against a
  // dearer duplication, and best is then 5000, which Place passes over.
  if (t->spec[cell] < t->dup[cell]) {
    t->leftChoice[cell] = specLeft;
    t->rightChoice[cell] = specRight;
    t->best[cell] = t->spec[cell];
    t->event[cell] = 1;
  } else {
    t->leftChoice[cell] = j1;
    t->rightChoice[cell] = j2;
    t->best[cell] = t->dup[cell];
    t->event[cell] = 2;
  }
}

inline void postorderGeneNode(Tables* t, const node* g, const node* speciesRoot) {
  if (g->isLeaf) return;
  postorderGeneNode(t, g->left, speciesRoot);
  postorderGeneNode(t, g->right, speciesRoot);
  postorderSpeciesNode(t, g, speciesRoot);
}

inline void GStraceback(const Tables& t, node* g, int s) {
  g->mapKey = s;
  g->event = t.event[t.Cell(g, s)];
  if (g->isLeaf) return;
  GStraceback(t, g->left, t.leftChoice[t.Cell(g, s)]);
  GStraceback(t, g->right, t.rightChoice[t.Cell(g, s)]);
}

inline int DLdynamicalgorithm(tree* gene, tree* species, int n, int m,
                       const KeyTable& speciesKeys, int dupCost, int lossCost) {
  Tables t{m, &speciesKeys, dupCost, lossCost, {}, {}, {}, {}, {}, {}};
  const std::size_t cells = static_cast<std::size_t>(n) * m;
  t.event.assign(cells, 0);
  t.spec.assign(cells, kInf);
  t.dup.assign(cells, kInf);
  t.best.assign(cells, kInf);
  t.leftChoice.assign(cells, -1);
  t.rightChoice.assign(cells, -1);
  for (const node* leaf : gene->leaves) t.best[t.Cell(leaf, leaf->mapKey)] = 0;
  postorderGeneNode(&t, gene->root, species->root);
  int minimum = kInf;
  int chosen = -1;
  for (int s = 0; s < m; ++s) {
    // Among equal root costs the lowest species key is kept.
    if (t.best[t.Cell(gene->root, s)] < minimum) {
      minimum = t.best[t.Cell(gene->root, s)];
      chosen = s;
    }
  }
  if (chosen >= 0) GStraceback(t, gene->root, chosen);
  return minimum;
}

}  // namespace dl

using dl::DLdynamicalgorithm;

}  // namespace trirec::literal
