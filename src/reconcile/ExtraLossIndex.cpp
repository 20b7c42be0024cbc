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
// The scan of the domain-gene program asks for one start's walks at a
// series of L climbing the species tree. Along a gene path the placement
// depths fall in steps; runTop_ jumps over a step's run, so such a series
// costs one move per species level instead of a search per L.

#include "reconcile/ExtraLossIndex.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "reconcile/TransferGeneCost.h"
#include "trees/Numbering.h"

namespace trirec {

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
  runTop_.assign(geneCount, kUnset);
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
    const int p = geneParent_[k];
    runTop_[k] = p != kUnset && placementDepth_[static_cast<size_t>(p)] ==
                                   depthOfPlacement
                     ? runTop_[static_cast<size_t>(p)]
                     : static_cast<int>(k);
  }
  geneJumps_.Build(geneParent_, geneDepth_);
}

inline Cost ExtraLossIndex::PathSum(int start, int end, int lcaDepth) const {
  const size_t s = static_cast<size_t>(start);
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
  return PathSum(start, end, lcaDepth);
}

Cost ExtraLossIndex::WalkBelow(int start, int lcaDepth, int* last) const {
  int top = *last;
  while (true) {
    top = runTop_[static_cast<size_t>(top)];
    const int up = geneParent_[static_cast<size_t>(top)];
    if (up == kUnset || placementDepth_[static_cast<size_t>(up)] < lcaDepth) {
      break;
    }
    top = up;
  }
  *last = top;
  return PathSum(start, geneParent_[static_cast<size_t>(top)], lcaDepth);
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
      (geneParent_.size() + runTop_.size() + geneDepth_.size() + placementDepth_.size() +
       speciesDepth_.size()) *
          sizeof(int) +
      (liftDepthSum_.size() + liftWeightSum_.size() + speciationSum_.size()) *
          sizeof(Cost);
  for (const auto& level : geneJumps_.up) bytes += level.size() * sizeof(int);
  for (const auto& level : speciesJumps_.up)
    bytes += level.size() * sizeof(int);
  return bytes;
}

}  // namespace trirec
