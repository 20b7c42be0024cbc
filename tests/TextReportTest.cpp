#include "outputs/TextReport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run/InputLoading.h"
#include "cli/Options.h"
#include "TestSupport.h"
#include "parallel/ParallelFor.h"
#include "outputs/EventViewBuilder.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

// The report of hand-placed trees, through the event view: the gene trees
// of cache, numbered as one family from key 0, each showing its entry of
// shown; the domain trees placed by that family's keys.
std::string MakeReport(const std::vector<std::unique_ptr<tree>>& domainTrees,
                       const std::vector<std::vector<DomainPlacement>>& placed,
                       const GeneTreeCache& cache,
                       const std::vector<GeneSpeciesResult>& shown,
                       const tree& speciesTree,
                       const KeyTable& speciesKeyTable,
                       const Settings& settings) {
  RunValues values;
  std::vector<int> offsets;
  std::vector<int> geneIndexes;
  int next = 0;
  for (size_t i = 0; i < cache.inReadOrder.size(); ++i) {
    values.genes.push_back(
        {cache.inReadOrder[i], next, &shown[i], nullptr, {}});
    offsets.push_back(next);
    geneIndexes.push_back(static_cast<int>(i));
    next += cache.inReadOrder[i]->NodeCount();
  }
  for (size_t i = 0; i < domainTrees.size(); ++i) {
    values.domains.push_back(
        {domainTrees[i].get(), "", &placed[i], &offsets, geneIndexes});
  }
  values.speciesTree = &speciesTree;
  values.speciesKeyTable = &speciesKeyTable;
  const RunView view = BuildRunView(values, settings.costs, RunInputs{});
  EXPECT_EQ(SumValues(values, settings.costs), view.totals);
  return TextReport(view);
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
  // By local key.
  const std::vector<GeneSpeciesResult> shown{
      {{0, 1, 2, 0, 4}, {0, 0, 1, 0, 2}, 0},
      {{0, 1, 2}, {0, 0, 1}, 0}};

  std::vector<std::unique_ptr<tree>> domains;
  domains.push_back(testing::ParseDomain("((d1_a_G,d2_a_G),d3_x_H);"));
  NumberTree(domains[0].get());
  auto place = [](int gene, DomainEvent e, int to = -1) {
    return DomainPlacement{gene, static_cast<int>(e), to};
  };
  // By domain key, on gene family keys (G 0 .. 4, H 5 .. 7); d3 on x, the
  // root on (a,b), moving to H's root: 2 + 1 - 1 - 0 losses.
  const std::vector<std::vector<DomainPlacement>> placed{
      {place(0, DomainEvent::Leaf), place(0, DomainEvent::Leaf),
       place(0, DomainEvent::DomainDuplication), place(5, DomainEvent::Leaf),
       place(2, DomainEvent::InterTransfer, 7)}};

  const std::string report =
      MakeReport(domains, placed, cache, shown, *species, s, Settings{});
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
  costs.costs = {.DD = 3, .DL = 0, .DTA = 4, .GD = 10, .GL = 2, .DTB = 1};
  const std::string weighted =
      MakeReport(domains, placed, cache, shown, *species, s, costs);
  EXPECT_NE(weighted.find("Minimal DGS reconciliation cost: 20\n"
                          "Domain-Gene reconciliation cost: 4 ["),
            std::string::npos);
  EXPECT_NE(weighted.find("Gene-Species reconciliation cost: 16 ["),
            std::string::npos);
}

// Species ((A,B),C) and gene trees F = ((a,b),c) and H = (x,y), numbered
// as one family (F keys 0 .. 4, H 5 .. 7), each tree's event lines and
// counts through the view made from placements given by hand.
class EventLines : public ::testing::Test {
 protected:
  void SetUp() override {
    species_ = testing::ParseSpecies("((A,B),C);");
    speciesKeys_ = NumberTree(species_.get());
    f_ = testing::ParseGene("((a_A,b_B),c_C);");
    h_ = testing::ParseGene("(x_A,y_C);");
    f_->root->treeName = "genes/F.tree";
    h_->root->treeName = "genes/H.tree";
    KeyTable geneKeys(8);
    setgenekey({f_.get(), h_.get()}, 2, &geneKeys);
  }

