// Transfer weights per (donor, candidate) pair, and ExtraLoss by prefix sums.
//
// ExtraLoss(g, h) with L the species common ancestor of the placements of g
// and h. When every gene node is placed on or below its parent's placement,
// the placements along g's ancestor path climb one species chain, which also
// holds L. "Placed above L" (a larger species key than L's) then means "at a
// smaller species depth than L", and the walk from g visits exactly the
// leading nodes of its path whose placement depth is at least depth(L),
// unless g itself sits on L, which visits nothing. With c(v) = 2 at a gene
// root and 1 elsewhere, the walk totals
//   sum c(v) * depth(v) - depth(L) * sum c(v) + 4 * (speciations visited),
// and each sum over a prefix is the difference of two sums taken from the
// gene root down. Jump pointers find the last visited node in logarithmic
// time. The second walk ends, in addition, at the gene common ancestor of g
// and h when both lie in one gene tree: whichever end comes first.
//
// Weight table: one row per internal donor, one column per internal
// candidate, both by internal index (rising with the gene key, so the
// smallest index is the smallest key). Entry = DTA or DTB + ExtraLoss, or the
// sentinel for a skipped candidate, capped at kWeightCap in 4 bytes.

#include "reconcile/TransferWeights.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <new>
#include <utility>

#include "reconcile/TransferGeneCost.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

// Values beyond the cap only occur where the exact path is used instead.
std::int32_t CapWeight(Cost w) {
  const Cost cap = TransferWeights::kWeightCap;
  return static_cast<std::int32_t>(std::clamp(w, -cap, cap));
}

}  // namespace

void ExtraLossIndex::Jumps::Build(const std::vector<int>& parent,
                                  const std::vector<int>& depthOf) {
  depth = &depthOf;
  int maxDepth = 0;
  for (int d : depthOf) maxDepth = std::max(maxDepth, d);
  const int levels = std::max(
      1, static_cast<int>(std::bit_width(static_cast<unsigned>(maxDepth))));
  up.assign(static_cast<size_t>(levels), parent);
  for (int j = 1; j < levels; ++j) {
    const std::vector<int>& half = up[static_cast<size_t>(j - 1)];
    std::vector<int>& full = up[static_cast<size_t>(j)];
    for (size_t v = 0; v < parent.size(); ++v) {
      const int mid = half[v];
      full[v] = mid == kUnset ? kUnset : half[static_cast<size_t>(mid)];
    }
  }
}

int ExtraLossIndex::Jumps::Lca(int a, int b) const {
  const std::vector<int>& d = *depth;
  if (d[static_cast<size_t>(a)] < d[static_cast<size_t>(b)]) std::swap(a, b);
  int climb = d[static_cast<size_t>(a)] - d[static_cast<size_t>(b)];
  for (size_t j = 0; climb != 0; ++j, climb >>= 1) {
    if (climb & 1) a = up[j][static_cast<size_t>(a)];
  }
  if (a == b) return a;
  for (size_t j = up.size(); j-- > 0;) {
    const int ua = up[j][static_cast<size_t>(a)];
    const int ub = up[j][static_cast<size_t>(b)];
    if (ua != ub) {
      a = ua;
      b = ub;
    }
  }
  return up[0][static_cast<size_t>(a)];
}

