// Whole runs with the options that add outputs or take some away: -q, the
// progress line, -events, -rec and -maplog. Without them a run writes what
// it always wrote; the golden tests hold that.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/Driver.h"
#include "EventTableCheck.h"
#include "RandomFamily.h"
#include "RecPhyloXmlCheck.h"
#include "RunSupport.h"
#include "TestSupport.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunResult;
using testing::RunShell;
using testing::RunTrirecBinary;
using testing::ScopedTempDir;

// Golden files, example data and the XML schema are read from here, while the runs themselves stay
// in a temporary directory.
const fs::path kSource = TRIREC_SOURCE_DIR;
// The report option is left out so that each test can choose its own path.
constexpr const char* kExampleArguments =
    "-d examples/domains.txt -g examples/genes/ -s examples/species.tree";

TEST(RunOutputs, QuietKeepsTheReportAndSilencesStandardOutput) {
  ScopedTempDir dir;
  testing::CopyExamples();
  const RunResult plain =
      RunTrirecBinary(std::string(kExampleArguments) + " -o plain.txt");
  const RunResult quiet =
      RunTrirecBinary(std::string("-q ") + kExampleArguments + " -o quiet.txt");
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(plain.err, "");  // standard error is a file: no progress line
  EXPECT_EQ(ReadFile("quiet.txt"), ReadFile("plain.txt"));
  EXPECT_EQ(ReadFile("quiet.txt"),
            ReadFile(kSource / "tests/golden/examples.report"));
}

TEST(RunOutputs, QuietStillReportsErrors) {
  ScopedTempDir dir;
  testing::CopyExamples();
  const RunResult r = RunTrirecBinary(
      "-q -d missing.txt -g examples/genes/ -s examples/species.tree");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "trirec: error: missing.txt: cannot open the domain list for "
            "reading\n");
}

TEST(RunOutputs, OutputOptionsNeedAValue) {
  struct Case {
    const char* words;
    const char* message;
  };
  const Case cases[] = {
      {"-events",
       "trirec: error: -events: expected a file path (see trirec "
       "--help)\n"},
      {"-rec=",
       "trirec: error: -rec: expected a path prefix (see trirec "
       "--help)\n"},
      {"-maplog= -q",
       "trirec: error: -maplog: expected a file path (see "
       "trirec --help)\n"},
      {"-branches -q",
       "trirec: error: -branches: expected a file path (see "
       "trirec --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    std::vector<std::string> words = {"trirec", "-d", "l", "-g",
                                      "g/",     "-s", "s"};
    std::istringstream extra(c.words);
    for (std::string w; extra >> w;) words.push_back(w);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunTrirec(static_cast<int>(argv.size()), argv.data(), out, err),
              2);
    EXPECT_EQ(err.str(), c.message);
  }
}

// The progress line needs a terminal: script(1) gives the run one and
// copies what it shows. Standard output goes to a file, so only standard
// error reaches the terminal.
TEST(RunOutputs, ProgressLineOnATerminalIsClearedAtTheEnd) {
  if (RunShell("command -v script").status != 0) {
    GTEST_SKIP() << "script (Debian package bsdutils) is not installed";
  }
  ScopedTempDir dir;
  testing::CopyExamples();
  // One thread, so that the last domain tree is the last one heard from.
  const std::string run = std::string("'") + TRIREC_BINARY + "' " +
                          kExampleArguments + " -o report.txt";
  const RunResult shown =
      RunShell("script -qec \"" + run + " -t 1 >stdout.txt\" /dev/null");
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("trirec: domain tree 3 of 3 (15 nodes): 7 of 7 "
                           "rows"),
            std::string::npos)
      << shown.out;
  const std::string clear = "\r\x1b[K";
  ASSERT_GE(shown.out.size(), clear.size());
  EXPECT_EQ(shown.out.substr(shown.out.size() - clear.size()), clear);
  EXPECT_EQ(ReadFile("stdout.txt"),
            ReadFile(kSource / "tests/golden/examples.stdout"));

  // Domain trees under way together share the line, and it is still
  // cleared at the end.
  std::filesystem::remove("report.txt");
  const RunResult threads =
      RunShell("script -qec \"" + run + " -t 4 >stdout.txt\" /dev/null");
  ASSERT_EQ(threads.status, 0) << threads.err;
  EXPECT_NE(threads.out.find("trirec: domain tree "), std::string::npos);
  ASSERT_GE(threads.out.size(), clear.size());
  EXPECT_EQ(threads.out.substr(threads.out.size() - clear.size()), clear);
  EXPECT_EQ(ReadFile("stdout.txt"),
            ReadFile(kSource / "tests/golden/examples.stdout"));

  std::filesystem::remove("report.txt");
  const RunResult quiet =
      RunShell("script -qec \"" + run + " -q >stdout.txt\" /dev/null");
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(ReadFile("stdout.txt"), "");
}

// The column sums of a -branches table, in the order of the summary's
// figures where they appear there: domain duplications, intra and inter
// transfers (leaving, then arriving), domain losses, gene duplications,
// gene losses.
std::vector<long long> BranchSums(const std::string& text) {
  const testing::Table table = testing::ReadTable(text);
  std::vector<long long> sums;
  for (const char* column :
       {"domain_duplications", "intra_transfers_out", "inter_transfers_out",
        "domain_losses", "gene_duplications", "gene_losses",
        "intra_transfers_in", "inter_transfers_in"}) {
    long long sum = 0;
    for (const auto& row : table.rows) sum += std::stoll(table.Cell(row, column));
    sums.push_back(sum);
  }
  return sums;
}

