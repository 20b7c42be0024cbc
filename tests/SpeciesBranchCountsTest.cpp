#include "outputs/SpeciesBranchCounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "PageViewSupport.h"
#include "RandomFamily.h"
#include "TestSupport.h"

namespace trirec {
namespace {

using testing::IndexOf;
using testing::ViewTreeFromNewick;

constexpr int kSpeciation = 1;
constexpr int kDuplication = 2;

// Places gene node `label` on species `at` with event and report losses.
void Place(RunView* view, int gene, const std::string& label,
           const std::string& at, int event = 0, Count losses = 0) {
  ViewNode& n = view->genes[gene].nodes[IndexOf(view->genes[gene], label)];
  n.placement = {0, IndexOf(view->species, at)};
  n.event = event;
  n.losses = losses;
}

// Species (((A,B)AB,C)ABC,D)R. Worked out by hand from the loss formulas:
// y, a speciation on ABC over x (on A) and c (on C), lost the lineage of B;
// z, a speciation on R over b and d, lost C and A; w, a duplication on ABC
// over a and b, lost C twice, B and A.
TEST(SpeciesBranchCounts, ChargesEachLostLineageToItsBranch) {
  RunView view;
  view.species = ViewTreeFromNewick("(((A,B)AB,C)ABC,D)R;", "species");
  view.genes.push_back(ViewTreeFromNewick("((a1@A,a2@A)x,c@C)y;", "G"));
  view.genes.push_back(ViewTreeFromNewick("(b@B,d@D)z;", "H"));
  view.genes.push_back(ViewTreeFromNewick("(a@A,b@B)w;", "K"));
  Place(&view, 0, "a1", "A");
  Place(&view, 0, "a2", "A");
  Place(&view, 0, "x", "A", kDuplication, 0);
  Place(&view, 0, "c", "C");
  Place(&view, 0, "y", "ABC", kSpeciation, 1);
  Place(&view, 1, "b", "B");
  Place(&view, 1, "d", "D");
  Place(&view, 1, "z", "R", kSpeciation, 2);
  Place(&view, 2, "a", "A");
  Place(&view, 2, "b", "B");
  Place(&view, 2, "w", "ABC", kDuplication, 4);

  const std::vector<BranchCounts> counts = CountSpeciesBranches(view);
  struct Expected {
    const char* species;
    Count duplications;
    Count losses;
  };
  const Expected expected[] = {{"A", 1, 2},  {"B", 0, 2},   {"AB", 0, 0},
                               {"C", 0, 3},  {"ABC", 1, 0}, {"D", 0, 0},
                               {"R", 0, 0}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.species);
    const BranchCounts& c = counts[IndexOf(view.species, e.species)];
    EXPECT_EQ(c.duplications, e.duplications);
    EXPECT_EQ(c.losses, e.losses);
  }
}

// Domain duplications and transfers count on the species of the gene node
// they sit on (the donor's, for a transfer); leaves, co-divergences and
// nodes placed nowhere count nowhere.
TEST(SpeciesBranchCounts, CountsDomainEventsOnTheirGeneNodesSpecies) {
  RunView view;
  view.species = ViewTreeFromNewick("((A,B)AB,C)R;", "species");
  view.genes.push_back(ViewTreeFromNewick("((a@A,b@B)x,c@C)y;", "G"));
  Place(&view, 0, "a", "A");
  Place(&view, 0, "b", "B");
  Place(&view, 0, "c", "C");
  Place(&view, 0, "x", "AB", kSpeciation);
  Place(&view, 0, "y", "R", kSpeciation);
  view.domains.push_back(ViewTreeFromNewick("(((d1,d2)u,(d3,d4)v)w,d5)z;", "D"));
  const struct {
    const char* node;
    const char* gene;
    int event;
  } placed[] = {{"d1", "a", 0}, {"d2", "a", 0}, {"u", "a", 2},
                {"d3", "b", 0}, {"d4", "c", 0}, {"v", "x", 3},
                {"w", "x", 2},  {"d5", "c", 0}, {"z", "y", 4}};
  for (const auto& p : placed) {
    ViewNode& n = view.domains[0].nodes[IndexOf(view.domains[0], p.node)];
    n.placement = {0, IndexOf(view.genes[0], p.gene)};
    n.event = p.event;
  }
  view.domains[0].nodes[IndexOf(view.domains[0], "d5")].placement = {3, 0};
  const std::vector<BranchCounts> counts = CountSpeciesBranches(view);
  const struct {
    const char* species;
    Count duplications;
    Count transfers;
  } expected[] = {{"A", 1, 0}, {"B", 0, 0}, {"AB", 1, 1}, {"C", 0, 0},
                  {"R", 0, 1}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.species);
    const BranchCounts& c = counts[IndexOf(view.species, e.species)];
    EXPECT_EQ(c.domainDuplications, e.duplications);
    EXPECT_EQ(c.domainTransfers, e.transfers);
  }
}

