#include "reconcile/DuplicationLoss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "RandomFamily.h"
#include "TestSupport.h"
#include "reference/LiteralDuplicationLoss.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

using testing::ParseGene;
using testing::ParseSpecies;

using testing::Numbered;
using reference::TreeShape;

// A species tree and one gene tree, numbered as the driver numbers them,
// with every gene leaf matched by species name (-1 when nothing matches).
struct Pair {
  std::unique_ptr<tree> species;
  KeyTable speciesKeys;
  std::unique_ptr<tree> gene;
  KeyTable geneKeys;

  Cost Run(int duplicationCost, int lossCost) {
    return DLdynamicalgorithm(gene.get(), species.get(), gene->NodeCount(),
                              species->NodeCount(), speciesKeys,
                              duplicationCost, lossCost);
  }
};

void NumberSpecies(Pair* p) { p->speciesKeys = NumberTree(p->species.get()); }

void NumberAndMatchGene(Pair* p) {
  p->geneKeys.assign(static_cast<std::size_t>(p->gene->NodeCount()), nullptr);
  setgenekey({p->gene.get()}, 1, &p->geneKeys);
  std::unordered_map<std::string, int> speciesKey;
  for (const node* s : p->species->leaves) speciesKey[s->label] = s->key;
  for (node* leaf : p->gene->leaves) {
    const auto found = speciesKey.find(leaf->speciesName);
    leaf->mapKey = found == speciesKey.end() ? -1 : found->second;
  }
}

Pair Load(const std::string& speciesText, const std::string& geneText) {
  Pair p;
  p.species = ParseSpecies(speciesText);
  p.gene = ParseGene(geneText);
  NumberSpecies(&p);
  NumberAndMatchGene(&p);
  return p;
}

// A species node by the labels of its leaves, left to right: "AB".
std::string SpeciesName(const node* s) {
  if (s->isLeaf) return s->label;
  return SpeciesName(s->left) + SpeciesName(s->right);
}

// The reconciled gene tree: "(a@A,b@B)S@AB", with S or D for the event of
// each internal node.
std::string Describe(const node* g, const KeyTable& speciesKeys) {
  const std::string where =
      "@" + SpeciesName(speciesKeys[static_cast<std::size_t>(g->mapKey)]);
  if (g->isLeaf) return g->label + where;
  const char* event = g->event == static_cast<int>(GeneEvent::Speciation) ? "S"
                      : g->event == static_cast<int>(GeneEvent::GeneDuplication)
                          ? "D"
                          : "?";
  return "(" + Describe(g->left, speciesKeys) + "," +
         Describe(g->right, speciesKeys) + ")" + event + where;
}

// Duplications times their cost plus losses times theirs, recounted from
// the placements the run wrote.
Cost CostFromPlacements(const tree& gene, const KeyTable& speciesKeys,
                        int duplicationCost, int lossCost) {
  Cost total = 0;
  std::vector<const node*> stack{gene.root};
  while (!stack.empty()) {
    const node* g = stack.back();
    stack.pop_back();
    if (g->isLeaf) continue;
    const int s = speciesKeys[static_cast<std::size_t>(g->mapKey)]->depth;
    const int l = speciesKeys[static_cast<std::size_t>(g->left->mapKey)]->depth;
    const int r =
        speciesKeys[static_cast<std::size_t>(g->right->mapKey)]->depth;
    if (g->event == static_cast<int>(GeneEvent::GeneDuplication)) {
      total += duplicationCost + Cost{lossCost} * (l + r - 2 * s);
    } else {
      total += Cost{lossCost} * (l + r - 2 * s - 2);
    }
    stack.push_back(g->left);
    stack.push_back(g->right);
  }
  return total;
}

