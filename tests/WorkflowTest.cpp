// The Snakemake workflow on small families: two that share nothing and one
// whose input is wrong. The gathered tables must be the per-family results,
// the failed family must be reported, and a second run must find nothing to
// do. Hostile family names and sample-sheet values either run as any other
// family or are refused before anything runs; a family that runs out of a
// resource is tried again with more memory; bad settings stop the workflow
// with one line.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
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

using testing::Lines;

std::vector<std::string> Cells(const std::string& line) {
  return testing::SplitCells(line, '\t');
}

// famA: the examples, with the list's paths relative to its own folder.
// famB: other species, other genes. famBad: a domain leaf names a gene leaf
// that does not exist.
void WriteFamilies() {
  fs::create_directories("families/famA");
  testing::CopyExamples("families/famA");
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

#define SKIP_WITHOUT_SNAKEMAKE()                                          \
  if (RunShell("command -v snakemake").status != 0) {                     \
    GTEST_SKIP() << "snakemake (Debian package snakemake) is not installed"; \
  }

// The workflow's command with trirec as given; settings follow.
std::string Snakemake(const std::string& trirec = TRIREC_BINARY) {
  return "snakemake --cores 2 --keep-going -s '" +
         (kSource / "workflow/Snakefile").string() + "' --config trirec='" +
         trirec + "'";
}

// An executable shell script.
void WriteScript(const fs::path& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
}

// Every entry of the working folder but the workflow's own (results/ and
// Snakemake's .snakemake/) and the sheet.
testing::FileSnapshot Snapshot() {
  return testing::Snapshot(".", [](const fs::path& path) {
    return path == "./results" || path == "./sheet" || path == "./.snakemake";
  });
}

TEST(Workflow, RunsEachFamilyGathersAndRedoesNothing) {
  SKIP_WITHOUT_SNAKEMAKE();
  testing::ScopedTempDir dir;
  WriteFamilies();
  const std::string command = Snakemake();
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
            "message\twarnings");
  // The examples' summary: 42 = 21 + 21; 2 duplications, 1 + 1 transfers,
  // 7 losses; 3 gene duplications, 15 gene losses.
  EXPECT_EQ(summary[1], "famA\tok\t0\t42\t21\t21\t2\t1\t1\t7\t3\t15\t\t0");
  const std::vector<std::string> famB = Cells(summary[2]);
  ASSERT_EQ(famB.size(), 14u);
  EXPECT_EQ(famB[1], "ok");
  const std::vector<std::string> bad = Cells(summary[3]);
  ASSERT_EQ(bad.size(), 14u);
  EXPECT_EQ(bad[0], "famBad");
  EXPECT_EQ(bad[1], "failed");
  EXPECT_EQ(bad[2], "1");
  EXPECT_NE(bad[12].find("f2_r9"), std::string::npos) << bad[12];
  EXPECT_NE(bad[12].find("see results/famBad/maplog.txt"), std::string::npos)
      << bad[12];
  // trirec's messages are kept beside the results.
  EXPECT_EQ(ReadFile("results/famA/stderr.txt"), "");
  EXPECT_EQ(ReadFile("results/famBad/stderr.txt").rfind("trirec: error: ", 0),
            0u);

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
  SKIP_WITHOUT_SNAKEMAKE();
  testing::ScopedTempDir dir;
  WriteFamilies();
  // trirec as the jobs call it, its words written down first.
  const fs::path words = fs::absolute("words.txt");
  WriteScript("trirec.sh", "echo \"$*\" >> '" + words.string() + "'\nexec '" +
                               TRIREC_BINARY + "' \"$@\"\n");
  const std::string command = Snakemake(fs::absolute("trirec.sh").string());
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

// Where a hostile value goes: a family folder's name, a sample sheet's
// family name, the folder that a sample-sheet row's three paths are in, or
// the name of a file in a family (a gene tree, or a domain tree its list
// names).
enum class Place { kFolderName, kSheetName, kSheetFolder, kFamilyFile };

struct Hostile {
  const char* what;
  Place place;
  std::string value;
  bool runs;  // runs as any other family; else refused before anything runs
  std::string shown = "";  // how the refusal shows it, if not as it is
};

const std::string kAbsolute = "<absolute>";  // made absolute in the test

const std::vector<Hostile>& HostileTable() {
  static const std::vector<Hostile> table = {
      {"quote and $( )", Place::kFolderName, "q'$(touch \"$PWNED\")'x", false},
      {"backtick", Place::kFolderName, "b`touch \"$PWNED\"`b", false},
      {"semicolon", Place::kFolderName, "a;touch \"$PWNED\"", false},
      {"space", Place::kFolderName, "fam one", false},
      {"wildcard braces", Place::kFolderName, "b{x}", false},
      {"line separator", Place::kFolderName, "u\u2028v", false,
       "u\\xe2\\x80\\xa8v"},
      {"form feed", Place::kFolderName, "f\fg", false, "f\\x0cg"},
      {"non-UTF-8 byte", Place::kFolderName, "n\xffm", false, "n\\xffm"},
      {"leading dash", Place::kFolderName, "-x", false},
      {"a gathered table's name", Place::kFolderName, "events.tsv", false},
      {"parent folder", Place::kSheetName, "..", false},
      {"this folder", Place::kSheetName, ".", false},
      {"quote and $( )", Place::kSheetName, "q'$(touch \"$PWNED\")'x", false},
      {"slash", Place::kSheetName, "a/b", false},
      {"line separator", Place::kSheetName, "u\u2028v", false,
       "u\\xe2\\x80\\xa8v"},
      {"non-UTF-8 byte", Place::kSheetName, "n\xffm", false, "n\\xffm"},
      {"dots, plus, dash", Place::kSheetName, "Fam.1_a+b-c", true},
      {"quote and $( )", Place::kSheetFolder, "in/q'$(touch \"$PWNED\")'x",
       true},
      {"backtick, semicolon", Place::kSheetFolder,
       "in/b`touch \"$PWNED\"`;x", true},
      {"space and quotes", Place::kSheetFolder, "in/fam \"one\"", true},
      {"leading dash", Place::kSheetFolder, "-in", true},
      {"line separator, form feed", Place::kSheetFolder, "in/u\u2028v\fw",
       true},
      {"wildcard braces", Place::kSheetFolder, "in/{x}", false},
      {"non-UTF-8 byte", Place::kSheetFolder, "in/n\xffm", false,
       "in/n\\xffm"},
      {"outside the working folder", Place::kSheetFolder, "../outside",
       false},
      {"absolute, not allowed", Place::kSheetFolder, kAbsolute, false},
      {"wildcard braces", Place::kFamilyFile, "genes/Q{1}.tree", false},
      {"wildcard braces", Place::kFamilyFile, "d{x}.tree", false},
      {"non-UTF-8 byte", Place::kFamilyFile, "genes/R\xff.tree", false,
       "genes/R\\xff.tree"},
  };
  return table;
}

// famB's files under folder.
void WriteSmallFamily(const fs::path& folder) {
  fs::create_directories(folder / "genes");
  WriteFile(folder / "species.tree", "((X,Y),Z);\n");
  WriteFile(folder / "genes/Q.tree", "((q1_X,q2_Y),q3_Z);\n");
  WriteFile(folder / "dom.tree", "((e1_q1_Q,e2_q2_Q),e3_q1_Q);\n");
  WriteFile(folder / "domains.txt", "dom.tree\n");
}

std::string SheetRow(const std::string& family, const std::string& folder) {
  return family + "\t" + folder + "/domains.txt\t" + folder + "/genes/\t" +
         folder + "/species.tree\n";
}

// Each hostile value either runs as an ordinary family, its results in its
// own folder, or is refused with a message naming it before any job runs;
// no file outside the results changes and no shell code in a value runs.
TEST(Workflow, HostileNamesAndValuesRunOrAreRefused) {
  SKIP_WITHOUT_SNAKEMAKE();
  testing::ScopedTempDir dir;
  const std::string absolute = fs::absolute("abs dir").string();
  const auto valueOf = [&](const Hostile& row) {
    return row.value == kAbsolute ? absolute : row.value;
  };
  const std::string pwned = fs::absolute("PWNED").string();
  // A family named ".." would clear ../report.txt and the like.
  WriteFile("report.txt", "the user's own report\n");
  WriteFile("events.tsv", "the user's own table\n");
  std::string refusedSheet = "family\tdomains\tgenes\tspecies\n";
  std::string runningSheet = refusedSheet + SheetRow("ref", "ref") +
                             SheetRow("famBytes", "ref");
  WriteSmallFamily("ref");
  WriteSmallFamily("files/famFiles");
  for (size_t i = 0; i < HostileTable().size(); ++i) {
    const Hostile& row = HostileTable()[i];
    const std::string value = valueOf(row);
    switch (row.place) {
      case Place::kFolderName:
        WriteSmallFamily(fs::path("families") / value);
        break;
      case Place::kSheetName:
        (row.runs ? runningSheet : refusedSheet) += SheetRow(value, "ref");
        break;
      case Place::kSheetFolder:
        if (value.rfind("..", 0) != 0) WriteSmallFamily(value);
        (row.runs ? runningSheet : refusedSheet) +=
            SheetRow("p" + std::to_string(i), value);
        break;
      case Place::kFamilyFile:
        WriteFile(fs::path("files/famFiles") / value, "(a,b);\n");
        if (value.rfind("genes/", 0) != 0) {
          WriteFile("files/famFiles/domains.txt", "dom.tree\n" + value + "\n");
        }
        break;
    }
  }
  // The absolute folder runs where the setting allows it.
  runningSheet += SheetRow("abs", absolute);
  WriteFile("refused.tsv", refusedSheet);
  WriteFile("running.tsv", runningSheet);
  // trirec, with a row of bytes that are not UTF-8, a carriage return and a
  // warning added for famBytes.
  WriteScript("trirec.sh",
              "'" + std::string(TRIREC_BINARY) +
                  "' \"$@\"; code=$?\n"
                  "for a; do case \"$a\" in -events=*/famBytes/*)\n"
                  "  printf 'domain\\tbad\\377byte\\tcr\\r\\n' >> "
                  "\"${a#-events=}\"\n"
                  "  printf 'trirec: warning: bad \\377 byte\\n' >&2;;\n"
                  "esac; done\nexit $code\n");
  const std::string command =
      "PWNED='" + pwned + "' " +
      Snakemake(fs::absolute("trirec.sh").string());
  const std::map<std::string, std::string> before = Snapshot();

  // Every bad name of a folder, then of a sheet, then every bad file, in
  // one message each.
  for (const auto& [setting, place] :
       {std::pair<std::string, Place>{"", Place::kFolderName},
        {" samples=refused.tsv", Place::kSheetName},
        {" families=files", Place::kFamilyFile}}) {
    const RunResult refused = RunShell(command + setting);
    EXPECT_EQ(refused.status, 1) << setting;
    EXPECT_EQ(refused.err.rfind("trirec workflow: error: ", 0), 0u)
        << refused.err;
    EXPECT_EQ(refused.err.find("Traceback"), std::string::npos)
        << refused.err;
    if (place != Place::kFamilyFile) {
      EXPECT_NE(refused.err.find("a family name is a letter or digit"),
                std::string::npos)
          << refused.err;
    }
    for (const Hostile& row : HostileTable()) {
      const bool here = row.place == place ||
                        (place == Place::kSheetName &&
                         row.place == Place::kSheetFolder);
      if (!here || row.runs) continue;
      const std::string shown = row.shown.empty() ? valueOf(row) : row.shown;
      EXPECT_NE(refused.err.find(shown), std::string::npos)
          << row.what << ": " << shown << "\n"
          << refused.err;
    }
    EXPECT_FALSE(fs::exists("results")) << setting;
    EXPECT_EQ(Snapshot(), before) << setting;
  }

  // The rest run as ordinary families.
  const RunResult run =
      RunShell(command + " samples=running.tsv absolute_paths=True");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(pwned));
  EXPECT_EQ(Snapshot(), before);
  const std::vector<std::string> summary =
      Lines(ReadFile("results/summary.tsv"));
  std::map<std::string, std::vector<std::string>> rows;
  for (const std::string& line : summary) {
    std::vector<std::string> cells = Cells(line);
    EXPECT_EQ(cells.size(), 14u) << line;
    rows[cells[0]] = cells;
  }
  const std::vector<std::string> ref = rows["ref"];
  ASSERT_EQ(ref.size(), 14u);
  EXPECT_EQ(ref[1], "ok");
  std::vector<std::string> ran = {"abs", "famBytes"};
  for (size_t i = 0; i < HostileTable().size(); ++i) {
    const Hostile& row = HostileTable()[i];
    if (!row.runs) continue;
    ran.push_back(row.place == Place::kSheetName ? row.value
                                                 : "p" + std::to_string(i));
  }
  for (const std::string& family : ran) {
    std::vector<std::string> cells = rows[family];
    ASSERT_EQ(cells.size(), 14u) << family;
    EXPECT_EQ(std::vector<std::string>(cells.begin() + 1, cells.begin() + 12),
              std::vector<std::string>(ref.begin() + 1, ref.begin() + 12))
        << family << ": " << cells[12];
    EXPECT_FALSE(ReadFile(fs::path("results") / family / "report.txt").empty())
        << family;
  }
  EXPECT_EQ(rows["famBytes"][13], "1");
  EXPECT_EQ(rows["famBytes"][12], "trirec: warning: bad \\xff byte");
  // An absolute list is rewritten elsewhere; the table still names it as
  // given.
  EXPECT_NE(Lines(ReadFile("results/abs/events.tsv"))[0].find(
                "domain list " + absolute + "/domains.txt;"),
            std::string::npos);

  // The gathered table: split on line feeds only, every row as wide as the
  // header, bytes that are not UTF-8 escaped as trirec escapes them, and
  // every family's rows there.
  const std::string gatheredText = ReadFile("results/events.tsv");
  EXPECT_EQ(gatheredText.find('\xff'), std::string::npos);
  EXPECT_EQ(gatheredText.find('\r'), std::string::npos);
  EXPECT_NE(gatheredText.find("famBytes\tdomain\tbad\\xffbyte\tcr\\r\t"),
            std::string::npos);
  const std::vector<std::string> gathered = Lines(gatheredText);
  ASSERT_GE(gathered.size(), 2u);
  const size_t width = Cells(gathered[1]).size();
  EXPECT_GT(width, 5u);
  std::map<std::string, size_t> perFamily;
  for (size_t i = 2; i < gathered.size(); ++i) {
    const std::vector<std::string> cells = Cells(gathered[i]);
    EXPECT_EQ(cells.size(), width) << gathered[i];
    ++perFamily[cells[0]];
  }
  for (const std::string& family : ran) {
    const std::vector<std::string> own =
        Lines(ReadFile(fs::path("results") / family / "events.tsv"));
    EXPECT_EQ(perFamily[family], own.size() - 2) << family;
  }
}

