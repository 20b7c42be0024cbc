// The page in a real browser: what Chromium's own DOM holds after the
// page's script drew every family (the page opened with "#all"), checked
// row by row against the event table; the script's behaviour when a user
// hovers, hides a domain tree, sorts, searches and opens families; and
// screenshots.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BrowserSupport.h"
#include "PageViewSupport.h"
#include "RandomFamily.h"
#include "RunSupport.h"
#include "TestSupport.h"
#include "outputs/EventTable.h"
#include "outputs/HtmlPage.h"
#include "outputs/HtmlText.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::BrowserResult;
using testing::ConsoleLines;
using testing::DrawnElements;
using testing::RunChromium;
using testing::ScopedTempDir;
using testing::TwoFamilyRunView;

// Loads generated pages in Chromium and compares the DOM it dumps with event tables that come from
// outside the browser. Hand-built views go through MakeHtmlPage, WriteCheckedPage and DrawAll, and
// ExpectDrawnAsTable sets the drawn elements against ShownTable. Whole runs start the trirec
// binary, and ExpectRunDrawnWhole then picks up page.html, events.tsv and report.txt. These steps
// share nothing but fixed file names in the current folder, so a test makes its ScopedTempDir
// before anything is written. One test appends a script that acts as the user and leaves its
// findings as attributes of the body.
constexpr const char* kScriptRan = "data-trirec-script=\"ok\"";

// What a name becomes on the page: bytes that are not valid UTF-8 and
// control characters other than tab and line end read as U+FFFD.
std::string Shown(const std::string& text) {
  // Escaping and then unescaping cancels out for ordinary text, so "a&b" comes back unchanged,
  // while a byte that was replaced on the way stays replaced. The expected text thus follows the
  // page's own escaping function.
  return testing::Unescape(EscapeHtml(text));
}

// Row 0 is the header, as in a table read back with ReadEventTable, so ExpectDrawnAsTable can take
// either. Each data row is copied by value because its cells are rewritten before it is stored.
std::vector<std::vector<std::string>> ShownTable(const RunView& view) {
  std::vector<std::vector<std::string>> table{EventTableHeader(view)};
  for (std::vector<std::string> row : EventTableRows(view)) {
    for (std::string& cell : row) cell = Shown(cell);
    table.push_back(row);
  }
  return table;
}

// Opens page.html from the current folder, so the caller must have written it there first. With
// --dump-dom the output is the DOM as it stands after loading, including the elements a script
// added, not the page's source.
BrowserResult DrawAll(const std::string& chromium) {
  return RunChromium(chromium, "page.html#all", "--dump-dom");
}

