#include "run/CostSweep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "RunSupport.h"
#include "ReconciledRun.h"
#include "TestSupport.h"
#include "cli/SweepSpec.h"
#include "run/InputLoading.h"
#include "run/RunSteps.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedTempDir;

const fs::path kSource = TRIREC_SOURCE_DIR;

// A 3 x 2 grid (rows outer) whose counts differ only in duplications:
//   row 1:  5 5 7
//   row 0:  5 7 5
// The top-left three 5s join; the bottom-right 5 touches no other 5.
TEST(CostSweep, RegionsJoinNeighboursWithEqualCountsOnly) {
  SweepResult result;
  result.columns = {0, 1, 2};
  result.rows = {0, 1};
  for (const int dups : {5, 7, 5, 5, 5, 7}) {
    SweepPoint p;
    p.counts.domainDuplications = dups;
    result.points.push_back(p);
  }
  AssignRegions(&result);
  std::vector<int> regions;
  for (const SweepPoint& p : result.points) regions.push_back(p.region);
  EXPECT_EQ(regions, (std::vector<int>{1, 2, 3, 1, 1, 4}));
  EXPECT_EQ(result.regionCount, 4);
}

// One cell per point with its costs and region in a tooltip, each region's
// number once, a legend line per region, and text escaped for XML.
TEST(CostSweep, PictureHasACellPerPointAndALegendPerRegion) {
  SweepPicture picture;
  picture.xCost = "DD";
  picture.yCost = "DTB";
  picture.xValues = {0, 2};
  picture.yValues = {1, 3};
  picture.regionOf = {1, 1, 2, 1};
  picture.regionLabels = {"a & b", "<c>"};
  const std::string svg = SweepSvg(picture);
  size_t cells = 0;
  for (size_t at = svg.find("<title>DD="); at != std::string::npos;
       at = svg.find("<title>DD=", at + 1)) {
    ++cells;
  }
  EXPECT_EQ(cells, 4u);
  EXPECT_NE(svg.find("<title>DD=0 DTB=3: region 2</title>"), std::string::npos)
      << svg;
  EXPECT_NE(svg.find(">1: a &amp; b</text>"), std::string::npos);
  EXPECT_NE(svg.find(">2: &lt;c&gt;</text>"), std::string::npos);
  EXPECT_EQ(svg.find("<c>"), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

TEST(CostSweep, PictureIsWellFormedXml) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xmllint not found (Debian package libxml2-utils)";
  }
  ScopedTempDir dir;
  SweepPicture picture;
  picture.xCost = "DTA";
  picture.xValues = {0, 1, 2};
  picture.yValues = {0};
  picture.regionOf = {1, 2, 2};
  picture.regionLabels = {"x & y", "\"quoted\" <z>"};
  testing::WriteFile("sweep.svg", SweepSvg(picture));
  EXPECT_EQ(std::system("xmllint --noout sweep.svg"), 0);
}

std::vector<std::vector<std::string>> Rows(const std::string& tsv) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : testing::Lines(tsv)) {
    if (line.empty() || line[0] == '#') continue;
    rows.push_back(testing::SplitCells(line, '\t'));
  }
  return rows;
}

