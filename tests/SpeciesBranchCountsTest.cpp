#include "report/SpeciesBranchCounts.h"

#include <gtest/gtest.h>

#include <string>

#include "PageViewSupport.h"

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

}  // namespace
}  // namespace trirec