// Hand-built views, each drawn whole: every node, loss and transfer in its
// family's view with its report line, whatever the names hold.
TEST(HtmlBrowser, DrawsEveryRowOfHandBuiltViewsWithItsReportLine) {
  // This also declares chromium, so it has to come before the first use of that name.
  TRIREC_REQUIRE_CHROMIUM(chromium);
  // Each piece threatens another layer: tags, quotes and an entity for the markup, a backslash for
  // JSON strings, ]]> for CDATA, </script> for the script element, a byte that is not UTF-8 and a
  // control character for the decoder. The last three bytes are U+2028, which JavaScript treats as
  // a line terminator.
  const std::string hostile =
      "<b>\"x\"&amp;'y'\\ \t]]></script>\xFF\x01 \xE2\x80\xA8";
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, which is why the hostile
    // string is passed as an argument.
    void (*change)(RunView*, const std::string&);
  };
  const Case cases[] = {
      {"two families", [](RunView*, const std::string&) {}},
      {"lifted duplication and an intra transfer",
       [](RunView* v, const std::string&) {
         v->genes[0].nodes[2].event = 2;
         v->genes[0].nodes[2].lifted = 1;
         v->genes[0].nodes[2].losses = 3;
         ViewNode& transfer = v->domains[0].nodes[2];
         // In the unchanged view this node's recipient lies in gene tree 1 while its placement
         // lies in gene tree 0. Naming tree 0 as the recipient's tree as well makes it a transfer
         // within one gene tree.
         transfer.event = 3;
         transfer.recipient = {0, 1};
       }},
      {"nodes placed nowhere",
       [](RunView* v, const std::string&) {
         // Empty placements and a recipient that matches no node must not cost a row: the table
         // still lists these nodes, so the page has to draw them too.
         v->genes[1].nodes[0].placement = {};
         v->domains[1].nodes[0].placement = {};
         v->domains[0].nodes[2].recipient = {7, 9};
       }},
      {"hostile names and labels",
       [](RunView* v, const std::string& h) {
         v->species.nodes[0].label = h;
         v->genes[0].name = h;
         v->genes[0].nodes[0].label = h;
         // Node 2 is an inner node, whose label is normally derived from the numbering. A label of
         // its own has to travel in the page's data, so this takes another path than the leaf
         // labels.
         v->genes[1].nodes[2].label = h + "inner";
         v->domains[0].name = h;
         v->domains[0].nodes[2].label = h;
         v->domains[1].nodes[0].label = h;
         v->inputs.domainListPath = h;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    // Folder and view are made afresh for each case, so one case's changes and files do not reach
    // the next.
    RunView view = TwoFamilyRunView();
    c.change(&view, hostile);
    testing::WriteCheckedPage(MakeHtmlPage(view));
    const BrowserResult r = DrawAll(chromium);
    // A browser that failed leaves no DOM worth comparing, so this stops the test, with the
    // browser's log in the message.
    ASSERT_EQ(r.status, 0) << r.log;
    // Looked for ahead of the table, so that a script that did not finish shows up as such and not
    // just as missing rows.
    EXPECT_NE(r.out.find(kScriptRan), std::string::npos);
    EXPECT_EQ(ConsoleLines(r.log), "");
    testing::ExpectDrawnAsTable(r.out, ShownTable(view));
  }

  // The marks say what they are.
  ScopedTempDir dir;
  RunView view = TwoFamilyRunView();
  // Two levels bring out the plural in the tooltip. The other expectations below rest on the
  // unchanged parts of the view.
  view.genes[0].nodes[2].event = 2;
  view.genes[0].nodes[2].lifted = 2;
  testing::WriteCheckedPage(MakeHtmlPage(view));
  const BrowserResult r = DrawAll(chromium);
  ASSERT_EQ(r.status, 0) << r.log;
  // The key joins level, tree and index, as in "gene/0/2". One domain node can own several
  // elements: "domain/0/2" is its mark, "transfer/0/2" its transfer line and "loss/0/2" its
  // losses. An element without one of these attributes makes at() throw, which fails the test.
  std::map<std::string, std::map<std::string, std::string>> byPlace;
  for (const auto& e : DrawnElements(r.out)) {
    byPlace[e.at("data-level") + "/" + e.at("data-tree") + "/" + e.at("data-index")] = e;
  }
  const struct {
    const char* place;
    const char* tag;
    const char* classes;
    const char* title;
  } expected[] = {
      {"gene/0/2", "rect", "node gene gene-duplication lifted",
       "G2_0_1: Gene duplication, Mapping -> S2_0_1\n"
       "lifted 2 species levels by a domain transfer"},
      {"gene/1/2", "circle", "node gene speciation",
       "G2_0_1: Speciation, Mapping -> S2_0_1"},
      {"domain/1/2", "rect", "node domain duplication",
       "D2_0_1: Domain duplication, Mapping -> c genes/Q.tree"},
      {"domain/0/2", "polygon", "node domain inter-transfer",
       "D2_0_1: Inter-gene-tree domain transfer, Mapping -> G2_0_1 "
       "genes/P.tree, Recipient -> G2_0_1 genes/Q.tree"},
      {"transfer/0/2", "path", "transfer inter",
       "D2_0_1: Inter-gene-tree domain transfer, Mapping -> G2_0_1 "
       "genes/P.tree, Recipient -> G2_0_1 genes/Q.tree"},
      {"loss/0/2", "path", "loss domain",
       "D2_0_1 dom1.tree: a domain lineage lost"},
  };
  for (const auto& x : expected) {
    SCOPED_TRACE(x.place);
    // Checked first because operator[] would insert an empty entry for a missing place, and the
    // at() calls after it would then throw.
    ASSERT_TRUE(byPlace.count(x.place));
    const auto& e = byPlace[x.place];
    EXPECT_EQ(e.at("tag"), x.tag);
    EXPECT_EQ(e.at("class"), x.classes);
    EXPECT_EQ(e.at("title"), x.title);
  }
  // The class says only that the node is lifted; the number of levels is in this attribute.
  EXPECT_EQ(byPlace["gene/0/2"].at("data-lifted"), "2");
}

// A script appended to the examples' page plays the user and writes what
// it saw into attributes of <body>.
constexpr const char* kUserScript = R"js(<script>
(function () {
  var body = document.body;
  function note(name, value) { body.setAttribute('data-test-' + name, String(value)); }
  function visible(selector) {
    return Array.prototype.filter.call(document.querySelectorAll(selector), function (el) {
      return getComputedStyle(el).display !== 'none' && el.closest('.hidden') === null;
    }).length;
  }
  note('title', document.getElementById('nested-title').textContent);
  note('families', document.querySelectorAll('#families li').length);
  var mark = document.querySelector('#nested .node[data-level="domain"][data-tree="2"][data-index="13"]');
  mark.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));
  note('info', document.getElementById('info').textContent);
  note('kinase-before', visible('#nested .node[data-domain="2"]'));
  document.querySelector('#domain-legend li[data-domain="2"]').click();
  note('kinase-after', visible('#nested .node[data-domain="2"]'));
  note('sh3-after', visible('#nested .node[data-domain="0"]'));
  note('rows', document.querySelectorAll('table.events tbody tr').length);

  var heads = Array.prototype.slice.call(document.querySelectorAll('table.events th'));
  var losses = heads.filter(function (th) { return th.textContent === 'losses'; })[0];
  var column = heads.indexOf(losses);
  function id(tr) {
    return tr.getAttribute('data-row') + '/' + tr.getAttribute('data-tree') + '/' + tr.getAttribute('data-index');
  }
  var before = Array.prototype.map.call(document.querySelectorAll('table.events tbody tr'), id);
  function sortedStably(direction) {
    var rows = Array.prototype.slice.call(document.querySelectorAll('table.events tbody tr'));
    for (var k = 1; k < rows.length; ++k) {
      var a = Number(rows[k - 1].cells[column].textContent), b = Number(rows[k].cells[column].textContent);
      var ia = before.indexOf(id(rows[k - 1])), ib = before.indexOf(id(rows[k]));
      if ((b - a) * direction < 0 || (a === b && ia > ib)) return 'no, at row ' + k;
    }
    return 'yes';
  }
  losses.click();
  note('ascending', sortedStably(1));
  losses.click();
  note('descending', sortedStably(-1));

  var search = document.getElementById('search');
  search.value = 'C7';
  search.dispatchEvent(new Event('input'));
  var hits = document.querySelectorAll('#search-results li');
  note('hits', Array.prototype.map.call(hits, function (li) { return li.textContent; }).join('|'));
  hits[0].click();
  note('found-title', document.getElementById('nested-title').textContent);
  note('found', document.querySelectorAll('#nested .found[data-level="gene"]').length);
  note('rows-found', document.querySelectorAll('table.events tbody tr').length);

  var frog = document.querySelector('svg.species-tree [data-level="species"][data-label="frog"]');
  document.querySelector('svg.species-tree path.branch[data-index="' + frog.getAttribute('data-index') + '"]')
      .dispatchEvent(new MouseEvent('click', {bubbles: true}));
  note('frog', Array.prototype.map.call(document.querySelectorAll('#families li'),
      function (li) { return li.getAttribute('data-family'); }).join(' '));
  note('frog-title', document.getElementById('nested-title').textContent);
  document.getElementById('inner-labels').click();
  note('inner-labels', visible('#nested text.inner-label') > 0);
  document.getElementById('all-rows').click();
  note('all-rows', document.querySelectorAll('table.events tbody tr').length);
})();
</script></body>)js";