ExtraLossIndex::ExtraLossIndex(const KeyTable& geneKeyTable,
                               const KeyTable& speciesKeyTable)
    : geneKeyTable_(geneKeyTable), speciesKeyTable_(speciesKeyTable) {
  const size_t geneCount = geneKeyTable.size();
  for (size_t k = 0; k < geneCount; ++k) {
    const node* v = geneKeyTable[k];
    if (v->parent == nullptr) continue;
    const node* own = speciesKeyTable[static_cast<size_t>(v->mapKey)];
    const node* above = speciesKeyTable[static_cast<size_t>(v->parent->mapKey)];
    if (!IsAncestorOrSelf(above, own)) {
      monotone_ = false;
      return;
    }
  }

  const size_t speciesCount = speciesKeyTable.size();
  std::vector<int> speciesParent(speciesCount, kUnset);
  speciesDepth_.assign(speciesCount, 0);
  for (size_t s = 0; s < speciesCount; ++s) {
    const node* x = speciesKeyTable[s];
    speciesDepth_[s] = x->depth;
    if (x->parent != nullptr) speciesParent[s] = x->parent->key;
  }
  speciesJumps_.Build(speciesParent, speciesDepth_);

  geneParent_.assign(geneCount, kUnset);
  geneDepth_.assign(geneCount, 0);
  placementDepth_.assign(geneCount, 0);
  liftDepthSum_.assign(geneCount, 0);
  liftWeightSum_.assign(geneCount, 0);
  speciationSum_.assign(geneCount, 0);
  // Keys are post-order, so a parent's key is larger than its child's:
  // descending keys reach every parent before its children.
  for (size_t k = geneCount; k-- > 0;) {
    const node* v = geneKeyTable[k];
    const int weight = v->isRoot ? 2 : 1;
    const int depthOfPlacement =
        speciesKeyTable[static_cast<size_t>(v->mapKey)]->depth;
    Cost depthSum = Cost{weight} * depthOfPlacement;
    Cost weightSum = weight;
    Cost speciations = v->event == static_cast<int>(GeneEvent::Speciation);
    if (v->parent != nullptr) {
      const size_t p = static_cast<size_t>(v->parent->key);
      geneParent_[k] = v->parent->key;
      depthSum += liftDepthSum_[p];
      weightSum += liftWeightSum_[p];
      speciations += speciationSum_[p];
    }
    geneDepth_[k] = v->depth;
    placementDepth_[k] = depthOfPlacement;
    liftDepthSum_[k] = depthSum;
    liftWeightSum_[k] = weightSum;
    speciationSum_[k] = speciations;
  }
  geneJumps_.Build(geneParent_, geneDepth_);
}

Cost ExtraLossIndex::Walk(int start, int lcaKey, int lcaDepth,
                          int stopAt) const {
  const size_t s = static_cast<size_t>(start);
  if (geneKeyTable_[s]->mapKey == lcaKey) return 0;
  // start lies on or below L, so it is visited; climb while placed on or
  // below L.
  int last = start;
  for (size_t j = geneJumps_.up.size(); j-- > 0;) {
    const int next = geneJumps_.up[j][static_cast<size_t>(last)];
    if (next != kUnset &&
        placementDepth_[static_cast<size_t>(next)] >= lcaDepth) {
      last = next;
    }
  }
  int end = geneParent_[static_cast<size_t>(last)];
  if (stopAt != kUnset && geneDepth_[static_cast<size_t>(stopAt)] >=
                             geneDepth_[static_cast<size_t>(last)]) {
    end = stopAt;
  }
  Cost depthSum = liftDepthSum_[s];
  Cost weightSum = liftWeightSum_[s];
  Cost speciations = speciationSum_[s];
  if (end != kUnset) {
    const size_t e = static_cast<size_t>(end);
    depthSum -= liftDepthSum_[e];
    weightSum -= liftWeightSum_[e];
    speciations -= speciationSum_[e];
  }
  return depthSum - Cost{lcaDepth} * weightSum +
         kSpeciationCharge * speciations;
}

Cost ExtraLossIndex::Pair(int g, int h) const {
  const node* donor = geneKeyTable_[static_cast<size_t>(g)];
  const node* recipient = geneKeyTable_[static_cast<size_t>(h)];
  if (!monotone_) return ExtraLoss(donor, recipient, speciesKeyTable_);
  if (donor->isLeaf || recipient->isLeaf) return kInf;
  const int lca = speciesJumps_.Lca(donor->mapKey, recipient->mapKey);
  const int lcaDepth = speciesDepth_[static_cast<size_t>(lca)];
  const int stopAt =
      donor->root == recipient->root ? geneJumps_.Lca(g, h) : kUnset;
  return Walk(g, lca, lcaDepth, kUnset) + Walk(h, lca, lcaDepth, stopAt);
}

