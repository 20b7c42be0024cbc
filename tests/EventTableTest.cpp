/*
 * Checks the event table made from a run's view, both the narrow column set for the page and the
 * wide one for the file. The tests start from the same small hand-made view: one compares the
 * whole text with a literal, the others change the view first and then look at headers, rows and
 * text. Each test makes its own copy of the view, so its changes reach no other test. Row
 * positions such as rows[4] rely on the order that the literal in the first test spells out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "ViewSupport.h"
#include "outputs/EventTable.h"

namespace trirec {
namespace {

// The rows of the small view, worked out by hand: D4_2_3 is a transfer
// from F's G2_0_1 whose moved copy (d3_x) loses y on its way down from the
// recipient; d2's co-divergence on G4_2_3 loses b on the way to a; H's
// duplication loses B on both sides, and was lifted by a transfer.
TEST(EventTable, OneRowPerNodeDomainTreesFirst) {
  // Adjacent literals join into one string, so a line break in the source is no line break in the
  // table; only \n ends a row. Two tabs in a row are an empty cell. Keys restart at 0 in each
  // domain tree but run on through the gene trees: F has 0 to 4, H starts at 5. In loss_branches
  // the part after ';' is the recipient side, so ";y" with losses 1 means nothing lost on the
  // donor side.
  const std::string expected =
      "# trirec " TRIREC_VERSION
      "; costs DD=2 DL=1 DTA=4 GD=2 GL=1 DTB=6; domain list list.txt; gene "
      "folder genes/; species tree species.tree; report report.txt\n"
      "level\ttree\tnode\tkey\tevent\tplacement\tplacement_tree\trecipient\t"
      "recipient_tree\tlosses\tlifted\tplacement_species\trecipient_species\t"
      "loss_branches\tchanged_by_transfer\tclade\tplacement_clade\t"
      "recipient_clade\ttree_name\n"
      "domain\tdomains/d1.tree\td1_a\t0\tleaf\ta\tgenes/F.tree\t\t\t0\t0\t"
      "A\t\t\t0\t1:d1_a..d1_a\t1:a_A..a_A\t\td1\n"
      "domain\tdomains/d1.tree\td2_b\t1\tleaf\tb\tgenes/F.tree\t\t\t0\t0\t"
      "B\t\t\t0\t1:d2_b..d2_b\t1:b_B..b_B\t\td1\n"
      "domain\tdomains/d1.tree\tD2_0_1\t2\tco-divergence\tG2_0_1\tgenes/"
      "F.tree\t\t\t0\t0\tS2_0_1\t\t\t0\t2:d1_a..d2_b\t2:a_A..b_B\t\td1\n"
      "domain\tdomains/d1.tree\td3_x\t3\tleaf\tx\tgenes/H.tree\t\t\t0\t0\t"
      "A\t\t\t0\t1:d3_x..d3_x\t1:x_A..x_A\t\td1\n"
      "domain\tdomains/d1.tree\tD4_2_3\t4\tinter-transfer\tG2_0_1\tgenes/"
      "F.tree\tG7_5_6\tgenes/H.tree\t1\t0\tS2_0_1\tS2_0_1\t;y\t0\t"
      "3:d1_a..d3_x\t2:a_A..b_B\t2:x_A..y_A\td1\n"
      "domain\tdomains/d2.tree\te1_c\t0\tleaf\tc\tgenes/F.tree\t\t\t0\t0\t"
      "C\t\t\t0\t1:e1_c..e1_c\t1:c_C..c_C\t\td2\n"
      "domain\tdomains/d2.tree\te2_a\t1\tleaf\ta\tgenes/F.tree\t\t\t0\t0\t"
      "A\t\t\t0\t1:e2_a..e2_a\t1:a_A..a_A\t\td2\n"
      "domain\tdomains/d2.tree\tD2_0_1\t2\tco-divergence\tG4_2_3\tgenes/"
      "F.tree\t\t\t1\t0\tS4_2_3\t\tb\t0\t2:e1_c..e2_a\t3:a_A..c_C\t\td2\n"
      "gene\tgenes/F.tree\ta\t0\tleaf\tA\tspecies.tree\t\t\t0\t0\tA\t\t\t0\t"
      "1:a_A..a_A\t1:A..A\t\tF\n"
      "gene\tgenes/F.tree\tb\t1\tleaf\tB\tspecies.tree\t\t\t0\t0\tB\t\t\t0\t"
      "1:b_B..b_B\t1:B..B\t\tF\n"
      "gene\tgenes/F.tree\tG2_0_1\t2\tspeciation\tS2_0_1\tspecies.tree\t\t\t0\t"
      "0\tS2_0_1\t\t\t0\t2:a_A..b_B\t2:A..B\t\tF\n"
      "gene\tgenes/F.tree\tc\t3\tleaf\tC\tspecies.tree\t\t\t0\t0\tC\t\t\t0\t"
      "1:c_C..c_C\t1:C..C\t\tF\n"
      "gene\tgenes/F.tree\tG4_2_3\t4\tspeciation\tS4_2_3\tspecies.tree\t\t\t0\t"
      "0\tS4_2_3\t\t\t0\t3:a_A..c_C\t3:A..C\t\tF\n"
      "gene\tgenes/H.tree\tx\t5\tleaf\tA\tspecies.tree\t\t\t0\t0\tA\t\t\t0\t"
      "1:x_A..x_A\t1:A..A\t\tH\n"
      "gene\tgenes/H.tree\ty\t6\tleaf\tA\tspecies.tree\t\t\t0\t0\tA\t\t\t0\t"
      "1:y_A..y_A\t1:A..A\t\tH\n"
      "gene\tgenes/H.tree\tG7_5_6\t7\tgene-duplication\tS2_0_1\tspecies."
      "tree\t\t\t2\t1\tS2_0_1\t\tB,B\t1\t2:x_A..y_A\t2:A..B\t\tH\n";
  EXPECT_EQ(EventTableText(testing::SmallRunView()), expected);
}

// The page shows the first columns only; with supports, "support" is the
// twelfth column of both, and the file ends with each tree's count.
TEST(EventTable, PageColumnsAreTheFirstOnesAndSupportKeepsItsPlace) {
  // Without supports the page has eleven columns, level to lifted; the file continues with
  // placement_species.
  RunView view = testing::SmallRunView();
  EXPECT_EQ(EventTableHeader(view), EventTableHeader());
  EXPECT_EQ(EventTableRows(view)[4].size(), 11u);
  for (std::vector<ViewTree>* trees : {&view.genes, &view.domains}) {
    for (ViewTree& t : *trees) {
      // This is 2^128 - 1, the largest 128-bit value, so a count squeezed through a narrower
      // number or a double would show in the cell.
      t.optimalCount = t.shortName == "d1" ? "340282366920938463463374607431768211455" : "2";
      for (ViewNode& n : t.nodes) n.support = "0.5000";
    }
  }
  const TableRow page = EventTableHeader(view);
  const TableRow file = EventTableHeader(view, EventColumns::kFile);
  ASSERT_EQ(page.size(), 12u);
  EXPECT_EQ(page[11], "support");
  // Support goes in after lifted and before the file-only columns, so the page's header stays a
  // prefix of the file's.
  EXPECT_EQ(TableRow(file.begin(), file.begin() + 12), page);
  EXPECT_EQ(file.back(), "tree_reconciliations");
  const std::vector<TableRow> rows = EventTableRows(view, EventColumns::kFile);
  EXPECT_EQ(rows[4][11], "0.5000");
  EXPECT_EQ(rows[4].back(), "340282366920938463463374607431768211455");
  // tree_name, last in the file without supports, is now second to last, just before the count.
  EXPECT_EQ(rows[4][file.size() - 2], "d1");
  EXPECT_EQ(rows.back().back(), "2");
  // One "#" line, whatever the options.
  const std::string text = EventTableText(view);
  // The text itself begins with '#', with no newline before it, so a match could only be a second
  // such line.
  EXPECT_EQ(text.find("\n#"), std::string::npos);
}

TEST(EventTable, RowsMatchTheHeaderAndStayOneLineEach) {
  RunView view = testing::SmallRunView();
  // Unescaped, the tab would add a cell and the newline would split the row.
  view.genes[1].name = "genes/odd\tname\n.tree";
  view.inputs.geneFolder = "gen\nes/";
  view.genes[0].nodes[0].label = "a#1";  // '#' only on the first line
  const size_t width = EventTableHeader(view, EventColumns::kFile).size();
  for (const TableRow& row : EventTableRows(view, EventColumns::kFile)) {
    EXPECT_EQ(row.size(), width);
  }
  std::istringstream lines(EventTableText(view));
  std::string line;
  std::getline(lines, line);
  EXPECT_NE(line.find("gene folder gen\\nes/;"), std::string::npos) << line;
  int rows = 0;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    // A row of width cells has width - 1 separators, so a raw tab inside a name would make the
    // count too high.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'),
              static_cast<long>(width - 1));
    ++rows;
  }
  EXPECT_EQ(rows, 17);  // header and 16 nodes
  const std::string text = EventTableText(view);
  EXPECT_NE(text.find("\tgenes/odd\\tname\\n.tree\t"), std::string::npos);
  // '#' is written as \x23, its hexadecimal code, and the 1 after it belongs to the label a#1.
  EXPECT_NE(text.find("\ta\\x231\t"), std::string::npos);
  // The search starts at 1 to pass over the '#' that opens the text.
  EXPECT_EQ(text.find('#', 1), std::string::npos);
}

}  // namespace
}  // namespace trirec