// trirec as the jobs call it, its words written down in calls; famB runs
// out of memory (status 3) on its first call, or on every call while the
// file always exists.
std::string WriteTrirecRunningOut(const fs::path& calls, const fs::path& once,
                                  const fs::path& always) {
  WriteScript("trirec.sh",
              "echo \"$*\" >> '" + calls.string() + "'\n" +
                  "case \"$*\" in *-o=*/famB/*)\n"
                  "  if [ -e '" + always.string() + "' ] || [ ! -e '" +
                  once.string() + "' ]; then\n    touch '" + once.string() +
                  "'\n    echo 'trirec: error: out of memory' >&2; exit 3\n"
                  "  fi;;\nesac\nexec '" + TRIREC_BINARY + "' \"$@\"\n");
  return fs::absolute("trirec.sh").string();
}

// A family whose trirec runs out of a resource (status 3) fails its job and
// is tried again with more memory; an input error (status 1) is a result
// and is not tried again.
TEST(Workflow, TriesAgainWithMoreMemoryWhenAResourceRanOut) {
  SKIP_WITHOUT_SNAKEMAKE();
  testing::ScopedTempDir dir;
  WriteFamilies();
  const fs::path calls = fs::absolute("calls.txt");
  const fs::path always = fs::absolute("runs-out");
  const std::string command =
      Snakemake(WriteTrirecRunningOut(calls, fs::absolute("ran-out"), always)) +
      " mem_mb=100 mem_factor=3 retries=1";
  // -maxmem of every call that wrote into folder.
  const auto maxmems = [&](const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& call : Lines(ReadFile(calls))) {
      if (call.find("-o=" + folder + "/") == std::string::npos) continue;
      const size_t at = call.find("-maxmem ");
      found.push_back(at == std::string::npos
                          ? "none"
                          : call.substr(at + 8, call.find(' ', at + 8) -
                                                    at - 8));
    }
    return found;
  };

  const RunResult run = RunShell(command);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(maxmems("results/famB"), (std::vector<std::string>{"100", "300"}));
  EXPECT_EQ(maxmems("results/famBad"), std::vector<std::string>{"100"});
  const std::vector<std::string> summary =
      Lines(ReadFile("results/summary.tsv"));
  ASSERT_EQ(summary.size(), 4u);
  EXPECT_EQ(Cells(summary[2])[1], "ok");

  // Out of tries: the job fails, trirec's message stays, no summary, and
  // the next run tries the family again.
  WriteFile(always, "");
  const RunResult failed = RunShell(command + " results=again");
  EXPECT_NE(failed.status, 0);
  EXPECT_EQ(ReadFile("again/famB/stderr.txt"),
            "trirec: error: out of memory\n");
  EXPECT_FALSE(fs::exists("again/famB/status.tsv"));
  EXPECT_FALSE(fs::exists("again/summary.tsv"));
  EXPECT_TRUE(fs::exists("again/famA/status.tsv"));
  fs::remove(always);
  const RunResult again = RunShell(command + " results=again");
  ASSERT_EQ(again.status, 0) << again.err;
  const std::vector<std::string> after = Lines(ReadFile("again/summary.tsv"));
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(Cells(after[2])[1], "ok");
}