// The whole session happens in one page load, and its steps build on each other: the row count is
// taken after the kinase tree is hidden, and the search moves the view to famC before the click on
// the frog branch brings it back. Moving a step in kUserScript can therefore change the values
// expected from later ones.
TEST(HtmlBrowser, ShowsReportLinesHidesDomainTreesSortsFindsAndOpensFamilies) {
  TRIREC_REQUIRE_CHROMIUM(chromium);
  ScopedTempDir dir;
  // The examples are copied so that the run gets relative paths, which reappear in the tooltip
  // text expected below.
  fs::copy(fs::path(TRIREC_SOURCE_DIR) / "examples", "examples",
           fs::copy_options::recursive);
  ASSERT_EQ(testing::RunTrirecBinary(
                "-d examples/domains.txt -g examples/genes/ -s "
                "examples/species.tree -o report.txt -html built.html")
                .status,
            0);
  std::string page = testing::ReadFile("built.html");
  // The last </body> is the one replaced, whatever text comes earlier, and 7 is its length.
  // kUserScript ends with a </body> of its own, so the document stays closed and the added script
  // comes last in the body.
  page.replace(page.rfind("</body>"), 7, kUserScript);
  testing::WriteFile("page.html", page);
  // Without "#all" the page opens as a user first sees it, with one family drawn.
  const BrowserResult r = RunChromium(chromium, "page.html", "--dump-dom");
  ASSERT_EQ(r.status, 0) << r.log;
  // An uncaught error in the appended script would also appear here.
  EXPECT_EQ(ConsoleLines(r.log), "");
  // The search text ends in an equals sign and a quote, so "rows" does not match "rows-found". A
  // quote inside a value is serialized as an entity, so the next plain quote ends the value. A
  // step the script never reached reads as "(missing)".
  const auto attribute = [&](const std::string& name) {
    const std::string start = "data-test-" + name + "=\"";
    const size_t at = r.out.find(start);
    if (at == std::string::npos) return std::string("(missing)");
    const size_t from = at + start.size();
    return testing::Unescape(r.out.substr(from, r.out.find('"', from) - from));
  };
  // Hiding kinase takes its 15 marks to 0 and leaves sh3's 11, while the table keeps all 48 rows.
  // The search ignores case, since "C7" finds c7. The final 74 is the first family's 48 rows plus
  // the 26 of famC's.
  const std::map<std::string, std::string> expected = {
      // The first family opens on load: famA and famB, which kinase joins.
      {"title", "Nested view: famA, famB"},
      {"families", "2"},
      {"info",
       "D13_11_12: Inter-gene-tree domain transfer, Mapping -> G10_6_9 "
       "examples/genes/famA.tree, Recipient -> G17_15_16 "
       "examples/genes/famB.tree"},
      {"kinase-before", "15"},
      {"kinase-after", "0"},
      {"sh3-after", "11"},
      // sh3 and kinase, then famA and famB: 11 + 15 + 13 + 9 rows.
      {"rows", "48"},
      {"ascending", "yes"},
      {"descending", "yes"},
      // Trees go by their short names on the page, as in the rec files.
      {"hits", "gene leaf c7 famC|domain leaf p7_c7 pdz"},
      {"found-title", "Nested view: famC"},
      {"found", "1"},
      {"rows-found", "26"},
      {"frog", "0"},
      {"frog-title", "Nested view: famA, famB"},
      {"inner-labels", "true"},
      {"all-rows", "74"},
  };
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(attribute(name), value) << name;
  }
}

