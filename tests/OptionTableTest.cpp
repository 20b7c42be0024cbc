/*
 * Checks that the table of known options is consistent in itself, and that a mistyped name gets
 * the expected suggestion or, when nothing is close, an empty one.
 */
#include "cli/OptionTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace trirec {
namespace {

TEST(OptionTable, NamesAreDistinctAndFlagsHaveNoPlaceholder) {
  std::set<std::string> names;
  for (const KnownOption& option : KnownOptions()) {
    SCOPED_TRACE(option.name);
    // insert gives false in second when the name is already in the set, so a repeated name fails
    // here.
    EXPECT_TRUE(names.insert(option.name).second);
    EXPECT_EQ(option.name[0], '-');
    // Holds when a Value option has a placeholder and an option of another kind has none.
    EXPECT_EQ(option.placeholder.empty(), option.kind != OptionKind::Value);
    EXPECT_FALSE(option.meaning.empty());
  }
}

TEST(OptionTable, SuggestsTheNearestKnownOption) {
  struct Case {
    const char* typed;
    const char* nearest;
  };
  const Case cases[] = {
      {"-dd", "-DD"},        {"-D", "-d"},          {"--d", "-d"},
      {"-Dtb", "-DTB"},      {"-help", "--help"},   {"---version", "--version"},
      {"-DX", "-DD"},        {"-evnts", "-events"}, {"-suport", "-support"},
      {"-maxmen", "-maxmem"}, {"-T", "-t"},
      // Nothing close: no guess.
      {"--threads", ""},     {"-x", ""},            {"-3", ""},
      {"-", ""},             {"--", ""},            {"-output", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(NearestKnownOption(c.typed), c.nearest);
  }
}

}  // namespace
}  // namespace trirec
