// What the README and docs/report.md say about a run, checked against what
// the example run prints and writes; and every source file and every
// option where the docs list them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/OptionTable.h"
#include "cli/Options.h"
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

// The names of the Files section of docs/layout.md, each with its folder:
// "src/trees/Tree.h", "src/Argument.*".
std::set<std::string> LayoutNames() {
  std::set<std::string> names;
  std::istringstream lines(Read("docs/layout.md"));
  const std::regex folder(R"(^    (\S+/)(\s.*)?$)");
  const std::regex entry(R"(^      (\S.*?)(\s\s.*)?$)");
  std::string current;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, folder)) {
      current = m[1];
    } else if (!current.empty() && std::regex_match(line, m, entry)) {
      std::istringstream list(m[1].str());
      for (std::string name; std::getline(list, name, ',');) {
        name.erase(0, name.find_first_not_of(' '));
        names.insert(current + name);
      }
    }
  }
  return names;
}

TEST(Docs, LayoutNamesEverySourceFile) {
  const std::set<std::string> names = LayoutNames();
  ASSERT_TRUE(names.count("src/Main.cpp")) << "docs/layout.md not parsed";
  int files = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(kSource / "src")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::filesystem::path relative =
        entry.path().lexically_relative(kSource);
    const std::string exact = relative.generic_string();
    const std::string anyEnding =
        (relative.parent_path() / relative.stem()).generic_string() + ".*";
    EXPECT_TRUE(names.count(exact) || names.count(anyEnding))
        << exact << " is not in the Files section of docs/layout.md";
  }
  EXPECT_GT(files, 50);
}

// The folders of the Files section of docs/layout.md from the top down:
// src/ itself first (as ""), then one folder per layer, each including only
// itself and the folders after it.
std::vector<std::string> LayoutFolders() {
  std::vector<std::string> folders;
  std::istringstream lines(Read("docs/layout.md"));
  const std::regex folder(R"(^    src/(\S*)(\s.*)?$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, folder)) folders.push_back(m[1]);
  }
  return folders;
}

// What is wrong with a file of folder `from` (as in LayoutFolders, "" for
// src/ itself) including "include", or "" when nothing is.
std::string IncludeFault(const std::vector<std::string>& folders,
                         const std::string& from, const std::string& include) {
  const auto at = [&](const std::string& name) {
    return std::find(folders.begin(), folders.end(), name) - folders.begin();
  };
  const size_t cut = include.find('/');
  const std::string to =
      cut == std::string::npos ? "" : include.substr(0, cut + 1);
  if (to.empty() || at(to) == static_cast<long>(folders.size())) {
    return "a folder that is not a layer of docs/layout.md";
  }
  if (at(to) < at(from)) return "a layer above its own";
  return "";
}

TEST(Docs, SourcesIncludeOnlyTheirOwnLayerAndTheLayersBelow) {
  const std::vector<std::string> folders = LayoutFolders();
  ASSERT_GE(folders.size(), 8u) << "docs/layout.md not parsed";
  ASSERT_EQ(folders.front(), "");
  // The checker itself: an arrow back up, an unknown folder, a bare name.
  EXPECT_NE(IncludeFault(folders, "cli/", "run/CostSweep.h"), "");
  EXPECT_NE(IncludeFault(folders, "trees/", "nowhere/Tree.h"), "");
  EXPECT_NE(IncludeFault(folders, "trees/", "Tree.h"), "");
  EXPECT_EQ(IncludeFault(folders, "", "run/Driver.h"), "");

  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  int checked = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(kSource / "src")) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path relative =
        entry.path().lexically_relative(kSource / "src");
    const std::string from = relative.has_parent_path()
                                 ? relative.parent_path().generic_string() + "/"
                                 : "";
    std::istringstream lines(testing::ReadFile(entry.path()));
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      ++checked;
      const std::string fault = IncludeFault(folders, from, m[1]);
      EXPECT_TRUE(fault.empty()) << "src/" << relative.generic_string()
                                 << " includes \"" << m[1] << "\", " << fault;
    }
  }
  EXPECT_GT(checked, 200);
}

// Every option of the table in the README's option table, in --help and in
// the manual page.
TEST(Docs, EveryOptionIsInTheReadmeTheHelpAndTheManualPage) {
  const std::string readme = Read("README.md");
  const std::string help = UsageText();
  const std::string manual = Read("docs/trirec.1");
  for (const KnownOption& option : KnownOptions()) {
    SCOPED_TRACE(option.name);
    // A row of the README's table starts with the option in backticks,
    // alone or with its value ("| `-sweep SPEC` |") or a second spelling.
    const std::regex readmeRow("\n\\| (`[^`|]*`, )?`" + option.name +
                               "( [^`]*)?`");
    EXPECT_TRUE(std::regex_search(readme, readmeRow)) << "README.md";
    const std::regex helpRow("\n  (-[^ ,]*, )?" + option.name + "[ ,]");
    EXPECT_TRUE(std::regex_search(help, helpRow)) << "--help";
    std::string escaped;
    for (char c : option.name) escaped += c == '-' ? "\\\\-" : std::string(1, c);
    const std::regex manualItem("\n\\.(B|BI|BR) ([^\n]*[ \"])?" + escaped +
                                "([\" \n,]|$)");
    EXPECT_TRUE(std::regex_search(manual, manualItem)) << "docs/trirec.1";
  }
}

}  // namespace
}  // namespace trirec