// A child placed outside its parent's species subtree has no path to spread
// losses over: the parent's own branch takes the rest of its report losses, so the
// picture's figures still add up to the summary's.
TEST(SpeciesBranchCounts, KeepsTheTotalWhenAChildIsNotBelowItsParent) {
  RunView view;
  view.species = ViewTreeFromNewick("((A,B)AB,C)R;", "species");
  view.genes.push_back(ViewTreeFromNewick("(a@A,c@C)g;", "G"));
  Place(&view, 0, "a", "A");
  Place(&view, 0, "c", "C");
  Place(&view, 0, "g", "AB", kDuplication, 3);
  const std::vector<BranchCounts> counts = CountSpeciesBranches(view);
  Count total = 0;
  for (const BranchCounts& c : counts) total += c.losses;
  EXPECT_EQ(total, 3);
  EXPECT_EQ(counts[IndexOf(view.species, "B")].losses, 1);
  EXPECT_EQ(counts[IndexOf(view.species, "AB")].losses, 2);
}

bool IsAncestorOrSelf(const ViewTree& t, int above, int below) {
  for (int y = below; y >= 0; y = t.nodes[y].parent) {
    if (y == above) return true;
  }
  return false;
}

int Lca(const ViewTree& t, int a, int b) {
  while (!IsAncestorOrSelf(t, a, b)) a = t.nodes[a].parent;
  return a;
}

// Branch counts as their definition reads: a gene node on species M with a
// child on species C loses a lineage on every species branch Y that is not
// on the path from M to C but whose parent is, except the other side of M's
// own split when the node is a speciation.
std::vector<BranchCounts> LiteralBranchCounts(const RunView& view) {
  const ViewTree& sp = view.species;
  std::vector<BranchCounts> counts(sp.nodes.size());
  for (const ViewTree& gene : view.genes) {
    for (const ViewNode& g : gene.nodes) {
      const int m = g.placement.node;
      if (g.event == kDuplication) ++counts[m].duplications;
      if (g.IsLeaf()) continue;
      for (int child : {g.left, g.right}) {
        const int c = gene.nodes[child].placement.node;
        for (int y = 0; y < static_cast<int>(sp.nodes.size()); ++y) {
          const int p = sp.nodes[y].parent;
          if (p < 0 || IsAncestorOrSelf(sp, y, c)) continue;
          const bool parentOnPath =
              IsAncestorOrSelf(sp, m, p) && IsAncestorOrSelf(sp, p, c) && p != c;
          if (!parentOnPath) continue;
          if (p == m && g.event == kSpeciation) continue;
          ++counts[y].losses;
        }
      }
    }
  }
  return counts;
}

// Random species and gene trees; each gene node on the last common ancestor
// of its children's species (a speciation when they sit on either side of
// it) or, now and then, lifted higher as a duplication, with the report's
// loss formula on the nodes.
TEST(SpeciesBranchCounts, MatchesTheLiteralDefinitionOnRandomTrees) {
  std::mt19937 random(13);
  for (int round = 0; round < 300; ++round) {
    const int speciesCount = 2 + round % 9;
    const testing::RandomFamily family = testing::DrawFamily(
        {.species = {speciesCount, speciesCount},
         .geneTrees = {3, 3},
         .geneLeaves = {2, 8}},
        &random);
    RunView view;
    view.species = ViewTreeFromNewick(family.species, "species");
    SCOPED_TRACE(family.Describe());
    for (std::string text : family.genes) {
      // The view's own tree names a leaf's species after "@".
      std::replace(text.begin(), text.end(), '_', '@');
      ViewTree gene = ViewTreeFromNewick(text, "gene");
      for (ViewNode& n : gene.nodes) {
        if (n.IsLeaf()) {
          n.placement = {0, IndexOf(view.species, n.speciesName)};
          continue;
        }
        const int l = gene.nodes[n.left].placement.node;
        const int r = gene.nodes[n.right].placement.node;
        int m = Lca(view.species, l, r);
        n.event = (m == l || m == r) ? kDuplication : kSpeciation;
        if (view.species.nodes[m].parent >= 0 && random() % 4 == 0) {
          m = view.species.nodes[m].parent;
          n.event = kDuplication;
        }
        n.placement = {0, m};
        const int dl = view.species.nodes[l].depth;
        const int dr = view.species.nodes[r].depth;
        const int dm = view.species.nodes[m].depth;
        n.losses = dl + dr - 2 * dm - (n.event == kSpeciation ? 2 : 0);
      }
      view.genes.push_back(gene);
    }
    const std::vector<BranchCounts> fast = CountSpeciesBranches(view);
    const std::vector<BranchCounts> literal = LiteralBranchCounts(view);
    ASSERT_EQ(fast.size(), literal.size());
    for (size_t y = 0; y < fast.size(); ++y) {
      EXPECT_EQ(fast[y].duplications, literal[y].duplications) << y;
      EXPECT_EQ(fast[y].losses, literal[y].losses) << y;
    }
  }
}

}  // namespace
}  // namespace trirec