// The same figures from the report's summary lines.
std::vector<long long> SummaryBranchFigures(const std::vector<long long>& s) {
  return {s[2], s[3], s[4], s[5], s[7], s[8], s[3], s[4]};
}

// The figures of the report's three summary lines, in the order printed.
std::vector<long long> SummaryFigures(const std::string& report) {
  // The last summary in the file is the one wanted, since a report may hold several runs. If the
  // heading is absent, the position is beyond any size, the loop does not run and the result is
  // empty.
  const size_t at = report.rfind("Minimal DGS reconciliation cost: ");
  std::vector<long long> figures;
  std::string number;
  // The loop goes one step past the end and sees a blank there, so that a number ending the text
  // is still stored.
  for (size_t i = at; i <= report.size(); ++i) {
    const char c = i < report.size() ? report[i] : ' ';
    if (c >= '0' && c <= '9') {
      number += c;
    } else if (!number.empty()) {
      // Each run of digits becomes one figure: "cost: 13 [gene duplications: 5" gives 13 and 5.
      // Callers rely on the positions: 0 is the total, 1 the domain cost, 2 domain duplications, 3
      // and 4 intra and inter transfers, 5 domain losses, 6 the gene cost, 7 gene duplications and
      // 8 gene losses.
      figures.push_back(std::stoll(number));
      number.clear();
    }
  }
  return figures;
}

// The same figures added up from the event table's rows, with the costs of
// its "#" line.
std::vector<long long> TableFigures(const std::string& text,
                                    const std::map<std::string, int>& cost) {
  const testing::Table table = testing::ReadTable(text);
  std::map<std::string, long long> events;
  long long domainLosses = 0;
  long long geneLosses = 0;
  for (const std::vector<std::string>& row : table.rows) {
    EXPECT_EQ(row.size(), table.header.size());
    if (row.size() != table.header.size()) continue;
    const std::string& level = table.Cell(row, "level");
    ++events[level + " " + table.Cell(row, "event")];
    (level == "domain" ? domainLosses : geneLosses) +=
        std::stoll(table.Cell(row, "losses"));
  }
  const long long dd = events["domain duplication"];
  const long long intra = events["domain intra-transfer"];
  const long long inter = events["domain inter-transfer"];
  const long long gd = events["gene gene-duplication"];
  const long long domainGene = cost.at("DD") * dd +
                               cost.at("DL") * domainLosses +
                               cost.at("DTA") * intra + cost.at("DTB") * inter;
  const long long geneSpecies = cost.at("GD") * gd + cost.at("GL") * geneLosses;
  return {domainGene + geneSpecies,
          domainGene,
          dd,
          intra,
          inter,
          domainLosses,
          geneSpecies,
          gd,
          geneLosses};
}

// The event table's loss_branches as the recPhyloXML files name the nodes:
// "<tree name>:<node>" for the owner and a gene node, a species node by its
// label. Nodes without losses are left out.
std::map<std::string, std::multiset<std::string>> LossesByNode(
    const testing::Table& t) {
  std::map<std::string, std::string> nameOfPath;
  for (const auto& row : t.rows) {
    nameOfPath[t.Cell(row, "tree")] = t.Cell(row, "tree_name");
  }
  std::map<std::string, std::multiset<std::string>> losses;
  for (const auto& row : t.rows) {
    const std::string& cell = t.Cell(row, "loss_branches");
    if (cell.empty()) continue;
    const bool gene = t.Cell(row, "level") == "gene";
    auto& of = losses[t.Cell(row, "tree_name") + ":" + t.Cell(row, "node")];
    const size_t semicolon = cell.find(';');
    const std::string sides[2] = {
        cell.substr(0, semicolon),
        semicolon == std::string::npos ? "" : cell.substr(semicolon + 1)};
    const std::string prefixes[2] = {
        gene ? "" : nameOfPath[t.Cell(row, "placement_tree")] + ":",
        gene ? "" : nameOfPath[t.Cell(row, "recipient_tree")] + ":"};
    for (int side = 0; side < 2; ++side) {
      if (sides[side].empty()) continue;
      for (const std::string& b : testing::SplitCells(sides[side], ',')) {
        of.insert(prefixes[side] + b);
      }
    }
  }
  return losses;
}

std::map<std::string, std::multiset<std::string>> LossesOfBothFiles(
    const testing::RecCheck& genes, const testing::RecCheck& domains) {
  std::map<std::string, std::multiset<std::string>> all = genes.lossesOf;
  for (const auto& [node, at] : domains.lossesOf) all[node] = at;
  return all;
}

