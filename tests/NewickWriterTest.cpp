/*
 * Checks the Newick line WritIntoFile produces, both on a stream and appended to a file named by
 * path. Trees come from the parse helpers and must pass through setkey first, because the printed
 * suffixes are node keys.
 */
#include "trees/NewickWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

// Numbers the tree from key 0, then returns its line. The numbering stays on the nodes, so the
// tree can be written again afterwards.
std::string Line(tree* t) {
  KeyTable table(static_cast<size_t>(t->NodeCount()));
  int counter = 0;
  setkey(t, t->root, &counter, 0, &table);
  std::ostringstream out;
  WritIntoFile(t->root, out);
  return out.str();
}

TEST(NewickWriter, WritesLabelledLines) {
  struct Case {
    const char* text;
    int isGene;
    int isDomain;
    const char* line;
  };
  const Case cases[] = {
      {"((A,B),C);", 0, 0, "((A_0,B_1)S2_0_1,C_3)S4_2_3;\n"},
      {"(g1_HUMAN,g2-MOUSE);", 1, 0, "(g1_HUMAN_0,g2_MOUSE_1)G2_0_1;\n"},
      {"(d1_g1_F,d2_g2_F);", 0, 1, "(d1_g1_0,d2_g2_1)D2_0_1;\n"},
      {"(A:1,(B:2,C:3)x:4);", 0, 0, "(A_0,(B_1,C_2)S3_1_2)S4_0_3;\n"},
      {"(g1,g2_A_B);", 1, 0, "(g1_0,g2_A_B_1)G2_0_1;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = testing::Parse(c.text, c.isGene, c.isDomain);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Line(t.get()), c.line);
  }
}

TEST(NewickWriter, AppendsToAFile) {
  testing::ScopedTempDir dir;
  testing::WriteFile("report.txt", "before\n");
  auto first = testing::ParseSpecies("(A,B);");
  auto second = testing::ParseSpecies("(C,D);");
  // Called for its numbering alone; the returned text is dropped.
  Line(first.get());
  Line(second.get());
  EXPECT_TRUE(WritIntoFile(first->root, std::string("report.txt")));
  EXPECT_TRUE(WritIntoFile(second->root, std::string("report.txt")));
  EXPECT_EQ(testing::ReadFile("report.txt"),
            "before\n(A_0,B_1)S2_0_1;\n(C_0,D_1)S2_0_1;\n");
  EXPECT_FALSE(WritIntoFile(first->root, std::string("no/such/dir/r.txt")));
}

TEST(NewickWriter, DeepCaterpillar) {
  const int leaves = 100000;
  auto t = testing::ParseSpecies(testing::CaterpillarNewick(
      leaves, [](int i) { return testing::Numbered("L", i); }));
  ASSERT_NE(t, nullptr);
  const std::string line = Line(t.get());
  // rfind from position 0 matches only a prefix. The 100000 leaves give 99999 inner nodes, so the
  // root has key 199998, over its children 199996 and 199997.
  EXPECT_EQ(line.rfind(std::string(leaves - 1, '(') + "L0_0,L1_1)S2_0_1,", 0),
            0u);
  EXPECT_NE(line.find(",L99999_199997)S199998_199996_199997;\n"),
            std::string::npos);
}

}  // namespace
}  // namespace trirec