// A family too big for its first try's memory: trirec refuses it with
// status 3 under -maxmem, and the retry with more memory reconciles it. Out
// of retries, the family is not recorded as failed: a run with more memory
// reconciles it.
TEST(Workflow, AFamilyOutOfMemoryRunsOnARetryWithMore) {
  SKIP_WITHOUT_SNAKEMAKE();
  testing::ScopedTempDir dir;
  // Caterpillars: 599 domain nodes against 1199 gene nodes need about
  // 5 MiB, beside the 2 MiB the run holds.
  fs::create_directories("families/famBig/genes");
  const auto caterpillar = [](int leaves, auto name) {
    return testing::CaterpillarNewick(leaves, name) + "\n";
  };
  WriteFile("families/famBig/species.tree", caterpillar(20, [](int i) {
              return testing::Numbered("S", i);
            }));
  WriteFile("families/famBig/genes/G.tree", caterpillar(600, [](int i) {
              return testing::Numbered("g", i, "_") +
                     testing::Numbered("S", i % 20);
            }));
  WriteFile("families/famBig/dom.tree", caterpillar(300, [](int i) {
              return testing::Numbered("d", i, "_") +
                     testing::Numbered("g", (i * 7) % 600, "_G");
            }));
  WriteFile("families/famBig/domains.txt", "dom.tree\n");
  // -DD 2x: a warning, counted in the summary.
  const std::string command = Snakemake() + " options='-DD 2x' mem_mb=2";

  const RunResult retried = RunShell(command + " mem_factor=16 retries=1");
  ASSERT_EQ(retried.status, 0) << retried.err;
  EXPECT_NE(retried.err.find("family famBig: a resource ran out (exit status "
                             "3) with mem_mb=2"),
            std::string::npos)
      << retried.err;
  const std::vector<std::string> summary =
      Lines(ReadFile("results/summary.tsv"));
  ASSERT_EQ(summary.size(), 2u);
  const std::vector<std::string> row = Cells(summary[1]);
  ASSERT_EQ(row.size(), 14u);
  EXPECT_EQ(row[1], "ok");
  EXPECT_EQ(row[12], "trirec: warning: -DD 2x read as 2 (costs are whole "
                     "numbers)");
  EXPECT_EQ(row[13], "1");

  const RunResult failed = RunShell(command + " retries=0 results=again");
  EXPECT_NE(failed.status, 0);
  EXPECT_NE(ReadFile("again/famBig/stderr.txt").find("more than the memory "
                                                     "limit"),
            std::string::npos);
  EXPECT_FALSE(fs::exists("again/summary.tsv"));
  const RunResult more =
      RunShell(Snakemake() + " mem_mb=32 retries=0 results=again");
  ASSERT_EQ(more.status, 0) << more.err;
  EXPECT_EQ(Cells(Lines(ReadFile("again/summary.tsv"))[1])[1], "ok");
}

