// The Snakemake workflow on three small families: two that share nothing
// and one whose input is wrong. The gathered tables must be the per-family
// results, the failed family must be reported, and a second run must find
// nothing to do.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "RunSupport.h"
#include "TestSupport.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunResult;
using testing::RunShell;
using testing::WriteFile;

const fs::path kSource = TRIREC_SOURCE_DIR;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
  if (!line.empty() && line.back() == '\t') cells.emplace_back();
  return cells;
}

// famA: the examples, with the list's paths relative to its own folder.
// famB: other species, other genes. famBad: a domain leaf names a gene leaf
// that does not exist.
void WriteFamilies() {
  fs::create_directories("families/famA");
  fs::copy(kSource / "examples", "families/famA", fs::copy_options::recursive);
  WriteFile("families/famA/domains.txt",
            "domains/sh3.tree\ndomains/pdz.tree\ndomains/kinase.tree\n");
  fs::create_directories("families/famB/genes");
  WriteFile("families/famB/species.tree", "((X,Y),Z);\n");
  WriteFile("families/famB/genes/Q.tree", "((q1_X,q2_Y),q3_Z);\n");
  WriteFile("families/famB/dom.tree", "((e1_q1_Q,e2_q2_Q),e3_q1_Q);\n");
  WriteFile("families/famB/domains.txt", "dom.tree\n");
  fs::create_directories("families/famBad/genes");
  WriteFile("families/famBad/species.tree", "(X,Y);\n");
  WriteFile("families/famBad/genes/R.tree", "(r1_X,r2_Y);\n");
  WriteFile("families/famBad/dom.tree", "(f1_r1_R,f2_r9_R);\n");
  WriteFile("families/famBad/domains.txt", "dom.tree\n");
}

TEST(Workflow, RunsEachFamilyGathersAndRedoesNothing) {
  if (RunShell("command -v snakemake").status != 0) {
    GTEST_SKIP() << "snakemake (Debian package snakemake) is not installed";
  }
  testing::ScopedTempDir dir;
  WriteFamilies();
  const std::string command = "snakemake --cores 2 --keep-going -s '" +
                              (kSource / "workflow/Snakefile").string() +
                              "' --config trirec='" + TRIREC_BINARY + "'";
  const RunResult first = RunShell(command);
  ASSERT_EQ(first.status, 0) << first.err;

  // Gathered events: every row of every family's own table, in family
  // order, with the family in front.
  const std::vector<std::string> gathered =
      Lines(ReadFile("results/events.tsv"));
  ASSERT_GE(gathered.size(), 2u);
  EXPECT_EQ(gathered[0].rfind("# ", 0), 0u);
  std::vector<std::string> expected = {gathered[0]};
  for (const char* family : {"famA", "famB", "famBad"}) {
    const std::vector<std::string> own =
        Lines(ReadFile(fs::path("results") / family / "events.tsv"));
    if (own.empty()) continue;
    if (expected.size() == 1) expected.push_back("family\t" + own[1]);
    for (size_t i = 2; i < own.size(); ++i) {
      expected.push_back(std::string(family) + "\t" + own[i]);
    }
  }
  EXPECT_EQ(gathered, expected);
  EXPECT_EQ(ReadFile("results/famBad/events.tsv"), "");

  // Each job wrote its map log to its own results; none went to the
  // workflow's folder or to a family's.
  EXPECT_EQ(ReadFile("results/famA/maplog.txt"), "");
  EXPECT_EQ(ReadFile("results/famBad/maplog.txt"),
            "f2_r9 failed to match a node !\n");
  EXPECT_FALSE(fs::exists("Maplog.txt"));
  EXPECT_FALSE(fs::exists("families/famBad/Maplog.txt"));

  // famA's job gives the same report as trirec run by hand in its folder,
  // paths aside.
  {
    const fs::path here = fs::current_path();
    fs::current_path("families/famA");
    const RunResult byHand = testing::RunTrirecBinary(
        "-q -d domains.txt -g genes/ -s species.tree -o by-hand.txt");
    fs::current_path(here);
    ASSERT_EQ(byHand.status, 0) << byHand.err;
    std::string job = ReadFile("results/famA/report.txt");
    for (size_t at = job.find("families/famA/"); at != std::string::npos;
         at = job.find("families/famA/", at)) {
      job.erase(at, 14);
    }
    EXPECT_EQ(job, ReadFile("families/famA/by-hand.txt"));
    fs::remove("families/famA/by-hand.txt");
  }

  // One summary row per family, the figures those of its report.
  const std::vector<std::string> summary =
      Lines(ReadFile("results/summary.tsv"));
  ASSERT_EQ(summary.size(), 4u);
  EXPECT_EQ(summary[0],
            "family\tstatus\texit\ttotal_cost\tdomain_gene_cost\t"
            "gene_species_cost\tdomain_duplications\tintra_transfers\t"
            "inter_transfers\tdomain_losses\tgene_duplications\tgene_losses\t"
            "message");
  // The examples' summary: 42 = 21 + 21; 2 duplications, 1 + 1 transfers,
  // 7 losses; 3 gene duplications, 15 gene losses.
  EXPECT_EQ(summary[1], "famA\tok\t0\t42\t21\t21\t2\t1\t1\t7\t3\t15\t");
  const std::vector<std::string> famB = Cells(summary[2]);
  ASSERT_EQ(famB.size(), 13u);
  EXPECT_EQ(famB[1], "ok");
  const std::vector<std::string> bad = Cells(summary[3]);
  ASSERT_EQ(bad.size(), 13u);
  EXPECT_EQ(bad[0], "famBad");
  EXPECT_EQ(bad[1], "failed");
  EXPECT_EQ(bad[2], "1");
  EXPECT_NE(bad[12].find("f2_r9"), std::string::npos) << bad[12];
  EXPECT_NE(bad[12].find("see results/famBad/maplog.txt"), std::string::npos)
      << bad[12];

  const auto stamp = fs::last_write_time("results/summary.tsv");
  const RunResult second = RunShell(command);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE((second.out + second.err).find("Nothing to be done"),
            std::string::npos)
      << second.out << second.err;
  EXPECT_EQ(fs::last_write_time("results/summary.tsv"), stamp);

  // The same families named by a sample sheet give the same rows.
  WriteFile("samples.tsv",
            "family\tdomains\tgenes\tspecies\n"
            "famA\tfamilies/famA/domains.txt\tfamilies/famA/genes/\t"
            "families/famA/species.tree\n"
            "famB\tfamilies/famB/domains.txt\tfamilies/famB/genes/\t"
            "families/famB/species.tree\n"
            "famGone\tnowhere/domains.txt\tnowhere/\tnowhere/s.tree\n");
  const RunResult sheet =
      RunShell(command + " samples=samples.tsv results=sheet");
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  std::vector<std::string> fromSheet = Lines(ReadFile("sheet/events.tsv"));
  ASSERT_FALSE(fromSheet.empty());
  fromSheet.erase(fromSheet.begin());
  EXPECT_EQ(fromSheet,
            std::vector<std::string>(gathered.begin() + 1, gathered.end()));
  const std::vector<std::string> sheetSummary =
      Lines(ReadFile("sheet/summary.tsv"));
  ASSERT_EQ(sheetSummary.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(sheetSummary.begin(),
                                     sheetSummary.begin() + 3),
            std::vector<std::string>(summary.begin(), summary.begin() + 3));
  // A family whose files are missing fails alone.
  EXPECT_EQ(sheetSummary[3].rfind("famGone\tfailed\t1\t", 0), 0u)
      << sheetSummary[3];
}

