// Whole runs on the example data and on real yeast gene families.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "RunSupport.h"
#include "TestSupport.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedTempDir;

// Root of the source tree, set by the build. Golden files and test data are reached through it,
// because plain names such as report.txt resolve in the test's temporary directory.
const fs::path kSource = TRIREC_SOURCE_DIR;

TEST(RunExamples, MatchesTheCheckedInReport) {
  ScopedTempDir dir;
  testing::CopyExamples();
  const testing::RunResult r = testing::RunTrirecBinary(
      "-d examples/domains.txt -g examples/genes/ -s examples/species.tree "
      "-o report.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ReadFile(kSource / "tests/golden/examples.stdout"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile("report.txt"),
            ReadFile(kSource / "tests/golden/examples.report"));
  // Existence is checked on its own, so that a missing log cannot pass for the empty one expected
  // here.
  EXPECT_TRUE(fs::exists("Maplog.txt"));
  EXPECT_EQ(ReadFile("Maplog.txt"), "");
}

// Duplications and losses of each gene tree's event lines, by tree name.
std::map<std::string, std::pair<int, int>> GeneCounts(const std::string& report) {
  std::map<std::string, std::pair<int, int>> counts;
  std::istringstream lines(report);
  std::string line;
  std::string current;
  while (std::getline(lines, line)) {
    if (line.rfind("Gene Tree: genes/", 0) == 0) {
      // The prefix is 17 characters and the suffix 5: "Gene Tree: genes/famA.tree" has 26, so 26 -
      // 17 - 5 = 4 characters are kept, "famA".
      current = line.substr(17, line.size() - 17 - 5);  // drop ".tree"
      // The entry is made at the header, so a tree without duplications is still in the map with 0
      // and the caller can tell it from a tree the report lacks.
      counts[current] = {0, 0};
    } else if (line.empty() || line.rfind("Minimal", 0) == 0) {
      // A blank line or the summary ends the tree's section; without this, later lines would still
      // be counted for it.
      current.clear();
    }
    if (current.empty()) continue;
    if (line.find(": Gene duplication,") != std::string::npos) {
      ++counts[current].first;
    }
  }
  return counts;
}

TEST(RunExamples, RealGeneFamiliesMatchIndependentCounts) {
  ScopedTempDir dir;
  fs::copy(kSource / "tests/data/fungi16", ".", fs::copy_options::recursive);
  const testing::RunResult r = testing::RunTrirecBinary(
      "-d list_copies.txt -g genes/ -s species.tree -o report.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = ReadFile("report.txt");
  std::ifstream expected("expected_dl.txt");
  std::string name;
  int duplications = 0;
  int losses = 0;
  int trees = 0;
  const auto counts = GeneCounts(report);
  while (expected >> name >> duplications >> losses) {
    if (name == "TOTAL") {
      // The TOTAL row is checked against the summary line, weighted by the default costs of 2 per
      // duplication and 1 per loss: 10 duplications and 5 losses would give 2 * 10 + 5 = 25.
      EXPECT_NE(report.find("Gene-Species reconciliation cost: " +
                            std::to_string(2 * duplications + losses) +
                            " [gene duplications: " +
                            std::to_string(duplications) +
                            ", gene loss: " + std::to_string(losses) + "]\n"),
                std::string::npos);
      break;
    }
    SCOPED_TRACE(name);
    ++trees;
    // Must stop the test on failure: counts.at(name) below throws for a name that is not in the
    // map.
    ASSERT_EQ(counts.count(name), 1u);
    EXPECT_EQ(counts.at(name).first, duplications);
  }
  // Catches an expectation file that is missing or cut short, for which the loop would check few
  // rows or none and still pass. The TOTAL row leaves the loop before it is counted.
  EXPECT_EQ(trees, 31);
  // Every domain tree copies its gene tree: all co-divergences, cost 0.
  EXPECT_NE(report.find("Domain-Gene reconciliation cost: 0 [domain "
                        "duplications: 0, Intra-gene-tree domain transfers: "
                        "0, Inter-gene-tree domain transfers: 0, domain "
                        "losses: 0]\n"),
            std::string::npos);
  EXPECT_EQ(report.find(", Recipient -> "), std::string::npos);
  EXPECT_EQ(report.find(": Domain duplication,"), std::string::npos);
  EXPECT_EQ(ReadFile("Maplog.txt"), "");
}

TEST(RunExamples, EvolvedDomainTreesRun) {
  ScopedTempDir dir;
  fs::copy(kSource / "tests/data/fungi16", ".", fs::copy_options::recursive);
  const testing::RunResult r = testing::RunTrirecBinary(
      "-d list_evol.txt -g genes/ -s species.tree -o report.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& out = r.out;
  EXPECT_NE(out.find("list_evol.txt\t10\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 5), "Done\n");
  const std::string report = ReadFile("report.txt");
  // Evolved with transfers between gene trees; some must be recovered.
  EXPECT_NE(report.find("Inter-gene-tree domain transfer, Mapping -> "),
            std::string::npos);
  EXPECT_NE(report.find("Intra-gene-tree domain transfer, Mapping -> "),
            std::string::npos);
}

}  // namespace
}  // namespace trirec
