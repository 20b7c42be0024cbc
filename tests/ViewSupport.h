/*
 * Builds a complete run view from literal rows, so formatters can be tested without running a
 * reconciliation. Each tree starts as a list of node specs, which one helper turns into view nodes
 * while adding up their losses. The builder then sets event counts, gathers the trees, passes the
 * gene and domain lists through the naming step and fills in the run's totals. Those counts and
 * totals are written by hand, so a changed row needs them changed too.
 */
#pragma once
// A small event view built by hand, for the formatters' tests:
//
//   species   ((A,B)S2_0_1,C)S4_2_3
//   genes/F   ((a_A,b_B)G2_0_1,c_C)G4_2_3        speciations, no loss
//   genes/H   (x_A,y_A)G7_5_6                    a duplication lifted from A
//                                                to S2_0_1 (2 losses)
//   d1        ((d1_a,d2_b)D2_0_1,d3_x)D4_2_3     D4 an inter-gene-tree
//                                                transfer from G2_0_1 to
//                                                G7_5_6 (1 loss)
//   d2        (e1_c,e2_a)D2_0_1                  a co-divergence on G4_2_3
//                                                (1 loss)

#include <string>
#include <vector>

#include "outputs/EventView.h"
#include "outputs/EventViewBuilder.h"

namespace trirec::testing {

struct ViewNodeSpec {
  const char* label;
  int key;
  int depth;
  // Parent and children are positions in the same tree's list, not keys, and -1 means none. In
  // genes/H the root has key 7 but children 0 and 1, whose keys are 5 and 6.
  int parent;
  int left;
  int right;
  int event;
  // Tree number, then position in that tree: {1, 0} on d3_x is x in genes/H, although x has key 5.
  NodeRef placement;
  NodeRef recipient;
  Count losses;
  int lifted;
  const char* speciesName = "";  // gene leaves
};

inline ViewTree MakeViewTree(const std::string& name,
                             const std::vector<ViewNodeSpec>& specs) {
  ViewTree t;
  t.name = name;
  for (const ViewNodeSpec& s : specs) {
    ViewNode n;
    n.label = s.label;
    n.key = s.key;
    n.depth = s.depth;
    n.parent = s.parent;
    n.left = s.left;
    n.right = s.right;
    n.event = s.event;
    n.placement = s.placement;
    n.recipient = s.recipient;
    n.losses = s.losses;
    n.lifted = s.lifted;
    n.speciesName = std::string(s.speciesName);
    // A missing left child marks a leaf. Gene leaf a of species A gets the input name a_A, while
    // species and domain leaves, which give no species, keep their label.
    if (s.left < 0) {
      n.inputName = n.speciesName.empty() ? n.label
                                          : n.label + "_" + n.speciesName;
    }
    t.losses += s.losses;
    t.nodes.push_back(n);
  }
  return t;
}

inline RunView SmallRunView() {
  constexpr NodeRef none{};
  RunView v;
  v.inputs = {"list.txt", "genes/", "species.tree", "report.txt"};
  v.costs = {2, 1, 4, 2, 1, 6};
  v.species = MakeViewTree("species.tree",
                           {
                               {"A", 0, 2, 2, -1, -1, 0, none, none, 0, 0},
                               {"B", 1, 2, 2, -1, -1, 0, none, none, 0, 0},
                               {"S2_0_1", 2, 1, 4, 0, 1, 0, none, none, 0, 0},
                               {"C", 3, 1, 4, -1, -1, 0, none, none, 0, 0},
                               {"S4_2_3", 4, 0, -1, 2, 3, 0, none, none, 0, 0},
                           });
  ViewTree f = MakeViewTree(
      "genes/F.tree", {
                          {"a", 0, 2, 2, -1, -1, 0, {0, 0}, none, 0, 0, "A"},
                          {"b", 1, 2, 2, -1, -1, 0, {0, 1}, none, 0, 0, "B"},
                          {"G2_0_1", 2, 1, 4, 0, 1, 1, {0, 2}, none, 0, 0},
                          {"c", 3, 1, 4, -1, -1, 0, {0, 3}, none, 0, 0, "C"},
                          {"G4_2_3", 4, 0, -1, 2, 3, 1, {0, 4}, none, 0, 0},
                      });
  // Keys run on from genes/F, which ends at 4, whereas each domain tree starts again at 0.
  ViewTree h = MakeViewTree(
      "genes/H.tree", {
                          {"x", 5, 1, 2, -1, -1, 0, {0, 0}, none, 0, 0, "A"},
                          {"y", 6, 1, 2, -1, -1, 0, {0, 0}, none, 0, 0, "A"},
                          {"G7_5_6", 7, 0, -1, 0, 1, 2, {0, 2}, none, 2, 1},
                      });
  // The helper sums only losses, so event counts are set here, before the tree is copied into the
  // view.
  h.duplications = 1;
  v.genes = {f, h};
  ViewTree d1 =
      MakeViewTree("domains/d1.tree",
                   {
                       {"d1_a", 0, 2, 2, -1, -1, 0, {0, 0}, none, 0, 0},
                       {"d2_b", 1, 2, 2, -1, -1, 0, {0, 1}, none, 0, 0},
                       {"D2_0_1", 2, 1, 4, 0, 1, 1, {0, 2}, none, 0, 0},
                       {"d3_x", 3, 1, 4, -1, -1, 0, {1, 0}, none, 0, 0},
                       {"D4_2_3", 4, 0, -1, 2, 3, 4, {0, 2}, {1, 2}, 1, 0},
                   });
  d1.interTransfers = 1;
  ViewTree d2 = MakeViewTree(
      "domains/d2.tree", {
                             {"e1_c", 0, 1, 2, -1, -1, 0, {0, 3}, none, 0, 0},
                             {"e2_a", 1, 1, 2, -1, -1, 0, {0, 0}, none, 0, 0},
                             {"D2_0_1", 2, 0, -1, 0, 1, 1, {0, 4}, none, 1, 0},
                         });
  v.domains = {d1, d2};
  UniqueTreeNames(&v.genes, "gene");
  UniqueTreeNames(&v.domains, "domain");
  v.totals.interTransfers = 1;
  v.totals.domainLosses = 2;
  v.totals.geneDuplications = 1;
  v.totals.geneLosses = 2;
  // Two domain losses at 1 and one transfer at 6 give 8; one gene duplication at 2 and two losses
  // at 1 give 4, so the total is 12. The unit costs repeat those in v.costs and must change with
  // them.
  v.totals.domainGeneCost = 1 * 2 + 6 * 1;
  v.totals.geneSpeciesCost = 2 * 1 + 1 * 2;
  v.totals.totalCost = v.totals.domainGeneCost + v.totals.geneSpeciesCost;
  return v;
}

}  // namespace trirec::testing