// A domain tree with the shape of a gene tree, one domain on each gene leaf:
// it co-diverges with the gene tree at no cost, so a run on such trees
// shows each gene tree's own placement, untouched by transfers.
std::string CopyAsDomainTree(const std::string& newick,
                             const std::string& geneTree) {
  std::string out;
  for (size_t i = 0; i < newick.size();) {
    const bool leafStarts = (newick[i] != '(' && !out.empty() &&
                             (out.back() == '(' || out.back() == ','));
    if (!leafStarts) {
      out += newick[i++];
      continue;
    }
    const size_t end = newick.find_first_of(",):;", i);
    const std::string name = newick.substr(i, end - i);
    out += "x_" + name.substr(0, name.find_first_of("_-")) + "_" + geneTree;
    i = end;
  }
  return out;
}

// The event table of the gene trees of table reconciled on their own, with
// gene costs arguments (and the species tree speciesPath).
testing::Table OwnPlacements(const testing::Table& table,
                             const std::string& speciesPath,
                             const std::string& geneFolder,
                             const std::string& geneCosts) {
  fs::create_directories("own");
  std::string list;
  std::set<std::string> seen;
  for (const auto& row : table.rows) {
    if (table.Cell(row, "level") != "gene") continue;
    const std::string& path = table.Cell(row, "tree");
    if (!seen.insert(path).second) continue;
    const std::string stem = fs::path(path).stem().string();
    testing::WriteFile("own/" + stem + ".tree",
                       CopyAsDomainTree(ReadFile(path), stem));
    list += "own/" + stem + ".tree\n";
  }
  testing::WriteFile("own/list.txt", list);
  // In the process: random families run it once each.
  std::vector<std::string> words = {
      "trirec",          "-q", "-d", "own/list.txt", "-g",          geneFolder,
      "-s",              speciesPath,  "-o", "own/report.txt",
      "-events",         "own/events.tsv"};
  std::istringstream costs(geneCosts);
  for (std::string w; costs >> w;) words.push_back(w);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  fs::remove("own/report.txt");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunTrirec(static_cast<int>(argv.size()), argv.data(), out, err), 0)
      << err.str();
  return testing::ReadTable(ReadFile("own/events.tsv"));
}

struct RealRun {
  const char* folder;     // copied into the working directory
  const char* arguments;  // without -o, -events and -rec
  // These must be the costs in force for the arguments above, as the table's events are priced
  // with them.
  std::map<std::string, int> costs;
};

// Used for runs that pass no cost options, so the values have to agree with the program's own
// defaults.
const std::map<std::string, int> kDefaultCosts = {
    {"DD", 2}, {"DL", 1}, {"DTA", 4}, {"GD", 2}, {"GL", 1}, {"DTB", 6}};

// The last run repeats the evolved trees with each cost changed. Transfers drop from 4 and 6 to 1
// and 2, and a total that ignored the options would no longer agree with the table.
std::vector<RealRun> RealRuns() {
  return {
      {"examples",
       "-d examples/domains.txt -g examples/genes/ -s examples/species.tree",
       kDefaultCosts},
      {"tests/data/fungi16", "-d list_copies.txt -g genes/ -s species.tree",
       kDefaultCosts},
      {"tests/data/fungi16", "-d list_evol.txt -g genes/ -s species.tree",
       kDefaultCosts},
      {"tests/data/fungi16",
       "-d list_evol.txt -g genes/ -s species.tree -DD 3 -DL 2 -DTA 1 -GD 5 "
       "-GL 3 -DTB 2",
       {{"DD", 3}, {"DL", 2}, {"DTA", 1}, {"GD", 5}, {"GL", 3}, {"DTB", 2}}},
  };
}

