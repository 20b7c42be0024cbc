#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "DomainGeneSupport.h"
#include "reconcile/TransferGeneCost.h"
#include "reconcile/TransferWeights.h"

namespace trirec {
namespace {

using testing::Family;
using testing::LoadFamily;
using testing::Numbered;
using testing::PlaceAtRandom;
using testing::RandomNewick;

// The prefix-sum answer against the two walks, for every pair of gene nodes
// of random families. Some families get placements that do not climb the
// species tree along a gene path; the index must then notice it and answer
// from the walks.
TEST(ExtraLossIndex, MatchesTheWalksOnRandomFamilies) {
  std::mt19937 rng(7);
  auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  for (int round = 0; round < 300; ++round) {
    const int speciesLeaves = uniform(2, 8);
    std::vector<std::string> names;
    for (int s = 0; s < speciesLeaves; ++s) names.push_back(Numbered("S", s));
    const std::string species = RandomNewick(names, &rng);
    std::vector<std::string> genes;
    int leafCount = 0;
    for (int t = uniform(1, 3); t > 0; --t) {
      std::vector<std::string> leaves;
      for (int l = uniform(2, 8); l > 0; --l) {
        leaves.push_back(Numbered("g", leafCount++) +
                         Numbered("_S", uniform(0, speciesLeaves - 1)));
      }
      genes.push_back(RandomNewick(leaves, &rng));
    }
    const bool monotone = round % 5 != 0;
    std::string trace = species;
    for (const std::string& g : genes) trace += " " + g;
    SCOPED_TRACE(trace + (monotone ? "" : " (placements anywhere)"));

    Family f = LoadFamily(species, genes);
    PlaceAtRandom(&f, &rng);
    if (!monotone) {
      for (node* g : f.geneKeys) {
        if (!g->isLeaf) g->mapKey = uniform(0, 2 * speciesLeaves - 2);
      }
    }
    const ExtraLossIndex index(f.geneKeys, f.speciesKeys);
    if (monotone) {
      EXPECT_TRUE(index.UsesPrefixSums());
    }
    const int total = f.GeneNodeTotal();
    for (int g = 0; g < total; ++g) {
      for (int h = 0; h < total; ++h) {
        ASSERT_EQ(index.Pair(g, h),
                  ExtraLoss(f.geneKeys[static_cast<size_t>(g)],
                            f.geneKeys[static_cast<size_t>(h)], f.speciesKeys))
            << "g " << g << " h " << h;
      }
    }
  }
}

// Weights: DTA within one gene tree, DTB across, the sentinel for g itself,
// its ancestors and its descendants; only internal gene nodes take part.
TEST(TransferWeights, WeighsAndSkipsCandidates) {
  Family f =
      LoadFamily("(A,B);", {"((a_A,b_B),((c_A,d_B),e_A));", "(p_A,q_B);"});
  testing::PlaceAtLca(&f);
  TransferWeights weights;
  std::string err;
  ASSERT_TRUE(weights.Build(f.geneKeys, f.speciesKeys, 4, 6, &err)) << err;
  ASSERT_EQ(weights.InternalCount(), 5);
  const node* ab = f.geneKeys[2];
  const node* cd = f.geneKeys[5];
  const node* cde = f.geneKeys[7];
  const node* top = f.geneKeys[8];
  const node* pq = f.geneKeys[11];
  for (const node* g : {ab, cd, cde, top, pq}) {
    ASSERT_FALSE(g->isLeaf);
  }
  auto w = [&](const node* g, const node* h) {
    return weights.Exact(weights.InternalIndex(g->key),
                         weights.InternalIndex(h->key));
  };
  // Every internal gene node sits on the species root, where no transfer
  // lifts anything: ExtraLoss is 0 and the weight is the transfer cost.
  EXPECT_EQ(w(ab, cd), 4);
  EXPECT_EQ(w(cd, ab), 4);
  EXPECT_EQ(w(ab, pq), 6);
  EXPECT_EQ(w(pq, top), 6);
  EXPECT_EQ(w(cd, cd), kInf);
  EXPECT_EQ(w(cd, cde), kInf);
  EXPECT_EQ(w(cde, cd), kInf);
  EXPECT_EQ(w(top, ab), kInf);
  EXPECT_EQ(weights.InternalIndex(0), -1);
}

}  // namespace
}  // namespace trirec
