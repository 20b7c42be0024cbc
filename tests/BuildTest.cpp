// The build as a newcomer meets it: the install rule, and a configure on a
// machine without GoogleTest.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

TEST(Build, InstallsTheToolTheDocsAndTheManPage) {
  ScopedTempDir dir;
  // The directory macro is joined to its neighbours as adjacent string literals, so it must itself
  // expand to a literal. The prefix is relative, so the install and the file checks below have to
  // share a working directory.
  const RunResult r = RunShell(kCMake + " --install '" TRIREC_BUILD_DIR
                               "' --prefix prefix");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* file :
       {"prefix/bin/trirec", "prefix/share/man/man1/trirec.1",
        "prefix/share/doc/trirec/README.md",
        "prefix/share/doc/trirec/report.md"}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file << "\n" << r.out;
  }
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