void CopyFolder(const char* folder) {
  const fs::path from = kSource / folder;
  // The example arguments name paths under examples/, so that folder keeps its name. Any other
  // folder is emptied into the working directory, because its arguments name the files directly.
  fs::copy(from, from.filename() == "examples" ? fs::path("examples") : ".",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The new outputs leave the report, standard output and the map log as
// they are, and the table's rows add up to the report's summary lines.
TEST(RunOutputs, EventTableAddsUpToTheSummaryOnRealData) {
  for (const RealRun& run : RealRuns()) {
    SCOPED_TRACE(run.arguments);
    ScopedTempDir dir;
    CopyFolder(run.folder);
    const RunResult plain =
        RunTrirecBinary(std::string(run.arguments) + " -o plain.txt");
    const std::string plainLog = ReadFile("Maplog.txt");
    fs::remove("Maplog.txt");
    const RunResult asked =
        RunTrirecBinary(std::string(run.arguments) +
                        " -o asked.txt -events events.tsv -rec rec"
                        " -branches branches.tsv");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.out.substr(asked.out.find('\n')),
              plain.out.substr(plain.out.find('\n')));
    EXPECT_EQ(asked.err, "");
    EXPECT_EQ(ReadFile("asked.txt"), ReadFile("plain.txt"));
    EXPECT_EQ(ReadFile("Maplog.txt"), plainLog);
    const std::string table = ReadFile("events.tsv");
    EXPECT_EQ(table.rfind("# trirec ", 0), 0u);
    EXPECT_EQ(TableFigures(table, run.costs),
              SummaryFigures(ReadFile("plain.txt")));
    EXPECT_EQ(BranchSums(ReadFile("branches.tsv")),
              SummaryBranchFigures(SummaryFigures(ReadFile("plain.txt"))));
    const std::string arguments = run.arguments;
    const size_t s = arguments.find("-s ") + 3;
    const std::string speciesPath =
        arguments.substr(s, arguments.find(' ', s) - s);
    const testing::Table rows = testing::ReadTable(table);
    EXPECT_EQ(testing::CheckLaterColumns(rows, speciesPath), "");
    if (std::string(run.folder) == "examples") {
      EXPECT_EQ(testing::CheckChangedByTransfer(
                    rows, OwnPlacements(rows, speciesPath, "examples/genes/",
                                        "")),
                "");
    }
  }
}

// The later columns of one row of each kind of the examples, worked out by
// hand from the trees: a loss is named by the node below the branch where a
// lineage ends; after a transfer, the moved copy's losses follow a ";".
TEST(RunOutputs, LaterColumnsOfTheExamplesAsWorkedByHand) {
  struct Row {
    const char* tree;
    const char* node;
    const char* cells;  // placement_species to tree_name, tab-separated
  };
  const Row rows[] = {
      {"examples/domains/sh3.tree", "s1_a1",
       "human\t\t\t0\t1:s1_a1_famA..s1_a1_famA\t1:a1_human..a1_human\t\tsh3"},
      {"examples/domains/sh3.tree", "D2_0_1",
       "human\t\t\t0\t2:s1_a1_famA..s2_a1_famA\t1:a1_human..a1_human\t\tsh3"},
      {"examples/domains/sh3.tree", "D6_2_5",
       "S8_4_7\t\ta2\t0\t4:s1_a1_famA..s4_a4_famA\t4:a1_human..a4_rat\t\tsh3"},
      {"examples/domains/pdz.tree", "D8_4_7",
       "S8_4_7\tS8_4_7\t\t0\t5:p1_c1_famC..p7_c7_famC\t3:c1_human..c3_mouse\t"
       "3:c5_human..c7_mouse\tpdz"},
      {"examples/domains/kinase.tree", "D13_11_12",
       "S10_8_9\tS10_8_9\tG6_2_5,a6;b3\t0\t3:k6_b1_famB..k8_a5_famA\t"
       "6:a1_human..a6_mouse\t3:b1_human..b3_dog\tkinase"},
      {"examples/domains/kinase.tree", "D14_8_13",
       "S12_10_11\t\ta7\t0\t8:k1_a1_famA..k8_a5_famA\t"
       "7:a1_human..a7_chicken\t\tkinase"},
      {"examples/genes/famA.tree", "a1",
       "human\t\t\t0\t1:a1_human..a1_human\t1:human..human\t\tfamA"},
      {"examples/genes/famA.tree", "G9_7_8",
       "S8_4_7\t\tgorilla,chimp,rat\t0\t2:a5_human..a6_mouse\t5:human..rat\t\t"
       "famA"},
      {"examples/genes/famA.tree", "G10_6_9",
       "S10_8_9\t\tdog,dog\t1\t6:a1_human..a6_mouse\t6:human..dog\t\tfamA"},
  };
  ScopedTempDir dir;
  testing::CopyExamples();
  ASSERT_EQ(RunTrirecBinary(std::string("-q ") + kExampleArguments +
                            " -o report.txt -events events.tsv")
                .status,
            0);
  const testing::Table table = testing::ReadTable(ReadFile("events.tsv"));
  const size_t from = table.Col("placement_species");
  ASSERT_EQ(from, 11u);
  for (const Row& want : rows) {
    SCOPED_TRACE(want.node);
    std::string got = "<no row>";
    for (const auto& row : table.rows) {
      if (table.Cell(row, "tree") != want.tree ||
          table.Cell(row, "node") != want.node) {
        continue;
      }
      got.clear();
      for (size_t i = from; i < row.size(); ++i) {
        got += (i > from ? "\t" : "") + row[i];
      }
    }
    EXPECT_EQ(got, want.cells);
  }
  // The branch table: sh3's duplication on a1 (human) and pdz's loss above
  // c5 (human); kinase's losses above G9_7_8 and G6_2_5 (both on S8_4_7),
  // pdz's transfer between gene nodes on S8_4_7, and kinase's transfer
  // from famA's G10_6_9 to famB's G17_15_16, both lifted to S10_8_9.
  ASSERT_EQ(RunTrirecBinary(std::string("-q ") + kExampleArguments +
                            " -o report.txt -branches branches.tsv")
                .status,
            0);
  const std::string branches = ReadFile("branches.tsv");
  for (const char* row :
       {"\nhuman\t1:human..human\t0\t0\t1\t1\t0\t0\t0\t0\n",
        "\nS8_4_7\t5:human..rat\t0\t0\t0\t2\t1\t1\t0\t0\n",
        "\nS10_8_9\t6:human..dog\t2\t1\t0\t0\t0\t0\t1\t1\n"}) {
    EXPECT_NE(branches.find(row), std::string::npos) << row << branches;
  }
}

// Two domain trees whose files have the same name: the later is "sh3~2" in
// the event table, both recPhyloXML files and the page, and its nodes are
// named after it, never with a suffix of their own.
TEST(RunOutputs, CollidingDomainTreeNamesAreOneNameEverywhere) {
  ScopedTempDir dir;
  testing::CopyExamples();
  fs::create_directories("examples/x");
  fs::copy_file("examples/domains/pdz.tree", "examples/x/sh3.tree");
  testing::WriteFile("examples/domains.txt",
                     "examples/domains/sh3.tree\nexamples/x/sh3.tree\n"
                     "examples/domains/kinase.tree\n");
  ASSERT_EQ(RunTrirecBinary(std::string("-q ") + kExampleArguments +
                            " -o report.txt -events events.tsv -rec rec"
                            " -html page.html")
                .status,
            0);
  const testing::Table table = testing::ReadTable(ReadFile("events.tsv"));
  std::map<std::string, std::set<std::string>> namesOf;
  for (const auto& row : table.rows) {
    namesOf[table.Cell(row, "tree")].insert(table.Cell(row, "tree_name"));
  }
  using Names = std::set<std::string>;
  EXPECT_EQ(namesOf["examples/domains/sh3.tree"], Names{"sh3"});
  EXPECT_EQ(namesOf["examples/x/sh3.tree"], Names{"sh3~2"});
  const std::string domains = ReadFile("rec.domains.recphyloxml");
  EXPECT_NE(domains.find("<name>sh3:D10_6_9</name>"), std::string::npos);
  EXPECT_NE(domains.find("<name>sh3~2:D10_8_9</name>"), std::string::npos);
  EXPECT_NE(domains.find("<name>sh3~2:p1_c1</name>"), std::string::npos);
  EXPECT_EQ(domains.find("sh3:D10_8_9"), std::string::npos);
  for (const char* suffixed : {"~2</name>", "~2\"", "~3"}) {
    const size_t at = domains.find(suffixed);
    EXPECT_TRUE(at == std::string::npos) << domains.substr(at - 40, 60);
  }
  const std::string page = ReadFile("page.html");
  EXPECT_NE(page.find("{\"n\":\"sh3\","), std::string::npos);
  EXPECT_NE(page.find("{\"n\":\"sh3~2\","), std::string::npos);
}

// The table loads in Python as the docs say, with and without -support:
// pandas with comment="#" where it is installed, else the csv module with
// the same rule (text from a '#' on is dropped).
TEST(RunOutputs, EventTableLoadsWithCommentCharacter) {
  if (RunShell("command -v python3").status != 0) {
    GTEST_SKIP() << "python3 (Debian package python3) is not installed";
  }
  ScopedTempDir dir;
  testing::CopyExamples();
  // A '#' in a path would end a pandas row early: the table writes it as
  // \x23 in its cells.
  fs::rename("examples/domains/pdz.tree", "examples/domains/p#z.tree");
  testing::WriteFile("examples/domains.txt",
                     "examples/domains/sh3.tree\nexamples/domains/p#z.tree\n"
                     "examples/domains/kinase.tree\n");
  testing::WriteFile(
      "load.py",
      "import sys\n"
      "path, width = sys.argv[1], int(sys.argv[2])\n"
      "try:\n"
      "    import pandas as pd\n"
      "    t = pd.read_csv(path, sep='\\t', comment='#', quoting=3,\n"
      "                    keep_default_na=False)\n"
      "    rows, cols = t.shape\n"
      "    losses = int(t['losses'].sum())\n"
      "except ImportError:\n"
      "    import csv\n"
      "    lines = [l.split('#')[0] for l in open(path, newline='')]\n"
      "    lines = [l for l in lines if l.strip()]\n"
      "    t = list(csv.reader(lines, delimiter='\\t', quoting=csv.QUOTE_NONE))\n"
      "    assert all(len(r) == len(t[0]) for r in t), 'ragged rows'\n"
      "    rows, cols = len(t) - 1, len(t[0])\n"
      "    losses = sum(int(r[t[0].index('losses')]) for r in t[1:])\n"
      "assert cols == width, (cols, width)\n"
      "print(rows, losses)\n");
  for (const auto& [options, width] :
       {std::pair{"", 19}, std::pair{" -support", 21}}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(RunTrirecBinary(std::string("-q ") + kExampleArguments +
                              " -o report.txt -events events.tsv" + options)
                  .status,
              0);
    const RunResult loaded = RunShell("python3 load.py events.tsv " +
                                      std::to_string(width));
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    // 37 domain nodes and 37 gene nodes; the summary's 22 losses.
    EXPECT_EQ(loaded.out, "74 22\n");
  }
}

// Both files read back whole: names, events, locations, nesting, one loss
// clade per loss of the summary, and the domain file's hosts are the gene
// file's reconciled gene trees, clade for clade (losses included).
TEST(RunOutputs, RecPhyloXmlOfRealDataReadsBack) {
  const bool haveXmllint = RunShell("command -v xmllint").status == 0;
  for (const RealRun& run : RealRuns()) {
    SCOPED_TRACE(run.arguments);
    ScopedTempDir dir;
    CopyFolder(run.folder);
    const RunResult r = RunTrirecBinary(std::string(run.arguments) +
                                        " -o report.txt -q -rec out/rec");
    ASSERT_EQ(r.status, 1);  // the folder out/ does not exist
    EXPECT_NE(r.err.find("out/rec.genes.recphyloxml: cannot write the gene "
                         "recPhyloXML file: folder out does not exist"),
              std::string::npos)
        << r.err;
    fs::create_directory("out");
    ASSERT_EQ(RunTrirecBinary(std::string(run.arguments) +
                              " -o report.txt -q -rec out/rec")
                  .status,
              0);
    const std::vector<long long> summary =
        SummaryFigures(ReadFile("report.txt"));
    const testing::RecCheck genes =
        testing::CheckRecPhyloXml(ReadFile("out/rec.genes.recphyloxml"));
    const testing::RecCheck domains =
        testing::CheckRecPhyloXml(ReadFile("out/rec.domains.recphyloxml"));
    for (const testing::RecCheck* check : {&genes, &domains}) {
      std::string problems;
      for (const std::string& p : check->problems) problems += p + "\n";
      EXPECT_EQ(problems, "");
    }
    EXPECT_EQ(genes.spTrees, 1);
    EXPECT_EQ(domains.spTrees, genes.recGeneTrees);
    EXPECT_EQ(domains.hostPairs, genes.guestPairs);
    EXPECT_EQ(domains.losses, summary[5]);
    EXPECT_EQ(domains.transfers, summary[3] + summary[4]);
    EXPECT_EQ(genes.losses, summary[8]);
    if (!haveXmllint) continue;
    const RunResult valid =
        RunShell("xmllint --noout --huge --schema '" +
                 (kSource / "tests/recphyloxml/recPhyloXML.xsd").string() +
                 "' out/rec.genes.recphyloxml out/rec.domains.recphyloxml");
    EXPECT_EQ(valid.status, 0) << valid.err;
  }
  if (!haveXmllint) {
    GTEST_SKIP() << "xmllint (Debian package libxml2-utils) is not installed";
  }
}

// A leaf that matches nothing ends the run; its line goes to the -maplog
// file, exactly as it would have gone to Maplog.txt.
TEST(RunOutputs, MapLogGoesWhereItIsNamed) {
  ScopedTempDir dir;
  fs::create_directories("genes");
  fs::create_directories("logs");
  testing::WriteFile("species.tree", "(A,B);\n");
  testing::WriteFile("genes/P.tree", "(a_A,b_B);\n");
  // d1_a finds leaf a of P, but P has no leaf z, so d2_z is the one leaf that goes into the log.
  testing::WriteFile("dom.tree", "(d1_a_P,d2_z_P);\n");
  testing::WriteFile("list.txt", "dom.tree\n");
  const std::string arguments =
      "-d list.txt -g genes/ -s species.tree -o r.txt";
  const RunResult plain = RunTrirecBinary(arguments);
  const std::string plainLog = ReadFile("Maplog.txt");
  // Removed so that the check further down can show that the second run did not write to the
  // default place as well.
  fs::remove("Maplog.txt");
  const RunResult moved = RunTrirecBinary(arguments + " -maplog logs/m.txt");
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(moved.status, 1);
  EXPECT_EQ(plainLog, "d2_z failed to match a node !\n");
  EXPECT_EQ(ReadFile("logs/m.txt"), plainLog);
  EXPECT_FALSE(fs::exists("Maplog.txt"));
  EXPECT_EQ(moved.out, plain.out);
  std::string expectedErr = plain.err;
  // "see Maplog.txt" is 14 characters long. The rest of the message must be the same in both runs,
  // so only the path is exchanged.
  expectedErr.replace(expectedErr.find("see Maplog.txt"), 14, "see logs/m.txt");
  EXPECT_EQ(moved.err, expectedErr);

  // A missing folder is an error here too; the program does not make it.
  const RunResult nowhere = RunTrirecBinary(arguments + " -maplog none/m.txt");
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err,
            "trirec: error: none/m.txt: cannot write the map log: folder none "
            "does not exist\n");
}

