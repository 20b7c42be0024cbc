/*
 * Checks how command-line words become a table of named values, and how those values are looked up
 * and converted. The table is static state shared by the tests, so those that fill it clear it
 * first, either through AddWords or directly. Parsing cases go in through AddWords and come back
 * through Table as a plain map that can be compared whole. The conversion tests build an Argument
 * directly and leave the table alone.
 */
#include "cli/Argument.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace trirec {
namespace {

// Fills the table from the words that follow the program name.
void AddWords(const std::vector<std::string>& words) {
  // Slot 0 stands for the program name, which add skips, so the words under test start at index 1.
  std::vector<const char*> argv = {"trirec"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  Argument::args.clear();
  Argument::add(static_cast<int>(argv.size()), argv.data());
}

// The whole table as name -> value, checking that every key is its name.
std::map<std::string, std::string> Table() {
  std::map<std::string, std::string> table;
  for (const auto& [key, arg] : Argument::args) {
    EXPECT_EQ(key, arg.name);
    table[key] = arg.value;
  }
  return table;
}

TEST(Argument, AddPairsNamesWithValues) {
  struct Case {
    std::vector<std::string> words;
    std::map<std::string, std::string> table;
  };
  // A word starting with '-' is read as a name, never as the value before it: "-DD", "-3" gives
  // two empty entries, while "-DD=-3" passes the negative number. Only the first '=' splits, so
  // "-d=a=b" yields "a=b". A repeated name overwrites, even with an empty value.
  const Case cases[] = {
      {{}, {}},
      {{"-d", "list.txt"}, {{"-d", "list.txt"}}},
      {{"-d=list.txt"}, {{"-d", "list.txt"}}},
      {{"-d=a=b"}, {{"-d", "a=b"}}},
      {{"-d", "list.txt", "-o"}, {{"-d", "list.txt"}, {"-o", ""}}},
      {{"-o=", "-d", "list.txt"}, {{"-o", ""}, {"-d", "list.txt"}}},
      {{"-DD=-3"}, {{"-DD", "-3"}}},
      {{"-DD", "-3"}, {{"-DD", ""}, {"-3", ""}}},
      {{"-a", "-b", "v"}, {{"-a", ""}, {"-b", "v"}}},
      {{"-o", "first", "-o", "second"}, {{"-o", "second"}}},
      {{"-o", "first", "-o"}, {{"-o", ""}}},
      {{"x", "-d", "list.txt"}, {{"", "x"}, {"-d", "list.txt"}}},
      {{"-d", "a", "b"}, {{"-d", "a"}, {"", "b"}}},
      // An empty word is a value, not an option.
      {{"-o", ""}, {{"-o", ""}}},
      {{"-o", "", "x"}, {{"-o", ""}, {"", "x"}}},
      {{"-DD", " 5"}, {{"-DD", " 5"}}},
      {{"-=v"}, {{"-", "v"}}},
      // Flags never take the next word; every other name keeps the pairing.
      {{"-q", "list.txt"}, {{"-q", ""}, {"", "list.txt"}}},
      {{"-d", "-support", "x"}, {{"-d", ""}, {"-support", ""}, {"", "x"}}},
      {{"-q=x"}, {{"-q", "x"}}},
      {{"-Q", "x"}, {{"-Q", "x"}}},
      {{"-h", "x"}, {{"-h", "x"}}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& word : c.words) trace += "[" + word + "]";
    SCOPED_TRACE(trace);
    AddWords(c.words);
    EXPECT_EQ(Table(), c.table);
  }
}

TEST(Argument, AddNeverLooksAtTheProgramName) {
  // Were slot 0 parsed, "x" would become the value of "-d"; instead it lands under the empty name.
  const char* argv[] = {"-d", "x"};
  Argument::args.clear();
  Argument::add(2, argv);
  EXPECT_EQ(Table(), (std::map<std::string, std::string>{{"", "x"}}));
  Argument::args.clear();
  Argument::add(1, argv);
  Argument::add(0, argv);
  EXPECT_TRUE(Argument::args.empty());
}

TEST(Argument, FindMatchesExactNamesAndMarksThemUsed) {
  AddWords({"-dd", "a", "--d", "b", "-D", "c", "-g", "genes/"});
  // The entries differ from "-d" only by an extra letter, an extra dash or case, so prefix, suffix
  // or case-blind matching would fail here.
  EXPECT_EQ(Argument::find("-d"), nullptr);
  EXPECT_EQ(Argument::find(""), nullptr);
  EXPECT_EQ(Argument::args.size(), 4u) << "find must not add entries";

  EXPECT_FALSE(Argument::args.at("-g").used);
  const Argument* g = Argument::find("-g");
  ASSERT_NE(g, nullptr);
  // The result points at the table's own entry, so the used mark is visible there.
  EXPECT_EQ(g, &Argument::args.at("-g"));
  EXPECT_EQ(g->value, "genes/");
  EXPECT_TRUE(g->used);
  EXPECT_FALSE(Argument::args.at("-dd").used);
}

TEST(Argument, ConvertsText) {
  const Argument arg("-o", " a=b ");
  std::string out = "previous";
  arg.convert(out);
  EXPECT_EQ(out, " a=b ");
}

TEST(Argument, ConvertsLeadingDecimalInteger) {
  struct Case {
    const char* value;
    int expected;
  };
  // Conversion skips leading whitespace, takes one optional sign and stops at the first non-digit,
  // so "0x10" gives 0. Values outside int clamp to the nearer limit.
  const Case cases[] = {
      {"7", 7},
      {" 5", 5},
      {"\t\n 12", 12},
      {"7abc", 7},
      {"3x", 3},
      {"-3", -3},
      {"+4", 4},
      {"007", 7},
      {"1 2", 1},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+-1", 0},
      {"- 1", 0},
      {"0x10", 0},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", INT_MAX},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999999", INT_MAX},
      {"-99999999999999999999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.value + "]");
    // No case expects -42, so a convert that left out unwritten would be caught, even for text
    // without digits.
    int out = -42;
    Argument("-DD", c.value).convert(out);
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace
}  // namespace trirec
