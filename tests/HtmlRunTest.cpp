// Whole runs with -html: the page changes nothing else the run writes, it
// is small and well-formed, and a page that cannot be written stops the run
// before any work. What the browser draws from it is in HtmlBrowserTest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "PageViewSupport.h"
#include "RunSupport.h"
#include "TestSupport.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunResult;
using testing::RunTrirecBinary;
using testing::ScopedTempDir;

const fs::path kSource = TRIREC_SOURCE_DIR;

constexpr const char* kExampleArguments =
    "-d examples/domains.txt -g examples/genes/ -s examples/species.tree "
    "-o report.txt";

TEST(HtmlRun, ExamplesPageHoldsEveryReportLineAndChangesNothingElse) {
  ScopedTempDir dir;
  for (const char* run : {"plain", "page"}) {
    fs::create_directory(run);
    testing::CopyExamples(fs::path(run) / "examples");
  }
  fs::current_path("plain");
  const RunResult plain = RunTrirecBinary(kExampleArguments);
  fs::current_path("../page");
  const RunResult page =
      RunTrirecBinary(std::string(kExampleArguments) + " -html page.html");
  fs::current_path("..");
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.status, plain.status);
  EXPECT_EQ(page.out, plain.out);
  EXPECT_EQ(page.err, plain.err);
  const std::string report = ReadFile("page/report.txt");
  EXPECT_EQ(report, ReadFile("plain/report.txt"));
  EXPECT_EQ(report, ReadFile(kSource / "tests/golden/examples.report"));
  EXPECT_EQ(ReadFile("page/Maplog.txt"), ReadFile("plain/Maplog.txt"));
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator("page")) {
    written.push_back(entry.path().filename().string());
  }
  std::sort(written.begin(), written.end());
  const std::vector<std::string> expected = {"Maplog.txt", "examples",
                                             "page.html", "report.txt"};
  EXPECT_EQ(written, expected);
}

// The page holds the run's data once: under 20 bytes per row of the event
// table, beside a fixed part (style, script, legend) and the species tree.
TEST(HtmlRun, EvolvedFamiliesPageIsSmallAndWellFormed) {
  ScopedTempDir dir;
  fs::copy(kSource / "tests/data/fungi16", ".", fs::copy_options::recursive);
  const RunResult r = RunTrirecBinary(
      "-d list_evol.txt -g genes/ -s species.tree -o report.txt -events "
      "events.tsv -html page.html");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = ReadFile("page.html");
  const size_t from = page.find("<div id=\"trirec-data\"");
  ASSERT_NE(from, std::string::npos);
  const size_t data = page.find("</div>", from) - from;
  const size_t rows = testing::ReadEventTable(ReadFile("events.tsv")).size() - 1;
  EXPECT_GT(rows, 500u);
  EXPECT_LT(data, 20 * rows);
  EXPECT_LT(page.size() - data, 80u * 1024);
  if (!testing::HaveXmllint()) GTEST_SKIP() << testing::kNoXmllint;
  testing::ExpectWellFormedXml("page.html");
}

// The other outputs of a run and its thread count do not show in the page;
// it is the same bytes with them and without them, and a second run
// replaces it.
TEST(HtmlRun, PageIsTheSameWithOtherOutputsAndIsReplaced) {
  ScopedTempDir dir;
  testing::CopyExamples();
  ASSERT_EQ(RunTrirecBinary(std::string(kExampleArguments) +
                            " -html first.html")
                .status,
            0);
  ASSERT_EQ(RunTrirecBinary(std::string(kExampleArguments) +
                            " -events events.tsv -rec rec -t 3 -html second.html")
                .status,
            0);
  const std::string first = ReadFile("first.html");
  EXPECT_EQ(ReadFile("second.html"), first);
  testing::WriteFile("first.html", std::string(first.size() * 2, 'x'));
  ASSERT_EQ(RunTrirecBinary(std::string(kExampleArguments) +
                            " -html first.html")
                .status,
            0);
  EXPECT_EQ(ReadFile("first.html"), first);
}

