/*
 * Fills the domain-gene cost tables for small hand-solved families and checks the domain root's
 * cells against written-out answers. Each case builds its trees from Newick text, places the gene
 * nodes, initialises the tables and runs the fill. Expected cells name gene nodes by their leaves,
 * and these names are turned into keys only after the family is numbered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DomainGeneSupport.h"
#include "reconcile/DomainGeneProgram.h"

namespace trirec {
namespace {

using testing::Family;
using testing::FindGeneLeaf;
using testing::LoadFamily;
using testing::PlaceAtLca;

// "a" is the gene leaf a, "a+c" the gene common ancestor of a and c, "" none.
int GeneKey(const Family& f, const std::string& name) {
  // -1 is also what the tables give for no place, so an empty name can be compared directly.
  if (name.empty()) return -1;
  // Both names must be leaves of one gene tree, since a common ancestor exists only within a tree.
  const size_t plus = name.find('+');
  if (plus == std::string::npos) return FindGeneLeaf(f, name)->key;
  return LCA(FindGeneLeaf(f, name.substr(0, plus)),
             FindGeneLeaf(f, name.substr(plus + 1)))
      ->key;
}

// An unreachable cell is written as kInf with event -1 and empty names.
struct Cell {
  const char* gene;  // the cell of the domain root on this gene node
  Cost cost;
  int event;
  const char* left;  // place keys
  const char* right;
  const char* recipient;
};

struct WorkedCase {
  const char* what;
  const char* species;
  std::vector<std::string> genes;
  const char* domain;
  // The last two cases differ only here: at 4 the cell a+b costs 6, at 0 it costs 2, with event 3
  // both times.
  int dta;
  std::vector<Cell> cells;
};

// Default costs DD 2, DTB 6; gene nodes placed on their leaves' common
// ancestor, so two gene nodes on one species node cost no ExtraLoss.
TEST(DomainGeneProgram, FillsTheWorkedCells) {
  // Transfer costs include a loss on each side: from a+b down to a is one, from c+d down to c
  // another, so 6 + 1 + 1 = 8 between trees and 4 + 1 + 1 = 6 within one.
  const WorkedCase cases[] = {
      {"two domain leaves on one gene leaf",
       "(A,B);",
       {"(a_A,b_B);"},
       "(x_a_F,y_a_F);",
       4,
       {{"a", 2, 2, "a", "a", ""},
        {"b", kInf, -1, "", "", ""},
        // Co-divergence is impossible; option 7, two losses.
        {"a+b", 4, 2, "a", "a", ""}}},
      {"co-divergence with one loss",
       "((A,B),C);",
       {"((a_A,b_B),c_C);"},
       "(x_a_F,y_c_F);",
       4,
       {{"a+c", 1, 1, "a", "c", ""}}},
      {"transfer between two gene trees, both roots cost 8",
       "(A,B);",
       {"(a_A,b_B);", "(c_A,d_B);"},
       "(x_a_F,y_c_F);",
       4,
       {{"a+b", 8, 4, "a", "c", "c+d"},
        {"c+d", 8, 4, "a", "c", "a+b"},
        {"a", kInf, -1, "", "", ""}}},
      {"transfers within one gene tree",
       "(A,B);",
       {"((a_A,b_B),(c_A,d_B));"},
       "(x_a_F,y_c_F);",
       4,
       {{"a+c", 2, 1, "a", "c", ""},
        {"a+b", 6, 3, "a", "c", "c+d"},
        {"c+d", 6, 3, "a", "c", "a+b"}}},
      {"free transfers within one gene tree",
       "(A,B);",
       {"((a_A,b_B),(c_A,d_B));"},
       "(x_a_F,y_c_F);",
       0,
       {{"a+c", 2, 1, "a", "c", ""},
        {"a+b", 2, 3, "a", "c", "c+d"},
        {"c+d", 2, 3, "a", "c", "a+b"}}},
  };
  for (const WorkedCase& c : cases) {
    SCOPED_TRACE(c.what);
    Family f = LoadFamily(c.species, c.genes, c.domain);
    // Loading places only the gene leaves; internal gene nodes need their species node and event
    // before the fill.
    PlaceAtLca(&f);
    DomainGeneTables tables;
    std::string err;
    ASSERT_TRUE(InitDomainGeneTables(&tables, *f.domain, f.domainKeys,
                                     f.geneKeys, &err))
        << err;
    ASSERT_TRUE(MaxPostorderDomain(
        &tables, *f.domain, f.geneTrees, f.GeneNodeTotal(), f.domain->root,
        f.geneKeys, f.speciesKeys, {.DD = 2, .DTA = c.dta, .DTB = 6}, &err))
        << err;
    const node* root = f.domain->root;
    for (const Cell& cell : c.cells) {
      SCOPED_TRACE(cell.gene);
      const int k = GeneKey(f, cell.gene);
      // The key is used as an index here, so a cell's gene name must not be empty.
      EXPECT_EQ(tables.rootExactCost[static_cast<size_t>(k)], cell.cost);
      EXPECT_EQ(tables.Event(root, k), cell.event);
      EXPECT_EQ(tables.LeftPlace(root, k), GeneKey(f, cell.left));
      EXPECT_EQ(tables.RightPlace(root, k), GeneKey(f, cell.right));
      const node* recipient = tables.Recipient(root, k);
      // A missing recipient becomes -1 to match the key of an empty name.
      EXPECT_EQ(recipient == nullptr ? -1 : recipient->key,
                GeneKey(f, cell.recipient));
    }
  }
}

}  // namespace
}  // namespace trirec
