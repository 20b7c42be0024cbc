/*
 * Newick text is read as a species, gene or domain tree, and the resulting records are checked for
 * leaf order, links and split names, or the refusal for its message and position. LeafLabels,
 * Shape and Records turn a tree into plain values, so that trees built separately can be compared.
 * Random texts, many of them damaged, go through both ParseNewickText and ParseNewickTextChecked,
 * which have to agree on the result and on the message. The last test reads from files through
 * ParserToTree and separates what goes to the output stream from what goes to the error text.
 */
#include "trees/NewickReader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "TestSupport.h"

namespace trirec {
namespace {

using testing::Parse;
using testing::ParseDomain;
using testing::ParseGene;
using testing::ParseSpecies;

std::vector<std::string> LeafLabels(const tree& t) {
  std::vector<std::string> labels;
  for (const node* leaf : t.leaves) labels.push_back(leaf->label);
  return labels;
}

// The shape as plain Newick of leaf labels, read back from the records.
std::string Shape(const node* n) {
  // The text is rebuilt from the left and right links, so a wrong link shows even when the leaves
  // list is right. It calls itself once per level, which suits the small trees here but not the
  // deep caterpillar.
  if (n->isLeaf) return n->label;
  std::string shape = "(";
  shape += Shape(n->left);
  shape += ',';
  shape += Shape(n->right);
  shape += ')';
  return shape;
}

TEST(NewickReader, LeafOrderFollowsTheClosingParentheses) {
  struct Case {
    const char* text;
    std::vector<std::string> leaves;
    const char* shape;
  };
  // Leaves are listed when the group that holds them closes. In (A,(B,C)) the inner group closes
  // first, so B and C come before A; in (((A,B),C),(D,(E,F))) the order is A, B, C, E, F, D.
  const Case cases[] = {
      {"(A,B);", {"A", "B"}, "(A,B)"},
      {"(A,(B,C));", {"B", "C", "A"}, "(A,(B,C))"},
      {"((A,B),C);", {"A", "B", "C"}, "((A,B),C)"},
      {"((A,B),(C,D));", {"A", "B", "C", "D"}, "((A,B),(C,D))"},
      {"(((A,B),C),(D,(E,F)));", {"A", "B", "C", "E", "F", "D"},
       "(((A,B),C),(D,(E,F)))"},
      {"((A:1,B:2)inner:3,C:4)top;", {"A", "B", "C"}, "((A,B),C)"},
      {"((A:0.1,B:0.2)x:0.3,C:0.4);", {"A", "B", "C"}, "((A,B),C)"},
      {"(Homo sapiens,\tMus\nmusculus);", {"Homosapiens", "Musmusculus"},
       "(Homosapiens,Musmusculus)"},
      {"('a b',[c]);", {"'ab'", "[c]"}, "('ab',[c])"},
      {"(A,B)root:0.0;", {"A", "B"}, "(A,B)"},
      {"(A,B)", {"A", "B"}, "(A,B)"},
      {"tree1=(A,B);", {"A", "B"}, "(A,B)"},
  };
  // Blanks inside a name are dropped, quotes and brackets stay as ordinary characters, a prefix
  // such as "tree1=" before the first '(' is ignored, and the final ';' may be absent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseSpecies(c.text);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(LeafLabels(*t), c.leaves);
    EXPECT_EQ(Shape(t->root), c.shape);
    EXPECT_EQ(t->kind, TreeKind::Species);
  }
}

TEST(NewickReader, RecordsAreLinked) {
  auto t = ParseSpecies("((A,B),C);");
  ASSERT_NE(t, nullptr);
  const node* root = t->root;
  EXPECT_TRUE(root->isRoot);
  EXPECT_FALSE(root->isLeaf);
  EXPECT_EQ(root->parent, nullptr);
  EXPECT_EQ(root->label, "");
  EXPECT_EQ(root->left->parent, root);
  EXPECT_EQ(root->right->parent, root);
  EXPECT_EQ(root->left->left->parent, root->left);
  EXPECT_TRUE(root->right->isLeaf);
  EXPECT_FALSE(root->right->isRoot);
  EXPECT_EQ(root->right->left, nullptr);
  // Three leaves and two groups make five nodes.
  EXPECT_EQ(t->NodeCount(), 5);
}

TEST(NewickReader, SplitsLeafNamesByKind) {
  struct Case {
    int isGene;
    int isDomain;
    const char* name;
    const char* label;
    const char* speciesName;
    const char* geneName;
  };
  // A gene leaf is split at the first '_' or '-', so g1-A_B gives g1 and A_B. A domain leaf is
  // split at the last '_' only, so d1_g1_F gives d1_g1 and F, and the dash in d1-x_F stays in the
  // label. A species leaf is kept whole.
  const Case cases[] = {
      {0, 0, "g1_HUMAN", "g1_HUMAN", "", ""},
      {1, 0, "g1_HUMAN", "g1", "HUMAN", ""},
      {1, 0, "g1-HUMAN", "g1", "HUMAN", ""},
      {1, 0, "g1_A_B", "g1", "A_B", ""},
      {1, 0, "g1-A_B", "g1", "A_B", ""},
      {1, 0, "g1", "g1", "", ""},
      {0, 1, "d1_g1_F", "d1_g1", "", "F"},
      {0, 1, "d1-x_F", "d1-x", "", "F"},
      {0, 1, "d1", "d1", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second leaf only completes the pair; x_y_Z can be read in all three kinds.
    const std::string text = std::string("(") + c.name + ",x_y_Z);";
    auto t = Parse(text, c.isGene, c.isDomain);
    ASSERT_NE(t, nullptr);
    const node* leaf = t->leaves[0];
    EXPECT_EQ(leaf->label, c.label);
    EXPECT_EQ(leaf->speciesName, c.speciesName);
    if (c.isDomain == 1) {
      EXPECT_EQ(t->kind, TreeKind::Domain);
      // The list is sorted and also holds the second leaf's Z, so the name is searched for instead
      // of being read at a fixed place.
      EXPECT_NE(std::find(t->geneNames.begin(), t->geneNames.end(), c.geneName),
                t->geneNames.end());
    }
  }
}

TEST(NewickReader, GeneNamesAreSortedAndDistinct) {
  struct Case {
    const char* text;
    std::vector<std::string> geneNames;
  };
  // A leaf without a gene part adds an empty name, which sorts before the others; a name used by
  // two leaves is listed once.
  const Case cases[] = {
      {"((a_g1_F,b_g2_B),c_g3_F);", {"B", "F"}},
      {"(a_g1_FB,b_g2_F);", {"F", "FB"}},
      {"(d1,d2_g2_A);", {"", "A"}},
      {"(a_g1_Z,b_g2_Z);", {"Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseDomain(c.text);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->geneNames, c.geneNames);
  }
  auto gene = ParseGene("(a_g1_F,b_g2_B);");
  ASSERT_NE(gene, nullptr);
  EXPECT_TRUE(gene->geneNames.empty());
  EXPECT_EQ(gene->kind, TreeKind::Gene);
}

TEST(NewickReader, RejectsMalformedText) {
  struct Case {
    const char* text;
    const char* fragment;
    const char* where;
  };
  const Case cases[] = {
      {"", "empty", "bad.nwk:"},
      {"  \n\t ", "empty", "bad.nwk:"},
      {";", "empty", "bad.nwk:"},
      {"A;", "single leaf", "bad.nwk:"},
      {"A,B;", "no '('", "bad.nwk:"},
      {"(A,B,C);", "3 children", "bad.nwk:1:1:"},
      {"((A,B,C,D),E);", "4 children", "bad.nwk:1:2:"},
      {"(A);", "1 child", "bad.nwk:1:1:"},
      {"((A),B);", "1 child", "bad.nwk:1:2:"},
      {"(A,);", "empty leaf name", "bad.nwk:1:4:"},
      {"(,B);", "empty leaf name", "bad.nwk:1:2:"},
      {"();", "empty leaf name", "bad.nwk:1:2:"},
      {"(A:1,:2);", "empty leaf name", "bad.nwk:1:8:"},
      {"(A,B);(C,D);", "after the final ';'", "bad.nwk:1:7:"},
      {"(A,B);\nx", "after the final ';'", "bad.nwk:2:1:"},
      {"(A,B):1;(C", "after the final ';'", "bad.nwk:1:9:"},
      {"(A,B):1;(C,D);", "after the end of the tree", "bad.nwk:1:11:"},
      {"(A,B)(C,D);", "second tree", "bad.nwk:1:6:"},
      {"((A,B),C", "never closed", "bad.nwk:1:1:"},
      {"(\n(A,B),\n(C,D);", "inside an open group", "bad.nwk:3:6:"},
      {"(A,B));", "no matching '('", "bad.nwk:1:6:"},
      {"(A,B)),C);", "no matching '('", "bad.nwk:1:6:"},
      {"(A(B,C),D);", "inside a leaf name", "bad.nwk:1:3:"},
      {"((A,B)(C,D));", "right after a group", "bad.nwk:1:7:"},
      {",(A,B);", "before the tree", "bad.nwk:1:1:"},
      {"(A;B,C);", "inside an open group", "bad.nwk:1:3:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string err;
    EXPECT_EQ(ParseNewickText(c.text, "bad.nwk", 0, 0, &err), nullptr);
    // Searching backwards from position 0 can only match at the start, so this tests a prefix. The
    // first five cases fix just the file name.
    EXPECT_EQ(err.rfind(c.where, 0), 0u) << err;
    EXPECT_NE(err.find(c.fragment), std::string::npos) << err;
  }
}

TEST(NewickReader, NoInputCrashes) {
  // Every prefix and every single-character edit of a valid tree either
  // parses into a binary tree or is refused with a message.
  const std::string base = "((a_x:1,b_y)i:2,(c_z,d_w));";
  // The base has 27 characters, which gives 28 prefixes, and each of these 8 characters is both
  // written over and inserted before each position: 28 + 27 * 8 * 2 = 460 texts, each read as all
  // three kinds.
  const std::string alphabet = "(),;:_ a";
  std::vector<std::string> inputs;
  for (size_t n = 0; n <= base.size(); ++n) inputs.push_back(base.substr(0, n));
  for (size_t i = 0; i < base.size(); ++i) {
    for (char c : alphabet) {
      std::string edited = base;
      edited[i] = c;
      inputs.push_back(edited);
      inputs.push_back(base.substr(0, i) + c + base.substr(i));
    }
  }
  for (const std::string& text : inputs) {
    SCOPED_TRACE(text);
    for (int kind = 0; kind < 3; ++kind) {
      std::string err;
      auto t = ParseNewickText(text, "f", kind == 1, kind == 2, &err);
      if (t == nullptr) {
        EXPECT_FALSE(err.empty());
        continue;
      }
      // A binary tree with n leaves has n - 1 inner nodes, so 4 leaves need 7 records; a group
      // with one or three children would break the equation.
      EXPECT_EQ(t->nodeStore.size(), 2 * t->leaves.size() - 1);
      // Only a species leaf must have a label. In the other kinds the split can leave nothing in
      // front: _x read as a gene has an empty label and species x.
      for (const node* leaf : t->leaves) EXPECT_FALSE(leaf->label.empty() &&
                                                      kind == 0);
    }
  }
}

// Every record field the reader sets, with nodes named by their place in
// the node store, so that two trees compare as text.
std::string Records(const tree& t) {
  // Addresses differ between two trees, so each node is named by its index in the store. A link
  // that led outside the store would make at() throw.
  std::unordered_map<const node*, size_t> place;
  for (const node& n : t.nodeStore) place.emplace(&n, place.size());
  auto at = [&](const node* n) {
    return n == nullptr ? std::string("-") : std::to_string(place.at(n));
  };
  std::string text = "kind " + std::to_string(static_cast<int>(t.kind)) +
                     " root " + at(t.root) + "\n";
  for (const node& n : t.nodeStore) {
    text += at(&n) + (n.isLeaf ? " leaf" : " inner") + (n.isRoot ? " root" : "") +
            " p" + at(n.parent) + " l" + at(n.left) + " r" + at(n.right) +
            " [" + n.label + "|" + n.speciesName + "]\n";
  }
  for (const node* leaf : t.leaves) text += at(leaf) + " ";
  text += "\ngenes";
  for (const std::string& name : t.geneNames) text += " " + name;
  text += "\nleaf genes";
  for (const std::string& name : t.leafGeneNames) text += " " + name;
  return text;
}

// A random binary tree in Newick form with the decorations the reader
// drops or ignores: blanks, branch lengths, internal names.
std::string RandomNewick(std::mt19937* rng, int leaves) {
  auto pick = [&](const std::string& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(*rng)];
  };
  auto sometimes = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(*rng) < percent;
  };
  auto decoration = [&]() {
    std::string d;
    if (sometimes(20)) d += pick(" \t\n\r\xff");
    if (sometimes(20)) d += ":0.5";
    return d;
  };
  // Starting from the leaf names, two neighbours are joined into one group until a single text is
  // left. With a, b, c and i = 1 the list becomes a, (b,c) and then (a,(b,c)). Joining neighbours
  // makes each group binary. A count of 1 skips the loop and yields a bare leaf, which the reader
  // refuses.
  std::vector<std::string> parts;
  for (int i = 0; i < leaves; ++i) {
    std::string name;
    const int length = std::uniform_int_distribution<int>(1, 6)(*rng);
    const bool blankInside = sometimes(10);
    for (int k = 0; k < length; ++k) {
      if (blankInside && k == length / 2) name += ' ';
      name += pick("ab_-xy1");
    }
    name += decoration();
    parts.push_back(name);
  }
  while (parts.size() > 1) {
    const size_t i = std::uniform_int_distribution<size_t>(0, parts.size() - 2)(*rng);
    std::string group = "(";
    group += parts[i];
    group += ',';
    group += parts[i + 1];
    group += ')';
    if (sometimes(15)) group += 'n';
    group += decoration();
    // The group already holds copies of both parts, so the first can be overwritten and the second
    // erased.
    parts[i] = group;
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  return parts[0] + (sometimes(80) ? ";" : "") + (sometimes(20) ? "\n" : "");
}

TEST(NewickReader, OnePassBuildMatchesTheFullCheck) {
  // Well-formed trees and damaged copies of them: the reader's fast build
  // must accept exactly what the full check accepts, build the same
  // records, and leave the message to the check.
  std::mt19937 rng(20261222);
  // The length is given because the text contains a NUL, where a plain C string would end. Eleven
  // also takes in the literal's closing NUL, so NUL is drawn twice as often as the other
  // characters.
  const std::string damage = std::string("(),;:_ a\0\n", 11);
  for (int round = 0; round < 600; ++round) {
    std::string text =
        RandomNewick(&rng, std::uniform_int_distribution<int>(1, 9)(rng));
    const int edits = std::uniform_int_distribution<int>(0, 2)(rng);
    // An erase can empty a one-character text; without the second condition size() - 1 would then
    // wrap round to a huge bound.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = std::uniform_int_distribution<size_t>(0, text.size() - 1)(rng);
      const char c = damage[std::uniform_int_distribution<size_t>(0, damage.size() - 1)(rng)];
      switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: text.erase(at, 1); break;
      }
    }
    SCOPED_TRACE(text);
    for (int kind = 0; kind < 3; ++kind) {
      std::string fastErr;
      std::string fullErr;
      auto fast = ParseNewickText(text, "f", kind == 1, kind == 2, &fastErr);
      auto full = ParseNewickTextChecked(text, "f", kind == 1, kind == 2, &fullErr);
      // Both readers must agree before any tree is touched: past this line a non-null fast means
      // that full can be dereferenced too.
      ASSERT_EQ(fast == nullptr, full == nullptr) << fullErr;
      // The messages are compared on success as well, so neither reader may leave a text behind
      // for a tree that it accepts.
      EXPECT_EQ(fastErr, fullErr);
      if (fast != nullptr) {
        EXPECT_EQ(Records(*fast), Records(*full));
      }
      // The first scan for gene-tree names finds what the reading finds.
      if (fast != nullptr && kind == 2) {
        std::vector<std::string> scanned = GeneNamesInDomainText(text);
        // Only the order is evened out here. Duplicates are not removed, so the scan itself has to
        // return each name once.
        std::sort(scanned.begin(), scanned.end());
        EXPECT_EQ(scanned, fast->geneNames);
      }
    }
  }
}

TEST(NewickReader, CarriageReturnsReadLikeLineFeeds) {
  const std::string lf = "((a_g1_F,\nb_g2_F)\n,c_g3_F);\n";
  std::string crlf;
  for (char c : lf) {
    // The '\r' goes in front of each line feed, which puts it next to commas and names, where a
    // reader that kept it would change a label.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  for (int isDomain = 0; isDomain < 2; ++isDomain) {
    // The flags are opposites, so the first pass reads gene trees and the second domain trees.
    auto a = Parse(lf, 1 - isDomain, isDomain);
    auto b = Parse(crlf, 1 - isDomain, isDomain);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Shape(a->root), Shape(b->root));
    ASSERT_EQ(a->leaves.size(), b->leaves.size());
    for (size_t i = 0; i < a->leaves.size(); ++i) {
      EXPECT_EQ(a->leaves[i]->label, b->leaves[i]->label);
      EXPECT_EQ(a->leaves[i]->speciesName, b->leaves[i]->speciesName);
    }
    EXPECT_EQ(a->geneNames, b->geneNames);
  }
}

TEST(NewickReader, ReadsADeepCaterpillar) {
  const int leaves = 100000;
  auto t = ParseSpecies(testing::CaterpillarNewick(
      leaves, [](int i) { return testing::Numbered("L", i); }));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->leaves.size(), static_cast<size_t>(leaves));
  EXPECT_EQ(t->leaves[0]->label, "L0");
  EXPECT_EQ(t->leaves[1]->label, "L1");
  EXPECT_EQ(t->leaves.back()->label, "L99999");
  // The last leaf hangs directly under the root, so L0 and L1 form the deepest pair and the tree
  // is nearly as deep as it has leaves.
  EXPECT_EQ(t->root->right, t->leaves.back());
}

