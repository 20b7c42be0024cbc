/*
 * Checks the numbers stored on tree nodes and the queries that read them. One walk gives a node
 * its key after its children, its depth, and entry and exit ticks from a clock; labels of inner
 * nodes are built from keys. LCA, comparable and lowestkey are then asked about trees already
 * numbered, while a family of gene trees shares one run of keys.
 */
#include "trees/Numbering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace trirec {
namespace {

using testing::ParseGene;
using testing::ParseSpecies;

TEST(Numbering, SpeciesTreeTable) {
  auto t = ParseSpecies("((A,B),C);");
  const KeyTable table = NumberTree(t.get());
  struct Row {
    int key;
    int depth;
    int inTime;
    int outTime;
    const char* label;
  };
  // The clock ticks on entering and on leaving a node: root 0, S2_0_1 1, A 2 and 3, B 4 and 5,
  // S2_0_1 6, C 7 and 8, root 9. An inner label holds its own key and those of its two children.
  const Row rows[] = {
      {0, 2, 2, 3, "A"},      {1, 2, 4, 5, "B"}, {2, 1, 1, 6, "S2_0_1"},
      {3, 1, 7, 8, "C"},      {4, 0, 0, 9, "S4_2_3"},
  };
  ASSERT_EQ(table.size(), 5u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const node* n = table[static_cast<size_t>(r.key)];
    EXPECT_EQ(n->key, r.key);
    EXPECT_EQ(n->depth, r.depth);
    EXPECT_EQ(n->inTime, r.inTime);
    EXPECT_EQ(n->outTime, r.outTime);
    EXPECT_EQ(n->label, r.label);
    EXPECT_EQ(n->root, t->root);
  }
  EXPECT_EQ(table[4], t->root);
}

TEST(Numbering, AncestryQueries) {
  auto t = ParseSpecies("((A,B),C);");
  const KeyTable s = NumberTree(t.get());
  node* A = s[0];
  node* B = s[1];
  node* AB = s[2];
  node* C = s[3];
  node* root = s[4];
  struct LcaCase {
    node* a;
    node* b;
    node* expected;
  };
  const LcaCase lcas[] = {
      {A, B, AB},   {A, C, root}, {A, A, A},       {AB, A, AB},
      {A, AB, AB},  {root, A, root}, {C, B, root}, {C, C, C},
  };
  for (const LcaCase& c : lcas) {
    SCOPED_TRACE(c.a->label + " " + c.b->label);
    EXPECT_EQ(LCA(c.a, c.b), c.expected);
  }
  struct ComparableCase {
    node* n;
    int k;
    int expected;
  };
  // The answer is 1 when key k belongs to n itself or to an ancestor of n. A against key 2 gives
  // 1, while the reverse, AB against key 0, gives 0.
  const ComparableCase comps[] = {
      {A, 2, 1}, {AB, 0, 0}, {C, 3, 1}, {C, 2, 0}, {A, 4, 1}, {root, 0, 0},
      {B, 0, 0},
  };
  for (const ComparableCase& c : comps) {
    SCOPED_TRACE(c.n->label + " " + std::to_string(c.k));
    EXPECT_EQ(comparable(c.n, c.k, s), c.expected);
  }
  EXPECT_EQ(lowestkey(root), 0);
  EXPECT_EQ(lowestkey(C), 3);
  EXPECT_EQ(lowestkey(AB), 0);
  EXPECT_EQ(GetMin(3, 3), 3);
  EXPECT_EQ(GetMin(-1, 2), -1);
  EXPECT_EQ(GetMin(4, 2), 2);
}

TEST(Numbering, GeneFamilySharesOneKeySequence) {
  auto first = ParseGene("(a_X,b_X);");
  auto second = ParseGene("((c_X,d_X),e_X);");
  std::vector<tree*> genes = {first.get(), second.get()};
  KeyTable table(8);
  setgenekey(genes, 2, &table);
  const char* labels[] = {"a", "b", "G2_0_1", "c", "d", "G5_3_4", "e",
                          "G7_5_6"};
  // Keys run on from the three nodes of the first tree to the five of the second, but local keys
  // restart at 0, as the ticks do.
  const int localKeys[] = {0, 1, 2, 0, 1, 2, 3, 4};
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(table[static_cast<size_t>(k)]->key, k);
    EXPECT_EQ(table[static_cast<size_t>(k)]->label, labels[k]);
    EXPECT_EQ(table[static_cast<size_t>(k)]->localKey, localKeys[k]);
  }
  EXPECT_EQ(first->root->inTime, 0);
  EXPECT_EQ(first->root->outTime, 5);
  EXPECT_EQ(second->root->inTime, 0);
  EXPECT_EQ(second->root->outTime, 9);
  EXPECT_EQ(table[4]->root, second->root);
  EXPECT_EQ(table[4]->depth, 2);
  EXPECT_EQ(lowestkey(second->root), 3);

  // A second domain tree renumbers the same gene trees in its own order.
  std::vector<tree*> swapped = {second.get(), first.get()};
  setgenekey(swapped, 2, &table);
  // The five-node tree now comes first and takes keys 0 to 4, so the other root moves from key 2
  // to 7. Its local key does not depend on the order and stays 2.
  EXPECT_EQ(second->root->key, 4);
  EXPECT_EQ(second->root->label, "G4_2_3");
  EXPECT_EQ(first->root->key, 7);
  EXPECT_EQ(first->root->label, "G7_5_6");
  EXPECT_EQ(first->root->localKey, 2);
}

TEST(Numbering, DeepCaterpillar) {
  const int leaves = 100000;
  auto t = ParseSpecies(testing::CaterpillarNewick(
      leaves, [](int i) { return testing::Numbered("L", i); }));
  ASSERT_NE(t, nullptr);
  const KeyTable table = NumberTree(t.get());
  const node* deepest = t->leaves[0];
  EXPECT_EQ(deepest->key, 0);
  EXPECT_EQ(deepest->depth, leaves - 1);
  EXPECT_EQ(t->root->key, 2 * leaves - 2);
  // The 199999 nodes take two ticks each, from 0 to 399997.
  EXPECT_EQ(t->root->outTime, 2 * (2 * leaves - 1) - 1);
  EXPECT_EQ(lowestkey(t->root), 0);
  EXPECT_EQ(LCA(t->leaves[0], t->leaves[1]), t->leaves[0]->parent);
  EXPECT_EQ(comparable(deepest, t->root->key, table), 1);
  int local = 0;
  setLocalkey(t.get(), t->root, &local);
  EXPECT_EQ(t->root->localKey, 2 * leaves - 2);
}

}  // namespace
}  // namespace trirec