// On a cluster only the family jobs are submitted, each with its try's
// memory; the gathering runs where Snakemake runs.
TEST(Workflow, SubmitsOnlyFamilyJobsWithTheirMemory) {
  SKIP_WITHOUT_SNAKEMAKE();
  testing::ScopedTempDir dir;
  WriteFamilies();
  const fs::path submitted = fs::absolute("submitted.txt");
  // sbatch standing in: notes the job's family, memory and script, then
  // runs the script and waits for it.
  WriteScript("sbatch.sh",
              "family=$(grep -o 'family=[A-Za-z]*' \"$2\" | head -n 1)\n"
              "echo \"$family $1 $(basename \"$2\")\" >> '" +
                  submitted.string() + "'\nexec /bin/sh \"$2\"\n");
  // CI=true: Snakemake looks at its cluster jobs every second, not every
  // ten.
  const RunResult run = RunShell(
      "CI=true " +
      Snakemake(WriteTrirecRunningOut(fs::absolute("calls.txt"),
                                      fs::absolute("ran-out"),
                                      fs::absolute("never"))) +
      " mem_mb=100 mem_factor=3 retries=1 --jobs 3 --cluster-sync "
      "'./sbatch.sh {resources.mem_mb}'");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> jobs;
  for (const std::string& line : Lines(ReadFile(submitted))) {
    std::istringstream in(line);
    std::string family, memory, script;
    in >> family >> memory >> script;
    EXPECT_EQ(script.rfind("snakejob.family.", 0), 0u) << line;
    jobs.push_back(family + " " + memory);
  }
  std::sort(jobs.begin(), jobs.end());
  EXPECT_EQ(jobs, (std::vector<std::string>{
                      "family=famA 100", "family=famB 100", "family=famB 300",
                      "family=famBad 100"}));
  EXPECT_EQ(Cells(Lines(ReadFile("results/summary.tsv"))[2])[1], "ok");
}