TEST(NewickReader, FilesAndMissingFiles) {
  testing::ScopedTempDir dir;
  testing::WriteFile("sp.tree", "((A:1,B:2)x,C);\n");
  std::ostringstream out;
  std::string err;
  // On success nothing is printed. A path that cannot be read puts "Not Found" on the stream and
  // the reason into err.
  auto t = ParserToTree("sp.tree", 0, 0, out, &err);
  ASSERT_NE(t, nullptr) << err;
  EXPECT_EQ(LeafLabels(*t), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(out.str(), "");

  EXPECT_EQ(ParserToTree("missing.tree", 0, 0, out, &err), nullptr);
  EXPECT_EQ(out.str(), "missing.tree Not Found\n");
  EXPECT_NE(err.find("missing.tree"), std::string::npos);

  // The stream keeps what was written, so it is emptied before each step to compare one message
  // alone.
  out.str("");
  EXPECT_EQ(ParserToTree(".", 0, 0, out, &err), nullptr);
  EXPECT_EQ(out.str(), ". Not Found\n");
  EXPECT_NE(err.find("folder"), std::string::npos) << err;

  out.str("");
  EXPECT_EQ(ParserToTree("", 0, 0, out, &err), nullptr);
  // The path is printed as given, so an empty one leaves the line starting with a blank.
  EXPECT_EQ(out.str(), " Not Found\n");
  EXPECT_NE(err.find("empty path"), std::string::npos) << err;

  testing::WriteFile("bad.tree", "(A,B,C);");
  out.str("");
  EXPECT_EQ(ParserToTree("bad.tree", 0, 0, out, &err), nullptr);
  // A file that was read but refused is not reported as missing: the stream stays empty, and err
  // starts with the path and position.
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.rfind("bad.tree:1:1: ", 0), 0u) << err;
}

}  // namespace
}  // namespace trirec
