// The page from hand-built views: what is drawn, what each drawn element
// says, and that any name keeps the page well-formed.

#include "outputs/HtmlPage.h"

#include <gtest/gtest.h>

#include <string>

#include "RunSupport.h"
#include "TestSupport.h"
#include "PageViewSupport.h"

namespace trirec {
namespace {

using testing::TwoFamilyRunView;

// Checks the text MakeHtmlPage returns, without a browser. Each test starts from a
// TwoFamilyRunView, changes a few nodes where it needs to, and looks for exact fragments of markup
// or data, so a change in spacing or attribute order shows up here. Count steps on by one
// character and so also finds overlapping matches. Only the well-formedness check writes a file
// and needs an outside tool.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST(HtmlPage, ShowsTheCostsTotalsAndTheTablesHeading) {
  const std::string page = MakeHtmlPage(TwoFamilyRunView());
  // The first line is the sum of the other two costs: 10 for domains in genes plus 0 for genes in
  // species.
  EXPECT_NE(page.find("Minimal DGS reconciliation cost: 10\n"
                      "Domain-Gene reconciliation cost: 10 [domain "
                      "duplications: 1, Intra-gene-tree domain transfers: 0, "
                      "Inter-gene-tree domain transfers: 1, domain losses: 2]\n"
                      "Gene-Species reconciliation cost: 0 [gene duplications: "
                      "0, gene loss: 0]"),
            std::string::npos);
  // The table body is empty in the page's source, because its rows are filled in by the script.
  EXPECT_NE(page.find("<table class=\"events\"><thead><tr><th>level</th>"
                      "<th>tree</th><th>node</th><th>key</th><th>event</th>"
                      "<th>placement</th><th>placement_tree</th>"
                      "<th>recipient</th><th>recipient_tree</th>"
                      "<th>losses</th><th>lifted</th></tr></thead>"
                      "<tbody></tbody></table>"),
            std::string::npos);
}

// The data holds each node once, leaving out what can be derived: inner
// labels that follow the numbering, keys that count up, zero losses.
TEST(HtmlPage, HoldsTheViewOnceAndCompactly) {
  RunView view = TwoFamilyRunView();
  // Each change defeats one shortcut. The label at index 2 is stored as the pair [2,"odd"], and
  // key 7 breaks the counting, so all keys are listed as [0,7,2], where P.tree gives only its
  // first key, 0.
  view.genes[1].nodes[2].label = "odd";
  view.genes[1].nodes[1].key = 7;
  const std::string page = MakeHtmlPage(view);
  const size_t from = page.find("<div id=\"trirec-data\" hidden=\"hidden\">");
  ASSERT_NE(from, std::string::npos);
  const std::string data = page.substr(from, page.find("</div>", from) - from);
  EXPECT_NE(data.find("{\"n\":\"genes/P.tree\",\"s\":\"aa1\",\"l\":[\"a\",\"b\"],"
                      "\"k\":0,\"p\":[0,1,2]}"),
            std::string::npos)
      << data;
  EXPECT_NE(data.find("{\"n\":\"genes/Q.tree\",\"s\":\"aa1\",\"l\":[\"c\",\"d\"],"
                      "\"x\":[2,\"odd\"],\"K\":[0,7,2],\"p\":[0,1,2]}"),
            std::string::npos)
      << data;
  // Gene nodes are counted on across trees: P.tree's three are 0 to 2, so 3 is the first node of
  // Q.tree and 5 its third. The recipient pair [2,5] thus sends node 2 to Q.tree's G2_0_1, and
  // [2,2] gives that node two losses.
  EXPECT_NE(data.find("{\"n\":\"dom1.tree\",\"s\":\"aa4\",\"l\":[\"d1_a\",\"d2_c\"],"
                      "\"k\":0,\"o\":[2,2],\"g\":[0,1],\"p\":[0,3,2],\"r\":[2,5]}"),
            std::string::npos)
      << data;
  // The label follows from the numbering, so the page's source must not spell it out anywhere.
  EXPECT_EQ(Count(page, "D2_0_1"), 0u);
}

TEST(HtmlPage, IsTheSameForTheSameViewAndPlacesExtraSectionsBeforeTheTable) {
  const RunView view = TwoFamilyRunView();
  EXPECT_EQ(MakeHtmlPage(view), MakeHtmlPage(view));
  const std::string page = MakeHtmlPage(
      view, {{"sweep", "Cost sweep", "<svg id=\"sweep-svg\"></svg>"}});
  const size_t genes = page.find("<section id=\"view\">");
  // The section's content is expected as given, with its tags unescaped, so a caller has to pass
  // finished markup.
  const size_t sweep = page.find(
      "<section id=\"sweep\"><h2>Cost sweep</h2><div class=\"scroll\">"
      "<svg id=\"sweep-svg\"></svg></div></section>");
  const size_t events = page.find("<section id=\"events\">");
  ASSERT_NE(sweep, std::string::npos);
  EXPECT_LT(genes, sweep);
  EXPECT_LT(sweep, events);
}

// The checker works on a file, and a folder for each call keeps the pages apart.
void ExpectWellFormed(const std::string& page) {
  testing::ScopedTempDir dir;
  testing::WriteFile("page.html", page);
  testing::ExpectWellFormedXml("page.html");
}

TEST(HtmlPage, AnyNameLeavesThePageWellFormed) {
  RunView view = TwoFamilyRunView();
  const std::string hostile =
      "<script>alert('x')</script>&amp;\"]]>\xFF\x01\\";
  view.species.nodes[0].label = hostile;
  view.genes[0].name = hostile;
  view.genes[0].nodes[0].label = hostile;
  view.genes[0].nodes[0].speciesName = hostile;
  view.domains[0].name = hostile;
  view.domains[0].nodes[2].label = hostile;
  view.inputs.domainListPath = hostile;
  const std::string page = MakeHtmlPage(view);
  // The one match is the page's own script element; a name that got through unescaped would add
  // more.
  EXPECT_EQ(Count(page, "<script"), 1u);
  EXPECT_EQ(Count(page, "]]>"), 1u);  // the script's own CDATA end
  // JSON-escaped first, then escaped as text: the parser of the page gives
  // the script \" and \\ back.
  EXPECT_NE(page.find("\"&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;amp;"
                      "\\&quot;]]&gt;\xEF\xBF\xBD\xEF\xBF\xBD\\\\\""),
            std::string::npos);
  // This comes last because the text checks above hold without xmllint, and skipping leaves the
  // test at once.
  if (!testing::HaveXmllint()) GTEST_SKIP() << testing::kNoXmllint;
  ExpectWellFormed(page);
  ExpectWellFormed(MakeHtmlPage(TwoFamilyRunView()));
}

}  // namespace
}  // namespace trirec