// With every family failing there is still a summary, and an events table
// with its header; messages name the files as the user gave them.
TEST(Workflow, EveryFamilyFailingStillGivesTheTables) {
  SKIP_WITHOUT_SNAKEMAKE();
  testing::ScopedTempDir dir;
  WriteSmallFamily("families/famMiss");
  WriteFile("families/famMiss/domains.txt", "dom.tree\ngone.tree\n");
  // A column of notes, left out of a row as spreadsheets leave it.
  WriteFile("samples.tsv",
            "family\tdomains\tgenes\tspecies\tnotes\n"
            "famGone\tnowhere/domains.txt\tnowhere/\tnowhere/s.tree\tgone\n" +
                SheetRow("famMiss", "families/famMiss"));
  const RunResult run = RunShell(Snakemake() + " samples=samples.tsv");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> summary =
      Lines(ReadFile("results/summary.tsv"));
  ASSERT_EQ(summary.size(), 3u);
  EXPECT_EQ(summary[0].rfind("family\tstatus\texit\t", 0), 0u);
  for (size_t i = 1; i < 3; ++i) {
    const std::vector<std::string> cells = Cells(summary[i]);
    ASSERT_EQ(cells.size(), 14u);
    EXPECT_EQ(cells[1], "failed");
  }
  const std::string miss = Cells(summary[2])[12];
  EXPECT_NE(miss.find("families/famMiss/gone.tree"), std::string::npos)
      << miss;
  EXPECT_NE(miss.find("line 2 of families/famMiss/domains.txt"),
            std::string::npos)
      << miss;
  const std::vector<std::string> events = Lines(ReadFile("results/events.tsv"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], "family");
}

