// Transfer weights per (donor, candidate) pair, computed when asked for.

#include "reconcile/TransferWeights.h"

#include "trees/Numbering.h"

namespace trirec {

// Builds the index inside the optional itself, so ExtraLosses() returns it, shared_ stays null and
// Bytes() counts it. The key table is held by reference and must outlive the weights.
TransferWeights::TransferWeights(const KeyTable& geneKeyTable,
                                 const KeyTable& speciesKeyTable, Cost dta,
                                 Cost dtb, int threads)
    : geneKeyTable_(geneKeyTable),
      dta_(dta),
      dtb_(dtb),
      own_(std::in_place, geneKeyTable, speciesKeyTable, threads) {}

// Leaves own_ empty, so ExtraLosses() follows the pointer and Bytes() reports 0 for the caller's
// index.
TransferWeights::TransferWeights(const KeyTable& geneKeyTable,
                                 const ExtraLossIndex& index, Cost dta,
                                 Cost dtb)
    : geneKeyTable_(geneKeyTable), dta_(dta), dtb_(dtb), shared_(&index) {}

Cost TransferWeights::Weight(int g, int h) const {
  const node* donor = geneKeyTable_[static_cast<size_t>(g)];
  const node* candidate = geneKeyTable_[static_cast<size_t>(h)];
  if (donor->isLeaf || candidate->isLeaf) return kInf;
  Cost weight = dtb_;
  if (donor->root == candidate->root) {
    // Asked in both directions, so swapping g and h does not change the answer; only pairs with
    // the same root get here.
    if (comparable(donor, h, geneKeyTable_) ||
        comparable(candidate, g, geneKeyTable_)) {
      return kInf;
    }
    weight = dta_;
  }
  return AddCost(weight, ExtraLosses().Pair(g, h));
}

}  // namespace trirec
