#include "reconcile/ExtraLossIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DomainGeneSupport.h"
#include "parallel/ParallelFor.h"
#include "reconcile/TransferGeneCost.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

using testing::Family;
using testing::LoadFamily;
using testing::PlaceAtRandom;
using testing::TreeShape;

// The first lift walk written out: from start, up while placed below L or
// on it (start itself must lie strictly below L).
Cost LiteralWalk(const node* start, const node* lca, const KeyTable& species) {
  Cost sum = 0;
  for (const node* v = start; v != nullptr; v = v->parent) {
    if (v->mapKey > lca->key) break;
    const node* at = species[static_cast<size_t>(v->mapKey)];
    sum += (v->isRoot ? 2 : 1) * (at->depth - lca->depth);
    if (v->event == static_cast<int>(GeneEvent::Speciation)) sum += 4;
  }
  return sum;
}

// The walks of start g as L climbs from just above its placement to the
// species root, each continuing from the previous one's end.
::testing::AssertionResult ClimbingWalksMatch(const ExtraLossIndex& index,
                                              const Family& f, int g) {
  const node* start = f.geneKeys[static_cast<size_t>(g)];
  int last = g;
  for (const node* up =
           f.speciesKeys[static_cast<size_t>(start->mapKey)]->parent;
       up != nullptr; up = up->parent) {
    const Cost walk = index.WalkBelow(g, up->depth, &last);
    const Cost literal = LiteralWalk(start, up, f.speciesKeys);
    if (walk != literal) {
      return ::testing::AssertionFailure()
             << "g " << g << " L " << up->key << ": " << walk << " against "
             << literal;
    }
  }
  return ::testing::AssertionSuccess();
}

// The prefix-sum answer against the two walks, for every pair of gene nodes
// of random families. Some families get placements that do not climb the
// species tree along a gene path; the index must refuse them.
TEST(ExtraLossIndex, MatchesTheWalksOnRandomFamilies) {
  std::mt19937 rng(7);
  auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    const bool deep = round % 3 == 0;
    const testing::RandomFamily family = testing::DrawFamily(
        {.species = {2, 8},
         .geneTrees = {1, 3},
         .geneLeaves = {2, deep ? 30 : 8},
         .geneShape = deep ? TreeShape::Caterpillar : TreeShape::Mixed},
        &rng);
    const bool anywhere = round % 5 == 0;
    SCOPED_TRACE(family.Describe() + (anywhere ? " (placements anywhere)" : ""));

    Family f = LoadFamily(family);
    PlaceAtRandom(&f, &rng);
    if (anywhere) {
      const int speciesNodes = static_cast<int>(f.speciesKeys.size());
      for (node* g : f.geneKeys) {
        if (!g->isLeaf) g->mapKey = uniform(0, speciesNodes - 1);
      }
      bool climbs = true;
      for (const node* g : f.geneKeys) {
        if (g->parent != nullptr &&
            !IsAncestorOrSelf(
                f.speciesKeys[static_cast<size_t>(g->parent->mapKey)],
                f.speciesKeys[static_cast<size_t>(g->mapKey)])) {
          climbs = false;
        }
      }
      if (!climbs) {
        EXPECT_THROW(ExtraLossIndex(f.geneKeys, f.speciesKeys),
                     std::invalid_argument);
        ++refused;
        continue;
      }
    }
    const ExtraLossIndex index(f.geneKeys, f.speciesKeys);
    const int total = f.GeneNodeTotal();
    for (int g = 0; g < total; ++g) {
      ASSERT_TRUE(ClimbingWalksMatch(index, f, g));
    }
    for (int g = 0; g < total; ++g) {
      for (int h = 0; h < total; ++h) {
        ASSERT_EQ(index.Pair(g, h),
                  ExtraLoss(f.geneKeys[static_cast<size_t>(g)],
                            f.geneKeys[static_cast<size_t>(h)], f.speciesKeys))
            << "g " << g << " h " << h;
      }
    }
  }
  EXPECT_GT(refused, 20);
}

// Families big enough to be indexed on the workers, in chunks and tree by
// tree: every thread count gives the walks' answers, for sampled pairs and
// for one start's climbing walks.
TEST(ExtraLossIndex, BigFamiliesGiveTheWalksAtEveryThreadCount) {
  std::mt19937 rng(11);
  auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  for (int round = 0; round < 5; ++round) {
    // One gene tree of thousands of leaves, then many smaller ones.
    Family f = LoadFamily(testing::DrawFamily(
        {.species = {4, 40},
         .geneTrees = round == 0 ? testing::Span{1, 1} : testing::Span{20, 60},
         .geneLeaves = {2, round == 0 ? 6000 : 200}},
        &rng));
    PlaceAtRandom(&f, &rng);
    const int total = f.GeneNodeTotal();
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < 3000; ++i) {
      pairs.push_back({uniform(0, total - 1), uniform(0, total - 1)});
    }
    for (int threads : {1, 2, 5}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " +
                   std::to_string(threads) + " threads");
      const ExtraLossIndex index(f.geneKeys, f.speciesKeys, threads);
      for (const auto& [g, h] : pairs) {
        ASSERT_EQ(index.Pair(g, h),
                  ExtraLoss(f.geneKeys[static_cast<size_t>(g)],
                            f.geneKeys[static_cast<size_t>(h)], f.speciesKeys))
            << "g " << g << " h " << h;
      }
      for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(
            ClimbingWalksMatch(index, f, pairs[static_cast<size_t>(i)].first));
      }
    }
  }
}

}  // namespace
}  // namespace trirec
