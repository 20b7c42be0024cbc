#include "reconcile/Reroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "RandomFamily.h"
#include "RunSupport.h"
#include "TestSupport.h"
#include "reference/LiteralDuplicationLoss.h"
#include "trees/NewickReader.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

using reference::TreeShape;

// The species and a gene tree as the loader holds them: numbered, with
// every gene leaf on its species leaf.
struct Family {
  std::unique_ptr<tree> species;
  KeyTable speciesKeys;
  std::unique_ptr<tree> gene;
};

std::unique_ptr<tree> ReadGene(const std::string& text, bool* unrootedTop) {
  std::string resolved;
  *unrootedTop = ResolveTopTrifurcation(text, &resolved);
  auto gene = testing::ParseGene(*unrootedTop ? resolved : text);
  NumberGeneTree(gene.get());
  return gene;
}

void MapOnSpecies(const Family& f, tree* gene) {
  std::unordered_map<std::string, int> keyOf;
  for (const node* s : f.species->leaves) keyOf[s->label] = s->key;
  for (node* leaf : gene->leaves) leaf->mapKey = keyOf.at(leaf->speciesName);
}

// The literal program's cost of a rooted gene text.
int LiteralCost(const Family& f, const std::string& text, int dup, int loss) {
  auto gene = testing::ParseGene(text);
  KeyTable keys(static_cast<std::size_t>(gene->NodeCount()));
  setgenekey({gene.get()}, 1, &keys);
  MapOnSpecies(f, gene.get());
  return literal::DLdynamicalgorithm(gene.get(), f.species.get(),
                                     gene->NodeCount(),
                                     f.species->NodeCount(), f.speciesKeys,
                                     dup, loss);
}

// The tree as an unrooted graph, the root suppressed, written rooted on
// the edge above `below` by plain recursion: a literal rerooting.
struct Unrooted {
  std::map<const node*, std::vector<const node*>> next;
  explicit Unrooted(const tree& t) {
    for (const node& n : t.nodeStore) {
      if (n.isRoot) continue;
      const node* up = n.parent->isRoot ? (n.parent->left == &n
                                               ? n.parent->right
                                               : n.parent->left)
                                        : n.parent;
      next[&n].push_back(up);
      if (!n.parent->isRoot) next[n.parent].push_back(&n);
    }
  }
  std::string Write(const node* n, const node* from) const {
    if (n->isLeaf) return n->label + "_" + n->speciesName;
    std::string text = "(";
    for (const node* m : next.at(n)) {
      if (m == from) continue;
      if (text.size() > 1) text += ",";
      text += Write(m, n);
    }
    return text + ")";
  }
  std::string RootedAbove(const node* below) const {
    const node* up = below->parent->isRoot
                         ? (below->parent->left == below ? below->parent->right
                                                         : below->parent->left)
                         : below->parent;
    std::string text = "(";
    text += Write(below, up);
    text += ",";
    text += Write(up, below);
    text += ");";
    return text;
  }
};

// The splits of a rooted gene text, as the leaf sets that do not hold the
// first leaf by name: two texts are one unrooted tree when these agree.
std::set<std::set<std::string>> Splits(const std::string& text) {
  auto t = testing::ParseGene(text);
  std::set<std::string> all;
  for (const node* leaf : t->leaves) all.insert(leaf->label);
  std::set<std::set<std::string>> splits;
  std::map<const node*, std::set<std::string>> below;
  for (const node& n : t->nodeStore) {
    if (!n.isLeaf) continue;
    for (const node* v = &n; v != nullptr; v = v->parent) {
      below[v].insert(n.label);
    }
  }
  for (const auto& [n, leaves] : below) {
    if (n->isRoot) continue;
    std::set<std::string> side = leaves;
    if (side.count(*all.begin()) != 0) {  // the side without the first leaf
      std::set<std::string> other;
      std::set_difference(all.begin(), all.end(), side.begin(), side.end(),
                          std::inserter(other, other.begin()));
      side = other;
    }
    splits.insert(side);
  }
  return splits;
}