// A bad setting stops the workflow with one line naming it and what it
// should be, before anything runs.
TEST(Workflow, RefusesBadSettingsInOneLine) {
  SKIP_WITHOUT_SNAKEMAKE();
  testing::ScopedTempDir dir;
  WriteFamilies();
  const std::pair<std::string, std::string> cases[] = {
      {"threads=abc", "threads=abc: expected a whole number of threads"},
      {"threads=0", "threads=0: expected a whole number of threads"},
      {"frobnicate=1", "unknown setting 'frobnicate'; the settings are "},
      {"mem_mb=lots", "mem_mb=lots: expected a whole number of megabytes"},
      {"mem_factor=0.5", "mem_factor=0.5: expected a number of at least 1"},
      {"retries=-1", "retries=-1: expected a whole number of retries"},
      {"absolute_paths=maybe", "absolute_paths=maybe: expected True or False"},
      {"options=\"-DTB '3\"", "options=-DTB '3: expected further trirec "
                              "options"},
      {"results='a{x}'", "results=a{x}: expected a folder"},
      {"families=nowhere", "'nowhere': cannot read the folder of families"},
      {"samples=none.tsv", "'none.tsv': cannot read the sample sheet"},
  };
  for (const auto& [setting, message] : cases) {
    const RunResult run = RunShell(Snakemake() + " " + setting);
    EXPECT_EQ(run.status, 1) << setting;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << setting << "\n" << run.err;
    EXPECT_EQ(lines[0].rfind("trirec workflow: error: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(message), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists("results")) << setting;
  }
}

}  // namespace
}  // namespace trirec
