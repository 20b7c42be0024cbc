/*
 * Checks the text and the running totals that the two reconciliation writers produce for small
 * hand-placed trees. The fixture parses one species tree and two gene trees and numbers them; each
 * test then sets mappings and events directly on the nodes, so no reconciliation algorithm runs.
 * The placements have to be in place before a writer is called, since the writer reads them from
 * the nodes. Expected lines come in post-order, children before their parent, and expected losses
 * follow from the depths of the mapped nodes.
 */
#include "outputs/ReconciliationWriters.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

// Species ((A,B),C) and gene trees F = ((a,b),c) and H = (x,y), numbered
// as one family with their tree names set.
class ReconciliationWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    species_ = testing::ParseSpecies("((A,B),C);");
    speciesKeys_ = NumberTree(species_.get());
    f_ = testing::ParseGene("((a_A,b_B),c_C);");
    h_ = testing::ParseGene("(x_A,y_C);");
    f_->root->treeName = "genes/F.tree";
    h_->root->treeName = "genes/H.tree";
    // Eight slots hold both trees: F's five nodes take keys 0 to 4 and H's three take 5 to 7, so
    // G7_5_6 is H's root.
    geneKeys_.resize(8);
    setgenekey({f_.get(), h_.get()}, 2, &geneKeys_);
  }

  // Places gene node with key k on species key s with event e.
  void PlaceGene(int k, int s, GeneEvent e) {
    // The mapping is stored as a species key, which is why the gene writer is also handed the
    // species key table to find the name to print.
    geneKeys_[static_cast<size_t>(k)]->mapKey = s;
    geneKeys_[static_cast<size_t>(k)]->event = static_cast<int>(e);
  }

  // Unlike a gene's placement, this one keeps a pointer to the gene node as well as its key, and
  // the domain writer gets no key table. The recipient stays null except for transfers.
  static void PlaceDomain(node* d, node* gene, DomainEvent e,
                          node* recipient = nullptr) {
    d->mapping = gene;
    d->mapKey = gene->key;
    d->event = static_cast<int>(e);
    d->recipient = recipient;
  }

  // The trees own the nodes and the key tables only point into them, so the trees must live as
  // long as the tables are used.
  std::unique_ptr<tree> species_, f_, h_;
  KeyTable speciesKeys_, geneKeys_;
};

TEST_F(ReconciliationWriters, GeneLinesAndCounts) {
  // F: (a,b) a speciation at S2, the root a duplication at the species root
  // with its children on S2 and C: 1 + 1 - 0 = 2 losses, all at the root.
  PlaceGene(0, 0, GeneEvent::Leaf);
  PlaceGene(1, 1, GeneEvent::Leaf);
  PlaceGene(2, 2, GeneEvent::Speciation);
  PlaceGene(3, 3, GeneEvent::Leaf);
  PlaceGene(4, 4, GeneEvent::GeneDuplication);
  std::ostringstream out;
  Count dups = 0;
  Count losses = 0;
  WriteGeneReconciliation(f_->root, out, &dups, &losses, speciesKeys_);
  EXPECT_EQ(out.str(),
            "a: Leaf, Mapping -> A\n"
            "b: Leaf, Mapping -> B\n"
            "G2_0_1: Speciation, Mapping -> S2_0_1\n"
            "c: Leaf, Mapping -> C\n"
            "G4_2_3: Gene duplication, Mapping -> S4_2_3\n");
  EXPECT_EQ(dups, 1);
  EXPECT_EQ(losses, 2);

  // The counts are only added to: a second tree adds its own.
  PlaceGene(5, 0, GeneEvent::Leaf);
  PlaceGene(6, 3, GeneEvent::Leaf);
  // A lies two levels below S4_2_3 and C one, and a speciation accounts for one level on each
  // side: 2 + 1 - 0 - 2 = 1.
  PlaceGene(7, 4, GeneEvent::Speciation);  // one loss on the A side
  std::ostringstream second;
  WriteGeneReconciliation(h_->root, second, &dups, &losses, speciesKeys_);
  EXPECT_EQ(second.str(),
            "x: Leaf, Mapping -> A\ny: Leaf, Mapping -> C\n"
            "G7_5_6: Speciation, Mapping -> S4_2_3\n");
  EXPECT_EQ(dups, 1);
  EXPECT_EQ(losses, 3);
}

