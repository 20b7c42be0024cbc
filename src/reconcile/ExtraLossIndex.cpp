// ExtraLoss(g, h) with L the species common ancestor of the placements of g
// and h. Every gene node is placed on or below its parent's placement (the
// constructor refuses a family where one is not), so the placements along g's ancestor path climb one species chain, which also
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
#include <stdexcept>
#include <utility>

#include "parallel/ParallelFor.h"
#include "reconcile/TransferGeneCost.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

// Jump pointers per chunk of one level built on the workers.
constexpr size_t kJumpsPerChunk = 8192;

}  // namespace

void ExtraLossIndex::Jumps::Build(const UninitializedVector<int>& parent,
                                  const UninitializedVector<int>& depthOf,
                                  int threads) {
  depth = &depthOf;
  int maxDepth = 0;
  for (int d : depthOf) maxDepth = std::max(maxDepth, d);
  const int levels = std::max(
      1, static_cast<int>(std::bit_width(static_cast<unsigned>(maxDepth))));
  up.assign(static_cast<size_t>(levels), {});
  for (int j = 0; j < levels; ++j) {
    const UninitializedVector<int>& half =
        j == 0 ? parent : up[static_cast<size_t>(j - 1)];
    UninitializedVector<int>& full = up[static_cast<size_t>(j)];
    full.resize(parent.size());
    ParallelFor(threads, parent.size(), kJumpsPerChunk,
                [&](size_t, size_t begin, size_t end) {
      for (size_t v = begin; v < end; ++v) {
        if (j == 0) {
          full[v] = parent[v];
          continue;
        }
        const int mid = half[v];
        full[v] = mid == kUnset ? kUnset : half[static_cast<size_t>(mid)];
      }
    });
  }
}

