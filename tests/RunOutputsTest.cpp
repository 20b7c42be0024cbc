// Whole runs with the options that add outputs or take some away: -q, the
// progress line, -events, -rec and -maplog. Without them a run writes what
// it always wrote; the golden tests hold that.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Driver.h"
#include "RunSupport.h"
#include "TestSupport.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunResult;
using testing::RunShell;
using testing::RunTrirecBinary;
using testing::ScopedTempDir;

const fs::path kSource = TRIREC_SOURCE_DIR;
constexpr const char* kExampleArguments =
    "-d examples/domains.txt -g examples/genes/ -s examples/species.tree";

void CopyExamples() {
  fs::copy(kSource / "examples", "examples", fs::copy_options::recursive);
}

TEST(RunOutputs, QuietKeepsTheReportAndSilencesStandardOutput) {
  ScopedTempDir dir;
  CopyExamples();
  const RunResult plain =
      RunTrirecBinary(std::string(kExampleArguments) + " -o plain.txt");
  const RunResult quiet =
      RunTrirecBinary(std::string("-q ") + kExampleArguments + " -o quiet.txt");
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(ReadFile("quiet.txt"), ReadFile("plain.txt"));
  EXPECT_EQ(ReadFile("quiet.txt"),
            ReadFile(kSource / "tests/golden/examples.report"));
}

TEST(RunOutputs, QuietStillReportsErrors) {
  ScopedTempDir dir;
  CopyExamples();
  const RunResult r = RunTrirecBinary(
      "-q -d missing.txt -g examples/genes/ -s examples/species.tree");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "trirec: error: missing.txt: cannot open the domain list for "
            "reading\n");
}

TEST(RunOutputs, OutputOptionsNeedAValue) {
  struct Case {
    const char* words;
    const char* message;
  };
  const Case cases[] = {
      {"-events", "trirec: error: -events: expected a file path (see trirec "
                  "--help)\n"},
      {"-rec=", "trirec: error: -rec: expected a path prefix (see trirec "
                "--help)\n"},
      {"-maplog= -q", "trirec: error: -maplog: expected a file path (see "
                      "trirec --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    std::vector<std::string> words = {"trirec", "-d", "l", "-g", "g/", "-s",
                                      "s"};
    std::istringstream extra(c.words);
    for (std::string w; extra >> w;) words.push_back(w);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunTrirec(static_cast<int>(argv.size()), argv.data(), out, err),
              2);
    EXPECT_EQ(err.str(), c.message);
  }
}

// The progress line needs a terminal: script(1) gives the run one and
// copies what it shows. Standard output goes to a file, so only standard
// error reaches the terminal.
TEST(RunOutputs, ProgressLineOnATerminalIsClearedAtTheEnd) {
  if (RunShell("command -v script").status != 0) {
    GTEST_SKIP() << "script (Debian package bsdutils) is not installed";
  }
  ScopedTempDir dir;
  CopyExamples();
  const std::string run = std::string("'") + TRIREC_BINARY + "' " +
                          kExampleArguments + " -o report.txt";
  const RunResult shown =
      RunShell("script -qec \"" + run + " >stdout.txt\" /dev/null");
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("trirec: domain tree 3 of 3 (15 nodes): 7 of 7 "
                           "rows"),
            std::string::npos)
      << shown.out;
  const std::string clear = "\r\x1b[K";
  ASSERT_GE(shown.out.size(), clear.size());
  EXPECT_EQ(shown.out.substr(shown.out.size() - clear.size()), clear);
  EXPECT_EQ(ReadFile("stdout.txt"),
            ReadFile(kSource / "tests/golden/examples.stdout"));

  const RunResult quiet =
      RunShell("script -qec \"" + run + " -q >stdout.txt\" /dev/null");
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(ReadFile("stdout.txt"), "");
}

}  // namespace
}  // namespace trirec
