/*
 * Checks the domain-gene tables straight after InitDomainGeneTables, before any cost is computed:
 * what they answer for a domain leaf, and that a leaf mapped outside the gene keys is refused with
 * a message.
 */
#include <gtest/gtest.h>

#include <string>

#include "DomainGeneSupport.h"
#include "reconcile/DomainGeneTables.h"

namespace trirec {
namespace {

using testing::Family;
using testing::FindGeneLeaf;
using testing::LoadFamily;
using testing::PlaceAtLca;

int GeneKey(const Family& f, const char* a, const char* b) {
  return LCA(FindGeneLeaf(f, a), FindGeneLeaf(f, b))->key;
}

// A leaf's row is stored nowhere: its event and subtree keys follow from the
// gene leaf it is seeded on.
TEST(DomainGeneTables, SeedsLeafRowsFromTheirGeneLeaf) {
  Family f = LoadFamily("((A,B),C);", {"((a_A,b_B),c_C);"}, "(x_a_F,y_c_F);");
  PlaceAtLca(&f);
  DomainGeneTables tables;
  std::string err;
  ASSERT_TRUE(
      InitDomainGeneTables(&tables, *f.domain, f.domainKeys, f.geneKeys, &err));
  const node* x = f.domain->root->left;
  const int a = FindGeneLeaf(f, "a")->key;
  for (const node* g : f.geneKeys) {
    SCOPED_TRACE(g->label);
    // The subtree key is a on the gene leaf a and on its two ancestors, and -1 on b and c; the
    // event is 0 on a alone.
    const bool onPath = g->key == a || g->key == GeneKey(f, "a", "b") ||
                        g->key == GeneKey(f, "a", "c");
    EXPECT_EQ(tables.Event(x, g->key), g->key == a ? 0 : -1);
    EXPECT_EQ(tables.SubtreeKey(x, g->key), onPath ? a : -1);
  }
}

TEST(DomainGeneTables, RefusesALeafOnNoGeneKey) {
  Family f = LoadFamily("(A,B);", {"(a_A,b_B);"}, "(x_a_F,y_b_F);");
  // Two leaves and a root take keys 0 to 2, so 3 is the first key out of range.
  f.domain->leaves[1]->mapKey = 3;
  DomainGeneTables tables;
  std::string err;
  EXPECT_FALSE(
      InitDomainGeneTables(&tables, *f.domain, f.domainKeys, f.geneKeys, &err));
  EXPECT_EQ(err,
            "domain leaf 'y_b' is mapped to gene key 3, but the gene keys run "
            "from 0 to 2");
}

}  // namespace
}  // namespace trirec