// Random small families, with transfers, lifts and losses of every kind:
// the table adds up to the summary, and both recPhyloXML files read back
// with one loss clade per loss and one transferBack per transfer.
TEST(RunOutputs, RandomFamiliesAddUpAndReadBack) {
  std::mt19937 rng(20261222);
  auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  ScopedTempDir dir;
  fs::create_directory("valid");
  int ran = 0;
  for (int round = 0; round < 150; ++round) {
    const testing::RandomFamily family =
        testing::DrawFamily({.species = {3, 7},
                             .geneTrees = {1, 3},
                             .geneLeaves = {2, 6},
                             .domainTrees = {1, 3},
                             .domainLeaves = {2, 7}},
                            &rng);
    family.Write();
    const std::map<std::string, int> costs = {
        {"DD", pick(0, 4)}, {"DL", pick(0, 3)}, {"DTA", pick(0, 6)},
        {"GD", pick(0, 4)}, {"GL", pick(0, 3)}, {"DTB", pick(0, 8)}};
    std::vector<std::string> words = {
        "trirec",  "-q",         "-d",           "list.txt", "-g",
        "genes/",  "-s",         "species.tree", "-o",       "report.txt",
        "-events", "events.tsv", "-rec",         "rec",
        "-branches", "branches.tsv"};
    for (const auto& [name, value] : costs) {
      words.push_back("-" + name + testing::Numbered("=", value));
    }
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    fs::remove("report.txt");
    std::ostringstream out;
    std::ostringstream err;
    SCOPED_TRACE(family.Describe());
    if (RunTrirec(static_cast<int>(argv.size()), argv.data(), out, err) != 0) {
      continue;  // a family with no placement; other tests cover errors
    }
    ++ran;
    const std::vector<long long> summary =
        SummaryFigures(ReadFile("report.txt"));
    EXPECT_EQ(TableFigures(ReadFile("events.tsv"), costs), summary);
    EXPECT_EQ(BranchSums(ReadFile("branches.tsv")),
              SummaryBranchFigures(summary));
    const testing::Table table = testing::ReadTable(ReadFile("events.tsv"));
    EXPECT_EQ(testing::CheckLaterColumns(table, "species.tree"), "");
    EXPECT_EQ(testing::CheckChangedByTransfer(
                  table, OwnPlacements(table, "species.tree", "genes/",
                                       "-GD " + std::to_string(costs.at("GD")) +
                                           " -GL " +
                                           std::to_string(costs.at("GL")))),
              "");
    const testing::RecCheck genes =
        testing::CheckRecPhyloXml(ReadFile("rec.genes.recphyloxml"));
    const testing::RecCheck domains =
        testing::CheckRecPhyloXml(ReadFile("rec.domains.recphyloxml"));
    std::string problems;
    for (const auto* check : {&genes, &domains}) {
      for (const std::string& p : check->problems) problems += p + "\n";
    }
    EXPECT_EQ(problems, "");
    EXPECT_EQ(domains.hostPairs, genes.guestPairs);
    EXPECT_EQ(genes.losses, summary[8]);
    EXPECT_EQ(domains.losses, summary[5]);
    EXPECT_EQ(domains.transfers, summary[3] + summary[4]);
    EXPECT_EQ(LossesByNode(testing::ReadTable(ReadFile("events.tsv"))),
              LossesOfBothFiles(genes, domains));
    for (const char* file : {"genes", "domains"}) {
      fs::rename(std::string("rec.") + file + ".recphyloxml",
                 "valid/" + std::to_string(round) + "." + file +
                     ".recphyloxml");
    }
  }
  EXPECT_GT(ran, 100);
  // Every pair validates, in one xmllint run.
  if (RunShell("command -v xmllint").status != 0) {
    GTEST_SKIP() << "xmllint (Debian package libxml2-utils) is not installed";
  }
  const RunResult valid =
      RunShell("xmllint --noout --huge --schema '" +
               (kSource / "tests/recphyloxml/recPhyloXML.xsd").string() +
               "' valid/*.recphyloxml");
  EXPECT_EQ(valid.status, 0) << valid.err.substr(0, 2000);
}

