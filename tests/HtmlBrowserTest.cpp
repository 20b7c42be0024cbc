// The page in a real browser: what Chromium's own DOM holds after the
// page's script ran, the script's behaviour when a user hovers, clicks a
// legend entry or a table heading, and a screenshot.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "BrowserSupport.h"
#include "PageViewSupport.h"
#include "RunSupport.h"
#include "TestSupport.h"
#include "report/HtmlPage.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::BrowserResult;
using testing::ConsoleLines;
using testing::DrawnElements;
using testing::RunChromium;
using testing::ScopedTempDir;
using testing::TwoFamilyRunView;
using testing::WriteFile;

constexpr const char* kScriptRan = "data-trirec-script=\"ok\"";

// Every node of every tree of the view appears once in the DOM with its
// label, and every transfer once as an arrow.
void ExpectEveryNodeDrawn(const std::string& dom, const RunView& view) {
  std::map<std::string, std::string> labels;
  for (const auto& e : DrawnElements(dom)) {
    labels[e.at("data-level") + "/" + e.at("data-tree") + "/" +
           e.at("data-index")] = e.at("data-label");
  }
  const auto expectTree = [&](const char* level, int t, const ViewTree& tree) {
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
      const std::string place =
          std::string(level) + "/" + std::to_string(t) + "/" +
          std::to_string(i);
      EXPECT_EQ(labels[place], tree.nodes[i].label) << place;
    }
  };
  expectTree("species", 0, view.species);
  size_t drawn = view.species.nodes.size();
  for (size_t g = 0; g < view.genes.size(); ++g) {
    expectTree("gene", static_cast<int>(g), view.genes[g]);
    drawn += view.genes[g].nodes.size();
  }
  for (size_t d = 0; d < view.domains.size(); ++d) {
    expectTree("domain", static_cast<int>(d), view.domains[d]);
    drawn += view.domains[d].nodes.size();
    for (size_t i = 0; i < view.domains[d].nodes.size(); ++i) {
      const int event = view.domains[d].nodes[i].event;
      if (event != 3 && event != 4) continue;
      ++drawn;
      const std::string place =
          "transfer/" + std::to_string(d) + "/" + std::to_string(i);
      EXPECT_EQ(labels[place], view.domains[d].nodes[i].label) << place;
    }
  }
  EXPECT_EQ(labels.size(), drawn);
}

TEST(HtmlBrowser, DrawsEveryNodeAndRunsItsScriptWithoutError) {
  TRIREC_REQUIRE_CHROMIUM(chromium);
  ScopedTempDir dir;
  RunView view = TwoFamilyRunView();
  view.genes[0].nodes[2].lifted = 1;
  WriteFile("page.html", MakeHtmlPage(view));
  const BrowserResult r = RunChromium(chromium, "page.html", "--dump-dom");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_NE(r.out.find(kScriptRan), std::string::npos) << r.out;
  EXPECT_EQ(ConsoleLines(r.log), "");
  ExpectEveryNodeDrawn(r.out, view);

  const BrowserResult shot = RunChromium(
      chromium, "page.html", "--window-size=1000,900 --screenshot=shot.png");
  ASSERT_EQ(shot.status, 0) << shot.log;
  const std::string png = testing::ReadFile("shot.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

// A script appended to the page plays the user: hovers the transfer's mark,
// hides domain tree 0 through its legend entry, and sorts the event table
// by "losses" twice; it writes what it saw into attributes of <body>.
constexpr const char* kUserScript = R"js(<script>
(function () {
  var body = document.body;
  var mark = document.querySelector('.node[data-level="domain"][data-tree="0"][data-index="2"]');
  mark.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));
  body.setAttribute('data-test-info', document.getElementById('info').textContent);
  document.querySelector('#domain-legend li[data-domain="0"]').click();
  body.setAttribute('data-test-hidden', String(document.querySelectorAll('svg .hidden').length));
  var heads = Array.prototype.slice.call(document.querySelectorAll('table.events th'));
  var losses = heads.filter(function (th) { return th.textContent === 'losses'; })[0];
  var column = heads.indexOf(losses);
  function order() {
    return Array.prototype.map.call(document.querySelectorAll('table.events tbody tr'),
        function (tr) { return tr.cells[column].textContent + ':' + tr.cells[2].textContent; }).join(' ');
  }
  losses.click();
  body.setAttribute('data-test-ascending', order());
  losses.click();
  body.setAttribute('data-test-descending', order());
})();
</script></body>)js";

