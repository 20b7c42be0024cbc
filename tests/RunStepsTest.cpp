#include "run/RunSteps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "RandomFamily.h"
#include "ReconciledRun.h"
#include "TestSupport.h"
#include "parallel/ParallelFor.h"
#include "reconcile/DuplicationLoss.h"
#include "outputs/TextReport.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// Checked-in examples and expected reports are reached through this root, since relative paths
// mean the temporary directory once a test has started.
const fs::path kSource = TRIREC_SOURCE_DIR;

// The event costs keep the defaults of Settings. The tests here take the report text from
// TextReport, so the report path is only filled in.
Settings SettingsFor(const std::string& list, const std::string& genes,
                     const std::string& species) {
  Settings s;
  s.domainListPath = list;
  s.geneFolder = genes;
  s.speciesTreePath = species;
  s.reportPath = "report.txt";
  return s;
}

// dom1's transfer lifts the roots of P and Q; dom2 names Q and R, so Q's
// keys start at 0 there and at 3 in dom1.
void WriteSharedFamily() {
  fs::create_directory("genes");
  // Species keys follow post-order: A 0, B 1, their parent 2, C 3, the next parent 4, D 5, E 6,
  // their parent 7, root 8. P's root belongs on 2 and Q's on 7, so only the root 8 lies above
  // both.
  WriteFile("species.tree", "(((A,B),C),(D,E));\n");
  WriteFile("genes/P.tree", "(a_A,b_B);\n");
  WriteFile("genes/Q.tree", "(d_D,e_E);\n");
  WriteFile("genes/R.tree", "(r_C,s_E);\n");
  // A domain leaf ends in its gene leaf and gene tree: x_a_P sits on leaf a of genes/P.tree.
  WriteFile("dom1.tree", "(x_a_P,y_d_Q);\n");
  WriteFile("dom2.tree", "(v_e_Q,w_r_R);\n");
  WriteFile("list.txt", "dom1.tree\ndom2.tree\n");
}

// The step's copy of its gene trees leaves internal labels out; a message
// about a gene node still names it as the loaded tree labels it. A step
// whose gene trees do not lie one after the other in its keys is refused.
TEST(RunSteps, DomainStepRefusesInconsistentInputAndNamesTheNode) {
  ScopedTempDir dir;
  WriteSharedFamily();
  const Settings settings = SettingsFor("list.txt", "genes/", "species.tree");
  std::string err;
  RunState run;
  std::ostringstream out;
  ASSERT_TRUE(testing::LoadRun(settings, &run, &err)) << err;
  std::unique_ptr<tree> domain;
  DomainStep step;
  ASSERT_TRUE(LoadDomainTree(settings, run.domainList[0], 1, *run.speciesTree,
                             &run.geneTrees, &domain, &step, out, &err))
      << err;
  std::vector<GeneSpeciesResult> values(step.geneTrees.size());
  std::vector<const GeneSpeciesResult*> pointers;
  for (size_t i = 0; i < step.geneTrees.size(); ++i) {
    ASSERT_TRUE(ReconcileGeneSpecies(*step.geneTrees[i], *run.speciesTree,
                                     run.speciesKeyTable, settings.costs.GD,
                                     settings.costs.GL, &values[i]));
    pointers.push_back(&values[i]);
  }
  const EventCosts& costs = settings.costs;
  DomainStepResult result;

  const int placed = values[1].speciesKey.back();
  values[1].speciesKey.back() = -1;  // Q's root
  EXPECT_FALSE(RunDomainStep(step, pointers, run.speciesKeyTable, costs,
                             &result, &err));
  // The message names the node by the step's family keys: the shared gene
  // trees get theirs only at the end of the run.
  const node* root = step.geneTrees[1]->root;
  const int offset = step.keyOffsets[1];
  EXPECT_EQ(err, "gene node '" +
                     InternalLabel(TreeKind::Gene, offset + root->localKey,
                                   offset + root->left->localKey,
                                   offset + root->right->localKey) +
                     "' is placed on species key -1, which is no species "
                     "node; reconcile its gene tree first");
  values[1].speciesKey.back() = placed;

  DomainStep shifted = step;
  shifted.keyOffsets[1] += 1;
  err.clear();
  EXPECT_FALSE(RunDomainStep(shifted, pointers, run.speciesKeyTable, costs,
                             &result, &err));
  EXPECT_NE(err.find("do not lie one after the other"), std::string::npos)
      << err;
}