// Names and paths holding the characters XML 1.0 forbids (U+FFFE, U+FFFF,
// control bytes) and the bytes that would break or blur a table cell: the
// page and both recPhyloXML files stay well-formed, and every table row
// keeps its cells, with the path written in its escaped form.
TEST(RunOutputs, HostileNamesStaySafeInEveryOutput) {
  ScopedTempDir dir;
  const std::string noncharacters = "\xef\xbf\xbe\xef\xbf\xbf";
  const std::string gene = "P" + noncharacters + "q\x01";
  const std::string domain = "d\\t\t\x1b\x7f" + noncharacters + ".tree";
  fs::create_directory("genes");
  testing::WriteFile("species.tree", "((A,B),C\x03#);\n");
  testing::WriteFile("genes/" + gene + ".tree",
                     "(a" + noncharacters + "_A,(b_B,c\x02_C\x03#));\n");
  testing::WriteFile(domain, "(d1_a" + noncharacters + "_" + gene +
                                 ",(d2_b_" + gene + ",d3_c\x02_" + gene +
                                 "));\n");
  testing::WriteFile("list.txt", domain + "\n");
  const RunResult r = RunTrirecBinary(
      "-q -d list.txt -g genes/ -s species.tree -o report.txt -events e.tsv "
      "-rec rec -html page.html -branches b.tsv");
  ASSERT_EQ(r.status, 0) << r.err;
  // The branch table: the species C\x03# escaped, and no '#' past its
  // first line.
  const std::string branches = ReadFile("b.tsv");
  EXPECT_NE(branches.find("\nC\\x03\\x23\t1:C\\x03\\x23..C\\x03\\x23\t"),
            std::string::npos)
      << branches;
  EXPECT_EQ(branches.find('#', 1), std::string::npos);
  EXPECT_EQ(branches.find('\x03'), std::string::npos);
  const std::string table = ReadFile("e.tsv");
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // "#" line
  std::getline(lines, line);
  const size_t width = std::count(line.begin(), line.end(), '\t');
  int rows = 0;
  while (std::getline(lines, line)) {
    ++rows;
    EXPECT_EQ(static_cast<size_t>(std::count(line.begin(), line.end(), '\t')),
              width)
        << line;
    if (line.rfind("domain\t", 0) == 0) {
      EXPECT_EQ(line.substr(7, line.find('\t', 7) - 7),
                "d\\\\t\\t\\x1b\\x7f" + noncharacters + ".tree");
    }
  }
  EXPECT_EQ(rows, 5 + 5);
  EXPECT_EQ(table.find('#', 1), std::string::npos);  // C\x03# is C\x03\x23
  for (unsigned char c = 0; c < 0x20; ++c) {
    if (c != '\t' && c != '\n') {
      EXPECT_EQ(table.find(static_cast<char>(c)), std::string::npos) << int(c);
    }
  }
  const std::vector<std::string> xmlFiles = {
      "page.html", "rec.genes.recphyloxml", "rec.domains.recphyloxml"};
  for (const std::string& file : xmlFiles) {
    SCOPED_TRACE(file);
    const std::string text = ReadFile(file);
    for (const std::string bad : {"\xef\xbf\xbe", "\xef\xbf\xbf", "\x01",
                                  "\x02", "\x1b"}) {
      EXPECT_EQ(text.find(bad), std::string::npos);
    }
  }
  if (RunShell("command -v xmllint").status != 0) {
    GTEST_SKIP() << "xmllint (Debian package libxml2-utils) is not installed";
  }
  for (const std::string& file : xmlFiles) {
    const RunResult xml = RunShell("xmllint --noout " + file);
    EXPECT_EQ(xml.status, 0) << file << ": " << xml.err;
  }
}