std::size_t ExtraLossIndex::Bytes() const {
  std::size_t bytes =
      (geneParent_.size() + geneDepth_.size() + placementDepth_.size() +
       speciesDepth_.size()) *
          sizeof(int) +
      (liftDepthSum_.size() + liftWeightSum_.size() + speciationSum_.size()) *
          sizeof(Cost);
  for (const auto& level : geneJumps_.up) bytes += level.size() * sizeof(int);
  for (const auto& level : speciesJumps_.up)
    bytes += level.size() * sizeof(int);
  return bytes;
}

bool TransferWeights::Build(const KeyTable& geneKeyTable,
                            const KeyTable& speciesKeyTable, Cost dta, Cost dtb,
                            std::string* /*err*/) {
  geneKeyTable_ = &geneKeyTable;
  dta_ = dta;
  dtb_ = dtb;
  internalKeys_.clear();
  internalIndex_.assign(geneKeyTable.size(), kUnset);
  geneRoot_.clear();
  for (size_t k = 0; k < geneKeyTable.size(); ++k) {
    const node* v = geneKeyTable[k];
    if (v->isLeaf) continue;
    internalIndex_[k] = static_cast<int>(internalKeys_.size());
    internalKeys_.push_back(static_cast<int>(k));
    geneRoot_.push_back(v->root);
  }
  extraLoss_.emplace(geneKeyTable, speciesKeyTable);

  const size_t count = internalKeys_.size();
  const size_t bytes = count * count * sizeof(std::int32_t);
  table_.clear();
  if (bytes <= kMaxCachedBytes) {
    try {
      table_.resize(count * count);
    } catch (const std::bad_alloc&) {
      // The cache only saves time: without it every row is computed when
      // it is asked for.
      table_ = {};
    }
  }
  rowMinimum_.assign(count, kInf);
  allSmall_ = true;
  std::vector<std::int32_t> scratch(table_.empty() ? count : 0);
  for (size_t j = 0; j < count; ++j) {
    std::int32_t* row = table_.empty() ? scratch.data() : &table_[j * count];
    bool small = true;
    FillRow(static_cast<int>(j), row, &small, &rowMinimum_[j]);
    allSmall_ = allSmall_ && small;
  }
  return true;
}

Cost TransferWeights::Exact(int j, int h) const {
  const int donorKey = internalKeys_[static_cast<size_t>(j)];
  const int candidateKey = internalKeys_[static_cast<size_t>(h)];
  const KeyTable& genes = *geneKeyTable_;
  Cost weight = dtb_;
  if (geneRoot_[static_cast<size_t>(j)] == geneRoot_[static_cast<size_t>(h)]) {
    const node* donor = genes[static_cast<size_t>(donorKey)];
    const node* candidate = genes[static_cast<size_t>(candidateKey)];
    if (comparable(donor, candidateKey, genes) ||
        comparable(candidate, donorKey, genes)) {
      return kInf;
    }
    weight = dta_;
  }
  return AddCost(weight, extraLoss_->Pair(donorKey, candidateKey));
}

void TransferWeights::FillRow(int j, std::int32_t* row, bool* allSmall,
                              Cost* minimum) const {
  const int count = InternalCount();
  for (int h = 0; h < count; ++h) {
    const Cost w = Exact(j, h);
    row[h] = CapWeight(w);
    if (w < kInf && (w >= kSmallLimit || w < 0)) *allSmall = false;
    *minimum = std::min(*minimum, w);
  }
}

const std::int32_t* TransferWeights::Row(
    int j, std::vector<std::int32_t>* scratch) const {
  const size_t count = internalKeys_.size();
  if (!table_.empty()) return &table_[static_cast<size_t>(j) * count];
  scratch->resize(count);
  bool small = true;
  Cost minimum = kInf;
  FillRow(j, scratch->data(), &small, &minimum);
  return scratch->data();
}

std::size_t TransferWeights::Bytes() const {
  return table_.size() * sizeof(std::int32_t) +
         (internalKeys_.size() + internalIndex_.size()) * sizeof(int) +
         geneRoot_.size() * sizeof(const node*) +
         rowMinimum_.size() * sizeof(Cost) +
         (extraLoss_ ? extraLoss_->Bytes() : 0);
}

}  // namespace trirec
