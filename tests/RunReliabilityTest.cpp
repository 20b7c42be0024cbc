// Whole runs under the conditions of shared machines and pipelines: memory
// limits, several runs on one report or log, signals, odd files in the
// places of inputs and outputs. Each run is a process, so limits and
// signals act on it alone. TRIREC_TEST_BINARY, when set, names the binary
// to run instead of the one just built (to check a test against another
// build).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "RunSupport.h"
#include "TestSupport.h"

extern char** environ;

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::CopyExamples;
using testing::Numbered;
using testing::ReadFile;
using testing::RunResult;
using testing::RunShell;
using testing::RunTrirecWithTimeout;
using testing::ScopedTempDir;
using testing::TrirecBinary;
using testing::WriteExampleList;
using testing::WriteFile;
using testing::kUnderAddressSanitizer;

const fs::path kSource = TRIREC_SOURCE_DIR;

// A shell line running trirec with arguments after the shell commands in
// setUp (limits, traps), in a bash of its own.
RunResult RunIn(const std::string& setUp, const std::string& arguments) {
  return RunShell("bash -c \"" + setUp + " exec '" + TrirecBinary() + "' " +
                  arguments + "\"");
}

constexpr const char* kExampleArguments =
    "-d examples/domains.txt -g examples/genes/ -s examples/species.tree "
    "-o report.txt";

std::string ExampleReport() {
  return ReadFile(kSource / "tests/golden/examples.report");
}

// Under an address-space limit a run either writes its whole report or
// stops with a message and status 3 (an exhausted resource), leaving the
// report as it was; never a
// cut report with status 0, never an abort. The lower limits span the range
// where building the 9 MB report in memory fails at some point; at the
// higher ones, on 15 threads, thousands of steps run out of memory while
// the first failure waits for its turn.
TEST(RunReliability, MemoryLimitNeverCutsTheReport) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "ulimit -v and ASan clash";
  ScopedTempDir dir;
  CopyExamples();
  WriteExampleList("many.txt", 10000);
  const std::string arguments =
      "-d many.txt -g examples/genes/ -s examples/species.tree -o report.txt";
  ASSERT_EQ(RunIn("", arguments + " -o whole.txt").status, 0);
  const std::string whole = ReadFile("whole.txt");
  std::vector<std::pair<int, std::string>> limits;
  for (int kib = 30000; kib <= 90000; kib += 10000) limits.push_back({kib, ""});
  for (int kib : {400000, 600000, 1000000}) limits.push_back({kib, " -t 15"});
  for (const auto& [kib, threads] : limits) {
    SCOPED_TRACE(kib);
    WriteFile("report.txt", "earlier\n");
    const RunResult r =
        RunIn(Numbered("ulimit -v ", kib, ";"), arguments + threads);
    if (r.status == 0) {
      EXPECT_TRUE(ReadFile("report.txt") == "earlier\n" + whole);
      continue;
    }
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err.rfind("trirec: error: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Done"), std::string::npos);
    EXPECT_EQ(ReadFile("report.txt"), "earlier\n");
  }
}

// Runs that fail to append (a file-size limit) and runs that succeed, all
// on one report at once: the report holds one whole report per run that
// exited 0 and nothing else.
TEST(RunReliability, ConcurrentFailedAppendsLoseNoOtherReport) {
  ScopedTempDir dir;
  CopyExamples();
  std::string good = "'";
  good += TrirecBinary();
  good += "' ";
  good += kExampleArguments;
  std::string script;
  for (int i = 0; i < 12; ++i) {
    script += "(";
    script += good;
    script += Numbered(" >/dev/null 2>&1; echo $? >ok", i, ") &\n");
    script += "(ulimit -f 1; ";
    script += good;
    script += Numbered(" >/dev/null 2>&1; echo $? >limited", i, ") &\n");
  }
  script += "wait\n";
  WriteFile("round.sh", script);
  const std::string one = ExampleReport();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    fs::remove("report.txt");
    ASSERT_EQ(RunShell("bash round.sh").status, 0);
    int whole = 0;
    for (int i = 0; i < 12; ++i) {
      const std::string ok = ReadFile(Numbered("ok", i));
      const std::string limited = ReadFile(Numbered("limited", i));
      EXPECT_EQ(ok, "0\n");
      whole += ok == "0\n";
      whole += limited == "0\n";  // it may have come first, into an empty file
      EXPECT_TRUE(limited == "0\n" || limited == "3\n") << limited;
    }
    std::string expected;
    for (int i = 0; i < whole; ++i) expected += one;
    EXPECT_EQ(ReadFile("report.txt"), expected);
  }
}