TEST(DuplicationLoss, PlacesEveryGeneNode) {
  struct Case {
    const char* species;
    const char* gene;
    int dup;
    int loss;
    Cost cost;
    const char* placed;
  };
  const Case cases[] = {
      // Two leaves on one species leaf: a duplication there.
      {"(A,B);", "(a_A,b_A);", 2, 1, 2, "(a@A,b@A)D@A"},
      {"(A,B);", "(a_A,b_B);", 2, 1, 0, "(a@A,b@B)S@AB"},
      // The crossed pairing: the left gene child goes to the right lineage.
      {"(A,B);", "(b_B,a_A);", 2, 1, 0, "(b@B,a@A)S@AB"},
      // One loss on the way to A; a duplication would cost 2 + 2 + 1.
      {"((A,B),C);", "(a_A,c_C);", 2, 1, 1, "(a@A,c@C)S@ABC"},
      {"((A,B),C);", "((a_A,b_B),c_C);", 2, 1, 0, "((a@A,b@B)S@AB,c@C)S@ABC"},
      // A duplication at the root, then a speciation in each copy, each
      // losing one of A and B.
      {"((A,B),C);", "((a_A,c_C),(b_B,c2_C));", 2, 1, 4,
       "((a@A,c@C)S@ABC,(b@B,c2@C)S@ABC)D@ABC"},
      // With costs 0 every cell ties: duplication beats speciation, and each
      // placement takes the smallest key among equal values, the LCA (key 2
      // for AB) rather than the cell the parent sits on (key 4).
      {"((A,B),C);", "((a_A,b_B),c_C);", 0, 0, 0, "((a@A,b@B)D@AB,c@C)D@ABC"},
      {"((A,B),(C,D));", "(((a_A,b_B),c_C),(d_D,c2_C));", 0, 0, 0,
       "(((a@A,b@B)D@AB,c@C)D@ABCD,(d@D,c2@C)D@CD)D@ABCD"},
      // Free losses: the duplication of a and a2 costs 1 anywhere on A's
      // chain, and the smallest key among the equal placements, A, wins.
      {"((A,B),C);", "((a_A,a2_A),(b_B,c_C));", 1, 0, 2,
       "((a@A,a2@A)D@A,(b@B,c@C)S@ABC)D@ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.species) + " " + c.gene + " dup " +
                 std::to_string(c.dup) + " loss " + std::to_string(c.loss));
    Pair p = Load(c.species, c.gene);
    EXPECT_EQ(p.Run(c.dup, c.loss), c.cost);
    EXPECT_EQ(Describe(p.gene->root, p.speciesKeys), c.placed);
    EXPECT_EQ(CostFromPlacements(*p.gene, p.speciesKeys, c.dup, c.loss),
              c.cost);
  }
}

TEST(DuplicationLoss, OneLeafGeneTree) {
  Pair p;
  p.species = ParseSpecies("((A,B),C);");
  NumberSpecies(&p);
  p.gene = std::make_unique<tree>();
  p.gene->kind = TreeKind::Gene;
  node* leaf = p.gene->NewNode();
  leaf->isLeaf = true;
  leaf->isRoot = true;
  leaf->label = "b";
  leaf->speciesName = "B";
  p.gene->root = leaf;
  p.gene->leaves.push_back(leaf);
  NumberAndMatchGene(&p);
  leaf->event = 7;
  EXPECT_EQ(p.Run(2, 1), 0);
  EXPECT_EQ(leaf->mapKey, 1);
  EXPECT_EQ(leaf->event, static_cast<int>(GeneEvent::Leaf));
}

TEST(DuplicationLoss, UnmatchedLeafLeavesNoPlacement) {
  const int badKeys[] = {-1, 5, std::numeric_limits<int>::max()};
  for (int bad : badKeys) {
    SCOPED_TRACE(bad);
    Pair p = Load("((A,B),C);", "((a_A,x_X),c_C);");
    for (node* leaf : p.gene->leaves) {
      if (leaf->label == "x") leaf->mapKey = bad;
    }
    for (node* g : p.geneKeys) {
      if (!g->isLeaf) g->mapKey = -7;
      g->event = -7;
    }
    EXPECT_EQ(p.Run(2, 1), kInf);
    for (const node* g : p.geneKeys) {
      EXPECT_EQ(g->event, -7);
      if (!g->isLeaf) {
        EXPECT_EQ(g->mapKey, -7);
      }
    }
  }
}

// Caterpillars of 100,000 leaves: the gene walks are as deep as the gene
// tree, and one chain runs the whole depth of the species tree.
TEST(DuplicationLoss, DeepCaterpillars) {
  constexpr int kLeaves = 100'000;
  // (((S0,S1),S2),...): S0 is kLeaves - 1 levels down, the last leaf one.
  std::string species(kLeaves - 1, '(');
  species += "S0";
  for (int i = 1; i < kLeaves; ++i) species += Numbered(",S", i) + ")";
  species += ";";

  // Two leaves on S0 and the rest on the shallow leaf, joined leaning left
  // or right: a duplication on S0, a speciation on the root that loses
  // kLeaves - 2 lineages down to S0, then a duplication on the root per
  // further leaf, each with one loss.
  const std::string top = Numbered("_S", kLeaves - 1);
  const int others = kLeaves - 2;
  std::string leftGene(others, '(');
  leftGene += "(a_S0,b_S0)";
  for (int i = 0; i < others; ++i) {
    leftGene += Numbered(",g", i) + top + ")";
  }
  leftGene += ";";
  std::string rightGene;
  for (int i = 0; i < others; ++i) rightGene += Numbered("(g", i) + top + ",";
  rightGene += "(a_S0,b_S0)" + std::string(others, ')') + ";";

  for (const std::string* gene : {&leftGene, &rightGene}) {
    SCOPED_TRACE(gene == &leftGene ? "leaning left" : "leaning right");
    Pair p = Load(species, *gene);
    const Cost expected = 2 + (kLeaves - 2) + Cost{3} * (kLeaves - 3);
    EXPECT_EQ(p.Run(2, 1), expected);
    int onRoot = 0;
    int speciations = 0;
    for (const node* g : p.geneKeys) {
      if (g->isLeaf) continue;
      if (g->mapKey == p.species->root->key) ++onRoot;
      if (g->event == static_cast<int>(GeneEvent::Speciation)) ++speciations;
      if (g->left->isLeaf && g->right->isLeaf) {
        EXPECT_EQ(g->mapKey, 0);
        EXPECT_EQ(g->event, static_cast<int>(GeneEvent::GeneDuplication));
      }
    }
    EXPECT_EQ(onRoot, kLeaves - 2);
    EXPECT_EQ(speciations, 1);
    EXPECT_EQ(CostFromPlacements(*p.gene, p.speciesKeys, 2, 1), expected);
  }
}


