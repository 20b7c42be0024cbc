#include "reconcile/TransferWeights.h"

#include <gtest/gtest.h>

#include <string>

#include "DomainGeneSupport.h"

namespace trirec {
namespace {

using testing::Family;
using testing::LoadFamily;

// Every internal node sits on the species root (PlaceAtLca), so every
// ExtraLoss between internal nodes is 0 and a weight is DTA or DTB alone.
TEST(TransferWeights, WeighsAndSkipsCandidates) {
  Family f =
      LoadFamily("(A,B);", {"((a_A,b_B),((c_A,d_B),e_A));", "(p_A,q_B);"});
  testing::PlaceAtLca(&f);
  const TransferWeights weights(f.geneKeys, f.speciesKeys, 4, 6);
  const node* a = f.geneKeys[0];
  const node* ab = f.geneKeys[2];
  const node* cd = f.geneKeys[5];
  const node* cde = f.geneKeys[7];
  const node* top = f.geneKeys[8];
  const node* pq = f.geneKeys[11];
  for (const node* g : {ab, cd, cde, top, pq}) {
    ASSERT_FALSE(g->isLeaf);
  }
  auto w = [&](const node* g, const node* h) {
    return weights.Weight(g->key, h->key);
  };
  EXPECT_EQ(w(ab, cd), 4);
  EXPECT_EQ(w(cd, ab), 4);
  EXPECT_EQ(w(ab, pq), 6);
  EXPECT_EQ(w(pq, top), 6);
  EXPECT_EQ(w(cd, cd), kInf);
  EXPECT_EQ(w(cd, cde), kInf);
  EXPECT_EQ(w(cde, cd), kInf);
  EXPECT_EQ(w(top, ab), kInf);
  EXPECT_EQ(w(a, pq), kInf);
  EXPECT_EQ(w(pq, a), kInf);
}

}  // namespace
}  // namespace trirec