// A cost sweep's picture goes into the page as a section of its own, after
// the gene trees, in place of the picture's own file; the table is written
// as without -html.
TEST(HtmlRun, EmbedsTheCostSweep) {
  ScopedTempDir dir;
  testing::CopyExamples();
  const std::string sweep = std::string(kExampleArguments) + " -sweep DD=0:4:2";
  ASSERT_EQ(RunTrirecBinary(sweep).status, 0);
  const std::string svg = ReadFile("report.txt.sweep.svg");
  const std::string table = ReadFile("report.txt.sweep.tsv");
  fs::remove("report.txt.sweep.svg");
  fs::remove("report.txt.sweep.tsv");

  const RunResult r = RunTrirecBinary(sweep + " -html page.html");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = ReadFile("page.html");
  const size_t section = page.find("<section id=\"cost-sweep\">");
  ASSERT_NE(section, std::string::npos);
  EXPECT_LT(page.find("<section id=\"view\">"), section);
  EXPECT_NE(page.find(svg.substr(0, svg.find_last_not_of('\n') + 1), section),
            std::string::npos);
  EXPECT_EQ(ReadFile("report.txt.sweep.tsv"), table);
  EXPECT_FALSE(fs::exists("report.txt.sweep.svg"));
  if (!testing::HaveXmllint()) GTEST_SKIP() << testing::kNoXmllint;
  testing::ExpectWellFormedXml("page.html");
}

TEST(HtmlRun, RefusesAPageItCannotWriteBeforeAnyWork) {
  struct Case {
    const char* arguments;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {" -html", 2,
       "trirec: error: -html: expected the path of the page to write (see "
       "trirec --help)\n"},
      {" -html -DD 3", 2,
       "trirec: error: -html: expected the path of the page to write (see "
       "trirec --help)\n"},
      {" -html report.txt", 2,
       "trirec: error: -html report.txt is the same file as the report "
       "report.txt (-o); give each output a path of its own\n"},
      {" -html none/page.html", 1,
       "trirec: error: none/page.html: cannot write the page: folder none "
       "does not exist\n"},
      {" -html examples", 2,
       "trirec: error: examples: cannot write the page: it is a directory; "
       "give the path of a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScopedTempDir dir;
    testing::CopyExamples();
    const RunResult r =
        RunTrirecBinary(std::string(kExampleArguments) + c.arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.find("Species Tree built"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists("report.txt"));
  }
}

// A page path that names one of the run's files would replace it: refused
// as a usage error, with every file as it was and no report appended.
TEST(HtmlRun, NeverReplacesAnInputOrTheReport) {
  struct Case {
    const char* page;
    const char* err;
  };
  const Case cases[] = {
      {"examples/species.tree",
       "trirec: error: -html examples/species.tree is the same file as the "
       "species tree examples/species.tree; writing the page would change "
       "that input; give the page another path\n"},
      {"./examples/domains.txt",
       "trirec: error: -html ./examples/domains.txt is the same file as the "
       "domain list examples/domains.txt; writing the page would change that "
       "input; give the page another path\n"},
      {"examples/domains/pdz.tree",
       "trirec: error: -html examples/domains/pdz.tree is the same file as "
       "the domain tree examples/domains/pdz.tree; writing the page would "
       "change that input; give the page another path\n"},
      {"examples/genes/famB.tree",
       "trirec: error: -html examples/genes/famB.tree is the same file as "
       "the gene tree examples/genes/famB.tree; writing the page would "
       "change that input; give the page another path\n"},
      {"./report.txt",
       "trirec: error: -html ./report.txt is the same file as the report "
       "report.txt (-o); give each output a path of its own\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    ScopedTempDir dir;
    testing::CopyExamples();
    testing::WriteFile("report.txt", "earlier\n");
    const std::string before = ReadFile(c.page);
    const RunResult r = RunTrirecBinary(std::string(kExampleArguments) +
                                        " -html " + c.page);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(c.page), before);
    EXPECT_EQ(ReadFile("report.txt"), "earlier\n");
  }
}

// The report fits under the file size limit, the page does not: the run
// says so and fails, appends no report and leaves no half page behind.
TEST(HtmlRun, AFailedPageWriteFailsTheRunAndLeavesNoPage) {
  ScopedTempDir dir;
  testing::CopyExamples();
  const RunResult r = testing::RunTrirecBinaryWithFileLimit(
      std::string(kExampleArguments) + " -html page.html", 16);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("trirec: error: page.html: writing the page failed: ",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(r.out.find("Done"), std::string::npos);
  EXPECT_FALSE(fs::exists("report.txt"));
  EXPECT_FALSE(fs::exists("page.html"));
}

// The page fits, the report does not: no page of a failed run stays.
TEST(HtmlRun, AFailedReportWriteRemovesThePage) {
  ScopedTempDir dir;
  testing::CopyExamples();
  const std::string earlier(255 * 1024, '#');  // the report's 5 KB won't fit
  testing::WriteFile("report.txt", earlier);
  const RunResult r = testing::RunTrirecBinaryWithFileLimit(
      std::string(kExampleArguments) + " -html page.html", 256);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("report.txt"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile("report.txt"), earlier);
  EXPECT_FALSE(fs::exists("page.html"));
}

}  // namespace
}  // namespace trirec