int ExtraLossIndex::Jumps::Lca(int a, int b) const {
  const UninitializedVector<int>& d = *depth;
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

namespace {

// Gene nodes per chunk of the passes over the family on the workers.
constexpr size_t kNodesPerChunk = 2048;

}  // namespace

ExtraLossIndex::ExtraLossIndex(const KeyTable& geneKeyTable,
                               const KeyTable& speciesKeyTable, int threads)
    : geneKeyTable_(geneKeyTable) {
  const size_t geneCount = geneKeyTable.size();
  const size_t speciesCount = speciesKeyTable.size();
  UninitializedVector<int> speciesParent(speciesCount, kUnset);
  speciesDepth_.assign(speciesCount, 0);
  for (size_t s = 0; s < speciesCount; ++s) {
    const node* x = speciesKeyTable[s];
    speciesDepth_[s] = x->depth;
    if (x->parent != nullptr) speciesParent[s] = x->parent->key;
  }

  // What each gene node holds on its own, read from the scattered node
  // records on the workers; the sums down the gene trees come after.
  geneParent_.resize(geneCount);
  geneDepth_.resize(geneCount);
  placementDepth_.resize(geneCount);
  liftDepthSum_.resize(geneCount);
  liftWeightSum_.resize(geneCount);
  speciationSum_.resize(geneCount);
  runTop_.resize(geneCount);
  UninitializedVector<int> rootKey(geneCount);
  const size_t chunks = (geneCount + kNodesPerChunk - 1) / kNodesPerChunk;
  // Per chunk, cleared when a node is not placed on or below its parent's
  // placement, or its parent's key is not above its own.
  std::vector<char> climbs(chunks, 1);
  std::vector<char> keysRise(chunks, 1);
  ParallelFor(threads, chunks, 1, [&](size_t, size_t first, size_t last) {
    for (size_t c = first; c < last; ++c) {
      const size_t end = std::min(geneCount, (c + 1) * kNodesPerChunk);
      for (size_t k = c * kNodesPerChunk; k < end; ++k) {
        const node* v = geneKeyTable[k];
        const node* own = speciesKeyTable[static_cast<size_t>(v->mapKey)];
        const int weight = v->isRoot ? 2 : 1;
        geneParent_[k] = kUnset;
        if (v->parent != nullptr) {
          const node* above =
              speciesKeyTable[static_cast<size_t>(v->parent->mapKey)];
          if (!IsAncestorOrSelf(above, own)) climbs[c] = 0;
          if (v->parent->key <= static_cast<int>(k)) keysRise[c] = 0;
          geneParent_[k] = v->parent->key;
        }
        rootKey[k] = v->root != nullptr ? v->root->key : kUnset;
        geneDepth_[k] = v->depth;
        placementDepth_[k] = own->depth;
        liftDepthSum_[k] = Cost{weight} * own->depth;
        liftWeightSum_[k] = weight;
        speciationSum_[k] =
            v->event == static_cast<int>(GeneEvent::Speciation);
      }
    }
  });
  if (std::find(climbs.begin(), climbs.end(), 0) != climbs.end()) {
    throw std::invalid_argument(
        "the ExtraLoss index needs every gene node placed on or below its "
        "parent's placement");
  }
  speciesJumps_.Build(speciesParent, speciesDepth_, threads);

  // Keys are post-order, so a parent's key is larger than its child's and
  // a gene tree's root holds its largest key: descending keys reach every
  // parent before its children. When each gene tree holds the keys from
  // just after the previous root up to its own root, the trees are summed
  // side by side; otherwise the whole family in one descending pass.
  std::vector<size_t> treeEnds;  // one past each root key, rising
  for (size_t k = 0; k < geneCount; ++k) {
    if (geneParent_[k] == kUnset) treeEnds.push_back(k + 1);
  }
  bool apart =
      std::find(keysRise.begin(), keysRise.end(), 0) == keysRise.end();
  std::vector<char> treeApart(treeEnds.size(), 1);
  // A parent of a smaller key (keys out of order) is read as not yet
  // reached, as one descending pass over unset tables reads it.
  auto sumDown = [&](size_t begin, size_t end) {
    for (size_t k = end; k-- > begin;) {
      const int p = geneParent_[k];
      const int depthOfPlacement = placementDepth_[k];
      if (p == kUnset) {
        runTop_[k] = static_cast<int>(k);
        continue;
      }
      const size_t up = static_cast<size_t>(p);
      const bool reached = up > k;
      if (reached) {
        liftDepthSum_[k] += liftDepthSum_[up];
        liftWeightSum_[k] += liftWeightSum_[up];
        speciationSum_[k] += speciationSum_[up];
      }
      const int depthAbove = reached ? placementDepth_[up] : 0;
      const int topAbove = reached ? runTop_[up] : kUnset;
      runTop_[k] = depthAbove == depthOfPlacement ? topAbove
                                                  : static_cast<int>(k);
    }
  };
  if (apart) {
    // Checked before any sum is taken: every key of a tree's range is one
    // of its nodes.
    ParallelFor(threads, treeEnds.size(), 1,
                [&](size_t, size_t first, size_t last) {
      for (size_t t = first; t < last; ++t) {
        const size_t begin = t == 0 ? 0 : treeEnds[t - 1];
        const int root = static_cast<int>(treeEnds[t] - 1);
        for (size_t k = begin; k < treeEnds[t]; ++k) {
          if (rootKey[k] != root) treeApart[t] = 0;
        }
      }
    });
    apart = std::find(treeApart.begin(), treeApart.end(), 0) ==
            treeApart.end();
  }
  if (apart) {
    ParallelFor(threads, treeEnds.size(), 1,
                [&](size_t, size_t first, size_t last) {
      for (size_t t = first; t < last; ++t) {
        sumDown(t == 0 ? 0 : treeEnds[t - 1], treeEnds[t]);
      }
    });
  } else {
    sumDown(0, geneCount);
  }
  geneJumps_.Build(geneParent_, geneDepth_, threads);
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
