#include "report/TextReport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InputLoading.h"
#include "Options.h"
#include "TestSupport.h"
#include "report/EventViewBuilder.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

// The report of hand-placed trees, through the event view.
std::string MakeReport(const std::vector<std::unique_ptr<tree>>& domainTrees,
                       const GeneTreeCache& cache, const tree& speciesTree,
                       const KeyTable& speciesKeyTable,
                       const Settings& settings) {
  RunRecords records;
  for (const auto& d : domainTrees) records.domainTrees.push_back(d.get());
  records.geneTrees.assign(cache.inReadOrder.begin(), cache.inReadOrder.end());
  records.speciesTree = &speciesTree;
  records.speciesKeyTable = &speciesKeyTable;
  const EventCosts costs{settings.DD, settings.DL, settings.DTA,
                         settings.GD, settings.GL, settings.DTB};
  return TextReport(BuildRunView(records, costs, RunInputs{}));
}

// Summary arithmetic with the default costs: 1 domain duplication, 1
// inter-gene-tree transfer and 2 domain losses cost 10; 1 gene duplication
// and 3 gene losses cost 5; 15 in all.
TEST(TextReport, SummaryAddsTheWeightedCounts) {
  auto species = testing::ParseSpecies("((A,B),C);");
  const KeyTable s = NumberTree(species.get());
  GeneTreeCache cache;
  auto addGene = [&](const std::string& name, const std::string& text) {
    auto gene = testing::ParseGene(text);
    gene->root->treeName = "genes/" + name + ".tree";
    cache.inReadOrder.push_back(gene.get());
    cache.byName.emplace(name, std::move(gene));
  };
  addGene("G", "((a_A,b_B),c_A);");
  addGene("H", "(x_A,y_B);");
  KeyTable g(8);
  setgenekey(cache.inReadOrder, 2, &g);
  // G: (a,b) a speciation on (A,B); the root a duplication on the species
  // root with its children on (A,B) and A: 1 + 2 losses. H: a speciation.
  const int placement[] = {0, 1, 2, 0, 4, 0, 1, 2};
  const GeneEvent events[] = {GeneEvent::Leaf, GeneEvent::Leaf,
                              GeneEvent::Speciation, GeneEvent::Leaf,
                              GeneEvent::GeneDuplication, GeneEvent::Leaf,
                              GeneEvent::Leaf, GeneEvent::Speciation};
  for (int k = 0; k < 8; ++k) {
    g[static_cast<size_t>(k)]->mapKey = placement[k];
    g[static_cast<size_t>(k)]->event = static_cast<int>(events[k]);
  }

  std::vector<std::unique_ptr<tree>> domains;
  domains.push_back(testing::ParseDomain("((d1_a_G,d2_a_G),d3_x_H);"));
  const KeyTable d = NumberTree(domains[0].get());
  auto place = [](node* n, node* gene, DomainEvent e, node* to = nullptr) {
    n->mapping = gene;
    n->mapKey = gene->key;
    n->event = static_cast<int>(e);
    n->recipient = to;
  };
  place(d[0], g[0], DomainEvent::Leaf);
  place(d[1], g[0], DomainEvent::Leaf);
  place(d[2], g[0], DomainEvent::DomainDuplication);
  place(d[3], g[5], DomainEvent::Leaf);
  // On (a,b), moving to H's root: 2 + 1 - 1 - 0 losses.
  place(d[4], g[2], DomainEvent::InterTransfer, g[7]);

  const std::string report = MakeReport(domains, cache, *species, s, Settings{});
  const std::string summary = report.substr(report.rfind("\n\n") + 2);
  EXPECT_EQ(summary,
            "Minimal DGS reconciliation cost: 15\n"
            "Domain-Gene reconciliation cost: 10 [domain duplications: 1, "
            "Intra-gene-tree domain transfers: 0, Inter-gene-tree domain "
            "transfers: 1, domain losses: 2]\n"
            "Gene-Species reconciliation cost: 5 [gene duplications: 1, gene "
            "loss: 3]\n");

  // Other weights apply to the same counts.
  Settings costs;
  costs.DD = 3;
  costs.DL = 0;
  costs.DTB = 1;
  costs.GD = 10;
  costs.GL = 2;
  const std::string weighted = MakeReport(domains, cache, *species, s, costs);
  EXPECT_NE(weighted.find("Minimal DGS reconciliation cost: 20\n"
                          "Domain-Gene reconciliation cost: 4 ["),
            std::string::npos);
  EXPECT_NE(weighted.find("Gene-Species reconciliation cost: 16 ["),
            std::string::npos);
}

}  // namespace
}  // namespace trirec