  // The view of the two gene trees placed as shown says (by local key), and
  // of domain, when given, placed by family keys.
  RunView View(const std::vector<GeneSpeciesResult>& shown,
               const tree* domain = nullptr,
               const std::vector<DomainPlacement>* placed = nullptr) {
    RunValues values;
    values.genes = {{f_.get(), 0, &shown[0], nullptr, {}},
                    {h_.get(), 5, &shown[1], nullptr, {}}};
    if (domain != nullptr) {
      values.domains.push_back({domain, "", placed, &offsets_, {0, 1}});
    }
    values.speciesTree = species_.get();
    values.speciesKeyTable = &speciesKeys_;
    const RunView view = BuildRunView(values, EventCosts{}, RunInputs{});
    EXPECT_EQ(SumValues(values, EventCosts{}), view.totals);
    return view;
  }

  const std::vector<int> offsets_{0, 5};
  std::unique_ptr<tree> species_, f_, h_;
  KeyTable speciesKeys_;
};

TEST_F(EventLines, GeneLinesAndCounts) {
  // F: (a,b) a speciation at S2, the root a duplication at the species root
  // with its children on S2 and C: 1 + 1 - 0 = 2 losses, all at the root.
  // H: a speciation at the root, one loss on the A side.
  const RunView view = View({{{0, 1, 2, 3, 4}, {0, 0, 1, 0, 2}, 0},
                             {{0, 3, 4}, {0, 0, 1}, 0}});
  std::ostringstream f;
  WriteGeneLines(view.genes[0], view.species, f);
  EXPECT_EQ(f.str(),
            "a: Leaf, Mapping -> A\n"
            "b: Leaf, Mapping -> B\n"
            "G2_0_1: Speciation, Mapping -> S2_0_1\n"
            "c: Leaf, Mapping -> C\n"
            "G4_2_3: Gene duplication, Mapping -> S4_2_3\n");
  EXPECT_EQ(view.genes[0].duplications, 1);
  EXPECT_EQ(view.genes[0].losses, 2);
  std::ostringstream h;
  WriteGeneLines(view.genes[1], view.species, h);
  EXPECT_EQ(h.str(),
            "x: Leaf, Mapping -> A\ny: Leaf, Mapping -> C\n"
            "G7_5_6: Speciation, Mapping -> S4_2_3\n");
  EXPECT_EQ(view.genes[1].duplications, 0);
  EXPECT_EQ(view.genes[1].losses, 1);
  EXPECT_EQ(view.totals.geneDuplications, 1);
  EXPECT_EQ(view.totals.geneLosses, 3);
}

TEST_F(EventLines, DomainLinesAndCounts) {
  auto domain = testing::ParseDomain(
      "(((d1_a_F,d2_a_F),d3_c_F),(d4_x_H,d5_b_F));");
  NumberTree(domain.get());
  auto place = [](int gene, DomainEvent e, int to = -1) {
    return DomainPlacement{gene, static_cast<int>(e), to};
  };
  // Gene keys: a 0, b 1, (a,b) 2, c 3, F's root 4, x 5.
  const std::vector<DomainPlacement> placed{
      place(0, DomainEvent::Leaf),
      place(0, DomainEvent::Leaf),
      place(0, DomainEvent::DomainDuplication),  // 0 losses
      place(3, DomainEvent::Leaf),
      place(4, DomainEvent::CoDivergence),  // 2 + 1 - 0 - 2 = 1
      place(5, DomainEvent::Leaf),
      place(1, DomainEvent::Leaf),
      place(2, DomainEvent::InterTransfer, 5),  // 1 + 2 - 1 - 1 = 1
      place(4, DomainEvent::IntraTransfer, 2),  // 0 + 1 - 0 - 1 = 0
  };
  const RunView view = View({{{0, 1, 2, 3, 4}, {0, 0, 1, 0, 2}, 0},
                             {{0, 3, 4}, {0, 0, 1}, 0}},
                            domain.get(), &placed);
  std::ostringstream out;
  WriteDomainLines(view.domains[0], view.genes, out);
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
  const ViewTree& d = view.domains[0];
  EXPECT_EQ(d.duplications, 1);
  EXPECT_EQ(d.intraTransfers, 1);
  EXPECT_EQ(d.interTransfers, 1);
  EXPECT_EQ(d.losses, 2);
}

