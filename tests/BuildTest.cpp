// The build as a newcomer meets it: the install rule, and a configure on a
// machine without GoogleTest.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "RunSupport.h"
#include "TestSupport.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::RunShell;
using testing::ScopedTempDir;

// The single quotes keep a path with spaces as one shell word.
const std::string kCMake = std::string("'") + TRIREC_CMAKE + "'";

// The relative link targets of a Markdown text: "[text](target)" and
// "![alt](target)", anchors cut off, web links left out.
std::vector<std::string> RelativeLinks(const std::string& text) {
  std::vector<std::string> links;
  const std::regex link(R"(\]\(([^)#\s]*)(#[^)]*)?\))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), link);
       it != std::sregex_iterator(); ++it) {
    const std::string target = (*it)[1];
    if (target.empty() || target.find("://") != std::string::npos) continue;
    links.push_back(target);
  }
  return links;
}

// Every doc is installed, each link in an installed doc leads to an
// installed file, and the workflow goes beside them.
TEST(Build, InstallsTheToolTheDocsAndTheManPage) {
  ScopedTempDir dir;
  const RunResult r = RunShell(kCMake + " --install '" TRIREC_BUILD_DIR
                               "' --prefix prefix");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* file :
       {"prefix/bin/trirec", "prefix/share/man/man1/trirec.1",
        "prefix/share/doc/trirec/README.md",
        "prefix/share/doc/trirec/docs/report.md",
        "prefix/share/trirec/workflow/Snakefile"}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file << "\n" << r.out;
  }
  const fs::path docs = "prefix/share/doc/trirec";
  for (const auto& entry :
       fs::directory_iterator(fs::path(TRIREC_SOURCE_DIR) / "docs")) {
    if (entry.path().extension() != ".md") continue;
    EXPECT_TRUE(fs::exists(docs / "docs" / entry.path().filename()))
        << entry.path().filename();
  }
  // The installed docs stand as in the source, so a link that works there
  // must work here.
  int links = 0;
  for (const auto& entry : fs::recursive_directory_iterator(docs)) {
    if (entry.path().extension() != ".md") continue;
    const fs::path inSource =
        fs::path(TRIREC_SOURCE_DIR) / entry.path().lexically_relative(docs);
    for (const std::string& target :
         RelativeLinks(testing::ReadFile(entry.path()))) {
      if (!fs::exists(inSource.parent_path() / target)) continue;
      ++links;
      EXPECT_TRUE(fs::exists(entry.path().parent_path() / target))
          << entry.path().lexically_relative(docs) << " links to " << target;
    }
  }
  EXPECT_GT(links, 5);
  const RunResult version = RunShell("prefix/bin/trirec --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("trirec ") + TRIREC_VERSION + "\n");
}

// GoogleTest hidden from find_package stands for a machine without it.
TEST(Build, BuildsTheToolWithoutGoogleTest) {
  ScopedTempDir dir;
  const RunResult configure =
      RunShell(kCMake + " -S '" TRIREC_SOURCE_DIR
                        "' -B build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "
                        "-DTRIREC_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug");
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  // A successful configure alone would not show that GoogleTest was really hidden; the message
  // proves the branch without tests was taken.
  EXPECT_NE(configure.out.find("tests are off"), std::string::npos)
      << configure.out;
  // Building only the trirec target, then running it, shows that the tool itself needs nothing
  // from GoogleTest.
  const RunResult build =
      RunShell(kCMake + " --build build --target trirec -j 2");
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  EXPECT_EQ(RunShell("build/trirec --version").status, 0);
}

}  // namespace
}  // namespace trirec