// Both domain trees loaded first, then their steps run last one first: each
// step must give what it gives when run right after its own load.
TEST(RunSteps, DomainStepsGiveTheSameResultsInEitherOrder) {
  ScopedTempDir dir;
  WriteSharedFamily();
  const Settings settings = SettingsFor("list.txt", "genes/", "species.tree");
  std::string err;
  RunState inOrder;
  std::ostringstream out;
  ASSERT_TRUE(testing::LoadRun(settings, &inOrder, &err)) << err;
  ASSERT_TRUE(ReconcileDomainTrees(settings, &inOrder, out, &err)) << err;
  // dom1 lifts Q's root one level, to the species root.
  ASSERT_EQ(inOrder.domainResults[0].commits[1].lift,
            (std::vector<int>{0, 0, 1}));

  RunState swapped;
  ASSERT_TRUE(testing::LoadRun(settings, &swapped, &err)) << err;
  swapped.domainTrees.resize(2);
  swapped.steps.resize(2);
  std::vector<std::vector<const GeneSpeciesResult*>> values(2);
  for (int i = 0; i < 2; ++i) {
    DomainStep& step = swapped.steps[static_cast<size_t>(i)];
    ASSERT_TRUE(LoadDomainTree(settings, swapped.domainList[static_cast<size_t>(i)],
                               i + 1, *swapped.speciesTree, &swapped.geneTrees,
                               &swapped.domainTrees[static_cast<size_t>(i)],
                               &step, out, &err))
        << err;
    for (const tree* gene : step.geneTrees) {
      GeneSpeciesResult& value = swapped.geneSpecies[gene];
      if (value.speciesKey.empty()) {
        ASSERT_TRUE(ReconcileGeneSpecies(*gene, *swapped.speciesTree,
                                         swapped.speciesKeyTable,
                                         settings.costs.GD, settings.costs.GL,
                                         &value));
      }
    }
  }
  for (int i = 0; i < 2; ++i) {
    for (const tree* gene : swapped.steps[static_cast<size_t>(i)].geneTrees) {
      values[static_cast<size_t>(i)].push_back(&swapped.geneSpecies.at(gene));
    }
  }
  const EventCosts& costs = settings.costs;
  DomainStepResult second;
  DomainStepResult first;
  ASSERT_TRUE(RunDomainStep(swapped.steps[1], values[1],
                            swapped.speciesKeyTable, costs, &second, &err))
      << err;
  ASSERT_TRUE(RunDomainStep(swapped.steps[0], values[0],
                            swapped.speciesKeyTable, costs, &first, &err))
      << err;
  EXPECT_EQ(first, inOrder.domainResults[0]);
  EXPECT_EQ(second, inOrder.domainResults[1]);
}

