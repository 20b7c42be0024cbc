#include "run/SupportStep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run/InputLoading.h"
#include "run/RunSteps.h"
#include "ReconciledRun.h"
#include "TestSupport.h"
#include "reconcile/CoOptimalCount.h"
#include "reconcile/DomainStep.h"
#include "outputs/EventTable.h"

namespace trirec {
namespace {

using testing::ScopedTempDir;
using testing::WriteFile;

// Gene tree ((a, b), (c, d)) with both cherries speciations on the species
// root, so a transfer between them costs DTA alone; DTA 0. The domain tree
// (x on a, y on c) then costs 2 three ways: a co-divergence on the gene
// root, or a transfer from either cherry to the other. The report shows the
// transfer from (a, b), the smallest key: a third of the co-optimal ones.
TEST(SupportStep, PutsCountsAndSupportsIntoTheViewAndTable) {
  ScopedTempDir dir;
  WriteFile("species.tree", "(A,B);\n");
  WriteFile("F.tree", "((a_A,b_B),(c_A,d_B));\n");
  WriteFile("d.tree", "(x_a_F,y_c_F);\n");
  WriteFile("list.txt", "d.tree\n");
  Settings settings;
  settings.domainListPath = "list.txt";
  settings.geneFolder = "";
  settings.speciesTreePath = "species.tree";
  settings.reportPath = "report.txt";
  settings.costs.DTA = 0;
  RunState run;
  std::string err;
  ASSERT_TRUE(testing::ReconcileRun(settings, &run, &err)) << err;
  RunView view = MakeRunView(settings, run);
  ASSERT_TRUE(AddSupportToView(run, settings, &view, &err)) << err;

  EXPECT_EQ(view.domains[0].optimalCount, "3");
  const std::vector<std::string> domainSupports = {"1.0000", "1.0000",
                                                   "0.3333"};
  ASSERT_EQ(view.domains[0].nodes.size(), domainSupports.size());
  for (size_t i = 0; i < domainSupports.size(); ++i) {
    EXPECT_EQ(view.domains[0].nodes[i].support, domainSupports[i]) << i;
  }
  EXPECT_EQ(view.domains[0].nodes[2].event,
            static_cast<int>(DomainEvent::IntraTransfer));
  EXPECT_EQ(view.genes[0].optimalCount, "1");
  for (const ViewNode& n : view.genes[0].nodes) EXPECT_EQ(n.support, "1.0000");

  // Each tree's count goes on each of its rows, in the last column; the
  // support column keeps its place after "lifted".
  const std::string table = EventTableText(view);
  EXPECT_EQ(table.find("\n#"), std::string::npos) << table;
  EXPECT_NE(table.find("\tlifted\tsupport\tplacement_species\t"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("\ttree_name\ttree_reconciliations\n"),
            std::string::npos);
  const std::vector<TableRow> rows = EventTableRows(view, EventColumns::kFile);
  for (const TableRow& row : rows) {
    EXPECT_EQ(row.size(), EventTableHeader(view, EventColumns::kFile).size());
  }
  EXPECT_EQ(rows[2][11], "0.3333");
  EXPECT_EQ(rows[2].back(), "3");
  EXPECT_EQ(rows.back().back(), "1");
  EXPECT_EQ(EventTableRows(view)[2].back(), "0.3333");

  // Without -support the count above was made after the steps; with it,
  // the step counts from its own tables, and the view is the same.
  settings.support = true;
  RunState counted;
  ASSERT_TRUE(testing::ReconcileRun(settings, &counted, &err)) << err;
  EXPECT_TRUE(counted.domainResults[0].coOptimal.counted);
  RunView countedView = MakeRunView(settings, counted);
  ASSERT_TRUE(AddSupportToView(counted, settings, &countedView, &err)) << err;
  EXPECT_EQ(EventTableText(countedView), table);
}

// On real families with transfers: the event the report shows for every
// domain node is in at least one co-optimal reconciliation, so no domain
// support is 0, and every tree has a count.
TEST(SupportStep, EveryShownDomainEventIsCoOptimalOnRealFamilies) {
  ScopedTempDir dir;
  std::filesystem::copy(std::filesystem::path(TRIREC_SOURCE_DIR) /
                            "tests/data/fungi16",
                        ".", std::filesystem::copy_options::recursive);
  Settings settings;
  settings.domainListPath = "list_evol.txt";
  settings.geneFolder = "genes/";
  settings.speciesTreePath = "species.tree";
  settings.reportPath = "report.txt";
  RunState run;
  std::string err;
  ASSERT_TRUE(testing::ReconcileRun(settings, &run, &err)) << err;
  // The count's own copy of each step's family gives the step's minimum.
  const EventCosts& costs = settings.costs;
  for (size_t i = 0; i < run.steps.size(); ++i) {
    std::vector<const GeneSpeciesResult*> geneSpecies;
    for (const tree* gene : run.steps[i].geneTrees) {
      geneSpecies.push_back(&run.geneSpecies.at(gene));
    }
    Cost stepMinimum = 0;
    DomainStepResult again;
    ASSERT_TRUE(RunDomainStep(run.steps[i], geneSpecies, run.speciesKeyTable,
                              costs, &again, &err, &stepMinimum));
    DomainGeneCount count;
    ASSERT_TRUE(CountDomainGene(
        MakeDomainGeneCountInput(run.steps[i], geneSpecies,
                                 run.speciesKeyTable, costs),
        {}, &count, &err));
    EXPECT_EQ(count.minimum, stepMinimum) << run.domainList[i];
  }
  RunView view = MakeRunView(settings, run);
  ASSERT_TRUE(AddSupportToView(run, settings, &view, &err)) << err;
  for (const ViewTree& t : view.domains) {
    SCOPED_TRACE(t.name);
    EXPECT_NE(t.optimalCount, "0");
    for (const ViewNode& n : t.nodes) {
      EXPECT_NE(n.support, "0.0000") << n.label;
      EXPECT_NE(n.support, "");
    }
  }
  for (const ViewTree& t : view.genes) {
    EXPECT_NE(t.optimalCount, "0") << t.name;
    EXPECT_NE(t.optimalCount, "") << t.name;
  }
}

}  // namespace
}  // namespace trirec
