// The output plan through the binary: however a path is spelled (./x, an
// absolute path, a link, a hard link, a dangling link), an output that is
// another output, an input, a folder or a FIFO is refused with status 2
// before any work, the message names both paths, and every file in the
// folder is as it was, byte for byte, with nothing added.
// TRIREC_TEST_BINARY, when set, names the binary to run instead of the one
// just built (to count what another build loses).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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

constexpr const char* kInputs =
    "-d examples/domains.txt -g examples/genes/ -s examples/species.tree";
constexpr const char* kSweep = " -sweep DTB=2:4:2";

// One output: how a run is told to write it at a path.
struct Output {
  const char* name;
  const char* suffix;  // the ending its file name must have
  bool fromReport;     // its path is the report's with suffix added
};
const Output kOutputs[] = {
    {"report", "", false},
    {"map log", "", false},
    {"event table", "", false},
    {"gene recPhyloXML", ".genes.recphyloxml", false},
    {"domain recPhyloXML", ".domains.recphyloxml", false},
    {"page", "", false},
    {"sweep table", ".sweep.tsv", true},
    {"sweep picture", ".sweep.svg", true},
    {"branch table", "", false},
};
constexpr int kOutputCount = sizeof kOutputs / sizeof kOutputs[0];
constexpr int kReport = 0;
constexpr int kRecGenes = 3;
constexpr int kRecDomains = 4;
constexpr int kPage = 5;
constexpr int kSweepPicture = 7;

// The words that put output o at path (which ends in its suffix), given
// the report's path.
std::string WordsFor(int o, const std::string& path) {
  const std::string stem =
      path.substr(0, path.size() - std::string(kOutputs[o].suffix).size());
  switch (o) {
    case 0: return " -o " + path;
    case 1: return " -maplog " + path;
    case 2: return " -events " + path;
    case 3:
    case 4: return " -rec " + stem;
    case 5: return " -html " + path;
    case 8: return " -branches " + path;
    default: return "";  // the sweep's files follow the report
  }
}

struct Row {
  std::string what;
  std::string setUp;  // shell commands run in the folder first
  std::string arguments;
  std::vector<std::string> named;  // each must appear in the message
  bool beforeWork = true;  // false: refused once the gene trees are read
};

// Runs every row beside one copy of the examples, with everything else
// cleared before each row.
void ExpectRefusedAndNothingChanged(const std::vector<Row>& rows) {
  ScopedTempDir dir;
  testing::CopyExamples();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what + ": " + row.arguments);
    for (const auto& entry : fs::directory_iterator(".")) {
      if (entry.path().filename() != "examples") fs::remove_all(entry.path());
    }
    testing::WriteFile("Maplog.txt", "an older log line\n");
    if (!row.setUp.empty()) {
      ASSERT_EQ(RunShell("{ " + row.setUp + "; }").status, 0) << row.setUp;
    }
    const testing::FileSnapshot before = testing::Snapshot();
    const RunResult r = testing::RunTrirecWithTimeout(row.arguments);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("trirec: error: ", 0), 0u) << r.err;
    for (const std::string& name : row.named) {
      EXPECT_NE(r.err.find(name), std::string::npos) << name << "\n" << r.err;
    }
    if (row.beforeWork) {
      EXPECT_EQ(r.out.find("Species Tree built"), std::string::npos) << r.out;
    }
    const testing::FileSnapshot after = testing::Snapshot();
    EXPECT_TRUE(after == before) << "files changed";
    if (after != before) std::printf("LOST: %s\n", row.what.c_str());
  }
}

