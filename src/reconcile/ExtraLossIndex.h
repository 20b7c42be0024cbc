#pragma once
// ExtraLoss for many pairs of one gene family, by prefix sums along the
// gene paths and jump pointers.

#include <cstddef>
#include <vector>

#include "reconcile/Cost.h"
#include "reconcile/UninitializedVector.h"
#include "trees/Tree.h"

namespace trirec {

// ExtraLoss(g, h) in logarithmic time. Along a gene node's ancestor path the
// species placements only move up the species tree, so each lift walk visits
// a prefix of that path; sums from the gene root down total any prefix, and
// jump pointers find where it ends. It needs placements that climb: every
// gene node on or below its parent's placement, as the gene-species program
// makes them (see the top of TransferScan.cpp); it refuses others.
class ExtraLossIndex {
 public:
  // Built on threads threads. Throws std::invalid_argument when some gene
  // node is not placed on or below its parent's placement.
  ExtraLossIndex(const KeyTable& geneKeyTable, const KeyTable& speciesKeyTable,
                 int threads = 1);

  // Equal to ExtraLoss(geneKeyTable[g], geneKeyTable[h], speciesKeyTable).
  Cost Pair(int g, int h) const;

  // Always true: an index is only made over placements that climb.
  static constexpr bool UsesPrefixSums() { return true; }
  std::size_t Bytes() const;

  // The walk of start for an L at species depth lcaDepth, when start is
  // placed strictly below L, with no gene-tree stop.
  // *last is the topmost node visited; pass start at first, then keep it
  // between calls of one start with lcaDepth not rising: each call then
  // moves *last up at most one step per species level it passes.
  Cost WalkBelow(int start, int lcaDepth, int* last) const;
  // The common ancestor of two species keys.
  int SpeciesLca(int a, int b) const { return speciesJumps_.Lca(a, b); }

 private:
  // Jump pointers over one key family: up_[j][v] is v's 2^j-th ancestor.
  struct Jumps {
    std::vector<UninitializedVector<int>> up;
    const UninitializedVector<int>* depth = nullptr;
    void Build(const UninitializedVector<int>& parent,
               const UninitializedVector<int>& depth, int threads);
    int Lca(int a, int b) const;
  };

  // Sum of the walk from start for an L at species depth lcaDepth; the walk
  // ends before stopAt when stopAt (a proper ancestor of start) comes first.
  Cost Walk(int start, int lcaKey, int lcaDepth, int stopAt) const;
  // The walk's sum from the prefix sums: the nodes from start up to, but
  // not including, end (kUnset: up to the gene root).
  Cost PathSum(int start, int end, int lcaDepth) const;

  const KeyTable& geneKeyTable_;
  // By gene key; each is written whole by the workers that build the index.
  UninitializedVector<int> geneParent_;  // -1 at a gene root
  // The topmost ancestor-or-self placed at the same species depth.
  UninitializedVector<int> runTop_;
  UninitializedVector<int> geneDepth_;       // depth within its gene tree
  UninitializedVector<int> placementDepth_;  // species depth of the placement
  // Sums from the gene root down: c * placement depth, c (2 at a gene root,
  // else 1), speciations.
  UninitializedVector<Cost> liftDepthSum_;
  UninitializedVector<Cost> liftWeightSum_;
  UninitializedVector<Cost> speciationSum_;
  UninitializedVector<int> speciesDepth_;
  Jumps geneJumps_;
  Jumps speciesJumps_;
};

}  // namespace trirec
