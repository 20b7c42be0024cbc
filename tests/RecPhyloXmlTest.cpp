#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "RecPhyloXmlCheck.h"
#include "RunSupport.h"
#include "TestSupport.h"
#include "ViewSupport.h"
#include "reconcile/OptimalCount.h"
#include "outputs/RecPhyloXml.h"

namespace trirec {
namespace {

using testing::CheckRecPhyloXml;
using testing::RecCheck;

// Validates text against the repaired schemas; empty when it validates,
// xmllint's complaint otherwise.
std::string SchemaProblems(const std::string& text) {
  testing::WriteFile("check.recphyloxml", text);
  const testing::RunResult r = testing::RunShell(
      std::string("xmllint --noout --huge --schema '") + TRIREC_SOURCE_DIR +
      "/tests/recphyloxml/recPhyloXML.xsd' check.recphyloxml");
  return r.status == 0 ? "" : r.err;
}

bool HaveXmllint() {
  return testing::RunShell("command -v xmllint").status == 0;
}

std::string Problems(const RecCheck& check) {
  std::string all;
  for (const std::string& p : check.problems) all += p + "\n";
  return all;
}

TEST(RecPhyloXml, BothFilesOfASmallRunReadBack) {
  const RunView view = testing::SmallRunView();
  const RecPhyloXml files = RecPhyloXmlText(view);
  const RecCheck genes = CheckRecPhyloXml(files.genes);
  const RecCheck domains = CheckRecPhyloXml(files.domains);
  EXPECT_EQ(Problems(genes), "");
  EXPECT_EQ(Problems(domains), "");
  EXPECT_EQ(genes.spTrees, 1);
  EXPECT_EQ(genes.recGeneTrees, 2);
  EXPECT_EQ(domains.spTrees, genes.recGeneTrees);
  EXPECT_EQ(domains.recGeneTrees, 2);
  // The domain file's hosts are the gene file's reconciled gene trees,
  // clade for clade: H's duplication loses a lineage on each side.
  EXPECT_EQ(domains.hostPairs, genes.guestPairs);
  EXPECT_EQ(genes.guestShapes[0], "F:G4_2_3(F:G2_0_1(F:a,F:b),F:c)");
  EXPECT_EQ(domains.hostShapes[1],
            "H:G7_5_6(H:x@S2_0_1(H:x,H:x:loss@B),H:y@S2_0_1(H:y,H:y:loss@B))");
  // One loss clade per loss the report charges.
  EXPECT_EQ(genes.losses, view.totals.geneLosses);
  EXPECT_EQ(domains.losses, view.totals.domainLosses);
  EXPECT_EQ(domains.transfers, view.totals.interTransfers);
}

TEST(RecPhyloXml, TransferAndLossesAsViewersReadThem) {
  const std::string domains = RecPhyloXmlText(testing::SmallRunView()).domains;
  // The donor keeps D2_0_1; d3_x moves to H's root and is lost on y's side
  // before reaching x.
  const char* expected =
      "        <name>d1:D4_2_3</name>\n"
      "        <eventsRec><branchingOut speciesLocation=\"F:G2_0_1\"/>"
      "</eventsRec>\n"
      "        <clade>\n"
      "          <name>d1:D2_0_1</name>\n"
      "          <eventsRec><speciation speciesLocation=\"F:G2_0_1\"/>"
      "</eventsRec>\n";
  EXPECT_NE(domains.find(expected), std::string::npos) << domains;
  const char* moved =
      "          <name>d1:d3_x@H:G7_5_6</name>\n"
      "          <eventsRec><transferBack destinationSpecies=\"H:G7_5_6\"/>"
      "<speciation speciesLocation=\"H:G7_5_6\"/></eventsRec>\n"
      "          <clade>\n"
      "            <name>d1:d3_x</name>\n"
      "            <eventsRec><leaf speciesLocation=\"H:x\"/></eventsRec>\n"
      "          </clade>\n"
      "          <clade>\n"
      "            <name>d1:d3_x:loss@H:y</name>\n"
      "            <eventsRec><loss speciesLocation=\"H:y\"/></eventsRec>\n"
      "          </clade>\n";
  EXPECT_NE(domains.find(moved), std::string::npos) << domains;
}

TEST(RecPhyloXml, NamesStayUniqueAndEscaped) {
  RunView view = testing::SmallRunView();
  view.species.nodes[1].label = "A";           // two species leaves named A
  view.genes[1].nodes[1].label = "x";          // two gene leaves named x
  view.genes[1].nodes[2].label = "x@S2_0_1";   // the name of x's speciation
  view.genes[0].nodes[3].label = "c&<\"q\">";  // markup in a name
  view.genes[0].nodes[2].label = "bad\x01\xff\xc3\xa9";  // UTF-8 stays
  const RecPhyloXml files = RecPhyloXmlText(view);
  for (const std::string* text : {&files.genes, &files.domains}) {
    const RecCheck check = CheckRecPhyloXml(*text);
    EXPECT_EQ(Problems(check), "") << *text;
  }
  EXPECT_NE(files.genes.find("<name>A~2</name>"), std::string::npos);
  EXPECT_NE(files.genes.find("<leaf speciesLocation=\"A~2\"/>"),
            std::string::npos);
  EXPECT_NE(files.domains.find("<name>H:x~2</name>"), std::string::npos);
  EXPECT_NE(files.genes.find("<name>H:x@S2_0_1~2</name>"), std::string::npos);
  EXPECT_NE(files.genes.find("<name>F:c&amp;&lt;&quot;q&quot;&gt;</name>"),
            std::string::npos);
  EXPECT_NE(files.genes.find("<name>F:bad?"
                             "?\xc3\xa9</name>"),
            std::string::npos);
  if (!HaveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian package libxml2-utils) is not installed";
  }
  testing::ScopedTempDir dir;
  EXPECT_EQ(SchemaProblems(files.genes), "");
  EXPECT_EQ(SchemaProblems(files.domains), "");
}

TEST(RecPhyloXml, SmallRunValidatesAgainstTheRepairedSchemas) {
  if (!HaveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian package libxml2-utils) is not installed";
  }
  testing::ScopedTempDir dir;
  const RecPhyloXml files = RecPhyloXmlText(testing::SmallRunView());
  EXPECT_EQ(SchemaProblems(files.genes), "");
  EXPECT_EQ(SchemaProblems(files.domains), "");
  // The schemas do check something: an unknown event is refused.
  std::string broken = files.genes;
  const size_t at = broken.find("<leaf ");
  broken.replace(at, 6, "<lost ");
  EXPECT_NE(SchemaProblems(broken), "");
}

