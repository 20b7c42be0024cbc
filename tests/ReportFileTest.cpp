// The last check before the report is appended: under the lock, the open
// file must be none of the run's inputs, looked at on the workers.

#include "outputs/ReportFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "parallel/ParallelFor.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::Numbered;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

TEST(ReportFile, AppendNamesTheFirstInputThatIsTheReport) {
  ScopedTempDir dir;
  WriteFile("report.txt", "an earlier run\n");
  fs::create_hard_link("report.txt", "linked.tree");
  std::vector<RunInput> inputs;
  for (int i = 0; i < 2000; ++i) {
    const std::string path = Numbered("genes/F", i, ".tree");
    inputs.push_back({"the gene tree", path});
  }
  fs::create_directory("genes");
  for (const RunInput& input : inputs) WriteFile(input.path, "(a,b);\n");
  std::string err;
  EXPECT_EQ(AppendReport("report.txt", "this run\n", inputs, &err, nullptr,
                         nullptr, nullptr, 4),
            ReportAppend::Appended)
      << err;
  EXPECT_EQ(ReadFile("report.txt"), "an earlier run\nthis run\n");

  // Two inputs are the report; the earlier one in input order is named.
  inputs[1500] = {"the gene tree", "linked.tree"};
  inputs[700] = {"the species tree", "report.txt"};
  EXPECT_EQ(AppendReport("report.txt", "refused\n", inputs, &err, nullptr,
                         nullptr, nullptr, 4),
            ReportAppend::IsAnInput);
  EXPECT_EQ(err, SameFileMessage("report.txt", inputs[700]));
  EXPECT_EQ(ReadFile("report.txt"), "an earlier run\nthis run\n");
}

}  // namespace
}  // namespace trirec
