// Whole runs with the mistakes of a first hour: each run that goes on must
// print its warning on standard error and otherwise write exactly what the
// same run without the mistake writes; each refusal must say what is wrong
// with the status given.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "RunSupport.h"
#include "TestSupport.h"

namespace trirec {
namespace {

using testing::ReadFile;
using testing::RunResult;
using testing::RunTrirecBinary;
using testing::ScopedTempDir;
using testing::WriteFile;

// "name=content" pairs written over the family below.
using Files = std::vector<std::string>;

// Species ((A,B),C); gene trees P and Q; dom1 puts a domain in each.
void WriteFamily(const Files& changes) {
  // Writes the correct family first and the changes after it, so a change replaces a file of the
  // same name and a new name adds one, as dom2.tree does. A domain leaf names its gene leaf and
  // then its gene tree: d1_a_P is on leaf a of P.
  std::filesystem::create_directory("genes");
  WriteFile("species.tree", "((A,B),C);\n");
  WriteFile("genes/P.tree", "(a_A,b_B);\n");
  WriteFile("genes/Q.tree", "(c_A,d_B);\n");
  WriteFile("dom1.tree", "(d1_a_P,d2_c_Q);\n");
  WriteFile("list.txt", "dom1.tree\n");
  for (const std::string& change : changes) {
    // Splits at the first '=', so the content may hold more of them, and newlines in it are
    // written as they stand: "list.txt=dom1.tree\ndom2.tree\n" gives a list of two lines. Each
    // entry needs its '='.
    const size_t eq = change.find('=');
    WriteFile(change.substr(0, eq), change.substr(eq + 1));
  }
}

// The correct command line for the family. Cases add options at its end; those that change one of
// these four options spell out the whole line instead.
constexpr const char* kArguments =
    "-d list.txt -g genes/ -s species.tree -o report.txt";

// What a run leaves behind, held in strings so that two runs can be compared after their
// directories are gone.
struct Outcome {
  RunResult run;
  std::string report;
  std::string mapLog;
};

// Each run gets a directory of its own. In a shared one, the second run would append to the first
// one's report and the two could not be compared.
Outcome RunIn(const Files& files, const std::string& arguments) {
  ScopedTempDir dir;
  WriteFamily(files);
  Outcome outcome{RunTrirecBinary(arguments), "", ""};
  outcome.report = ReadFile("report.txt");
  outcome.mapLog = ReadFile("Maplog.txt");
  return outcome;
}

TEST(RunMistakes, WarnedRunsWriteWhatTheCorrectRunWrites) {
  struct Case {
    const char* what;
    Files files;
    std::string arguments;  // with the mistake
    std::string correct;    // the same run without it
    // Empty means the same files as the mistaken run. Otherwise it is the full set of changes, not
    // an addition to files, so the prefix case repeats its genes/P.tree here.
    Files correctFiles;
    std::string warning;  // a fragment of standard error
    // Text of the mistaken report renamed to what the correct one says.
    std::vector<std::pair<std::string, std::string>> renames = {};
  };
  const std::string base = kArguments;
  // Each cost case pairs the text as typed with the number it is read as: the leading digits, so
  // 2.5 becomes 2, 1e3 becomes 1 and 3x becomes 3. The correct run is given that number outright,
  // which tests the value used and not just the wording of the warning.
  const Case cases[] = {
      {"decimal cost", {}, base + " -DD 2.5", base + " -DD 2", {},
       "trirec: warning: -DD 2.5 read as 2 (costs are whole numbers)\n"},
      {"exponent cost", {}, base + " -DTB=1e3", base + " -DTB 1", {},
       "trirec: warning: -DTB 1e3 read as 1 (costs are whole numbers)\n"},
      {"cost with a letter", {}, base + " -GL 3x", base + " -GL 3", {},
       "trirec: warning: -GL 3x read as 3 (costs are whole numbers)\n"},
      // Dropped without a word.
      {"byte-order mark", {"list.txt=\xEF\xBB\xBF" "dom1.tree\n"}, base, base,
       {"list.txt=dom1.tree\n"}, ""},
      // The correct run names the gene leaf in full, so only the domain
      // labels of the two reports differ.
      {"gene leaf by prefix",
       {"genes/P.tree=(a10_A,b_B);\n", "dom1.tree=(d1_a1_P,d2_c_Q);\n"},
       base,
       base,
       {"genes/P.tree=(a10_A,b_B);\n", "dom1.tree=(d1_a10_P,d2_c_Q);\n"},
       "trirec: warning: dom1.tree: 1 domain leaf matched a longer gene-leaf "
       "name or a gene tree other than the one its name ends with: d1_a1_P "
       "-> a10 (genes/P.tree); see \"Naming leaves\" in README.md\n",
       {{"d1_a1_", "d1_a10_"}, {"d1_a1:", "d1_a10:"}}},
      {"gene leaf of another gene tree",
       {"dom1.tree=(d1_a_P,(d2_c_Q,d3_a_Q));\n"},
       base,
       base,
       {"dom1.tree=(d1_a_P,(d2_c_Q,d3_a_P));\n"},
       "1 domain leaf matched a longer gene-leaf name or a gene tree other "
       "than the one its name ends with: d3_a_Q -> a (genes/P.tree)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome mistaken = RunIn(c.files, c.arguments);
    const Outcome correct =
        RunIn(c.correctFiles.empty() ? c.files : c.correctFiles, c.correct);
    // The reference run must succeed without a word; otherwise both runs could share a problem and
    // still agree.
    ASSERT_EQ(correct.run.status, 0) << correct.run.err;
    EXPECT_EQ(correct.run.err, "");
    EXPECT_EQ(mistaken.run.status, 0) << mistaken.run.err;
    EXPECT_NE(mistaken.run.err.find(c.warning), std::string::npos)
        << mistaken.run.err;
    EXPECT_EQ(mistaken.run.out, correct.run.out);
    std::string report = mistaken.report;
    // The patterns end in the character after the leaf name, "_" or ":", so a name that merely
    // begins with d1_a1 is left alone.
    for (const auto& [from, to] : c.renames) {
      // The search goes on after the text just put in: a match at 10 becomes the 7 characters of
      // d1_a10_ and the next search starts at 17. Searching from the same place would never end
      // for a replacement that contains its own pattern.
      for (size_t at = report.find(from); at != std::string::npos;
           at = report.find(from, at + to.size())) {
        report.replace(at, from.size(), to);
      }
    }
    EXPECT_EQ(report, correct.report);
    EXPECT_EQ(mistaken.mapLog, correct.mapLog);
  }
}

TEST(RunMistakes, RefusalsSayWhatIsWrongAndWriteNothing) {
  struct Case {
    const char* what;
    Files files;
    std::string arguments;
    // In these cases 2 goes with a command line that cannot be taken as typed, and 1 with paths or
    // tree contents that turn out wrong.
    int status;
    std::string fragment;  // of standard error
  };
  const std::string base = kArguments;
  // Ends with the newline, so a fragment that ends with it also checks that nothing follows the
  // hint on that line.
  const std::string see = " (see trirec --help)\n";
  // The loop below also reads the fragments to choose its extra checks: one with "unknown option"
  // or "follows no option" requires empty standard output, and one with "see Maplog.txt" requires
  // a map log. Shortening a fragment can therefore drop a check or make the file comparison fail.
  const Case cases[] = {
      // Mistyped options would drop an output or a setting: each is refused
      // before anything is read, with the option meant.
      {"report option in capitals", {},
       "-d list.txt -g genes/ -s species.tree -O r1.txt", 2,
       "trirec: error: unknown option -O; options are case-sensitive; did "
       "you mean -o?" + see},
      {"long form of -events", {}, base + " --events e.tsv", 2,
       "unknown option --events; options are case-sensitive; did you mean "
       "-events?" + see},
      {"-events in capitals", {}, base + " -Events e.tsv", 2,
       "did you mean -events?"},
      {"-html in capitals", {}, base + " -HTML p.html", 2,
       "did you mean -html?"},
      {"lower-case cost", {}, base + " -dd 5", 2, "did you mean -DD?"},
      {"long option with no near one", {}, base + " --threads 4", 2,
       "unknown option --threads; options are case-sensitive" + see},
      {"word after a flag", {}, base + " -q quietly", 2,
       "trirec: error: quietly follows no option; -q takes no value" + see},
      {"flag given a value", {}, base + " -support=no", 2,
       "trirec: error: -support=no: -support takes no value" + see},
      {"flag given an empty value", {}, base + " -q=", 2,
       "trirec: error: -q=: -q takes no value" + see},
      {"word after a value",
       {},
       "-d list.txt -g genes/ -s species.tree myreport.txt -o report.txt",
       2,
       "trirec: error: myreport.txt follows no option; a value goes right "
       "after its option, as in -o report.txt" +
           see},
      // Missing values.
      {"no options at all", {}, "", 2,
       "Usage: trirec -d <domain list> -g <gene folder> -s <species tree> "
       "[options]; see trirec --help\n"},
      {"report option without its value", {},
       "-d list.txt -g genes/ -s species.tree -o", 2,
       "trirec: error: -o: expected a report path after -o" + see},
      {"domain list without its value", {},
       "-g genes/ -s species.tree -o report.txt -d", 2,
       "trirec: error: -d: expected the file that lists the domain trees "
       "after -d\n"},
      {"gene prefix without its value", {},
       "-d list.txt -g -s species.tree -o report.txt", 2,
       "trirec: error: -g: expected the gene-tree path prefix after -g"},
      {"species tree without its value", {},
       "-d list.txt -g genes/ -o report.txt -s ''", 2,
       "trirec: error: -s: expected the species tree's file after -s\n"},
      {"negative cost as its own word", {}, base + " -DD -3", 2,
       "trirec: error: -DD: -3 was taken as a separate word, not as the value "
       "of -DD, and costs cannot be negative" + see},
      {"negative memory limit as its own word", {}, base + " -maxmem -5", 2,
       "trirec: error: -maxmem: expected a whole number of MiB from 1 to "
       "1073741824, got '-5'" + see},
      {"negative thread count as its own word", {}, base + " -t -2", 2,
       "trirec: error: -t: expected a thread count from 1 to 1024, got '-2'" +
           see},
      // Paths of the wrong kind.
      {"gene folder without its slash", {},
       "-d list.txt -g genes -s species.tree -o report.txt", 1,
       "; -g is a prefix: did you mean -g genes/ ?"},
      {"a gene tree given as the gene prefix", {},
       "-d list.txt -g genes/P.tree -s species.tree -o report.txt", 1,
       "; -g is a prefix, and genes/P.tree is a file: did you mean -g genes/ "
       "?\n"},
      {"a folder given as the domain list", {},
       "-d genes/ -g genes/ -s species.tree -o report.txt", 1,
       "trirec: error: genes/: is a folder; -d takes the file that lists the "
       "domain-tree files, one path per line\n"},
      {"a folder given as the species tree", {},
       "-d list.txt -g genes/ -s genes -o report.txt", 1,
       "trirec: error: genes: is a folder, not a tree file; -s takes the "
       "species tree's file\n"},
      {"the domain list given as the species tree", {},
       "-d list.txt -g genes/ -s list.txt -o report.txt", 1,
       "; this file holds paths, not a tree: did you mean -d list.txt ?\n"},
      {"a tree given as the domain list", {},
       "-d dom1.tree -g genes/ -s species.tree -o report.txt", 1,
       "(listed on line 1 of dom1.tree); -d takes a file listing tree files, "
       "one per line, and this line holds a tree"},
      {"gene leaf without species part", {"genes/Q.tree=(c_A,dB);\n"}, base,
       1,
       "; see Maplog.txt; unmatched gene leaves: leaf dB (no species part) of "
       "genes/Q.tree; gene leaves are named gene_species"},
      // The log is a gene tree that only a later domain tree reads.
      {"map log that is a gene tree read later",
       {"genes/P.tree=(a_A,b_Z);\n", "dom1.tree=(d1_a_P,d2_b_P);\n",
        "dom2.tree=(e1_c_Q,e2_d_Q);\n", "list.txt=dom1.tree\ndom2.tree\n"},
       base + " -maplog genes/Q.tree", 1,
       "they could not be logged: genes/Q.tree is the same file as the gene "
       "tree genes/Q.tree"},
      {"unknown species", {"genes/Q.tree=(c_A,d_Z);\n"}, base, 1,
       "('Z'); see Maplog.txt; unmatched gene leaves: leaf d (species 'Z') "
       "of genes/Q.tree\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    WriteFamily(c.files);
    // A report is there beforehand, so a refused run that truncated it or appended to it would
    // show in the comparison.
    WriteFile("report.txt", "earlier report\n");
    const testing::FileSnapshot before = testing::Snapshot();
    const RunResult r = RunTrirecBinary(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Done"), std::string::npos);
    // A word the run would not read ends it before its first progress line.
    if (c.fragment.find("unknown option") != std::string::npos ||
        c.fragment.find("follows no option") != std::string::npos) {
      EXPECT_EQ(r.out, "");
    }
    testing::FileSnapshot after = testing::Snapshot();
    // A load that finds unmatched leaves logs them, as it is meant to.
    if (c.fragment.find("see Maplog.txt") != std::string::npos) {
      // erase returns how many entries it removed, so 0 means the log was not written. Removing it
      // lets the comparison below hold everything else to its earlier state. For the case whose
      // -maplog is genes/Q.tree the fragment lacks this text, so that gene tree must be unchanged
      // and no log may appear.
      EXPECT_NE(after.erase("./Maplog.txt"), 0u);
    }
    EXPECT_EQ(after, before);
  }
}

// Runs that go on and say what the user may not know: leaf names that
// repeat, and a report file that already held reports.
TEST(RunMistakes, RepeatsAndEarlierReportsAreSaid) {
  struct Case {
    const char* what;
    Files files;
    // Besides "-", the word "two" stands for two real runs made first; other text is written to
    // the file as it is.
    std::string earlier;  // the report file before the run; "-" for none
    std::vector<std::string> fragments;  // of standard error, in order
  };
  // Repeated leaf names are allowed, and the first leaf of the name is used. The empty file
  // expects no fragment: it holds neither a report nor text, so there is nothing to warn about,
  // unlike the file with notes.
  const Case cases[] = {
      {"repeated species and gene leaf names",
       {"species.tree=((A,B),(A,C));\n", "genes/P.tree=((a_A,a_B),b_B);\n"},
       "-",
       {"trirec: warning: species.tree: 1 leaf name is given to several "
        "leaves ('A' 2 times); a gene leaf of that species is mapped onto the "
        "first such species leaf\n",
        "trirec: warning: genes/P.tree: 1 gene leaf name is given to several "
        "leaves ('a' 2 times); a domain leaf naming one is matched to the "
        "first such gene leaf\n"}},
      {"two earlier reports", {}, "two", {
        "trirec: warning: report.txt already held 2 reports; this run "
        "appended a third\n"}},
      {"other text", {}, "notes\n", {
        "trirec: warning: report.txt already held text but no report; this "
        "run appended its report after that text\n"}},
      {"an empty file", {}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    WriteFamily(c.files);
    std::string before;
    if (std::string(c.earlier) == "two") {
      // Real runs make the earlier reports, as the warning must recognise what the program itself
      // writes: two are found, so the new one is called a third.
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(RunTrirecBinary(kArguments).status, 0);
      }
      before = ReadFile("report.txt");
    } else if (c.earlier != std::string("-")) {
      // An empty string still creates the file, which makes it a different case from "-", where
      // there is no file at all.
      before = c.earlier;
      WriteFile("report.txt", before);
    }
    const RunResult r = RunTrirecBinary(kArguments);
    EXPECT_EQ(r.status, 0) << r.err;
    std::size_t at = 0;
    for (const std::string& fragment : c.fragments) {
      // Each search starts where the last match began, which enforces the order. A fragment not
      // found leaves at as npos, so those after it fail too.
      at = r.err.find(fragment, at);
      EXPECT_NE(at, std::string::npos) << fragment << "\n" << r.err;
    }
    if (c.fragments.empty()) {
      EXPECT_EQ(r.err, "");
    }
    // The run appended its report after what the file held, as always.
    const std::string report = ReadFile("report.txt");
    EXPECT_EQ(report.substr(0, before.size()), before);
    // The search starts past the old content; from 0, the summary of an earlier report would
    // satisfy it even if this run appended nothing.
    EXPECT_NE(report.find("Minimal DGS", before.size()), std::string::npos);
  }
}

}  // namespace
}  // namespace trirec