// Many domain trees over one family, now and then over another: steps that
// share the kept copy of their gene trees give what steps that make their
// own give, in list order and last one first.
TEST(RunSteps, StepsSharingAFamilyGiveWhatStepsOnTheirOwnGive) {
  ScopedTempDir dir;
  std::mt19937 rng(2027);
  constexpr int kDomainTrees = 24;
  // F0 and F1, and F2 in one domain tree of four.
  testing::DrawFamily(
      {.species = {9, 9},
       .geneTrees = {3, 3},
       .geneLeaves = {6, 14},
       .domainTrees = {kDomainTrees, kDomainTrees},
       .domainLeaves = {2, 9},
       .speciesShape = reference::TreeShape::Mixed,
       .geneShape = reference::TreeShape::Mixed,
       .domainShape = reference::TreeShape::Mixed,
       .namedGeneTrees = [](int d) { return d % 4 == 3 ? 3 : 2; }},
      &rng)
      .Write();

  Settings settings = SettingsFor("list.txt", "genes/", "species.tree");
  settings.costs.DTB = 2;
  settings.costs.DTA = 1;
  RunState run;
  std::string err;
  std::ostringstream out;
  ASSERT_TRUE(testing::LoadRun(settings, &run, &err)) << err;
  run.domainTrees.resize(kDomainTrees);
  run.steps.resize(kDomainTrees);
  std::vector<std::vector<const GeneSpeciesResult*>> values(kDomainTrees);
  for (size_t i = 0; i < kDomainTrees; ++i) {
    DomainStep& step = run.steps[i];
    ASSERT_TRUE(LoadDomainTree(settings, run.domainList[i],
                               static_cast<int>(i) + 1, *run.speciesTree,
                               &run.geneTrees, &run.domainTrees[i], &step, out,
                               &err))
        << err;
    for (const tree* gene : step.geneTrees) {
      GeneSpeciesResult& value = run.geneSpecies[gene];
      if (value.speciesKey.empty()) {
        ASSERT_TRUE(ReconcileGeneSpecies(*gene, *run.speciesTree,
                                         run.speciesKeyTable,
                                         settings.costs.GD, settings.costs.GL,
                                         &value));
      }
    }
  }
  for (size_t i = 0; i < kDomainTrees; ++i) {
    for (const tree* gene : run.steps[i].geneTrees) {
      values[i].push_back(&run.geneSpecies.at(gene));
    }
  }
  const EventCosts& costs = settings.costs;
  std::vector<DomainStepResult> alone(kDomainTrees);
  for (size_t i = 0; i < kDomainTrees; ++i) {
    ASSERT_TRUE(RunDomainStep(run.steps[i], values[i], run.speciesKeyTable,
                              costs, &alone[i], &err))
        << err;
  }
  int transfers = 0;
  for (const bool reversed : {false, true}) {
    StepFamilyCache families;
    for (size_t n = 0; n < kDomainTrees; ++n) {
      const size_t i = reversed ? kDomainTrees - 1 - n : n;
      SCOPED_TRACE(run.domainList[i] + (reversed ? " (last one first)" : ""));
      DomainStepResult shared;
      ASSERT_TRUE(RunDomainStep(run.steps[i], values[i], run.speciesKeyTable,
                                costs, &shared, &err, nullptr, {}, &families))
          << err;
      EXPECT_EQ(shared, alone[i]);
      for (const DomainPlacement& p : shared.placements) {
        transfers += p.event == static_cast<int>(DomainEvent::InterTransfer) ||
                     p.event == static_cast<int>(DomainEvent::IntraTransfer);
      }
    }
  }
  EXPECT_GT(transfers, 10) << "too few transfers to show the scan";
  // Side by side on four threads through one cache of two families, over
  // and over: a step that finds its family being made by another waits for
  // it, and every step gives what it gives alone.
  for (int round = 0; round < 20; ++round) {
    StepFamilyCache families(2);
    std::vector<DomainStepResult> side(kDomainTrees);
    std::vector<char> stepped(kDomainTrees, 0);
    ParallelFor(4, kDomainTrees, 1,
                [&](size_t, size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        std::string why;
        stepped[i] = RunDomainStep(run.steps[i], values[i],
                                   run.speciesKeyTable, costs, &side[i], &why,
                                   nullptr, {}, &families);
      }
    });
    for (size_t i = 0; i < kDomainTrees; ++i) {
      ASSERT_TRUE(stepped[i]) << run.domainList[i];
      ASSERT_EQ(side[i], alone[i]) << run.domainList[i];
    }
  }
}

// P is named by both domain trees, Q by the first only: the view shows P as
// its own placement (the second commits nothing) and Q's root lifted by the
// first, one level to the species root, as a duplication there.
TEST(RunSteps, ViewShowsEachGeneTreeWithTheLastCommitThatNamesIt) {
  ScopedTempDir dir;
  WriteSharedFamily();
  WriteFile("dom2.tree", "(u_a_P,v_b_P);\n");
  const Settings settings = SettingsFor("list.txt", "genes/", "species.tree");
  RunState run;
  std::string err;
  std::ostringstream out;
  ASSERT_TRUE(testing::LoadRun(settings, &run, &err)) << err;
  ASSERT_TRUE(ReconcileDomainTrees(settings, &run, out, &err)) << err;
  const RunView view = MakeRunView(settings, run);
  ASSERT_EQ(view.genes.size(), 2u);
  const ViewTree& p = view.genes[0];
  const ViewTree& q = view.genes[1];
  EXPECT_EQ(p.name, "genes/P.tree");
  EXPECT_EQ(p.nodes[2].label, "G2_0_1");
  EXPECT_EQ(p.nodes[2].event, 1);
  EXPECT_EQ(view.species.nodes[static_cast<size_t>(p.nodes[2].placement.node)]
                .label,
            "S2_0_1");
  EXPECT_EQ(p.nodes[2].lifted, 0);
  EXPECT_EQ(q.nodes[2].label, "G5_3_4");
  EXPECT_EQ(q.nodes[2].event, 2);
  EXPECT_EQ(view.species.nodes[static_cast<size_t>(q.nodes[2].placement.node)]
                .label,
            "S8_4_7");
  EXPECT_EQ(q.nodes[2].lifted, 1);
  EXPECT_EQ(q.nodes[2].losses, 4);
  const ViewNode& transfer = view.domains[0].nodes[2];
  EXPECT_EQ(transfer.event, 4);
  EXPECT_EQ(transfer.placement.tree, 0);
  EXPECT_EQ(transfer.recipient.tree, 1);
  EXPECT_EQ(transfer.recipient.node, 2);
  EXPECT_EQ(view.domains[0].name, "dom1.tree");
}

