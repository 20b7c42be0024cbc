// The page from hand-built views: what is drawn, what each drawn element
// says, and that any name keeps the page well-formed.

#include "report/HtmlPage.h"

#include <gtest/gtest.h>

#include <string>

#include "RunSupport.h"
#include "TestSupport.h"
#include "PageViewSupport.h"

namespace trirec {
namespace {

using testing::DrawnElements;
using testing::TwoFamilyRunView;

// Counts the places where part starts. The search resumes one character after each hit, not after
// its end, so overlapping matches count too: "aa" is found twice in "aaa". An empty part would
// match at each position and give text.size() + 1.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// Indexes the drawn elements by level, tree and node index, then looks up the ones whose label,
// hover title or class is worth pinning.
TEST(HtmlPage, DrawsEveryNodeWithItsReportLineAndEveryTransfer) {
  const RunView view = TwoFamilyRunView();
  const std::string page = MakeHtmlPage(view);
  // The outer key is a place such as "domain/0/2", the inner map holds that element's attributes
  // by name.
  std::map<std::string, std::map<std::string, std::string>> byPlace;
  for (const auto& e : DrawnElements(page)) {
    const std::string place =
        e.at("data-level") + "/" + e.at("data-tree") + "/" + e.at("data-index");
    // emplace refuses a key it already holds, so a second element at the same place fails here
    // instead of silently replacing the first.
    EXPECT_TRUE(byPlace.emplace(place, e).second) << "drawn twice: " << place;
  }
  // 5 species, 2 x 3 gene and 2 x 3 domain nodes, and one transfer arrow.
  EXPECT_EQ(byPlace.size(), 5u + 6u + 6u + 1u);
  for (size_t i = 0; i < view.species.nodes.size(); ++i) {
    const auto& e = byPlace["species/0/" + std::to_string(i)];
    EXPECT_EQ(e.at("data-label"), view.species.nodes[i].label);
  }
  struct Expected {
    const char* place;
    const char* label;
    const char* title;
  };
  // The label is the bare node name, the title the whole report line. The arrow "transfer/0/2"
  // repeats both from its domain node "domain/0/2", whose tree and index it shares.
  const Expected expected[] = {
      {"gene/0/0", "a", "a: Leaf, Mapping -> A"},
      {"gene/1/2", "G2_0_1", "G2_0_1: Speciation, Mapping -> S2_0_1"},
      {"domain/0/1", "d2_c", "d2_c: Leaf, Mapping -> c genes/Q.tree"},
      {"domain/0/2", "D2_0_1",
       "D2_0_1: Inter-gene-tree domain transfer, Mapping -> G2_0_1 "
       "genes/P.tree, Recipient -> G2_0_1 genes/Q.tree"},
      {"domain/1/2", "D2_0_1",
       "D2_0_1: Domain duplication, Mapping -> c genes/Q.tree"},
      {"transfer/0/2", "D2_0_1",
       "D2_0_1: Inter-gene-tree domain transfer, Mapping -> G2_0_1 "
       "genes/P.tree, Recipient -> G2_0_1 genes/Q.tree"},
  };
  for (const Expected& x : expected) {
    SCOPED_TRACE(x.place);
    // Checked before the lookup, because operator[] would insert an empty entry for a missing
    // place and the at() calls would then throw.
    ASSERT_TRUE(byPlace.count(x.place));
    const auto& e = byPlace[x.place];
    EXPECT_EQ(e.at("data-label"), x.label);
    EXPECT_EQ(e.at("title"), x.title);
  }
  const auto& arrow = byPlace["transfer/0/2"];
  EXPECT_EQ(arrow.at("tag"), "path");
  EXPECT_EQ(arrow.at("class"), "transfer inter");
  EXPECT_EQ(byPlace["domain/1/2"].at("class"), "node domain duplication");
  EXPECT_EQ(byPlace["gene/1/2"].at("class"), "node gene speciation");
}

// Edits the shared view into the two cases it lacks: a lifted gene duplication, and a transfer
// whose event 3 must be drawn with the class "intra" instead of "inter".
TEST(HtmlPage, MarksLiftedGeneNodesAndIntraTransfers) {
  RunView view = TwoFamilyRunView();
  view.genes[0].nodes[2].event = 2;
  view.genes[0].nodes[2].lifted = 1;
  ViewNode& transfer = view.domains[0].nodes[2];
  transfer.event = 3;
  transfer.recipient = {0, 1};
  const std::string page = MakeHtmlPage(view);
  // The expectations below sit inside conditions, so without these flags the test would pass if
  // neither element was drawn.
  bool sawLifted = false;
  bool sawArrow = false;
  for (const auto& e : DrawnElements(page)) {
    if (e.at("data-level") == "gene" && e.at("data-tree") == "0" &&
        e.at("data-index") == "2") {
      sawLifted = true;
      EXPECT_EQ(e.at("class"), "node gene gene-duplication lifted");
      EXPECT_EQ(e.at("data-lifted"), "1");
      EXPECT_EQ(e.at("title"),
                "G2_0_1: Gene duplication, Mapping -> S2_0_1\n"
                "lifted 1 species level by a domain transfer");
    }
    if (e.at("data-level") == "transfer") {
      sawArrow = true;
      EXPECT_EQ(e.at("class"), "transfer intra");
    }
  }
  EXPECT_TRUE(sawLifted);
  EXPECT_TRUE(sawArrow);
  // Counting starts at the gene section, so earlier parts of the page cannot add to the single
  // lift circle expected for the one lifted node.
  const std::string genes = page.substr(page.find("<section id=\"genes\">"));
  EXPECT_EQ(Count(genes, "<circle class=\"lift\""), 1u);
}

TEST(HtmlPage, ShowsTheCostsTotalsAndOneTableRowPerNode) {
  const std::string page = MakeHtmlPage(TwoFamilyRunView());
  // Searched as one string, so the order of the three lines and their line breaks are checked
  // along with the numbers.
  EXPECT_NE(page.find("Minimal DGS reconciliation cost: 10\n"
                      "Domain-Gene reconciliation cost: 10 [domain "
                      "duplications: 1, Intra-gene-tree domain transfers: 0, "
                      "Inter-gene-tree domain transfers: 1, domain losses: 2]\n"
                      "Gene-Species reconciliation cost: 0 [gene duplications: "
                      "0, gene loss: 0]"),
            std::string::npos);
  const size_t table = page.find("<table class=\"events\">");
  ASSERT_NE(table, std::string::npos);
  // Starting at tbody leaves the heading row out, and cutting at its end tag keeps out whatever
  // follows. The 12 rows are 6 gene and 6 domain nodes; species nodes get none.
  const std::string rows = page.substr(page.find("<tbody>", table));
  EXPECT_EQ(Count(rows.substr(0, rows.find("</tbody>")), "<tr>"), 12u);
  EXPECT_NE(page.find("<tr><td>domain</td><td>dom1.tree</td><td>D2_0_1</td>"
                      "<td>2</td><td>inter-transfer</td><td>G2_0_1</td>"
                      "<td>genes/P.tree</td><td>G2_0_1</td>"
                      "<td>genes/Q.tree</td><td>2</td><td>0</td></tr>"),
            std::string::npos);
}

TEST(HtmlPage, IsTheSameForTheSameViewAndPlacesExtraSectionsBeforeTheTable) {
  const RunView view = TwoFamilyRunView();
  EXPECT_EQ(MakeHtmlPage(view), MakeHtmlPage(view));
  // The extra section is given as id, heading and content. The content must arrive as markup,
  // unescaped, inside the scroll box.
  const std::string page = MakeHtmlPage(
      view, {{"sweep", "Cost sweep", "<svg id=\"sweep-svg\"></svg>"}});
  const size_t genes = page.find("<section id=\"genes\">");
  const size_t sweep = page.find(
      "<section id=\"sweep\"><h2>Cost sweep</h2><div class=\"scroll\">"
      "<svg id=\"sweep-svg\"></svg></div></section>");
  const size_t events = page.find("<section id=\"events\">");
  // Needed before the comparisons: npos is the largest size_t, so a missing section would satisfy
  // genes < sweep.
  ASSERT_NE(sweep, std::string::npos);
  EXPECT_LT(genes, sweep);
  EXPECT_LT(sweep, events);
}

// dir is declared first and lives until the check is done, as the page is written and read back
// under a bare relative name.
void ExpectWellFormed(const std::string& page) {
  testing::ScopedTempDir dir;
  testing::WriteFile("page.html", page);
  testing::ExpectWellFormedXml("page.html");
}

TEST(HtmlPage, AnyNameLeavesThePageWellFormed) {
  RunView view = TwoFamilyRunView();
  // Combines a script element, a ready-made entity, a quote, a CDATA end, a byte that is never
  // valid in UTF-8 and a control character that XML 1.0 forbids.
  const std::string hostile =
      "<script>alert('x')</script>&amp;\"]]>\xFF\x01";
  view.species.nodes[0].label = hostile;
  view.genes[0].name = hostile;
  view.genes[0].nodes[0].label = hostile;
  view.genes[0].nodes[0].speciesName = hostile;
  view.domains[0].name = hostile;
  view.domains[0].nodes[2].label = hostile;
  view.inputs.domainListPath = hostile;
  const std::string page = MakeHtmlPage(view);
  // Only the page's own script may remain; a name that got through unescaped would raise the
  // count.
  EXPECT_EQ(Count(page, "<script"), 1u);
  EXPECT_EQ(Count(page, "]]>"), 1u);  // the script's own CDATA end
  // The name's "&amp;" must become "&amp;amp;" so that it reads as typed, and the last two bytes
  // each turn into U+FFFD, EF BF BD in UTF-8.
  EXPECT_NE(page.find("data-label=\"&lt;script&gt;alert(&#39;x&#39;)"
                      "&lt;/script&gt;&amp;amp;&quot;]]&gt;\xEF\xBF\xBD"
                      "\xEF\xBF\xBD\""),
            std::string::npos);
  // The skip comes after the string checks, so those still count on a machine without xmllint.
  if (!testing::HaveXmllint()) GTEST_SKIP() << testing::kNoXmllint;
  ExpectWellFormed(page);
  ExpectWellFormed(MakeHtmlPage(TwoFamilyRunView()));
}

TEST(HtmlPage, ShortensLongNamesAndKeepsThemWholeOnHover) {
  RunView view = TwoFamilyRunView();
  const std::string longName(40, 'x');
  view.genes[1].nodes[0].label = longName;
  view.species.nodes[3].label = longName;
  const std::string page = MakeHtmlPage(view);
  // The gene leaf keeps 23 characters and an ellipsis, the species leaf 27.
  EXPECT_NE(page.find("<title>" + longName + " A</title>" +
                      std::string(23, 'x') + "\xE2\x80\xA6"),
            std::string::npos);
  EXPECT_NE(page.find("<title>" + longName + "</title>" +
                      std::string(27, 'x') + "\xE2\x80\xA6"),
            std::string::npos);
}

}  // namespace
}  // namespace trirec
