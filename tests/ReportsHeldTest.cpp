/*
 * Writes small report files and checks how many earlier reports are counted in them, then checks
 * the sentence built from such a count. The count goes by summary lines, and -1 stands for nothing
 * to count.
 */
#include "outputs/ReportsHeld.h"

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace trirec {
namespace {

using testing::ScopedTempDir;
using testing::WriteFile;

// A summary line counts at the start of a line only, also where the file's
// 1 MiB reads cut it in two.
TEST(ReportsHeld, CountsSummaryLinesAtLineStarts) {
  const std::string summary = std::string(kReportSummaryStart) + "7\n";
  const std::string mib(std::size_t{1} << 20, 'x');
  struct Case {
    std::string content;
    std::int64_t count;
  };
  // An empty file gives -1, but text without a summary gives 0. In the last three rows the summary
  // starts 9 bytes before the 1 MiB mark, exactly on it, and one byte past it, where the newline
  // opens the second read.
  const Case cases[] = {
      {"", -1},
      {"text\n", 0},
      {summary, 1},
      {"a\n" + summary + "b\n" + summary, 2},
      {"a " + summary, 0},
      {mib.substr(0, mib.size() - 10) + "\n" + summary, 1},
      {mib.substr(0, mib.size() - 1) + "\n" + summary + summary, 2},
      {mib + "\n" + summary, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.size());
    ScopedTempDir dir;
    WriteFile("report.txt", c.content);
    EXPECT_EQ(CountReportsHeld("report.txt"), c.count);
  }
  ScopedTempDir dir;
  EXPECT_EQ(CountReportsHeld("missing.txt"), -1);
  EXPECT_EQ(CountReportsHeld("."), -1);
  // With no file to count, the note is empty.
  EXPECT_EQ(ReportsHeldNote("missing.txt"), "");
}

TEST(ReportsHeld, NoteNamesTheNextReport) {
  const std::string summary = std::string(kReportSummaryStart) + "7\n";
  struct Case {
    int reports;
    std::string ending;
  };
  // The rows cover the singular "report", "an" before eighth and eleventh, and the change from
  // words to digits: 19 held gives "a twentieth", 20 gives "number 21".
  const Case cases[] = {
      {1, "held 1 report; this run appended a second"},
      {7, "held 7 reports; this run appended an eighth"},
      {10, "held 10 reports; this run appended an eleventh"},
      {11, "held 11 reports; this run appended a twelfth"},
      {19, "held 19 reports; this run appended a twentieth"},
      {20, "held 20 reports; this run appended report number 21"},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    std::string content;
    for (int i = 0; i < c.reports; ++i) content += summary;
    WriteFile("r.txt", content);
    EXPECT_EQ(ReportsHeldNote("r.txt"), "r.txt already " + c.ending);
  }
}

}  // namespace
}  // namespace trirec