TEST(HtmlBrowser, ShowsReportLinesHidesDomainTreesAndSortsTheTable) {
  TRIREC_REQUIRE_CHROMIUM(chromium);
  ScopedTempDir dir;
  RunView view = TwoFamilyRunView();
  view.domains[1].nodes[2].losses = 1;  // a third distinct loss value
  std::string page = MakeHtmlPage(view);
  page.replace(page.rfind("</body>"), 7, kUserScript);
  WriteFile("page.html", page);
  const BrowserResult r = RunChromium(chromium, "page.html", "--dump-dom");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(ConsoleLines(r.log), "");
  const auto attribute = [&](const std::string& name) {
    const std::string start = name + "=\"";
    const size_t at = r.out.find(start);
    if (at == std::string::npos) return std::string("(missing)");
    const size_t from = at + start.size();
    return testing::Unescape(r.out.substr(from, r.out.find('"', from) - from));
  };
  EXPECT_EQ(attribute("data-test-info"),
            "D2_0_1: Inter-gene-tree domain transfer, Mapping -> G2_0_1 "
            "genes/P.tree, Recipient -> G2_0_1 genes/Q.tree");
  // Domain tree 0: three marks and one arrow.
  EXPECT_EQ(attribute("data-test-hidden"), "4");
  // Ties keep the table's order, both ways.
  EXPECT_EQ(attribute("data-test-ascending"),
            "0:d1_a 0:d2_c 0:e1_c 0:e2_c 0:a 0:b 0:G2_0_1 0:c 0:d 0:G2_0_1 "
            "1:D2_0_1 2:D2_0_1");
  EXPECT_EQ(attribute("data-test-descending"),
            "2:D2_0_1 1:D2_0_1 0:d1_a 0:d2_c 0:e1_c 0:e2_c 0:a 0:b 0:G2_0_1 "
            "0:c 0:d 0:G2_0_1");
}

// The pages of whole runs, as the browser builds them: every report line on
// a drawn node, every transfer's arrow, no console output, and a
// screenshot.
TEST(HtmlBrowser, RendersThePagesOfTheExamplesAndOfRealFamilies) {
  TRIREC_REQUIRE_CHROMIUM(chromium);
  const fs::path source = TRIREC_SOURCE_DIR;
  struct Case {
    const char* data;
    const char* copyTo;
    const char* arguments;
  };
  const Case cases[] = {
      {"examples", "examples",
       "-d examples/domains.txt -g examples/genes/ -s examples/species.tree"},
      {"tests/data/fungi16", ".",
       "-d list_evol.txt -g genes/ -s species.tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    ScopedTempDir dir;
    fs::copy(source / c.data, c.copyTo, fs::copy_options::recursive);
    const testing::RunResult run = testing::RunTrirecBinary(
        std::string(c.arguments) + " -o report.txt -html page.html");
    ASSERT_EQ(run.status, 0) << run.err;
    const BrowserResult r = RunChromium(chromium, "page.html", "--dump-dom");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_NE(r.out.find(kScriptRan), std::string::npos);
    EXPECT_EQ(ConsoleLines(r.log), "");
    testing::ExpectPageMatchesReport(r.out, testing::ReadFile("report.txt"));
    const BrowserResult shot = RunChromium(
        chromium, "page.html", "--window-size=1100,1400 --screenshot=shot.png");
    ASSERT_EQ(shot.status, 0) << shot.log;
    EXPECT_EQ(testing::ReadFile("shot.png").substr(1, 3), "PNG");
  }
}

}  // namespace
}  // namespace trirec
