// -maxmem bounds the whole run: a generated family with every output on
// peaks, as the kernel measures it, within the limit plus the program's
// start-up size, on one thread and on four; under a limit it cannot fit it
// stops with status 3 and leaves every file as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "trees/HeapInUse.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

// The program, the C++ runtime and the worker threads before any input:
// measured at 3 to 4.5 MiB on one to fifteen threads; the bound the README
// states.
constexpr std::uint64_t kStartUpKiB = 8 * 1024;

struct Measured {
  int status = -1;
  std::uint64_t peakKiB = 0;
};

// Runs args with standard output and error to files. The maximum resident
// size a child is charged with includes its parent's at the fork, so the
// run is forked from trirec_measure, a small process, which prints the
// seconds, the peak in KiB and the exit status.
Measured RunMeasured(const std::vector<std::string>& args) {
  std::string command = std::string(TRIREC_BUILD_DIR) + "/trirec_measure --";
  for (const std::string& a : args) command += " '" + a + "'";
  Measured m;
  if (std::system((command + " >run.measure 2>run.stderr").c_str()) != 0) {
    return m;
  }
  std::istringstream line(ReadFile("run.measure"));
  double seconds = 0;
  line >> seconds >> m.peakKiB >> m.status;
  if (!line) m.status = -1;
  return m;
}

TEST(MemoryBound, PeakStaysWithinMaxmemOrTheRunStopsWithStatus3) {
  if (!HeapInUseCounted()) GTEST_SKIP() << "a sanitizer's allocator";
  const std::string generator = std::string(TRIREC_BUILD_DIR) + "/trirec_gen";
  if (!fs::exists(generator) ||
      !fs::exists(std::string(TRIREC_BUILD_DIR) + "/trirec_measure")) {
    GTEST_SKIP() << "trirec_gen and trirec_measure were not built";
  }
  ScopedTempDir dir;
  // The huge size, a fifth of its gene nodes and fewer domain trees.
  ASSERT_EQ(RunMeasured({generator, "-size", "huge", "-genetrees", "200",
                         "-spanned", "200", "-domaintrees", "4",
                         "-domainleaves", "300", "-o", "family"})
                .status,
            0);
  fs::current_path("family");
  const std::vector<std::string> run = {
      TRIREC_BINARY, "-d", "domains.txt", "-g", "genes/", "-s",
      "species.tree", "-o", "report.txt", "-events", "events.tsv", "-rec",
      "rec", "-html", "page.html"};
  auto with = [&run](std::vector<std::string> more) {
    std::vector<std::string> args = run;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ASSERT_EQ(RunMeasured(with({"-t", "1"})).status, 0);
  const std::string report = ReadFile("report.txt");
  const std::string page = ReadFile("page.html");
  const std::string events = ReadFile("events.tsv");
  struct Case {
    int maxmemMiB;
    const char* threads;
    int status;
  };
  for (const Case& c : {Case{100, "1", 0}, Case{100, "4", 0},
                        Case{30, "1", 3}, Case{30, "4", 3},
                        Case{8, "4", 3}}) {
    SCOPED_TRACE("-maxmem " + std::to_string(c.maxmemMiB) + " -t " +
                 c.threads);
    WriteFile("report.txt", "earlier\n");
    fs::remove("page.html");
    fs::remove("events.tsv");
    const Measured m = RunMeasured(
        with({"-maxmem", std::to_string(c.maxmemMiB), "-t", c.threads}));
    EXPECT_EQ(m.status, c.status) << ReadFile("run.stderr");
    EXPECT_LE(m.peakKiB,
              static_cast<std::uint64_t>(c.maxmemMiB) * 1024 + kStartUpKiB);
    if (c.status == 0) {
      EXPECT_EQ(ReadFile("report.txt"), "earlier\n" + report);
      EXPECT_EQ(ReadFile("page.html"), page);
      EXPECT_EQ(ReadFile("events.tsv"), events);
    } else {
      EXPECT_EQ(ReadFile("report.txt"), "earlier\n");
      EXPECT_FALSE(fs::exists("page.html"));
      EXPECT_FALSE(fs::exists("events.tsv"));
      EXPECT_NE(ReadFile("run.stderr").find("raise the limit with -maxmem"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace trirec