// Events and losses of every node of the view, counted afresh; no costs.
RunTotals RecountFromNodes(const RunView& view) {
  RunTotals t;
  for (const ViewTree& d : view.domains) {
    for (const ViewNode& n : d.nodes) {
      t.domainDuplications += n.event == 2;
      t.intraTransfers += n.event == 3;
      t.interTransfers += n.event == 4;
      t.domainLosses += n.losses;
    }
  }
  for (const ViewTree& g : view.genes) {
    for (const ViewNode& n : g.nodes) {
      t.geneDuplications += n.event == 2;
      t.geneLosses += n.losses;
    }
  }
  return t;
}

// Every figure of the totals: domain duplications, intra- and
// inter-gene-tree transfers, domain losses, gene duplications, gene losses,
// then the domain-gene, gene-species and total costs.
std::vector<Count> Figures(const RunTotals& t) {
  return {t.domainDuplications, t.intraTransfers,  t.interTransfers,
          t.domainLosses,       t.geneDuplications, t.geneLosses,
          t.domainGeneCost,     t.geneSpeciesCost,  t.totalCost};
}

// The six counts of the totals alike, costs aside.
void ExpectSameCounts(const RunTotals& a, const RunTotals& b) {
  std::vector<Count> x = Figures(a);
  std::vector<Count> y = Figures(b);
  x.resize(6);
  y.resize(6);
  EXPECT_EQ(x, y);
}

void ExpectSameTotals(const RunTotals& a, const RunTotals& b) {
  EXPECT_EQ(Figures(a), Figures(b));
}

TEST(RunSteps, ViewFormatsTheCheckedInReportAndItsTotalsAreSumsOverNodes) {
  ScopedTempDir dir;
  testing::CopyExamples();
  const Settings settings = SettingsFor(
      "examples/domains.txt", "examples/genes/", "examples/species.tree");
  RunState run;
  std::string err;
  std::ostringstream out;
  ASSERT_TRUE(testing::LoadRun(settings, &run, &err)) << err;
  ASSERT_TRUE(ReconcileDomainTrees(settings, &run, out, &err)) << err;
  const RunView view = MakeRunView(settings, run);
  EXPECT_EQ(TextReport(view), ReadFile(kSource / "tests/golden/examples.report"));
  // At the default costs (DD 2, DL 1, DTA 4, DTB 6, GD 2, GL 1), by hand:
  // 2*2 + 4*1 + 6*1 + 7 = 21 and 2*3 + 15 = 21.
  EXPECT_EQ(Figures(view.totals),
            (std::vector<Count>{2, 1, 1, 7, 3, 15, 21, 21, 42}));
  ExpectSameCounts(view.totals, RecountFromNodes(view));
  std::vector<GeneSpeciesResult> shown;
  ExpectSameTotals(SumValues(ValuesOf(run, run.domainResults, &shown),
                             view.costs),
                   view.totals);
}

TEST(RunSteps, EvolvedFamiliesTotalsAreSumsOverNodes) {
  ScopedTempDir dir;
  fs::copy(kSource / "tests/data/fungi16", ".", fs::copy_options::recursive);
  const Settings settings = SettingsFor("list_evol.txt", "genes/", "species.tree");
  RunState run;
  std::string err;
  std::ostringstream out;
  ASSERT_TRUE(testing::LoadRun(settings, &run, &err)) << err;
  ASSERT_TRUE(ReconcileDomainTrees(settings, &run, out, &err)) << err;
  const RunView view = MakeRunView(settings, run);
  const RunTotals& t = view.totals;
  // At the default costs, by hand: 2*34 + 4*2 + 6*5 + 91 = 197 and
  // 2*30 + 117 = 177. Intra- and inter-gene-tree transfers both occur, at
  // different costs, so swapping DTA and DTB shows.
  EXPECT_EQ(Figures(t),
            (std::vector<Count>{34, 2, 5, 91, 30, 117, 197, 177, 374}));
  ExpectSameCounts(t, RecountFromNodes(view));
  // The sweep's sums of the same values, without the view.
  std::vector<GeneSpeciesResult> shown;
  ExpectSameTotals(SumValues(ValuesOf(run, run.domainResults, &shown),
                             view.costs),
                   t);
  const std::string report = TextReport(view);
  EXPECT_NE(report.find("\nMinimal DGS reconciliation cost: " +
                        std::to_string(t.totalCost) + "\n"),
            std::string::npos);
}

}  // namespace
}  // namespace trirec