TEST_F(ReconciliationWriters, DomainLinesAndCounts) {
  auto domain = testing::ParseDomain(
      "(((d1_a_F,d2_a_F),d3_c_F),(d4_x_H,d5_b_F));");
  const KeyTable d = NumberTree(domain.get());
  node* a = geneKeys_[0];
  node* b = geneKeys_[1];
  node* ab = geneKeys_[2];
  node* c = geneKeys_[3];
  node* fRoot = geneKeys_[4];
  node* x = geneKeys_[5];
  PlaceDomain(d[0], a, DomainEvent::Leaf);
  PlaceDomain(d[1], a, DomainEvent::Leaf);
  PlaceDomain(d[2], a, DomainEvent::DomainDuplication);   // 0 losses
  PlaceDomain(d[3], c, DomainEvent::Leaf);
  // The children sit on a, at depth 2, and c, at depth 1; the co-divergence itself explains one
  // step towards each.
  PlaceDomain(d[4], fRoot, DomainEvent::CoDivergence);    // 2+1-0-2 = 1
  PlaceDomain(d[5], x, DomainEvent::Leaf);
  PlaceDomain(d[6], b, DomainEvent::Leaf);
  // Depths are taken within each gene's own tree: x is at 1 in H and b at 2 in F. Subtracting the
  // depth of ab and that of the recipient x leaves the one step from ab down to b.
  PlaceDomain(d[7], ab, DomainEvent::InterTransfer, x);   // 1+2-1-1 = 1
  PlaceDomain(d[8], fRoot, DomainEvent::IntraTransfer, ab);  // 0+1-0-1 = 0
  std::ostringstream out;
  Count dups = 0, intra = 0, inter = 0, losses = 0;
  WriteDomainReconciliation(domain->root, out, &dups, &intra, &inter, &losses);
  EXPECT_EQ(out.str(),
            "d1_a: Leaf, Mapping -> a genes/F.tree\n"
            "d2_a: Leaf, Mapping -> a genes/F.tree\n"
            "D2_0_1: Domain duplication, Mapping -> a genes/F.tree\n"
            "d3_c: Leaf, Mapping -> c genes/F.tree\n"
            "D4_2_3: Co-divergence, Mapping -> G4_2_3 genes/F.tree\n"
            "d4_x: Leaf, Mapping -> x genes/H.tree\n"
            "d5_b: Leaf, Mapping -> b genes/F.tree\n"
            "D7_5_6: Inter-gene-tree domain transfer, Mapping -> G2_0_1 "
            "genes/F.tree, Recipient -> x genes/H.tree\n"
            "D8_4_7: Intra-gene-tree domain transfer, Mapping -> G4_2_3 "
            "genes/F.tree, Recipient -> G2_0_1 genes/F.tree\n");
  EXPECT_EQ(dups, 1);
  EXPECT_EQ(intra, 1);
  EXPECT_EQ(inter, 1);
  // The sum over the internal nodes D2, D4, D7 and D8 is 0 + 1 + 1 + 0.
  EXPECT_EQ(losses, 2);
}

TEST_F(ReconciliationWriters, OneLeafTreeWritesOneLine) {
  auto domain = testing::ParseDomain("(d1_a_F,d2_b_F);");
  NumberTree(domain.get());
  node* leaf = domain->leaves[0];
  PlaceDomain(leaf, geneKeys_[0], DomainEvent::Leaf);
  std::ostringstream out;
  Count dups = 0, intra = 0, inter = 0, losses = 0;
  // The walk starts at a leaf that still has a parent and a sibling, and must write neither of
  // them; the sibling was given no placement.
  WriteDomainReconciliation(leaf, out, &dups, &intra, &inter, &losses);
  EXPECT_EQ(out.str(), "d1_a: Leaf, Mapping -> a genes/F.tree\n");
  EXPECT_EQ(dups + intra + inter + losses, 0);
}

TEST(ReconciliationWritersDeep, DeepCaterpillar) {
  // The tree is about as deep as it has leaves, so a writer that used one call frame per level
  // could exhaust the stack here.
  const int leaves = 100000;
  const std::string text = testing::CaterpillarNewick(
      leaves, [](int i) { return testing::Numbered("g", i, "_S"); });
  auto species = testing::ParseSpecies("(S,T);");
  const KeyTable speciesKeys = NumberTree(species.get());
  auto gene = testing::ParseGene(text);
  KeyTable geneKeys(static_cast<size_t>(gene->NodeCount()));
  setgenekey({gene.get()}, 1, &geneKeys);
  for (node* g : geneKeys) {
    g->event = static_cast<int>(g->isLeaf ? GeneEvent::Leaf
                                          : GeneEvent::GeneDuplication);
    // With every node on species key 0, which is S, parent and child depths are equal and no
    // duplication can cost a loss.
    g->mapKey = 0;
  }
  std::ostringstream out;
  Count dups = 0;
  Count losses = 0;
  WriteGeneReconciliation(gene->root, out, &dups, &losses, speciesKeys);
  // A binary tree with 100000 leaves has 99999 internal nodes, each placed as a duplication.
  EXPECT_EQ(dups, leaves - 1);
  EXPECT_EQ(losses, 0);
  EXPECT_EQ(out.str().rfind("g0: Leaf, Mapping -> S\ng1: Leaf", 0), 0u);
}

}  // namespace
}  // namespace trirec