// A rooted binary "(L,R);" of three or more leaves with an inner child of
// the root dissolved into it: three groups at the top.
std::string ThreeAtTheTop(const std::string& rooted) {
  const std::string inner = rooted.substr(1, rooted.size() - 3);
  size_t comma = 0;
  for (int depth = 0; inner[comma] != ',' || depth != 0; ++comma) {
    depth += inner[comma] == '(' ? 1 : inner[comma] == ')' ? -1 : 0;
  }
  std::string left = inner.substr(0, comma);
  std::string right = inner.substr(comma + 1);
  std::string& group = left.front() == '(' ? left : right;
  group = group.substr(1, group.size() - 2);
  return "(" + left + "," + right + ");";
}

// Every edge tried by rerooting and the literal program, on random
// species and gene trees, rooted or with three children at the top, at
// random costs with zeros for ties: the chosen edge has the least cost,
// ties go as documented, and the rerooted text is the same unrooted tree
// rooted there.
TEST(RerootTest, ChosenEdgeMatchesEveryEdgeTriedOnRandomTrees) {
  std::mt19937 rng(29);
  const TreeShape shapes[] = {TreeShape::Joins, TreeShape::Caterpillar,
                              TreeShape::Mixed};
  int rerooted = 0;
  int tiesKept = 0;
  for (int round = 0; round < 300; ++round) {
    const TreeShape speciesShape = shapes[rng() % 3];
    const TreeShape geneShape = shapes[rng() % 3];
    const testing::RandomFamily drawn =
        testing::DrawFamily({.species = {2, 8},
                             .geneLeaves = {3, 12},
                             .speciesShape = speciesShape,
                             .geneShape = geneShape},
                            &rng);
    Family f;
    f.species = testing::ParseSpecies(drawn.species);
    f.speciesKeys = NumberTree(f.species.get());
    const std::string& drawnGene = drawn.genes[0];
    const int leafCount = static_cast<int>(
                              std::count(drawnGene.begin(), drawnGene.end(), ',')) +
                          1;
    const std::string text =
        round % 3 == 0 ? ThreeAtTheTop(drawnGene) : drawnGene;
    const int dup = static_cast<int>(rng() % 5);
    const int loss = static_cast<int>(rng() % 4);
    SCOPED_TRACE(text + " GD " + std::to_string(dup) + " GL " +
                 std::to_string(loss));

    bool unrootedTop = false;
    f.gene = ReadGene(text, &unrootedTop);
    ASSERT_EQ(unrootedTop, round % 3 == 0);
    MapOnSpecies(f, f.gene.get());
    const RootChoice choice = ChooseGeneRoot(*f.gene, !unrootedTop,
                                             *f.species, f.speciesKeys, dup,
                                             loss);

    const Unrooted graph(*f.gene);
    const std::vector<const node*> edges = EdgesInOrder(*f.gene);
    ASSERT_EQ(edges.size(), static_cast<std::size_t>(2 * leafCount - 3));
    int least = literal::dl::kInf;
    const node* expected = nullptr;
    int rootEdgeCost = 0;
    for (const node* below : edges) {
      const int cost = LiteralCost(f, graph.RootedAbove(below), dup, loss);
      if (below == f.gene->root->right) rootEdgeCost = cost;
      if (cost < least) {
        least = cost;
        expected = below;
      }
    }
    if (!unrootedTop && rootEdgeCost == least) {
      expected = f.gene->root->right;
      if (edges.front() != expected) ++tiesKept;
    }
    EXPECT_EQ(choice.cost, least);
    EXPECT_EQ(choice.rootEdgeCost, rootEdgeCost);
    EXPECT_EQ(choice.below, expected);
    EXPECT_EQ(choice.rootEdge, expected == f.gene->root->right);

    const std::string rooted = RerootedNewick(*f.gene, choice.below);
    EXPECT_EQ(LiteralCost(f, rooted, dup, loss), least) << rooted;
    EXPECT_EQ(Splits(rooted),
              Splits(RerootedNewick(*f.gene, f.gene->root->right)))
        << rooted;
    if (!choice.rootEdge) ++rerooted;
  }
  // The rounds reach both rules.
  EXPECT_GT(rerooted, 50);
  EXPECT_GT(tiesKept, 5);
}