// SIGTERM while a large report is being appended: the run holds it,
// finishes the commit and exits 0, so the file holds the earlier text and
// the whole report; a run the signal ends before has left it as it was.
TEST(RunReliability, SignalDuringTheAppendLeavesNoFragment) {
  ScopedTempDir dir;
  CopyExamples();
  // Smaller under the sanitizers, whose runs take several times longer; the
  // append itself is a system call at the same speed.
  WriteExampleList("many.txt", kUnderAddressSanitizer ? 8000 : 30000);
  const std::string arguments =
      "-d many.txt -g examples/genes/ -s examples/species.tree -o ";
  ASSERT_EQ(RunIn("", arguments + "whole.txt").status, 0);
  const std::string whole = ReadFile("whole.txt");
  const std::string earlier = "earlier report\n";
  int caught = 0;
  for (int attempt = 0; attempt < 5 && caught == 0; ++attempt) {
    SCOPED_TRACE(attempt);
    WriteFile("report.txt", earlier);
    const std::string binary = TrirecBinary();
    std::vector<std::string> words{binary,      "-d", "many.txt",
                                   "-g",        "examples/genes/",
                                   "-s",        "examples/species.tree",
                                   "-o",        "report.txt"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(),
                          environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    // Signal as soon as the report starts to grow.
    bool signalled = false;
    int status = 0;
    for (;;) {
      struct stat s {};
      if (stat("report.txt", &s) == 0 &&
          static_cast<size_t>(s.st_size) > earlier.size()) {
        kill(pid, SIGTERM);
        signalled = true;
        break;
      }
      if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
    if (signalled) waitpid(pid, &status, 0);
    const std::string after = ReadFile("report.txt");
    const bool killed = WIFSIGNALED(status);
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    // Compared as a flag: the texts run to megabytes.
    EXPECT_TRUE(after == (killed ? earlier : earlier + whole))
        << "the file has " << after.size() << " bytes";
    if (signalled && !killed) ++caught;
  }
  if (caught == 0) GTEST_SKIP() << "no run was caught appending";
}

// Devices, FIFOs and sockets in the place of an input or output are refused
// before anything is read or written, instead of blocking or growing
// without bound.
TEST(RunReliability, RefusesFilesThatAreNotRegular) {
  struct Case {
    const char* what;
    const char* setUp;  // shell commands run in the test folder first
    const char* arguments;
    const char* errFragment;
    int status = 1;
  };
  const Case cases[] = {
      {"species tree is a device", "",
       "-d examples/domains.txt -g examples/genes/ -s /dev/zero -o report.txt",
       "/dev/zero: is a character device, not a regular file"},
      {"gene tree links to a device",
       "mkdir g && cp examples/genes/* g/ && ln -sf /dev/zero g/famA.tree",
       "-d examples/domains.txt -g g/ -s examples/species.tree -o report.txt",
       "g/famA.tree: is a character device"},
      {"domain list is a FIFO", "mkfifo list",
       "-d list -g examples/genes/ -s examples/species.tree -o report.txt",
       "list: is a FIFO, not a regular file"},
      {"report is a FIFO", "mkfifo out",
       "-d examples/domains.txt -g examples/genes/ -s examples/species.tree "
       "-o out",
       "out: cannot write the report: it is a FIFO", 2},
      {"log is a FIFO with unmatched leaves",
       "mkfifo Maplog.txt && echo '(x_zz1,y_zz2);' >examples/genes/famA.tree",
       kExampleArguments, "they could not be logged: Maplog.txt: cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    CopyExamples();
    if (*c.setUp != '\0') {
      ASSERT_EQ(RunShell(std::string("{ ") + c.setUp + "; }").status, 0);
    }
    const RunResult r = RunTrirecWithTimeout(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.errFragment), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Done"), std::string::npos);
  }
  // With nothing to log, a log that cannot be written changes nothing; a
  // character device takes the report.
  ScopedTempDir dir;
  CopyExamples();
  ASSERT_EQ(RunShell("mkfifo Maplog.txt").status, 0);
  RunResult r = RunTrirecWithTimeout(kExampleArguments);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("report.txt"), ExampleReport());
  r = RunTrirecWithTimeout(
      "-d examples/domains.txt -g examples/genes/ -s examples/species.tree "
      "-o /dev/null");
  EXPECT_EQ(r.status, 0) << r.err;
}

// The run number of a log line "species_of_run_<run>_leaf_<leaf> failed to
// match a node !", or empty when the line is not whole.
std::string RunOfLogLine(const std::string& line) {
  const std::string head = "species_of_run_";
  const std::string middle = "_leaf_";
  const std::string tail = " failed to match a node !";
  const auto digitsFrom = [&](size_t at) {
    size_t end = at;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    return end;
  };
  if (line.rfind(head, 0) != 0) return "";
  const size_t runEnd = digitsFrom(head.size());
  if (runEnd == head.size() || line.compare(runEnd, middle.size(), middle) != 0) {
    return "";
  }
  const size_t leafEnd = digitsFrom(runEnd + middle.size());
  if (leafEnd == runEnd + middle.size() || line.substr(leafEnd) != tail) {
    return "";
  }
  return line.substr(head.size(), runEnd - head.size());
}

// Runs that each log more than the 8 KB a stream writes at once, all on one
// log: every line whole, and each run's lines together.
TEST(RunReliability, ConcurrentLogsKeepLinesWhole) {
  ScopedTempDir dir;
  CopyExamples();
  constexpr int kRuns = 8;
  constexpr int kLeaves = 600;
  std::string script;
  for (int run = 0; run < kRuns; ++run) {
    // Each run's gene leaves name species that do not exist.
    const std::string genes = Numbered("g", run, "/");
    fs::create_directory(genes);
    const std::string species =
        Numbered("species_of_run_", run, "_leaf_");
    WriteFile(genes + "famA.tree",
              testing::CaterpillarNewick(kLeaves, [&](int i) {
                std::string name = Numbered("a", i, "_");
                name += species;
                name += std::to_string(i);
                return name;
              }));
    WriteFile(Numbered("list", run, ".txt"), "dom.tree\n");
    script += "'";
    script += TrirecBinary();
    script += Numbered("' -d list", run, ".txt -g ");
    script += genes;
    script += " -s examples/species.tree -o report.txt >/dev/null 2>&1 &\n";
  }
  WriteFile("dom.tree", "(d1_a1_famA,d2_a2_famA);\n");
  script += "wait\n";
  WriteFile("runs.sh", script);
  ASSERT_EQ(RunShell("bash runs.sh").status, 0);

  const std::string log = ReadFile("Maplog.txt");
  std::vector<std::string> lines;
  for (size_t start = 0; start < log.size();) {
    const size_t end = log.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the log ends inside a line";
    lines.push_back(log.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), static_cast<size_t>(kRuns * kLeaves));
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string run = RunOfLogLine(lines[i]);
    ASSERT_FALSE(run.empty()) << lines[i];
    // Lines of one run come as one block.
    EXPECT_EQ(run, RunOfLogLine(lines[i - i % kLeaves])) << "line " << i;
  }
}

// The smaller faults, each as the line a user types: what the run must
// say, with which status, and which file it must leave alone.
TEST(RunReliability, RefusesBadPathsUpFrontAndEchoesNoRawBytes) {
  struct Case {
    const char* what;
    const char* setUp;  // shell commands run in the test folder first
    const char* arguments;
    int status;
    const char* out;          // the whole standard output, or null
    const char* errFragment;  // part of the message
    const char* unchanged;    // a file the run must not change, or null
  };
  const Case cases[] = {
      {"dangling report link into a missing folder", "ln -s nodir/r.txt r.txt",
       "-d examples/domains.txt -g examples/genes/ -s examples/species.tree "
       "-o r.txt",
       1, "Output file is: r.txt\n",
       "r.txt: cannot write the report: folder nodir does not exist", nullptr},
      {"report link loop", "ln -s a.txt b.txt && ln -s b.txt a.txt",
       "-d examples/domains.txt -g examples/genes/ -s examples/species.tree "
       "-o a.txt",
       1, "Output file is: a.txt\n", "a link loop", nullptr},
      {"NUL byte in a domain-list line",
       "printf 'examples/domains/sh3.tree\\n"
       "examples/domains/pdz.tree\\0x\\n' >list",
       "-d list -g examples/genes/ -s examples/species.tree -o report.txt", 1,
       nullptr, "list:2: a NUL byte in the line", nullptr},
      {"NUL byte in a gene-tree name",
       "printf '(d1_a1_famA,d2_a2_fa\\0mA);' >dom.tree && echo dom.tree >list",
       "-d list -g examples/genes/ -s examples/species.tree -o report.txt", 1,
       nullptr, "dom.tree:1:21: a NUL byte in the gene-tree name", nullptr},
      {"escape sequence in a path", "printf 'x\\033[2Jy\\n' >list",
       "-d list -g examples/genes/ -s examples/species.tree -o report.txt", 1,
       nullptr, "x\\x1b[2Jy: cannot open the file for reading", nullptr},
      {"report is the species tree", "",
       "-d examples/domains.txt -g examples/genes/ -s examples/species.tree "
       "-o examples/species.tree",
       2, "Output file is: examples/species.tree\n",
       "-o examples/species.tree is the same file as the species tree "
       "examples/species.tree",
       "examples/species.tree"},
      {"report links to the domain list", "ln -s examples/domains.txt r.txt",
       "-d examples/domains.txt -g examples/genes/ -s examples/species.tree "
       "-o r.txt",
       2, "Output file is: r.txt\n",
       "-o r.txt is the same file as the domain list examples/domains.txt",
       "examples/domains.txt"},
      {"report is a domain tree", "",
       "-d examples/domains.txt -g examples/genes/ -s examples/species.tree "
       "-o examples/domains/pdz.tree",
       2, nullptr,
       "is the same file as the domain tree examples/domains/pdz.tree",
       "examples/domains/pdz.tree"},
      {"report is a gene tree", "",
       "-d examples/domains.txt -g examples/genes/ -s examples/species.tree "
       "-o examples/genes/famB.tree",
       2, nullptr, "is the same file as the gene tree examples/genes/famB.tree",
       "examples/genes/famB.tree"},
      {"unwritable log is not pointed at",
       "mkdir Maplog.txt && echo '(x_zz1,y_zz2);' >examples/genes/famA.tree",
       kExampleArguments, 1, nullptr,
       "they could not be logged: Maplog.txt: cannot open the log", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    CopyExamples();
    if (*c.setUp != '\0') {
      ASSERT_EQ(RunShell(std::string("{ ") + c.setUp + "; }").status, 0);
    }
    const std::string before =
        c.unchanged != nullptr ? ReadFile(c.unchanged) : "";
    const RunResult r = RunTrirecWithTimeout(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.out != nullptr) {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.err.rfind("trirec: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.errFragment), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("see Maplog.txt"), std::string::npos) << r.err;
    for (const std::string& text : {r.out, r.err}) {
      EXPECT_EQ(text.find('\x1b'), std::string::npos) << "a raw escape byte";
    }
    if (c.unchanged != nullptr) {
      EXPECT_EQ(ReadFile(c.unchanged), before);
    }
  }
}

// trirec | head: the closed pipe is a failed write like any other, with a
// message and status 1, not a silent kill by SIGPIPE.
TEST(RunReliability, ClosedStandardOutputIsReported) {
  ScopedTempDir dir;
  CopyExamples();
  WriteExampleList("many.txt", 3000);
  std::string script = "'";
  script += TrirecBinary();
  script +=
      "' -d many.txt -g examples/genes/ -s examples/species.tree -o "
      "report.txt 2>err.txt | head -1 >/dev/null\nexit ${PIPESTATUS[0]}\n";
  WriteFile("pipe.sh", script);
  const RunResult r = RunShell("bash pipe.sh");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile("err.txt").rfind(
                "trirec: error: standard output could not be written", 0),
            0u)
      << ReadFile("err.txt");
  EXPECT_FALSE(fs::exists("report.txt"));
}

// A gene family of leaves a0_human, a1_chimp, ... as a caterpillar, and a
// domain tree with one leaf on each of the first domainLeaves gene leaves.
void WriteLargeFamily(int geneLeaves, int domainLeaves) {
  const char* species[] = {"human", "chimp", "mouse", "rat", "chicken"};
  fs::create_directory("big");
  WriteFile("big/fam.tree",
            testing::CaterpillarNewick(geneLeaves, [&](int i) {
              return Numbered("a", i, "_") + species[i % 5];
            }));
  WriteFile("dom.tree", testing::CaterpillarNewick(domainLeaves, [](int i) {
              return Numbered("d", i, "_") + Numbered("a", i, "_fam");
            }));
  WriteFile("list.txt", "dom.tree\n");
}

constexpr const char* kLargeArguments =
    "-d list.txt -g big/ -s examples/species.tree -o report.txt";

// -maxmem: a step whose tables would not fit is stopped before they are
// allocated, with what it needs; a tree file larger than the limit is not
// read at all (both status 3, memory ran out); a bad value is a usage
// error.
TEST(RunReliability, MaxmemStopsAStepThatWouldNotFit) {
  ScopedTempDir dir;
  CopyExamples();
  WriteLargeFamily(300, 300);
  WriteFile("report.txt", "earlier\n");
  RunResult r = RunTrirecWithTimeout(std::string(kLargeArguments) + " -maxmem 1");
  EXPECT_EQ(r.status, 3);
  // What the run holds is not counted under a sanitizer: 0 MiB there.
  const std::size_t held = r.err.find(" MiB the run holds");
  ASSERT_NE(held, std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(0, held),
            std::string("trirec: error: dom.tree: reconciling this domain tree "
                        "(599 domain nodes against 599 gene nodes, 15 species "
                        "nodes) needs about 2652243 bytes (3 MiB), beside the ") +
                (kUnderAddressSanitizer ? "0" : "1"));
  EXPECT_EQ(r.err.substr(held),
            " MiB the run holds, more than the memory limit of 1048576 bytes "
            "(1 MiB); raise the limit with -maxmem MiB or split the domain "
            "tree\n");
  EXPECT_EQ(ReadFile("report.txt"), "earlier\n");
  r = RunTrirecWithTimeout(std::string(kLargeArguments) + " -maxmem=3");
  EXPECT_EQ(r.status, 0) << r.err;

  // Blanks after the tree make the file large and the tree small.
  const std::string species = ReadFile("examples/species.tree");
  WriteFile("examples/species.tree", species + std::string(1000000, ' '));
  r = RunTrirecWithTimeout(std::string(kExampleArguments) + " -maxmem 2");
  EXPECT_EQ(r.status, 0) << r.err;
  WriteFile("examples/species.tree", species + std::string(2100000, ' '));
  r = RunTrirecWithTimeout(std::string(kExampleArguments) + " -maxmem 2");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "trirec: error: examples/species.tree: the file has 2100062 bytes, "
            "more than the memory limit of 2097152 bytes (see -maxmem)\n");

  for (const char* value : {"0", "abc", "-1", "2x", "99999999999", "="}) {
    SCOPED_TRACE(value);
    r = RunTrirecWithTimeout(std::string(kExampleArguments) + " -maxmem" +
                       (std::string(value) == "=" ? "=" : std::string(" ") + value));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("trirec: error: -maxmem: expected a whole number of "
                         "MiB"),
              std::string::npos)
        << r.err;
  }
}

// A large gene family under an address-space limit that holds the step but
// not a square table over its gene nodes: the same report as without the
// limit. One thread, so that thread stacks do not count against the limit.
TEST(RunReliability, LargeFamilyRunsUnderAnAddressSpaceLimit) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "ulimit -v and ASan clash";
  ScopedTempDir dir;
  CopyExamples();
  WriteLargeFamily(7000, 4);  // 6999 internal gene nodes: 196 MB squared
  ASSERT_EQ(
      RunIn("", std::string(kLargeArguments) + " -t 1 -o whole.txt").status, 0);
  const RunResult r =
      RunIn("ulimit -v 150000;", std::string(kLargeArguments) + " -t 1");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile("report.txt") == ReadFile("whole.txt"));
}

}  // namespace
}  // namespace trirec