// With -support each node's own clade carries its support as a number;
// the marks of an overflowed count or of no reconciliation are left out.
TEST(RecPhyloXml, SupportGoesInTheConfidenceElement) {
  RunView view = testing::SmallRunView();
  for (std::vector<ViewTree>* trees : {&view.genes, &view.domains}) {
    for (ViewTree& t : *trees) {
      t.optimalCount = "2";
      for (ViewNode& n : t.nodes) n.support = "0.5000";
    }
  }
  view.genes[1].nodes[2].support = "1.0000";
  view.genes[0].nodes[0].support = kOverflowMark;
  view.domains[1].nodes[2].support = "-";
  const RecPhyloXml files = RecPhyloXmlText(view);
  EXPECT_NE(files.genes.find("<name>H:G7_5_6</name>\n"
                             "        <confidence type=\"co-optimal\">1.0000"
                             "</confidence>\n"
                             "        <eventsRec><duplication "),
            std::string::npos)
      << files.genes;
  EXPECT_NE(files.genes.find("<name>F:a</name>\n            <eventsRec>"),
            std::string::npos);
  EXPECT_NE(files.domains.find("<name>d2:D2_0_1</name>\n        <eventsRec>"),
            std::string::npos);
  // Clades added for losses have no support of their own, and host trees
  // carry none.
  const auto count = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("<confidence"); at != std::string::npos;
         at = text.find("<confidence", at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count(files.genes), 7u);    // 8 gene nodes, one overflowed
  EXPECT_EQ(count(files.domains), 7u);  // 8 domain nodes, one without
  EXPECT_EQ(Problems(CheckRecPhyloXml(files.genes)), "");
  EXPECT_EQ(Problems(CheckRecPhyloXml(files.domains)), "");
  if (!HaveXmllint()) {
    GTEST_SKIP() << "xmllint (Debian package libxml2-utils) is not installed";
  }
  testing::ScopedTempDir dir;
  EXPECT_EQ(SchemaProblems(files.genes), "");
  EXPECT_EQ(SchemaProblems(files.domains), "");
}

// A gene caterpillar on a species caterpillar, every gene node a speciation
// on its own copy: one clade per node, nested as deep as the tree.
TEST(RecPhyloXml, DeepTreesAreWrittenWithoutRecursion) {
  constexpr int kLeaves = 20000;
  ViewTree species;
  species.name = "species.tree";
  // Post-order of ((...((L0,L1),L2)...),Ln-1): L0, L1, then (leaf i,
  // internal i-1) pairs.
  auto add = [&](ViewTree* t, const std::string& label, int left, int right) {
    ViewNode n;
    n.label = label;
    n.left = left;
    n.right = right;
    n.key = static_cast<int>(t->nodes.size());
    t->nodes.push_back(n);
    const int index = t->Root();
    if (left >= 0) t->nodes[left].parent = index;
    if (right >= 0) t->nodes[right].parent = index;
    return index;
  };
  int top = add(&species, "L0", -1, -1);
  for (int i = 1; i < kLeaves; ++i) {
    const int leaf = add(&species, testing::Numbered("L", i), -1, -1);
    top = add(&species, testing::Numbered("S", i), top, leaf);
  }
  RunView view;
  view.species = species;
  ViewTree gene = species;
  gene.name = "genes/deep.tree";
  for (size_t i = 0; i < gene.nodes.size(); ++i) {
    gene.nodes[i].placement = {0, static_cast<int>(i)};
    gene.nodes[i].event = gene.nodes[i].IsLeaf() ? 0 : 1;
  }
  view.genes.push_back(gene);
  const RecPhyloXml files = RecPhyloXmlText(view);
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  const size_t nodes = 2 * kLeaves - 1;
  EXPECT_EQ(count(files.genes, "<clade"), 2 * nodes);
  EXPECT_EQ(count(files.genes, "</clade>"), 2 * nodes);
  EXPECT_EQ(count(files.genes, "<loss "), 0u);
  EXPECT_EQ(count(files.domains, "<spTree>"), 1u);
}

}  // namespace
}  // namespace trirec
