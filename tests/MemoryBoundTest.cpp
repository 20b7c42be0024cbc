// -maxmem bounds the whole run: a generated family with every output on
// peaks, as the kernel measures it, within the limit plus the program's
// start-up size, on one thread and on four; under a limit it cannot fit it
// stops with status 3 and leaves every file as it was. Under an affinity
// of two CPUs (as taskset -c 0-1 sets) a run starts two threads' worth.

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/HeapInUse.h"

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

bool ToolsBuilt() {
  return fs::exists(std::string(TRIREC_BUILD_DIR) + "/trirec_gen") &&
         fs::exists(std::string(TRIREC_BUILD_DIR) + "/trirec_measure");
}

// The huge size, a fifth of its gene nodes and fewer domain trees (or
// the shape given), in ./<name>, entered.
void MakeFamily(const std::string& geneTrees = "200",
                const std::string& domainTrees = "4",
                const std::string& domainLeaves = "300",
                const std::string& name = "family") {
  ASSERT_EQ(RunMeasured({std::string(TRIREC_BUILD_DIR) + "/trirec_gen",
                         "-size", "huge", "-genetrees", geneTrees, "-spanned",
                         geneTrees, "-domaintrees", domainTrees,
                         "-domainleaves", domainLeaves, "-o", name})
                .status,
            0);
  fs::current_path(name);
}

// The most threads seen in the run of args, started on cpus CPUs only (all
// when 0), from its /proc entry every half millisecond.
int MostThreadsSeen(const std::vector<std::string>& args, int cpus) {
  cpu_set_t mine;
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return -1;
  cpu_set_t some;
  CPU_ZERO(&some);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
    if (CPU_ISSET(cpu, &mine)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (cpus > 0) sched_setaffinity(0, sizeof some, &some);
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int most = 0;
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  for (;;) {
    std::ifstream file(status);
    std::string word;
    while (file >> word) {
      if (word == "Threads:" && file >> word) most = std::max(most, std::stoi(word));
    }
    int ended = 0;
    if (waitpid(pid, &ended, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return most;
}

TEST(DefaultThreads, UnderTwoCpusARunStartsTwoThreadsWorth) {
  if (!ToolsBuilt()) GTEST_SKIP() << "trirec_gen and trirec_measure not built";
  if (std::thread::hardware_concurrency() < 8) GTEST_SKIP() << "few CPUs";
  ScopedTempDir dir;
  MakeFamily();
  const std::vector<std::string> run = {
      TRIREC_BINARY, "-d", "domains.txt", "-g", "genes/", "-s",
      "species.tree", "-o", "report.txt"};
  // The main thread and one pool worker, with room to spare; eight threads
  // show more.
  EXPECT_LE(MostThreadsSeen(run, 2), 5);
  std::vector<std::string> eight = run;
  eight.insert(eight.end(), {"-t", "8"});
  EXPECT_GE(MostThreadsSeen(eight, 0), 8);
}

TEST(MemoryBound, PeakStaysWithinMaxmemOrTheRunStopsWithStatus3) {
  if (!HeapInUseCounted()) GTEST_SKIP() << "a sanitizer's allocator";
  if (!ToolsBuilt()) GTEST_SKIP() << "trirec_gen and trirec_measure not built";
  ScopedTempDir dir;
  MakeFamily();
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
  // The outputs are streamed, so a run that fits its steps fits them too.
  for (const Case& c : {Case{100, "1", 0}, Case{100, "4", 0},
                        Case{30, "1", 0}, Case{30, "4", 0},
                        Case{12, "1", 3}, Case{12, "4", 3},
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
  // The co-optimal count runs on the main thread after steps whose tables
  // were freed on the workers, in arenas the main thread does not reuse: on
  // four threads that memory went back only when what was held came near
  // the limit, not when the resident size did (64 MiB under -maxmem 50).
  // The limit is below what the run needs, now that the gene trees' keys
  // and labels are the view's alone.
  fs::current_path("..");
  MakeFamily("400", "6", "500", "wider");
  WriteFile("report.txt", "earlier\n");
  const Measured m =
      RunMeasured(with({"-support", "-maxmem", "40", "-t", "4"}));
  EXPECT_EQ(m.status, 3) << ReadFile("run.stderr");
  EXPECT_LE(m.peakKiB, std::uint64_t{40} * 1024 + kStartUpKiB);
  EXPECT_EQ(ReadFile("report.txt"), "earlier\n");
  EXPECT_FALSE(fs::exists("page.html"));
}

}  // namespace
}  // namespace trirec