// A run on random trees, tried seed after seed until its event table holds
// gene and domain duplications, losses and both kinds of transfer.
bool WriteRandomFamilyWithEveryEvent() {
  // One generator runs through all rounds, so each round draws a new family and the fixed seed
  // makes the sequence repeatable. The limit on rounds turns a fruitless search into a false
  // result.
  std::mt19937 rng(2028);
  for (int round = 0; round < 400; ++round) {
    testing::DrawFamily({.species = {6, 6},
                         .geneTrees = {2, 2},
                         .geneLeaves = {5, 8},
                         .domainTrees = {2, 2},
                         .domainLeaves = {5, 9}},
                        &rng)
        .Write();
    // A run appends to an existing report, so lines of an earlier round would otherwise mix with
    // this one's.
    fs::remove("report.txt");
    const testing::RunResult run = testing::RunTrirecBinary(
        "-q -d list.txt -g genes/ -s species.tree -o report.txt -events "
        "events.tsv -html page.html -DTA 1 -DTB 2 -DD 1 -DL 1 -GD 1 -GL 1");
    if (run.status != 0) continue;
    const std::string table = testing::ReadFile("events.tsv");
    bool lost = false;
    // Column 9 is "losses". The size is tested before the cell is read, and the header row drops
    // out because its first cell is not "domain".
    for (const auto& row : testing::ReadEventTable(table)) {
      lost = lost || (row.size() > 9 && row[0] == "domain" && row[9] != "0");
    }
    // The tabs on both sides make each search match a whole cell: "duplication" alone would also
    // be found inside "gene-duplication".
    if (lost && table.find("\tintra-transfer\t") != std::string::npos &&
        table.find("\tinter-transfer\t") != std::string::npos &&
        table.find("\tduplication\t") != std::string::npos &&
        table.find("\tgene-duplication\t") != std::string::npos) {
      // The files of this round stay in the folder for the caller to read.
      return true;
    }
  }
  return false;
}