// A run with -support and -sweep writes the same standard output, report
// and Maplog.txt as a run without them, and the sweep's two files; the grid
// point at the run's own costs has the report's summary counts. The real
// families share gene trees between domain trees, which the sweep must
// replay as the run does.
TEST(CostSweep, LeavesTheRunAsItIsAndAgreesWithItsSummary) {
  struct Case {
    const char* data;
    const char* line;
    const char* sweep;
    size_t points;
  };
  const Case cases[] = {
      {"examples",
       "-d examples/domains.txt -g examples/genes/ -s examples/species.tree",
       "DD=0:6:1,DTB=2:12:2", 42},
      {"tests/data/fungi16", "-d list_copies.txt -g genes/ -s species.tree",
       "DTA=2:6:2", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    ScopedTempDir dir;
    fs::copy(kSource / c.data, std::string(c.data) == "examples" ? "examples" : ".",
             fs::copy_options::recursive);
    const std::string base = std::string(c.line) + " -o report.txt";
    const testing::RunResult plain = testing::RunTrirecBinary(base);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string report = ReadFile("report.txt");
    const std::string maplog = ReadFile("Maplog.txt");
    fs::remove("report.txt");
    fs::remove("Maplog.txt");

    const testing::RunResult swept = testing::RunTrirecBinary(
        base + " -support -sweep " + c.sweep);
    ASSERT_EQ(swept.status, 0) << swept.err;
    EXPECT_EQ(swept.out, plain.out);
    EXPECT_EQ(swept.err, plain.err +
                             "trirec: warning: -support: the counts and "
                             "supports go to the event table (-events), the "
                             "recPhyloXML files (-rec) and the page (-html), "
                             "and none was asked for\n");
    EXPECT_EQ(ReadFile("report.txt"), report);
    EXPECT_EQ(ReadFile("Maplog.txt"), maplog);

    const std::vector<std::vector<std::string>> rows =
        Rows(ReadFile(SweepTablePath("report.txt")));
    ASSERT_EQ(rows.size(), c.points + 1);
    EXPECT_EQ(rows[0][0], "DD");
    EXPECT_EQ(rows[0].back(), "region");
    // The row at the default costs (DD 2, DTA 4, DTB 6) against the summary.
    bool found = false;
    for (const auto& row : rows) {
      if (row[0] != "2" || row[2] != "4" || row[5] != "6") continue;
      found = true;
      const std::string domainLine = "[domain duplications: " + row[7] +
                                     ", Intra-gene-tree domain transfers: " +
                                     row[8] +
                                     ", Inter-gene-tree domain transfers: " +
                                     row[9] + ", domain losses: " + row[10] +
                                     "]";
      EXPECT_NE(report.find(domainLine), std::string::npos) << domainLine;
      EXPECT_NE(report.find("[gene duplications: " + row[11] +
                            ", gene loss: " + row[12] + "]"),
                std::string::npos);
      EXPECT_NE(report.find("Minimal DGS reconciliation cost: " + row[13] +
                            "\n"),
                std::string::npos);
    }
    EXPECT_TRUE(found);
    const std::string svg = ReadFile(SweepPicturePath("report.txt"));
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_NE(svg.find("not exact"), std::string::npos);
  }
}

// The totals of a whole run at costs, through the view the report formats.
RunTotals RunTotalsAt(const Settings& settings) {
  RunState run;
  std::string err;
  const bool reconciled = testing::ReconcileRun(settings, &run, &err);
  EXPECT_TRUE(reconciled) << err;
  return reconciled ? MakeRunView(settings, run).totals : RunTotals();
}

// Every point, not only the one at the run's own costs, has the summary a
// run at its costs shows: the gene trees that several domain trees name
// (list_copies) show the last one's commit at each point's costs.
TEST(CostSweep, EveryPointHasTheSummaryOfARunAtItsCosts) {
  ScopedTempDir dir;
  fs::copy(kSource / "tests/data/fungi16", ".", fs::copy_options::recursive);
  std::set<std::pair<std::string, Count>> totals;
  for (const char* list : {"list_copies.txt", "list_evol.txt"}) {
    SCOPED_TRACE(list);
    Settings settings;
    settings.domainListPath = list;
    settings.geneFolder = "genes/";
    settings.speciesTreePath = "species.tree";
    settings.reportPath = "report.txt";
    RunState run;
    std::string err;
    ASSERT_TRUE(testing::ReconcileRun(settings, &run, &err)) << err;
    SweepSpec spec;
    ASSERT_TRUE(ParseSweepSpec("DD=0:4:2,DTB=1:9:4", &spec, &err)) << err;
    SweepResult sweep;
    ASSERT_TRUE(RunSweep(run, spec, settings, &sweep, &err)) << err;
    ASSERT_EQ(sweep.points.size(), 9u);
    for (const SweepPoint& point : sweep.points) {
      SCOPED_TRACE(testing::Numbered("DD ", point.costs.DD) +
                   testing::Numbered(" DTB ", point.costs.DTB));
      Settings at = settings;
      at.costs = point.costs;
      const RunTotals t = RunTotalsAt(at);
      const SweepCounts counts{t.domainDuplications, t.intraTransfers,
                               t.interTransfers,     t.domainLosses,
                               t.geneDuplications,   t.geneLosses};
      EXPECT_TRUE(point.counts == counts);
      EXPECT_EQ(point.totalCost, t.totalCost);
      totals.insert({list, t.totalCost});
    }
  }
  EXPECT_GT(totals.size(), 5u) << "the grid should change the optimum";
}

// With -html the page shows the sweep's picture in a section of its own and
// no picture file is written; the table still is, and the page's event
// table has the support column with its heading.
TEST(CostSweep, PageOfHtmlShowsThePictureInstead) {
  ScopedTempDir dir;
  testing::CopyExamples();
  const testing::RunResult r = testing::RunTrirecBinary(
      "-d examples/domains.txt -g examples/genes/ -s examples/species.tree "
      "-o report.txt -html page.html -support -sweep DTA=3:5:1");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = ReadFile("page.html");
  EXPECT_NE(page.find("<section id=\"cost-sweep\"><h2>Event regions over "
                      "DTA</h2>"),
            std::string::npos);
  EXPECT_NE(page.find("<th>support</th>"), std::string::npos);
  EXPECT_NE(page.find("<li>co-optimal reconciliations of domain tree "
                      "sh3: 1</li>"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(SweepTablePath("report.txt")));
  EXPECT_FALSE(fs::exists(SweepPicturePath("report.txt")));
}

}  // namespace
}  // namespace trirec