// A gene tree far deeper than any call stack: every walk has its own.
TEST(EventLinesDeep, DeepCaterpillar) {
  const int leaves = 100000;
  const std::string text = testing::CaterpillarNewick(
      leaves, [](int i) { return testing::Numbered("g", i, "_S"); });
  auto species = testing::ParseSpecies("(S,T);");
  const KeyTable speciesKeys = NumberTree(species.get());
  auto gene = testing::ParseGene(text);
  KeyTable geneKeys(static_cast<size_t>(gene->NodeCount()));
  setgenekey({gene.get()}, 1, &geneKeys);
  GeneSpeciesResult shown;
  shown.speciesKey.assign(geneKeys.size(), 0);
  for (const node* g : geneKeys) {
    shown.event.push_back(static_cast<int>(
        g->isLeaf ? GeneEvent::Leaf : GeneEvent::GeneDuplication));
  }
  RunValues values;
  values.genes = {{gene.get(), 0, &shown, nullptr, {}}};
  values.speciesTree = species.get();
  values.speciesKeyTable = &speciesKeys;
  const RunView view = BuildRunView(values, EventCosts{}, RunInputs{});
  std::ostringstream out;
  WriteGeneLines(view.genes[0], view.species, out);
  EXPECT_EQ(view.genes[0].duplications, leaves - 1);
  EXPECT_EQ(view.genes[0].losses, 0);
  EXPECT_EQ(out.str().rfind("g0: Leaf, Mapping -> S\ng1: Leaf", 0), 0u);
}

// The report written line by line into one stream, as it was before it was
// cut into pieces: the reference for the pieces' cuts and offsets.
std::string ReportInOneStream(const RunView& view) {
  std::ostringstream out;
  // Domain trees are shown by number, counted from 1, and gene trees by name. The Newick text
  // brings its own line end, so none is added here.
  for (size_t i = 0; i < view.domains.size(); ++i) {
    out << "Domain Tree: " << i + 1 << '\n' << view.domains[i].newick;
  }
  for (const ViewTree& gene : view.genes) {
    out << gene.name << '\n' << gene.newick;
  }
  out << "Species Tree: \n" << view.species.newick;
  out << "\nReconciliation between domain trees and gene trees: \n";
  for (size_t i = 0; i < view.domains.size(); ++i) {
    out << "\nDomain Tree: " << i + 1 << '\n';
    for (const ViewNode& d : view.domains[i].nodes) {
      // A domain node's placement needs both indices, the gene tree and the node in it. A gene
      // node's placement below uses only the node index, since there is one species tree.
      const ViewNode& g = view.genes[static_cast<size_t>(d.placement.tree)]
                              .nodes[static_cast<size_t>(d.placement.node)];
      out << d.label << ": " << DomainEventWord(d.event) << ", Mapping -> "
          << g.label << ' '
          << view.genes[static_cast<size_t>(d.placement.tree)].name;
      // The recipient is read for the two transfer events only; for other events it may hold
      // anything.
      if (d.event == static_cast<int>(DomainEvent::IntraTransfer) ||
          d.event == static_cast<int>(DomainEvent::InterTransfer)) {
        const ViewTree& to = view.genes[static_cast<size_t>(d.recipient.tree)];
        out << ", Recipient -> "
            << to.nodes[static_cast<size_t>(d.recipient.node)].label << ' '
            << to.name;
      }
      out << '\n';
    }
  }
  out << "\nReconciliation between gene trees and species tree: \n";
  for (const ViewTree& gene : view.genes) {
    out << "\nGene Tree: " << gene.name << '\n';
    for (const ViewNode& g : gene.nodes) {
      out << g.label << ": " << GeneEventWord(g.event) << ", Mapping -> "
          << view.species.nodes[static_cast<size_t>(g.placement.node)].label
          << '\n';
    }
  }
  const RunTotals& t = view.totals;
  out << "\nMinimal DGS reconciliation cost: " << t.totalCost << '\n';
  out << "Domain-Gene reconciliation cost: " << t.domainGeneCost
      << " [domain duplications: " << t.domainDuplications
      << ", Intra-gene-tree domain transfers: " << t.intraTransfers
      << ", Inter-gene-tree domain transfers: " << t.interTransfers
      << ", domain losses: " << t.domainLosses << "]\n";
  out << "Gene-Species reconciliation cost: " << t.geneSpeciesCost
      << " [gene duplications: " << t.geneDuplications
      << ", gene loss: " << t.geneLosses << "]\n";
  return out.str();
}