// Each job runs trirec on the threads the workflow gives it: one unless
// the threads setting says more, so that jobs at once do not share cores.
TEST(Workflow, GivesEachJobItsThreads) {
  if (RunShell("command -v snakemake").status != 0) {
    GTEST_SKIP() << "snakemake (Debian package snakemake) is not installed";
  }
  testing::ScopedTempDir dir;
  WriteFamilies();
  // trirec as the jobs call it, its words written down first.
  const fs::path words = fs::absolute("words.txt");
  WriteFile("trirec.sh", "#!/bin/sh\necho \"$*\" >> '" + words.string() +
                             "'\nexec '" + TRIREC_BINARY + "' \"$@\"\n");
  fs::permissions("trirec.sh", fs::perms::owner_all);
  const std::string command =
      "snakemake --cores 2 --keep-going -s '" +
      (kSource / "workflow/Snakefile").string() + "' --config trirec='" +
      fs::absolute("trirec.sh").string() + "'";
  for (const auto& [setting, threads] :
       {std::pair<std::string, std::string>{"", "1"},
        {" threads=2 results=two", "2"}}) {
    fs::remove(words);
    const RunResult run = RunShell(command + setting);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> calls = Lines(ReadFile(words));
    EXPECT_EQ(calls.size(), 3u);  // one job per family
    for (const std::string& call : calls) {
      std::istringstream in(call);
      std::vector<std::string> word{std::istream_iterator<std::string>(in),
                                    std::istream_iterator<std::string>()};
      const auto t = std::find(word.begin(), word.end(), "-t");
      ASSERT_TRUE(t != word.end() && t + 1 != word.end()) << call;
      EXPECT_EQ(*(t + 1), threads) << setting << ": " << call;
    }
  }
}

}  // namespace
}  // namespace trirec