TEST(RerootTest, NewRootHangsTheRestFromTheParent) {
  bool unrootedTop = false;
  auto gene = ReadGene("(((a_A,b_B),c_C),(d_D,e_E));", &unrootedTop);
  const node* b = gene->root->left->left->right;
  ASSERT_EQ(b->label, "b");
  EXPECT_EQ(RerootedNewick(*gene, b), "(b_B,(a_A,(c_C,(d_D,e_E))));");
  EXPECT_EQ(RerootedNewick(*gene, gene->root->right),
            "(((a_A,b_B),c_C),(d_D,e_E));");
  EXPECT_EQ(CladeBelow(gene->root->left), "3:a_A..c_C");
  EXPECT_EQ(CladeBelow(b), "1:b_B..b_B");
}

TEST(RerootTest, OnlyATopOfThreeChildrenIsResolved) {
  std::string resolved;
  EXPECT_TRUE(ResolveTopTrifurcation(" ( (a:1,b)x:2 , c ,\nd:0.5 )top;",
                                     &resolved));
  EXPECT_EQ(resolved, "(((a,b)x,c),d)top;");
  for (const char* text : {"(a,b);", "(a,b,c,d);", "((a,b,c),d);", "", "a;"}) {
    EXPECT_FALSE(ResolveTopTrifurcation(text, &resolved)) << text;
  }
}

// Through the binary: a rooted tree that is already optimal gives the same
// report with and without -reroot; a top of three children, refused
// without it, is rooted with it, and the choice is on standard output.
TEST(RerootTest, RunKeepsAnOptimalRootAndRootsAThreeChildTop) {
  testing::ScopedTempDir dir;
  std::filesystem::create_directory("genes");
  testing::WriteFile("species.tree", "((A,B),C);");
  testing::WriteFile("genes/f.tree", "((a1_A,a2_B),a3_C);");
  testing::WriteFile("d.tree", "((x1_a1_f,x2_a2_f),x3_a3_f);");
  testing::WriteFile("list.txt", "d.tree\n");
  const std::string common = "-d list.txt -g genes/ -s species.tree ";
  const auto plain = testing::RunTrirecBinary(common + "-o plain.out");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto kept = testing::RunTrirecBinary(common + "-o kept.out -reroot");
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(testing::ReadFile("kept.out"), testing::ReadFile("plain.out"));
  EXPECT_NE(kept.out.find("Rooted genes/f.tree on its own root "
                          "(gene-species cost 0)\n"),
            std::string::npos)
      << kept.out;

  testing::WriteFile("genes/f.tree", "(a3_C,(a2_B),a1_A);");  // refused
  EXPECT_EQ(testing::RunTrirecBinary(common + "-reroot -o x.out").status, 1);
  testing::WriteFile("genes/f.tree", "(a3_C:1,a2_B:2,a1_A:3);");
  EXPECT_EQ(testing::RunTrirecBinary(common + "-o three.out").status, 1);
  const auto three =
      testing::RunTrirecBinary(common + "-o three.out -reroot");
  ASSERT_EQ(three.status, 0) << three.err;
  EXPECT_NE(three.out.find("Rooted genes/f.tree on the edge above "
                           "1:a3_C..a3_C (gene-species cost 0; its top had "
                           "three children)\n"),
            std::string::npos)
      << three.out;
  EXPECT_NE(testing::ReadFile("three.out")
                .find("(a3_C_0,(a2_B_1,a1_A_2)G3_1_2)G4_0_3;"),
            std::string::npos)
      << testing::ReadFile("three.out");
}

}  // namespace
}  // namespace trirec