// Only what the report reads: labels, names, events, placements, Newick
// lines and totals, at random; trees from one node to a few thousand, so
// that pieces hold many trees, one tree, or part of one.
RunView RandomReportView(std::mt19937* rng) {
  auto uniform = [&](long long lo, long long hi) {
    return std::uniform_int_distribution<long long>(lo, hi)(*rng);
  };
  // One tree in ten is a single node, seven in ten have 2 to 80 nodes, and two in ten have 900 to
  // 3000.
  auto nodeCount = [&]() {
    const long long pick = uniform(0, 9);
    return static_cast<size_t>(pick == 0 ? 1 : pick < 8 ? uniform(2, 80)
                                                        : uniform(900, 3000));
  };
  // The digits and the 0 to 20 trailing x's make line lengths uneven, so a wrong offset between
  // pieces shifts the text and shows up.
  auto text = [&](const char* prefix) {
    std::string s(prefix);
    s += std::to_string(uniform(0, 99999));
    s.append(static_cast<size_t>(uniform(0, 20)), 'x');
    return s;
  };
  RunView view;
  view.species.newick = text("(S") + ";\n";
  view.species.nodes.resize(static_cast<size_t>(uniform(1, 50)));
  for (ViewNode& s : view.species.nodes) s.label = text("S");
  view.genes.resize(static_cast<size_t>(uniform(1, 30)));
  for (ViewTree& gene : view.genes) {
    gene.name = text("genes/G") + ".tree";
    gene.newick = text("(") + ";\n";
    gene.nodes.resize(nodeCount());
    for (ViewNode& g : gene.nodes) {
      g.label = text("G");
      g.event = static_cast<int>(uniform(0, 2));
      g.placement = {0, static_cast<int>(uniform(
                            0, static_cast<long long>(view.species.nodes.size()) - 1))};
    }
  }
  // Picks the tree first and then a node within that tree's own size, so the pair is in range. The
  // gene trees must be filled before this is called.
  auto anyGeneNode = [&]() -> NodeRef {
    const int t = static_cast<int>(
        uniform(0, static_cast<long long>(view.genes.size()) - 1));
    const long long nodes =
        static_cast<long long>(view.genes[static_cast<size_t>(t)].nodes.size());
    return {t, static_cast<int>(uniform(0, nodes - 1))};
  };
  view.domains.resize(static_cast<size_t>(uniform(1, 120)));
  for (ViewTree& domain : view.domains) {
    domain.newick = text("(d") + ";\n";
    domain.nodes.resize(nodeCount());
    // Recipients are set whatever the event, so a transfer drawn at random has a valid one.
    for (ViewNode& d : domain.nodes) {
      d.label = text("D");
      d.event = static_cast<int>(uniform(0, 4));
      d.placement = anyGeneNode();
      d.recipient = anyGeneNode();
    }
  }
  Count* totals[] = {&view.totals.domainDuplications, &view.totals.intraTransfers,
                     &view.totals.interTransfers,     &view.totals.domainLosses,
                     &view.totals.geneDuplications,   &view.totals.geneLosses,
                     &view.totals.domainGeneCost,     &view.totals.geneSpeciesCost,
                     &view.totals.totalCost};
  // Up to 2^40 with either sign, so from 1 to 13 digits and sometimes a minus. The totals need not
  // add up, as the report prints them without recomputing.
  for (Count* t : totals) *t = uniform(0, 1LL << 40) * (uniform(0, 1) ? 1 : -1);
  return view;
}

TEST(TextReport, PiecesOnAnyNumberOfThreadsMakeTheReportOfOneStream) {
  std::mt19937 rng(23);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const RunView view = RandomReportView(&rng);
    const std::string expected = ReportInOneStream(view);
    for (int threads : {1, 3, 8}) {
      ReportText report;
      ASSERT_TRUE(MakeTextReport(view, &report, threads));
      ASSERT_EQ(report.Text(), expected) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace trirec