TEST(DuplicationLoss, MatchesTheDenseProgramOnRandomTrees) {
  std::mt19937 rng(20240611);
  constexpr int kTrials = 600;
  for (int trial = 0; trial < kTrials; ++trial) {
    const testing::RandomFamily family =
        testing::DrawFamily({.species = {2, 8},
                             .geneLeaves = {2, 10},
                             .speciesShape = TreeShape::Mixed,
                             .geneShape = TreeShape::Mixed},
                            &rng);
    const std::string& speciesText = family.species;
    const std::string& geneText = family.genes[0];
    const int dupCost = std::uniform_int_distribution<int>(0, 5)(rng);
    const int lossCost = std::uniform_int_distribution<int>(0, 5)(rng);
    SCOPED_TRACE(speciesText + " " + geneText + " dup " +
                 std::to_string(dupCost) + " loss " + std::to_string(lossCost));

    Pair p = Load(speciesText, geneText);
    const int n = p.gene->NodeCount();
    const int m = p.species->NodeCount();
    const int expected = literal::DLdynamicalgorithm(
        p.gene.get(), p.species.get(), n, m, p.speciesKeys, dupCost, lossCost);
    std::vector<std::pair<int, int>> placed;  // (mapKey, event) by gene key
    for (node* g : p.geneKeys) {
      placed.emplace_back(g->mapKey, g->event);
      if (!g->isLeaf) g->mapKey = -7;  // leaves keep their match as input
      g->event = -7;
    }

    ASSERT_EQ(p.Run(dupCost, lossCost), expected);
    for (const node* g : p.geneKeys) {
      SCOPED_TRACE(g->label);
      EXPECT_EQ(g->mapKey, placed[static_cast<std::size_t>(g->key)].first);
      EXPECT_EQ(g->event, placed[static_cast<std::size_t>(g->key)].second);
    }
    EXPECT_EQ(CostFromPlacements(*p.gene, p.speciesKeys, dupCost, lossCost),
              expected);
    if (::testing::Test::HasFailure()) break;
  }
}

// The domain-gene program's transfer scan relies on this: every gene node
// lies on or below its parent's placement, whatever the two costs (zero,
// skewed either way, the largest accepted) and the shapes (caterpillars
// make gene paths as long as the species tree is deep).
TEST(DuplicationLoss, PlacesEveryChildOnOrBelowItsParent) {
  std::mt19937 rng(7);
  const int costs[] = {0, 1, 3, 1000, kMaxEventCost};
  auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  for (int trial = 0; trial < 400; ++trial) {
    const TreeShape shape =
        trial % 3 == 0 ? TreeShape::Caterpillar : TreeShape::Mixed;
    const testing::RandomFamily family =
        testing::DrawFamily({.species = {2, 12},
                             .geneLeaves = {2, 30},
                             .speciesShape = shape,
                             .geneShape = shape},
                            &rng);
    const std::string& speciesText = family.species;
    const std::string& geneText = family.genes[0];
    const int dupCost = costs[uniform(0, 4)];
    const int lossCost = costs[uniform(0, 4)];
    SCOPED_TRACE(speciesText + " " + geneText + " dup " +
                 std::to_string(dupCost) + " loss " + std::to_string(lossCost));
    Pair p = Load(speciesText, geneText);
    ASSERT_LT(p.Run(dupCost, lossCost), kInf);
    for (const node* g : p.geneKeys) {
      if (g->parent == nullptr) continue;
      ASSERT_TRUE(IsAncestorOrSelf(
          p.speciesKeys[static_cast<std::size_t>(g->parent->mapKey)],
          p.speciesKeys[static_cast<std::size_t>(g->mapKey)]))
          << Describe(p.gene->root, p.speciesKeys);
    }
  }
}

}  // namespace
}  // namespace trirec
