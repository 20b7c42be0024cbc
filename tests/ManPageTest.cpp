// The manual page: it renders without warnings and names every option of the
// usage text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "RunSupport.h"
#include "TestSupport.h"

namespace trirec {
namespace {

const std::filesystem::path kManPage =
    std::filesystem::path(TRIREC_SOURCE_DIR) / "docs/trirec.1";

// The option names of the usage text's rows ("  -h, --help  ...").
std::vector<std::string> UsageOptionNames() {
  std::vector<std::string> names;
  std::istringstream lines(UsageText());
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 tests only the start of the line, so wrapped descriptions indented
    // deeper are passed over.
    if (line.rfind("  -", 0) != 0) continue;
    std::istringstream words(line);
    for (std::string word; words >> word && word[0] == '-';) {
      if (word.back() == ',') word.pop_back();
      names.push_back(word);
      // A row without ", " has one name, so reading stops there and a description that starts with
      // a dash is not taken for a second one. In "  -h, --help  ..." the loop yields -h and
      // --help, then ends at the first word without a dash.
      if (line.find(", ") == std::string::npos) break;
    }
  }
  return names;
}

// The words set in bold by .B, .BI and .BR lines, quotes and commas removed.
std::set<std::string> BoldWords(const std::string& page) {
  std::set<std::string> words;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".B", 0) != 0) continue;
    // Drops the macro name. If the line has no space, find gives npos, npos + 1 wraps to 0 and the
    // whole line is read.
    std::istringstream in(line.substr(line.find(' ') + 1));
    for (std::string word; in >> word;) {
      std::erase(word, '"');
      std::erase(word, ',');
      if (!word.empty()) words.insert(word);
    }
  }
  return words;
}

TEST(ManPage, NamesEveryOptionOfTheUsage) {
  const std::set<std::string> bold = BoldWords(testing::ReadFile(kManPage));
  ASSERT_FALSE(bold.empty()) << kManPage;
  const std::vector<std::string> names = UsageOptionNames();
  // Keeps the loop below from passing on an empty or short list if the layout of the usage rows
  // changes.
  EXPECT_GE(names.size(), 13u);
  for (const std::string& name : names) {
    std::string escaped;
    // The page writes each hyphen as \-, so --help is looked up as \-\-help.
    for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_EQ(bold.count(escaped), 1u) << name;
  }
}

TEST(ManPage, RendersWithoutWarnings) {
  if (std::system("command -v man >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "man is missing (Debian package man-db)";
  }
  testing::ScopedTempDir dir;
  const testing::RunResult r = testing::RunShell(
      "MANWIDTH=80 man --warnings -l '" + kManPage.string() + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  // Warnings go to standard error and need not change the exit status, so both are checked.
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace trirec
