#pragma once
// The part of a transfer's cost that depends only on the donor gene node g
// and the candidate recipient h, not on the domain node: the weight (DTA
// within one gene tree, DTB between two) plus ExtraLoss(g, h), or the
// sentinel when h is skipped (g itself, an ancestor or a descendant of g).
// Computed once per domain tree and read by every domain row's scan.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reconcile/Cost.h"
#include "trees/Tree.h"

namespace trirec {

// ExtraLoss(g, h) in logarithmic time. Along a gene node's ancestor path the
// species placements only move up the species tree, so each lift walk visits
// a prefix of that path; sums from the gene root down total any prefix, and
// jump pointers find where it ends. When some placement does not lie on or
// above its child's placement, the walks are no longer prefixes of that
// kind and every answer comes from the walks themselves.
class ExtraLossIndex {
 public:
  ExtraLossIndex(const KeyTable& geneKeyTable, const KeyTable& speciesKeyTable);

  // Equal to ExtraLoss(geneKeyTable[g], geneKeyTable[h], speciesKeyTable).
  Cost Pair(int g, int h) const;

  bool UsesPrefixSums() const { return monotone_; }
  std::size_t Bytes() const;

 private:
  // Jump pointers over one key family: up_[j][v] is v's 2^j-th ancestor.
  struct Jumps {
    std::vector<std::vector<int>> up;
    const std::vector<int>* depth = nullptr;
    void Build(const std::vector<int>& parent, const std::vector<int>& depth);
    int Lca(int a, int b) const;
  };

  // Sum of the walk from start for an L at species depth lcaDepth; the walk
  // ends before stopAt when stopAt (a proper ancestor of start) comes first.
  Cost Walk(int start, int lcaKey, int lcaDepth, int stopAt) const;

  const KeyTable& geneKeyTable_;
  const KeyTable& speciesKeyTable_;
  bool monotone_ = true;
  std::vector<int> geneParent_;      // -1 at a gene root
  std::vector<int> geneDepth_;       // depth within its gene tree
  std::vector<int> placementDepth_;  // species depth of the placement
  std::vector<Cost> liftDepthSum_;   // sum of c * placement depth, root down
  std::vector<Cost> liftWeightSum_;  // sum of c (2 at a gene root, else 1)
  std::vector<Cost> speciationSum_;  // speciations from the gene root down
  std::vector<int> speciesDepth_;
  Jumps geneJumps_;
  Jumps speciesJumps_;
};

// Weights between internal gene nodes only: a leaf donor or a leaf
// recipient pays the sentinel through ExtraLoss, so it never wins a
// comparison and needs no entry. Entries are stored as 32-bit values capped
// at kWeightCap; a capped entry stands for a value of kWeightCap or more.
class TransferWeights {
 public:
  static constexpr std::int32_t kWeightCap = (1 << 30) - 1;
  // Below this every finite value may be summed with another in 32 bits and
  // stay below kWeightCap, so a capped sum means a sentinel term.
  static constexpr Cost kSmallLimit = Cost{1} << 29;
  // Largest table kept; beyond it rows are computed when asked for.
  static constexpr std::size_t kMaxCachedBytes = std::size_t{1} << 30;

  // Builds the table for the gene trees of geneKeyTable (numbered as one
  // family). When the table cannot be allocated, rows are computed on
  // demand instead; the result is true either way (err is kept for callers).
  bool Build(const KeyTable& geneKeyTable, const KeyTable& speciesKeyTable,
             Cost dta, Cost dtb, std::string* err);

  int InternalCount() const { return static_cast<int>(internalKeys_.size()); }
  // Gene key of internal index j; internal indices rise with the key.
  int InternalKey(int j) const { return internalKeys_[static_cast<size_t>(j)]; }
  // Internal index of a gene key, -1 for a leaf.
  int InternalIndex(int key) const {
    return internalIndex_[static_cast<size_t>(key)];
  }

  // Capped weights of donor j against every internal candidate; scratch
  // holds the row when the table is not kept.
  const std::int32_t* Row(int j, std::vector<std::int32_t>* scratch) const;
  // The exact weight of donor j and candidate h (internal indices).
  Cost Exact(int j, int h) const;
  // Smallest entry of row j, the sentinel when every candidate is skipped.
  Cost RowMinimum(int j) const { return rowMinimum_[static_cast<size_t>(j)]; }
  // True when every finite entry lies in 0 .. kSmallLimit - 1 (a negative
  // ExtraLoss needs placements that do not climb along gene paths).
  bool AllSmall() const { return allSmall_; }
  // True when the whole table is kept, so Row costs nothing.
  bool Cached() const { return !table_.empty(); }
  std::size_t Bytes() const;

 private:
  void FillRow(int j, std::int32_t* row, bool* allSmall, Cost* minimum) const;

  const KeyTable* geneKeyTable_ = nullptr;
  Cost dta_ = 0;
  Cost dtb_ = 0;
  std::vector<int> internalKeys_;
  std::vector<int> internalIndex_;
  std::vector<const node*> geneRoot_;  // by internal index
  std::vector<std::int32_t> table_;    // InternalCount() squared, or empty
  std::vector<Cost> rowMinimum_;
  bool allSmall_ = true;
  std::optional<ExtraLossIndex> extraLoss_;  // set by Build
};

}  // namespace trirec
