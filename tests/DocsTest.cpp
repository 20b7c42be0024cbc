// What the README and docs/report.md say about a run, checked against what
// the example run prints and writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace trirec {
namespace {

const std::filesystem::path kSource = TRIREC_SOURCE_DIR;

std::string Read(const char* path) {
  return testing::ReadFile(kSource / path);
}

TEST(Docs, ReadmeShowsWhatTheExampleRunPrints) {
  const std::string readme = Read("README.md");
  const std::string printed = Read("tests/golden/examples.stdout");
  ASSERT_FALSE(printed.empty());
  EXPECT_NE(readme.find("```\n" + printed + "```\n"), std::string::npos);
  // The newcomer's first command builds only what it runs.
  EXPECT_NE(readme.find("cmake --build build -j 4 --target trirec && "
                        "./build/trirec -d examples/domains.txt"),
            std::string::npos);
  for (const char* message :
       {"No Input Domain Tree", "No Input Gene Trees Folder",
        "No Input Species Tree"}) {
    EXPECT_NE(readme.find(message), std::string::npos) << message;
  }
}

// report.md names one domain leaf and one gene leaf in both their forms.
TEST(Docs, ReportGuideNamesLeavesAsTheReportDoes) {
  const std::string guide = Read("docs/report.md");
  const std::string report = Read("tests/golden/examples.report");
  for (const char* text : {"`s1_a1_0`", "`s1_a1`", "`a1_human_0`", "`a1`"}) {
    EXPECT_NE(guide.find(text), std::string::npos) << text;
  }
  EXPECT_NE(report.find("(((s1_a1_0,"), std::string::npos);
  EXPECT_NE(report.find("\ns1_a1: Leaf, Mapping -> a1 "), std::string::npos);
  EXPECT_NE(report.find("((((a1_human_0,"), std::string::npos);
  EXPECT_NE(report.find("\na1: Leaf, Mapping -> human\n"), std::string::npos);
}

}  // namespace
}  // namespace trirec