TEST(RunOutputs, AFailedOutputWriteIsAnErrorAndLeavesNoPart) {
  ScopedTempDir dir;
  testing::CopyExamples();
  testing::WriteFile("report.txt", "an older report\n");
  // 12 KiB hold the event table, not the gene file.
  const RunResult r = testing::RunTrirecBinaryWithFileLimit(
      std::string("-q ") + kExampleArguments +
          " -o report.txt -events events.tsv -rec rec",
      12);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "trirec: error: rec.genes.recphyloxml: writing the gene "
            "recPhyloXML file failed: File too large; the file size limit was "
            "reached (ulimit -f): the report and every output are as they "
            "were\n");
  // No report is appended by a run that failed, and no output of it stays.
  EXPECT_EQ(ReadFile("report.txt"), "an older report\n");
  EXPECT_FALSE(fs::exists("events.tsv"));
  EXPECT_FALSE(fs::exists("rec.genes.recphyloxml"));
  EXPECT_FALSE(fs::exists("rec.domains.recphyloxml"));

  // Standard output is written through, after the progress lines, as a
  // pipeline may want, and so is a pipe.
  ASSERT_EQ(RunTrirecBinary(std::string("-q ") + kExampleArguments +
                            " -o report2.txt -events events.tsv")
                .status,
            0);
  const std::string table = ReadFile("events.tsv");
  const RunResult piped = RunTrirecBinary(
      std::string(kExampleArguments) + " -o report2.txt -events /dev/stdout");
  EXPECT_EQ(piped.status, 0) << piped.err;
  std::string expected = ReadFile(kSource / "tests/golden/examples.stdout");
  expected.replace(0, expected.find('\n'), "Output file is: report2.txt");
  expected.insert(expected.rfind("Done\n"), table);
  EXPECT_EQ(piped.out, expected);
  const RunResult pipe = RunShell(
      std::string("'") + TRIREC_BINARY + "' -q " + kExampleArguments +
      " -o report2.txt -events /dev/stdout | cat");
  EXPECT_EQ(pipe.status, 0) << pipe.err;
  EXPECT_EQ(pipe.out, table);
}

