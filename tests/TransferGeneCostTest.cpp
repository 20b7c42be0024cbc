#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "DomainGeneSupport.h"
#include "reconcile/TransferGeneCost.h"

namespace trirec {
namespace {

using testing::FindGeneLeaf;
using testing::LoadFamily;
using testing::SpeciesLca;

void Place(node* g, const node* species, GeneEvent event) {
  g->mapKey = species->key;
  g->event = static_cast<int>(event);
}

// Species (((A,B),(C,D)),E); depths: root 0, ABCD and E 1, AB and CD 2,
// leaves 3. Gene placements are set by hand so that each case isolates one
// stop rule.
class TransferGeneCostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f = LoadFamily("(((A,B),(C,D)),E);",
                   {"(((a_A,b_B),(c_C,d_D)),e_E);", "((c2_C,d2_D),e2_E);",
                    "(a3_A,b3_B);", "((a4_A,b4_B),e4_E);"});
    const node* ab = SpeciesLca(f, "A", "B");
    const node* cd = SpeciesLca(f, "C", "D");
    const node* abcd = SpeciesLca(f, "A", "C");
    const node* top = f.species->root;
    a = FindGeneLeaf(f, "a");
    u = a->parent;
    v = FindGeneLeaf(f, "c")->parent;
    w = u->parent;
    r = w->parent;
    y = FindGeneLeaf(f, "c2")->parent;
    r2 = y->parent;
    r3 = FindGeneLeaf(f, "a3")->parent;
    x = FindGeneLeaf(f, "a4")->parent;
    r4 = x->parent;
    Place(u, ab, GeneEvent::GeneDuplication);
    Place(v, cd, GeneEvent::Speciation);
    Place(w, abcd, GeneEvent::Speciation);
    Place(r, top, GeneEvent::Speciation);
    Place(y, cd, GeneEvent::GeneDuplication);
    Place(r2, top, GeneEvent::Speciation);
    Place(r3, ab, GeneEvent::GeneDuplication);
    Place(x, ab, GeneEvent::Speciation);
    Place(r4, top, GeneEvent::Speciation);
  }

  testing::Family f;
  node* a = nullptr;
  node* u = nullptr;   // (a,b): duplication on AB
  node* v = nullptr;   // (c,d): speciation on CD
  node* w = nullptr;   // (u,v): speciation on ABCD
  node* r = nullptr;   // gene root: speciation on the species root
  node* y = nullptr;   // (c2,d2): duplication on CD, another gene tree
  node* r2 = nullptr;  // its root, on the species root
  node* r3 = nullptr;  // (a3,b3): a gene root, duplication on AB
  node* x = nullptr;   // (a4,b4): speciation on AB
  node* r4 = nullptr;  // its root, on the species root
};

TEST_F(TransferGeneCostTest, ExtraLossFollowsTheStopRules) {
  struct Case {
    const char* what;
    const node* first;
    const node* second;
    Cost expected;
  };
  const Case cases[] = {
      {"a leaf donor", a, y, kInf},
      {"a leaf recipient", y, a, kInf},
      {"both on CD: both walks stop at once", v, y, 0},
      // L is r2's placement; r is a speciation on L, visited with lift 0.
      {"second on an ancestor of first", u, r2, 2 + (1 + 4) + (0 + 4)},
      {"speciation one level below L, duplication one level below", x, y,
       (1 + 4) + 1},
      {"a gene root two levels below L counts twice", r3, r2, 4},
      {"a speciation exactly on L", u, y, 1 + (0 + 4) + 1},
      // w, the gene common ancestor, is visited by the first walk only.
      {"one gene tree", u, v, 1 + (0 + 4) + (1 + 4)},
      {"one gene tree, reversed", v, u, (1 + 4) + (0 + 4) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExtraLoss(c.first, c.second, f.speciesKeys), c.expected);
  }
}

TEST_F(TransferGeneCostTest, CheckGeneCostRaisesLiftsAndFlagsSpeciations) {
  const size_t total = f.geneKeys.size();
  std::vector<int> flags(total, 0);
  std::vector<int> lifts(total, 0);

  CheckGeneCost(&flags, &lifts, v, y, f.speciesKeys);
  EXPECT_EQ(flags, std::vector<int>(total, 0)) << "same placement";
  EXPECT_EQ(lifts, std::vector<int>(total, 0)) << "same placement";

  CheckGeneCost(&flags, &lifts, u, r2, f.speciesKeys);   // u 2, w 1, r 0
  CheckGeneCost(&flags, &lifts, u, y, f.speciesKeys);    // u 1, w 0, y 1
  CheckGeneCost(&flags, &lifts, r3, r2, f.speciesKeys);  // r3 2 x 2
  CheckGeneCost(&flags, &lifts, a, y, f.speciesKeys);  // a leaf is walked: a 2
  CheckGeneCost(&flags, &lifts, u, v, f.speciesKeys);  // v 1 on the 2nd walk

  const std::map<const node*, int> expectedLifts = {{u, 2},  {w, 1}, {y, 1},
                                                    {r3, 4}, {a, 2}, {v, 1}};
  const std::map<const node*, int> expectedFlags = {{w, 1}, {r, 1}, {v, 1}};
  for (size_t k = 0; k < total; ++k) {
    const node* g = f.geneKeys[k];
    SCOPED_TRACE(g->label);
    const auto lift = expectedLifts.find(g);
    const auto flag = expectedFlags.find(g);
    EXPECT_EQ(lifts[k], lift == expectedLifts.end() ? 0 : lift->second);
    EXPECT_EQ(flags[k], flag == expectedFlags.end() ? 0 : flag->second);
  }
}

}  // namespace
}  // namespace trirec
