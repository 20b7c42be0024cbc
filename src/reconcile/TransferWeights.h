#pragma once
// The part of a transfer's cost that depends only on the donor gene node g
// and the candidate recipient h, not on the domain node: the weight (DTA
// within one gene tree, DTB between two) plus ExtraLoss(g, h), or the
// sentinel when h is skipped (g itself, an ancestor or a descendant of g)
// or either node is a leaf. Nothing is tabled: a pair costs two lookups in
// the ExtraLoss index.

#include <cstddef>
#include <optional>

#include "reconcile/Cost.h"
#include "reconcile/ExtraLossIndex.h"
#include "trees/Tree.h"

namespace trirec {

class TransferWeights {
 public:
  // Its own index is built on threads threads.
  TransferWeights(const KeyTable& geneKeyTable, const KeyTable& speciesKeyTable,
                  Cost dta, Cost dtb, int threads = 1);
  // With an index built before over the same key tables (shared by the
  // domain trees of one family); it must outlive the weights.
  TransferWeights(const KeyTable& geneKeyTable, const ExtraLossIndex& index,
                  Cost dta, Cost dtb);

  // The exact weight of donor key g and candidate key h.
  Cost Weight(int g, int h) const;
  const ExtraLossIndex& ExtraLosses() const {
    return own_ ? *own_ : *shared_;
  }
  Cost Dta() const { return dta_; }
  Cost Dtb() const { return dtb_; }
  // The index's bytes when the weights own it.
  std::size_t Bytes() const { return own_ ? own_->Bytes() : 0; }

 private:
  const KeyTable& geneKeyTable_;
  Cost dta_ = 0;
  Cost dtb_ = 0;
  std::optional<ExtraLossIndex> own_;
  const ExtraLossIndex* shared_ = nullptr;  // when own_ is empty
};

}  // namespace trirec