// The page of a whole run, as the browser builds it: every row of the
// event table drawn in its family, every report line on a drawn node, the
// species branches' figures adding up, no console output, and a
// screenshot. The run's files are in the current folder.
void ExpectRunDrawnWhole(const std::string& chromium) {
  const std::string page = testing::ReadFile("page.html");
  testing::WriteCheckedPage(page);
  const BrowserResult r = DrawAll(chromium);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_NE(r.out.find(kScriptRan), std::string::npos);
  EXPECT_EQ(ConsoleLines(r.log), "");
  // The expected rows come from the file the same run wrote, so page and table are two outputs of
  // one reconciliation.
  testing::ExpectDrawnAsTable(r.out, testing::ReadEventTable(testing::ReadFile("events.tsv")));
  testing::ExpectPageMatchesReport(r.out, testing::ReadFile("report.txt"));
  // Puts the run's own bytes back, so that the screenshot shows the page as the run wrote it,
  // whatever WriteCheckedPage stored.
  testing::WriteFile("page.html", page);
  const BrowserResult shot = RunChromium(
      chromium, "page.html", "--window-size=1100,1400 --screenshot=shot.png");
  ASSERT_EQ(shot.status, 0) << shot.log;
  EXPECT_EQ(ConsoleLines(shot.log), "");
  // A PNG file starts with the byte 0x89 followed by these three letters, hence the offset of 1.
  EXPECT_EQ(testing::ReadFile("shot.png").substr(1, 3), "PNG");
}

// The output names are the ones ExpectRunDrawnWhole reads. With "." as copyTo the data lands
// directly in the current folder, otherwise in a subfolder, and the paths in arguments must fit
// that choice.
void RunOn(const char* data, const char* copyTo, const std::string& arguments) {
  fs::copy(fs::path(TRIREC_SOURCE_DIR) / data, copyTo, fs::copy_options::recursive);
  const testing::RunResult run = testing::RunTrirecBinary(
      arguments + " -o report.txt -events events.tsv -html page.html");
  ASSERT_EQ(run.status, 0) << run.err;
}

TEST(HtmlBrowser, DrawsEveryRowOfTheExamples) {
  TRIREC_REQUIRE_CHROMIUM(chromium);
  ScopedTempDir dir;
  RunOn("examples", "examples",
        "-d examples/domains.txt -g examples/genes/ -s examples/species.tree");
  ExpectRunDrawnWhole(chromium);
}

TEST(HtmlBrowser, DrawsEveryRowOfRealFamilies) {
  TRIREC_REQUIRE_CHROMIUM(chromium);
  ScopedTempDir dir;
  RunOn("tests/data/fungi16", ".", "-d list_evol.txt -g genes/ -s species.tree");
  ExpectRunDrawnWhole(chromium);
}

TEST(HtmlBrowser, DrawsEveryRowOfARandomFamilyWithEveryEvent) {
  TRIREC_REQUIRE_CHROMIUM(chromium);
  ScopedTempDir dir;
  // Without such a family the drawing check would pass over some kinds of event, so a failed
  // search fails the test.
  ASSERT_TRUE(WriteRandomFamilyWithEveryEvent());
  ExpectRunDrawnWhole(chromium);
}

}  // namespace
}  // namespace trirec
