/*
 * Builds small species, gene and domain trees from Newick text and compares the warnings about
 * doubtful leaf names with their exact wording. The checks on domain and gene leaves share a
 * fixture whose trees are numbered and mapped up front; the check for repeated names needs only a
 * parsed tree. Numbering has to come before mapping, because a mapped leaf stores the key of its
 * match. The domain check also reads the table of matched gene leaves that the mapping fills.
 */
#include "trees/MappingChecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "trees/LeafMapping.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

using testing::ParseDomain;
using testing::ParseGene;
using testing::ParseSpecies;
using testing::ScopedTempDir;

// Gene trees F = (g10_A,g1_B) and H = (h_A,k_B), mapped as a run maps them.
struct Family {
  std::unique_ptr<tree> species = ParseSpecies("(A,B);");
  std::unique_ptr<tree> f = ParseGene("(g10_A,g1_B);");
  std::unique_ptr<tree> h = ParseGene("(h_A,k_Z);");
  // Raw pointers into f and h, which own the trees; members are initialized in declaration order,
  // so both must stay declared above this one.
  std::vector<tree*> genes = {f.get(), h.get()};
  // One slot for each node of both gene trees, since their keys run on from one tree to the next.
  KeyTable table = KeyTable(static_cast<size_t>(f->NodeCount() + h->NodeCount()));

  // The species tree has no Z, so k_Z stays unmatched here, which the test of unmatched gene
  // leaves depends on. The tree names set on the roots are the file names that the warnings print.
  Family() {
    f->root->treeName = "genes/F.tree";
    h->root->treeName = "genes/H.tree";
    NumberTree(species.get());
    setgenekey(genes, 2, &table);
    MapLeafNodes(genes, *species, 2);
  }
};

TEST(MappingChecks, NamesDomainLeavesMatchedLooserThanTheirNames) {
  struct Case {
    const char* domain;  // names both F and H
    std::string warning;
  };
  const std::string says =
      "dom.tree: 1 domain leaf matched a longer gene-leaf name or a gene "
      "tree other than the one its name ends with: ";
  const std::string naming = "; see \"Naming leaves\" in README.md";
  // In the last case four of five leaves match loosely and only d5_h_H fits its name. The text
  // counts all four, names the first three and ends with "...".
  const Case cases[] = {
      {"(d1_g10_F,d2_h_H);", ""},
      // The search meets g10 before g1.
      {"(d1_g1_F,d2_h_H);", says + "d1_g1_F -> g10 (genes/F.tree)" + naming},
      {"(d1_h_F,d2_h_H);", says + "d1_h_F -> h (genes/H.tree)" + naming},
      // No gene part at all: the first gene leaf searched.
      {"(d1_F,d2_h_H);", says + "d1_F -> g10 (genes/F.tree)" + naming},
      {"((d1_g_F,d2_h_F),((d3_k_F,d4_h_F),d5_h_H));",
       "dom.tree: 4 domain leaves matched a longer gene-leaf name or a gene "
       "tree other than the one their names end with: "
       "d1_g_F -> g10 (genes/F.tree), d2_h_F -> h (genes/H.tree), "
       "d3_k_F -> k (genes/H.tree), ..." +
           naming},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    ScopedTempDir dir;
    Family family;
    auto domain = ParseDomain(c.domain);
    NumberTree(domain.get());
    // Stops the case unless the domain tree names F, then H, the order in which family.genes holds
    // the trees.
    ASSERT_EQ(domain->geneNames, (std::vector<std::string>{"F", "H"}));
    KeyTable leafGenes;
    // A loose match is still a match, so the failure count is 0 and only the warning below reveals
    // it.
    EXPECT_EQ(MapLeafNodes(domain.get(), family.genes, 2, nullptr, nullptr,
                           &leafGenes)
                  .count,
              0);
    EXPECT_EQ(LooseDomainMatches(*domain, family.genes, leafGenes, "dom.tree"),
              c.warning);
  }
}

TEST(MappingChecks, DescribesUnmatchedGeneLeavesWithTheirFiles) {
  ScopedTempDir dir;
  Family family;
  EXPECT_EQ(DescribeUnmatchedGeneLeaves(family.genes, *family.species),
            "unmatched gene leaves: leaf k (species 'Z') of genes/H.tree");
  // This tree is neither numbered nor mapped, so the description must come from the leaf labels
  // and the species tree. Its leaves without a species part bring in the naming advice, which the
  // case above, with only an unknown species, does not get.
  auto bare = ParseGene("((x1,x2_Z),(x3,x4));");
  bare->root->treeName = "genes/X.tree";
  EXPECT_EQ(DescribeUnmatchedGeneLeaves({bare.get()}, *family.species),
            "unmatched gene leaves: leaf x1 (no species part) of genes/X.tree, "
            "leaf x2 (species 'Z') of genes/X.tree, leaf x3 (no species part) "
            "of genes/X.tree, ...; gene leaves are named gene_species, with "
            "'_' or '-' between the gene and its species, as in g1_scer");
}

TEST(MappingChecks, NamesLeafNamesGivenToSeveralLeaves) {
  struct Case {
    std::unique_ptr<tree> t;
    std::string warning;
  };
  const std::string speciesRule =
      "; a gene leaf of that species is mapped onto the first such species "
      "leaf";
  const std::string geneRule =
      "; a domain leaf naming one is matched to the first such gene leaf";
  // A plain array, because each case owns its tree through a unique_ptr and a vector's initializer
  // list would have to copy it. In the last case b occurs three times and a, d and e twice each:
  // four names are counted, three are shown.
  Case cases[] = {
      {ParseSpecies("((A,B),C);"), ""},
      {ParseSpecies("((human,chimp),(human,dog));"),
       "t: 1 leaf name is given to several leaves ('human' 2 times)" +
           speciesRule},
      // Gene leaves repeat by their gene part, whatever their species.
      {ParseGene("((a1_human,a1_chimp),a2_dog);"),
       "t: 1 gene leaf name is given to several leaves ('a1' 2 times)" +
           geneRule},
      {ParseGene("((a1_human,a2_human),a3_dog);"), ""},
      {ParseSpecies("(((b,a),(b,a)),((c,b),(d,(d,(e,e)))));"),
       "t: 4 leaf names are given to several leaves ('b' 3 times, 'a' 2 "
       "times, 'e' 2 times, ...)" +
           speciesRule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    EXPECT_EQ(DuplicateLeafNames(*c.t, "t"), c.warning);
  }
}

}  // namespace
}  // namespace trirec
