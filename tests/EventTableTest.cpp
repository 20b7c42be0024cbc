/*
 * Checks the event table made from a run view: one test compares the whole text of a small fixed
 * run with a literal, the other puts tabs and newlines into names and checks that the rows keep
 * their shape. Both start from testing::SmallRunView(), so a change to that view changes the
 * expected text and the row count here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "ViewSupport.h"
#include "report/EventTable.h"

namespace trirec {
namespace {

TEST(EventTable, OneRowPerNodeDomainTreesFirst) {
  // Domain keys start again at 0 in each domain tree, while gene keys run on across gene trees: x
  // in genes/H.tree has key 5, after G4_2_3 in genes/F.tree.
  const std::string expected =
      "# trirec " TRIREC_VERSION
      "; costs DD=2 DL=1 DTA=4 GD=2 GL=1 DTB=6; domain list list.txt; gene "
      "folder genes/; species tree species.tree; report report.txt\n"
      "level\ttree\tnode\tkey\tevent\tplacement\tplacement_tree\trecipient\t"
      "recipient_tree\tlosses\tlifted\n"
      "domain\tdomains/d1.tree\td1_a\t0\tleaf\ta\tgenes/F.tree\t\t\t0\t0\n"
      "domain\tdomains/d1.tree\td2_b\t1\tleaf\tb\tgenes/F.tree\t\t\t0\t0\n"
      "domain\tdomains/d1.tree\tD2_0_1\t2\tco-divergence\tG2_0_1\tgenes/"
      "F.tree\t\t\t0\t0\n"
      "domain\tdomains/d1.tree\td3_x\t3\tleaf\tx\tgenes/H.tree\t\t\t0\t0\n"
      "domain\tdomains/d1.tree\tD4_2_3\t4\tinter-transfer\tG2_0_1\tgenes/"
      "F.tree\tG7_5_6\tgenes/H.tree\t1\t0\n"
      "domain\tdomains/d2.tree\te1_c\t0\tleaf\tc\tgenes/F.tree\t\t\t0\t0\n"
      "domain\tdomains/d2.tree\te2_a\t1\tleaf\ta\tgenes/F.tree\t\t\t0\t0\n"
      "domain\tdomains/d2.tree\tD2_0_1\t2\tco-divergence\tG4_2_3\tgenes/"
      "F.tree\t\t\t1\t0\n"
      "gene\tgenes/F.tree\ta\t0\tleaf\tA\tspecies.tree\t\t\t0\t0\n"
      "gene\tgenes/F.tree\tb\t1\tleaf\tB\tspecies.tree\t\t\t0\t0\n"
      "gene\tgenes/F.tree\tG2_0_1\t2\tspeciation\tS2_0_1\tspecies.tree\t\t\t0\t"
      "0\n"
      "gene\tgenes/F.tree\tc\t3\tleaf\tC\tspecies.tree\t\t\t0\t0\n"
      "gene\tgenes/F.tree\tG4_2_3\t4\tspeciation\tS4_2_3\tspecies.tree\t\t\t0\t"
      "0\n"
      "gene\tgenes/H.tree\tx\t5\tleaf\tA\tspecies.tree\t\t\t0\t0\n"
      "gene\tgenes/H.tree\ty\t6\tleaf\tA\tspecies.tree\t\t\t0\t0\n"
      "gene\tgenes/H.tree\tG7_5_6\t7\tgene-duplication\tS2_0_1\tspecies."
      "tree\t\t\t2\t1\n";
  EXPECT_EQ(EventTableText(testing::SmallRunView()), expected);
}

TEST(EventTable, RowsMatchTheHeaderAndStayOneLineEach) {
  RunView view = testing::SmallRunView();
  view.genes[1].name = "genes/odd\tname\n.tree";
  view.inputs.geneFolder = "gen\nes/";
  const size_t width = EventTableHeader().size();
  for (const TableRow& row : EventTableRows(view)) {
    EXPECT_EQ(row.size(), width);
  }
  std::istringstream lines(EventTableText(view));
  std::string line;
  // Takes off the settings line, which is not a table row, so the loop below starts at the header.
  std::getline(lines, line);
  EXPECT_NE(line.find("gene folder gen\\nes/;"), std::string::npos) << line;
  int rows = 0;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    // Eleven columns make ten tabs; an unescaped tab in the tree name would add one.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'),
              static_cast<long>(width - 1));
    ++rows;
  }
  // Eight domain and eight gene nodes; an unescaped newline would raise the count.
  EXPECT_EQ(rows, 17);  // header and 16 nodes
  EXPECT_NE(EventTableText(view).find("\tgenes/odd\\tname\\n.tree\t"),
            std::string::npos);
}

}  // namespace
}  // namespace trirec
