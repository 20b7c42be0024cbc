#include "SupportStep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DomainGeneSupport.h"
#include "RunReport.h"
#include "report/EventTable.h"

namespace trirec {
namespace {

using testing::Family;
using testing::LoadFamily;

// Gene tree ((a, b), (c, d)) with both cherries speciations on the species
// root, so a transfer between them costs DTA alone; DTA 0. The domain tree
// (x on a, y on c) then costs 2 three ways: a co-divergence on the gene
// root, or a transfer from either cherry to the other. The report shows the
// transfer from (a, b), the smallest key: a third of the co-optimal ones.
TEST(SupportStep, PutsCountsAndSupportsIntoTheViewAndTable) {
  Family f = LoadFamily("(A,B);", {"((a_A,b_B),(c_A,d_B));"}, "(x_a_F,y_c_F);");
  f.geneTrees[0]->root->treeName = "genes/F.tree";
  DomainStep step;
  step.domainTree = f.domain.get();
  step.domainKeyTable = f.domainKeys;
  step.geneTrees = f.geneTrees;
  step.geneNodeTotal = f.GeneNodeTotal();
  step.geneKeyTable = f.geneKeys;
  Settings settings;
  settings.DTA = 0;
  std::string err;
  DomainTreeSupport support;
  ASSERT_TRUE(ReconcileDomainTree(step, f.species.get(), f.speciesKeys,
                                  settings, "d.tree", &err, &support))
      << err;
  EXPECT_EQ(f.domain->root->event,
            static_cast<int>(DomainEvent::IntraTransfer));

  std::vector<std::unique_ptr<tree>> domains;
  domains.push_back(std::move(f.domain));
  GeneTreeCache cache;
  cache.inReadOrder = f.geneTrees;
  RunView view = MakeRunView(domains, cache, *f.species, f.speciesKeys,
                             settings, {"d.tree"});
  ASSERT_TRUE(AddSupportToView({support}, f.geneTrees, f.speciesKeys,
                               settings, &view, &err))
      << err;
  EXPECT_EQ(view.domains[0].optimalCount, "3");
  const std::vector<std::string> domainSupports = {"1.0000", "1.0000",
                                                   "0.3333"};
  for (size_t i = 0; i < domainSupports.size(); ++i) {
    EXPECT_EQ(view.domains[0].nodes[i].support, domainSupports[i]) << i;
  }
  EXPECT_EQ(view.genes[0].optimalCount, "1");
  for (const ViewNode& n : view.genes[0].nodes) EXPECT_EQ(n.support, "1.0000");

  const std::string table = EventTableText(view);
  EXPECT_NE(table.find("\n# co-optimal reconciliations of domain tree d.tree: "
                       "3\n# co-optimal reconciliations of gene tree "
                       "genes/F.tree: 1\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("\tlifted\tsupport\n"), std::string::npos) << table;
  EXPECT_NE(table.find("\tintra-transfer\t"), std::string::npos);
  for (const TableRow& row : EventTableRows(view)) {
    EXPECT_EQ(row.size(), EventTableHeader(view).size());
  }
  EXPECT_EQ(EventTableRows(view)[2].back(), "0.3333");
}

}  // namespace
}  // namespace trirec