// An output that is the report or an input would destroy it: refused, and
// nothing is written.
TEST(RunOutputs, OutputsMayNotShareAPathOrBeAnInput) {
  struct Case {
    const char* words;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"-events report.txt", 2,
       "-events report.txt is the same file as the report report.txt (-o); "
       "give each output a path of its own"},
      {"-events examples/species.tree", 2,
       "-events examples/species.tree is the same file as the species tree "
       "examples/species.tree; writing the event table would change that "
       "input; give the event table another path"},
      {"-maplog examples/domains/pdz.tree", 2,
       "-maplog examples/domains/pdz.tree is the same file as the domain tree "
       "examples/domains/pdz.tree; appending the map log would change that "
       "input; give the map log another path"},
      {"-rec examples/genes/famB.tree -events examples/genes/famB.tree."
       "genes.recphyloxml",
       2,
       "-rec examples/genes/famB.tree.genes.recphyloxml is the same file as "
       "the event table examples/genes/famB.tree.genes.recphyloxml (-events); "
       "give each output a path of its own"},
      {"-events e.tsv -branches e.tsv", 2,
       "-branches e.tsv is the same file as the event table e.tsv (-events); "
       "give each output a path of its own"},
      {"-branches examples/genes/famA.tree", 2,
       "-branches examples/genes/famA.tree is the same file as the gene tree "
       "examples/genes/famA.tree; writing the branch table would change that "
       "input; give the branch table another path"},
      {"-maplog examples/genes/famB.tree", 2,
       "-maplog examples/genes/famB.tree is the same file as the gene tree "
       "examples/genes/famB.tree; appending the map log would change that "
       "input; give the map log another path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    ScopedTempDir dir;
    testing::CopyExamples();
    const RunResult r = RunTrirecBinary(std::string(kExampleArguments) +
                                        " -o report.txt " + c.words);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, std::string("trirec: error: ") + c.message + "\n");
    EXPECT_FALSE(fs::exists("report.txt"));
    for (const char* input :
         {"examples/species.tree", "examples/domains/pdz.tree",
          "examples/genes/famB.tree"}) {
      EXPECT_EQ(ReadFile(input), ReadFile(kSource / input)) << input;
    }
  }
}

}  // namespace
}  // namespace trirec
