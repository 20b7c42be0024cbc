/*
 * Runs ReadOptions on typed command lines and compares the status, the text on each stream and the
 * settings it fills in. A row's line is split into words, put behind a program name and handed
 * over as argc and argv, with string streams in place of the console. Small builders spell out the
 * expected messages, so a change of wording is made in one place for the rows that share it. An
 * empty status means the run goes on; the settings are compared in that case.
 */
#include "cli/Options.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "reconcile/Cost.h"

namespace trirec {
namespace {

// The words of a typed line, split on runs of spaces.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  // Reading with >> skips blanks, so a line cannot yield an empty word or one that holds a space.
  // Tests that need such words pass the vector themselves.
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// What one call leaves behind. The streams are kept apart, so a message written to the wrong one
// fails the comparison.
struct Result {
  std::optional<int> status;
  std::string out;
  std::string err;
};

// argv borrows its pointers from words, which must stay unchanged until ReadOptions returns. No
// null pointer ends the array, so the reader has to stop at the count.
Result RunOptions(const std::vector<std::string>& words, Settings* settings) {
  std::vector<const char*> argv = {"trirec"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  std::ostringstream out;
  std::ostringstream err;
  Result result;
  result.status = ReadOptions(static_cast<int>(argv.size()), argv.data(),
                              settings, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// The split words are gone once this returns, yet callers read the settings afterwards, so the
// paths kept there must not point into argv.
Result RunOptions(const std::string& line, Settings* settings) {
  return RunOptions(Words(line), settings);
}

// All ten settings on one line, so a whole row compares as one string.
std::string Describe(const Settings& s) {
  // Costs come in the order DD DL DTA GD GL DTB, so the defaults end a row with 2 1 4 2 1 6. An
  // empty report path shows as two bars side by side.
  std::ostringstream text;
  text << s.domainListPath << '|' << s.geneFolder << '|' << s.speciesTreePath
       << '|' << s.reportPath << '|' << s.costs.DD << ' ' << s.costs.DL << ' '
       << s.costs.DTA << ' ' << s.costs.GD << ' ' << s.costs.GL << ' '
       << s.costs.DTB;
  return text.str();
}

// Also the message for a cost with no value at all: -DD as the last word and -DL= both expect the
// empty quotes.
std::string CostError(const std::string& option, const std::string& value) {
  return "trirec: error: " + option +
         ": expected a cost of 0 or more, got '" + value +
         "' (see trirec --help)\n";
}

// 1000000 itself is accepted and 1000001 is not. The limit is written out here, not taken from
// kMaxEventCost, so a new limit needs a change here too.
std::string TooLarge(const std::string& option, const std::string& value) {
  return "trirec: error: " + option + ": a cost of at most 1000000 is " +
         "accepted, got '" + value + "' (see trirec --help)\n";
}

// One line for one name; a row with several unknown names adds these up in the order typed.
// Without a nearest name the question is left out.
std::string Unknown(const std::string& name, const std::string& nearest = "") {
  return "trirec: error: unknown option " + name +
         "; options are case-sensitive" +
         (nearest.empty() ? "" : "; did you mean " + nearest + "?") +
         " (see trirec --help)\n";
}

// Expected for a word before the first option, and for one after an option that already has its
// value, such as y in "-o r.txt y".
std::string Stray(const std::string& word) {
  return "trirec: error: " + word +
         " follows no option; a value goes right after its option, as in -o "
         "report.txt (see trirec --help)\n";
}

constexpr const char* kUsageLine =
    "Usage: trirec -d <domain list> -g <gene folder> -s <species tree> "
    "[options]; see trirec --help\n";

std::string WithoutValue(const std::string& option, const std::string& what) {
  return "trirec: error: " + option + ": expected " + what + " after " +
         option + "\n" + kUsageLine;
}

std::string ReadAs(const std::string& option, const std::string& value,
                   int read) {
  return "trirec: warning: " + option + " " + value + " read as " +
         std::to_string(read) + " (costs are whole numbers)\n";
}

// Expected when the last -o ends the line or is followed by another option. "-o -o r" passes
// because the later one has a value, and "-o=" passes with an empty path.
constexpr const char* kNoReportPath =
    "trirec: error: -o: expected a report path after -o (see trirec "
    "--help)\n";

constexpr std::optional<int> kGoesOn = std::nullopt;
// The trailing blank lets a row add its own words directly.
constexpr const char* kRequired = "-d l -g g -s s ";
// Follows from "-d l" without -o. Rows with a bad cost expect it too, since the report path is
// announced before the costs are read.
constexpr const char* kOutputLine = "Output file is: l.output\n";

// Rows run in order on one process-wide table, so a row that leaves an entry
// behind would show up in the rows after it.
TEST(Options, EndsOrGoesOnAsTyped) {
  struct Case {
    std::string line;
    std::optional<int> status;
    std::string out;
    std::string err;
  };
  const std::string req = kRequired;
  // The expected out text shows how far a call got: it is empty when a word is unknown, stray or
  // lacks its value, and holds the output line when a cost is refused. Missing inputs are reported
  // one at a time, domain list first, then gene folder, then species tree, and ahead of a bad
  // cost. Help and version win over such errors, and help wins over version.
  const Case cases[] = {
      {"", kExitUsage, "No Input Domain Tree", kUsageLine},
      {"-d list.txt", kExitUsage, "No Input Gene Trees Folder", kUsageLine},
      {"-d list.txt -s s.tree", kExitUsage, "No Input Gene Trees Folder",
       kUsageLine},
      {"-d list.txt -g genes/", kExitUsage, "No Input Species Tree",
       kUsageLine},
      {"-g genes/ -s s.tree", kExitUsage, "No Input Domain Tree", kUsageLine},
      {"-g g -s s -DD=abc", kExitUsage, "No Input Domain Tree", kUsageLine},
      // Every mistyped or stray word is named, before anything is read.
      {"-dd l --d l -D l -g g -s s", kExitUsage, "",
       Unknown("-dd", "-DD") + Unknown("--d", "-d") + Unknown("-D", "-d")},
      {req + "-O r.txt --events e.tsv -Events e.tsv -HTML p.html --threads 4",
       kExitUsage, "",
       Unknown("-O", "-o") + Unknown("--events", "-events") +
           Unknown("-Events", "-events") + Unknown("-HTML", "-html") +
           Unknown("--threads")},
      {"-g g -s s -d", kExitUsage, "",
       WithoutValue("-d", "the file that lists the domain trees")},
      {"-d= -g g -s s", kExitUsage, "",
       WithoutValue("-d", "the file that lists the domain trees")},
      {"-d l -s s -g", kExitUsage, "",
       std::string("trirec: error: -g: expected the gene-tree path prefix "
                   "after -g, such as genes/ (./ for the working folder)\n") +
           kUsageLine},
      {"-d l -g g -s -o r", kExitUsage, "",
       WithoutValue("-s", "the species tree's file")},
      {"-d list.txt -g genes/ -s s.tree", kGoesOn,
       "Output file is: list.txt.output\n", ""},
      {"-d=data/list.txt -g genes/ -s s.tree", kGoesOn,
       "Output file is: data/list.txt.output\n", ""},
      {req + "-o", kExitUsage, "", kNoReportPath},
      {req + "-o -DD 3", kExitUsage, "", kNoReportPath},
      {req + "-o r -o", kExitUsage, "", kNoReportPath},
      {req + "-o -o r", kGoesOn, "Output file is: r\n", ""},
      {"-o= " + req, kGoesOn, "Output file is: \n", ""},
      {req + "-o first -o second", kGoesOn, "Output file is: second\n", ""},
      {"x " + req + "-o r.txt y", kExitUsage, "", Stray("x") + Stray("y")},
      {req + "-q y", kExitUsage, "",
       "trirec: error: y follows no option; -q takes no value (see trirec "
       "--help)\n"},
      {req + "-DD=abc", kExitUsage, kOutputLine, CostError("-DD", "abc")},
      {req + "-DD", kExitUsage, kOutputLine, CostError("-DD", "")},
      {req + "-DL=", kExitUsage, kOutputLine, CostError("-DL", "")},
      {req + "-DD -3", kExitUsage, kOutputLine,
       "trirec: error: -DD: -3 was taken as a separate word, not as the "
       "value of -DD, and costs cannot be negative (see trirec --help)\n"},
      {req + "-DD -2.5", kExitUsage, kOutputLine,
       "trirec: error: -DD: -2.5 was taken as a separate word, not as the "
       "value of -DD, and costs cannot be negative (see trirec --help)\n"},
      {req + "-DD -3 -DD 4", kExitUsage, "", Unknown("-3")},
      {req + "-DD -x", kExitUsage, "", Unknown("-x")},
      {req + "-DD=-3", kExitUsage, kOutputLine, CostError("-DD", "-3")},
      {req + "-DTA=+", kExitUsage, kOutputLine, CostError("-DTA", "+")},
      {req + "-GD=x5", kExitUsage, kOutputLine, CostError("-GD", "x5")},
      {req + "-GL=-99999999999", kExitUsage, kOutputLine,
       CostError("-GL", "-99999999999")},
      {req + "-DTB=1000001", kExitUsage, kOutputLine,
       TooLarge("-DTB", "1000001")},
      {req + "-GL=5000000", kExitUsage, kOutputLine,
       TooLarge("-GL", "5000000")},
      {req + "-DD=99999999999999999999", kExitUsage, kOutputLine,
       TooLarge("-DD", "99999999999999999999")},
      // Costs are read in the order -DD -DL -DTA -GD -GL -DTB; the first bad
      // one is the one reported.
      {req + "-DTB=x -GL=y -DD=z", kExitUsage, kOutputLine,
       CostError("-DD", "z")},
      {req + "-DTB=x -GL=y", kExitUsage, kOutputLine, CostError("-GL", "y")},
      {req + "-DD=1000000 -DL=0 -DTA=-0 -GD=+3 -GL=7abc -DTB=3x", kGoesOn,
       kOutputLine, ReadAs("-GL", "7abc", 7) + ReadAs("-DTB", "3x", 3)},
      {req + "-DD 2.5 -DL=1e3 -GD 4", kGoesOn, kOutputLine,
       ReadAs("-DD", "2.5", 2) + ReadAs("-DL", "1e3", 1)},
      {req, kGoesOn, kOutputLine, ""},
      {"-h", kExitOk, UsageText(), ""},
      {"--help", kExitOk, UsageText(), ""},
      {"-d l -DD=abc --help", kExitOk, UsageText(), ""},
      {req + "-o -h", kExitOk, UsageText(), ""},
      {"--version", kExitOk, std::string("trirec ") + TRIREC_VERSION + "\n",
       ""},
      {"-DD=abc --version", kExitOk,
       std::string("trirec ") + TRIREC_VERSION + "\n", ""},
      {"--version -h", kExitOk, UsageText(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("trirec " + c.line);
    Settings settings;
    const Result result = RunOptions(c.line, &settings);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(Options, ReadsTheThreadCount) {
  struct Case {
    std::string words;
    int threads;  // -1: a usage error naming the value
  };
  // Both ends of the range are tried from inside and outside: 1 and 1024 pass, 0 and 1025 do not.
  // Unlike a cost, 4x is refused, not cut to 4. Without -t the setting is 0, and of two values the
  // last counts.
  const Case cases[] = {
      {"", 0},           {"-t 4", 4},        {"-t=1", 1},
      {"-t 1024", 1024}, {"-t 2 -t 3", 3},   {"-t", -1},
      {"-t 0", -1},      {"-t 1025", -1},    {"-t abc", -1},
      {"-t 4x", -1},     {"-t=-2", -1},      {"-t 99999999999", -1},
      {"-t -2", -1},
  };
  const std::string req = kRequired;
  for (const Case& c : cases) {
    SCOPED_TRACE("trirec " + req + c.words);
    Settings settings;
    const Result result = RunOptions(req + c.words, &settings);
    if (c.threads >= 0) {
      EXPECT_EQ(result.status, kGoesOn);
      EXPECT_EQ(settings.threads, c.threads);
      EXPECT_EQ(result.err, "");
      continue;
    }
    // The refused value is whatever follows the first blank or equals sign: "-t=-2" gives "-2",
    // and a bare "-t" gives an empty text. This works for a refused row with a single option, so
    // keep such rows to one.
    const size_t cut = c.words.find_first_of(" =");
    const std::string value =
        cut == std::string::npos ? "" : c.words.substr(cut + 1);
    EXPECT_EQ(result.status, kExitUsage);
    EXPECT_EQ(result.err,
              "trirec: error: -t: expected a thread count from 1 to 1024, "
              "got '" + value + "' (see trirec --help)\n");
  }
}

// One Settings object serves every row, so values left over from an earlier
// row would show.
TEST(Options, ReadsTheTenSettings) {
  struct Case {
    std::string line;
    std::string settings;
  };
  // The second row changes every setting and the third types just the inputs, so it passes only if
  // the defaults are put back. Where an option is repeated, the last value is expected.
  const Case cases[] = {
      {"-d list.txt -g genes/ -s s.tree",
       "list.txt|genes/|s.tree|list.txt.output|2 1 4 2 1 6"},
      {"-d=l -g=g -s=s -o=r -DD=0 -DL=7 -DTA=1000000 -GD=+3 -GL=5 -DTB=9",
       "l|g|s|r|0 7 1000000 3 5 9"},
      {"-d l -g g -s s", "l|g|s|l.output|2 1 4 2 1 6"},
      {"-d l -g g -s s -DD=3x -DL 7abc -DTA=-0", "l|g|s|l.output|3 7 0 2 1 6"},
      {"-d a -d b -g g -s s -o first -o second -DD 1 -DD 5",
       "b|g|s|second|5 1 4 2 1 6"},
      {"-d l -g g -s s -o=", "l|g|s||2 1 4 2 1 6"},
  };
  Settings settings;
  for (const Case& c : cases) {
    SCOPED_TRACE("trirec " + c.line);
    const Result result = RunOptions(c.line, &settings);
    // Only the status is checked here, because the row with 3x and 7abc goes on with warnings.
    EXPECT_EQ(result.status, kGoesOn) << result.out << result.err;
    EXPECT_EQ(Describe(settings), c.settings);
  }
}

TEST(Options, SkipsBlanksBeforeACost) {
  Settings settings;
  const Result result = RunOptions(
      {"-d", "l", "-g", "g", "-s", "s", "-DD", " 5", "-GL=\t8"}, &settings);
  EXPECT_EQ(result.status, kGoesOn);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(settings.costs.DD, 5);
  EXPECT_EQ(settings.costs.GL, 8);

  // A blank alone has no digits after the skipped part, so it is refused, and the message quotes
  // the blank as typed.
  const Result blank =
      RunOptions({"-d", "l", "-g", "g", "-s", "s", "-DD", " "}, &settings);
  EXPECT_EQ(blank.status, kExitUsage);
  EXPECT_EQ(blank.err, CostError("-DD", " "));

  // An empty word after a flag is named as one.
  const Result empty =
      RunOptions({"-d", "l", "-g", "g", "-s", "s", "-q", ""}, &settings);
  EXPECT_EQ(empty.status, kExitUsage);
  EXPECT_EQ(empty.err,
            "trirec: error: an empty word follows no option; -q takes no value "
            "(see trirec --help)\n");
}

// The help text names every option the step reads, with the default the step
// uses, and the limit on costs.
TEST(Options, UsageShowsEveryOptionWithItsDefault) {
  struct Case {
    const char* row;
    std::string defaultValue;
  };
  const Case cases[] = {
      {"  -d FILE ", "required"},
      {"  -g PREFIX ", "required"},
      {"  -s FILE ", "required"},
      {"  -o FILE ", "<domain list>.output"},
      {"  -DD N ", std::to_string(kDefaultDD)},
      {"  -DL N ", std::to_string(kDefaultDL)},
      {"  -DTA N ", std::to_string(kDefaultDTA)},
      {"  -GD N ", std::to_string(kDefaultGD)},
      {"  -GL N ", std::to_string(kDefaultGL)},
      {"  -DTB N ", std::to_string(kDefaultDTB)},
      {"  -h, --help ", ""},
      {"  --version ", ""},
  };
  const std::string usage = UsageText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // The newline in front ties the match to the start of a line, so the same words inside a
    // sentence do not count.
    const std::size_t start = usage.find(std::string("\n") + c.row);
    ASSERT_NE(start, std::string::npos) << usage;
    const std::size_t end = usage.find('\n', start + 1);
    // Leaves out the newline at both ends: with start 10 and end 50, it takes the 39 characters
    // from 11 to 49.
    const std::string row = usage.substr(start + 1, end - start - 1);
    // The blanks on both sides keep a default of 2 from matching inside 12. For an empty default
    // this looks for two blanks, which the row's indent already has, so there the row's presence
    // is what counts.
    EXPECT_NE(row.find(" " + c.defaultValue + " "), std::string::npos) << row;
  }
  EXPECT_NE(usage.find(std::to_string(kMaxEventCost)), std::string::npos);
}

// The parsed ranges written back in the option's own form.
std::string SweepText(const std::optional<SweepSpec>& spec) {
  std::string text;
  // No sweep gives an empty text, which is what rows without -sweep expect.
  if (!spec) return text;
  for (const SweepRange& r : spec->ranges) {
    if (!text.empty()) text += ',';
    text += std::string(NameOf(r.cost)) + '=' + std::to_string(r.start) + ':' +
            std::to_string(r.stop) + ':' + std::to_string(r.step);
  }
  return text;
}

TEST(Options, SupportIsAFlagAndSweepNeedsRanges) {
  struct Case {
    std::string line;
    std::optional<int> status;
    bool support;
    std::string sweep;
    std::string errFragment;
  };
  const std::string req = kRequired;
  // Ranges include both ends, so DTA=1:1:1 is one point, and 0:1000:1 has 1001 values; two of
  // those make 1001 * 1001 = 1002001 points, which is refused. GL, GD and DL cannot be swept, even
  // beside a valid range.
  const Case cases[] = {
      {req, kGoesOn, false, "", ""},
      {req + "-support", kGoesOn, true, "", ""},
      {"-support " + req, kGoesOn, true, "", ""},
      {req + "-support yes", kExitUsage, false, "",
       "error: yes follows no option; -support takes no value"},
      {req + "-sweep DD=0:6:1,DTB=2:12:2", kGoesOn, false,
       "DD=0:6:1,DTB=2:12:2", ""},
      {req + "-sweep=DTA=1:1:1", kGoesOn, false, "DTA=1:1:1", ""},
      {req + "-sweep", kExitUsage, false, "", "expected cost ranges"},
      {req + "-sweep GL=0:3:1", kExitUsage, false, "", "DD, DTA and DTB"},
      {req + "-sweep DD=0:3:1,GD=0:3:1", kExitUsage, false, "",
       "DD, DTA and DTB"},
      {req + "-sweep DL=0:3:1", kExitUsage, false, "", "DD, DTA and DTB"},
      {req + "-sweep DD=0:6", kExitUsage, false, "", "DD=start:stop:step"},
      {req + "-sweep DD=0:6:0", kExitUsage, false, "", "step must be 1"},
      {req + "-sweep DD=6:0:1", kExitUsage, false, "", "stop at least start"},
      {req + "-sweep DD=-1:6:1", kExitUsage, false, "", "whole numbers"},
      {req + "-sweep DD=0:6:1,DD=0:2:1", kExitUsage, false, "", "swept twice"},
      {req + "-sweep DD=0:1:1,DTA=0:1:1,DTB=0:1:1", kExitUsage, false, "",
       "at most two"},
      {req + "-sweep DD=0:1000:1,DTB=0:1000:1", kExitUsage, false, "",
       "1002001 points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("trirec " + c.line);
    Settings settings;
    const Result result = RunOptions(c.line, &settings);
    EXPECT_EQ(result.status, c.status);
    if (c.status == kGoesOn) {
      EXPECT_EQ(settings.support, c.support);
      EXPECT_EQ(SweepText(settings.sweep), c.sweep);
    } else if (c.line.find("-sweep") != std::string::npos) {
      // rfind from position 0 can match only at the very start, so this tests the prefix. The
      // "-support yes" row is left out because its error names the stray word instead.
      EXPECT_EQ(result.err.rfind("trirec: error: -sweep: ", 0), 0u)
          << result.err;
    }
    // An empty fragment demands that nothing at all was written to err, warnings included.
    if (c.errFragment.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(c.errFragment), std::string::npos) << result.err;
    }
  }
}

}  // namespace
}  // namespace trirec