// Every pair of outputs made one file: by a link, a hard link, a dangling
// link, and where the second output takes any name, by spelling.
TEST(OutputPlan, TwoOutputsThatAreOneFileAreRefused) {
  std::vector<Row> rows;
  for (int a = 0; a < kOutputCount; ++a) {
    for (int b = a + 1; b < kOutputCount; ++b) {
      // With a page the sweep's picture is a section of it, not a file.
      if (a == kPage && b == kSweepPicture) continue;
      const Output& first = kOutputs[a];
      const Output& second = kOutputs[b];
      const std::string report = a == kReport ? "fileA" : "r.txt";
      const std::string fileA =
          first.fromReport ? report + first.suffix
          : a == kReport   ? report
                           : std::string("fileA") + first.suffix;
      // The second file's name: the report's, or -rec's prefix when the
      // first is the other recPhyloXML file, fixes it.
      std::string aliasB = std::string("aliasB") + second.suffix;
      if (second.fromReport) aliasB = report + second.suffix;
      if (a == kRecGenes && b == kRecDomains) {
        aliasB = std::string("fileA") + second.suffix;
      }
      const bool sweep = first.fromReport || second.fromReport;
      const std::string base = std::string(kInputs) + " -o " + report +
                               (sweep ? kSweep : "");
      const std::string wordsA = a == kReport ? "" : WordsFor(a, fileA);
      const std::string wordsB =
          a == kRecGenes && b == kRecDomains ? "" : WordsFor(b, aliasB);
      const std::string make = "echo 'older " + std::string(first.name) +
                               "' >" + fileA;
      const std::string pair =
          std::string(first.name) + " and " + second.name + ", ";
      rows.push_back({pair + "link", make + " && ln -s " + fileA + " " + aliasB,
                      base + wordsA + wordsB, {fileA, aliasB}});
      rows.push_back({pair + "hard link", make + " && ln " + fileA + " " + aliasB,
                      base + wordsA + wordsB, {fileA, aliasB}});
      rows.push_back({pair + "dangling link", "ln -s " + fileA + " " + aliasB,
                      base + wordsA + wordsB, {fileA, aliasB}});
      if (*second.suffix == '\0' && !second.fromReport) {
        // The same name, "./" before it, and the absolute path.
        for (const std::string prefix : {"", "./", "\"$PWD\"/"}) {
          rows.push_back({pair + "spelled " + prefix + fileA, make,
                          base + wordsA + WordsFor(b, prefix + fileA),
                          {fileA}});
        }
      }
    }
  }
  ExpectRefusedAndNothingChanged(rows);
}


// Every output as each kind of input (by its own path where its name is
// free, by a link and by a hard link), and as a FIFO and a folder.
TEST(OutputPlan, AnOutputThatIsAnInputOrNoFileIsRefused) {
  struct Input {
    const char* what;
    const char* path;
  };
  const Input inputs[] = {
      {"the domain list", "examples/domains.txt"},
      {"the species tree", "examples/species.tree"},
      {"the domain tree", "examples/domains/pdz.tree"},
      {"the gene tree", "examples/genes/famB.tree"},
  };
  std::vector<Row> rows;
  for (int o = 0; o < kOutputCount; ++o) {
    const Output& output = kOutputs[o];
    const std::string report = "r.txt";
    const std::string at = output.fromReport ? report + output.suffix
                           : o == kReport    ? report
                                             : std::string("out") + output.suffix;
    const bool sweep = output.fromReport;
    const std::string base = std::string(kInputs) +
                             (o == kReport ? "" : " -o " + report) +
                             (sweep ? kSweep : "") + WordsFor(o, at);
    for (const Input& input : inputs) {
      const std::string as = std::string(output.name) + " as " + input.what;
      // Gene trees are known once read: the plan is looked at again then.
      const bool known = std::string(input.what) != "the gene tree";
      rows.push_back({as + " by a link", std::string("ln -s ") + input.path +
                                             " " + at,
                      base, {at, input.path}, known});
      rows.push_back({as + " by a hard link",
                      std::string("ln ") + input.path + " " + at, base,
                      {at, input.path}, known});
      if (*output.suffix == '\0' && !output.fromReport) {
        rows.push_back({as, "",
                        std::string(kInputs) +
                            (o == kReport ? "" : " -o " + report) +
                            WordsFor(o, input.path),
                        {input.path}, known});
      }
    }
    // The map log the run writes without -maplog, in the working folder
    // (a domain tree may be the log: it is read as it stands in its turn).
    if (o == 1) {
      for (const Input& input : inputs) {
        if (std::string(input.what) == "the domain tree") continue;
        const bool known = std::string(input.what) != "the gene tree";
        for (const std::string link : {"ln -s ", "ln "}) {
          rows.push_back({std::string("default map log as ") + input.what +
                              " by " + link,
                          "rm Maplog.txt && " + link + input.path +
                              " Maplog.txt",
                          std::string(kInputs) + " -o " + report,
                          {"Maplog.txt", input.path}, known});
        }
      }
    }
    rows.push_back({std::string(output.name) + " is a FIFO", "mkfifo " + at,
                    base, {at, "FIFO"}});
    rows.push_back({std::string(output.name) + " is a folder", "mkdir " + at,
                    base, {at, "directory"}});
  }
  ExpectRefusedAndNothingChanged(rows);
}

}  // namespace
}  // namespace trirec
