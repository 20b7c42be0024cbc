#include "trees/LeafMapping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "outputs/MapLog.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

using testing::ParseDomain;
using testing::ParseGene;
using testing::ParseSpecies;
using testing::ReadFile;
using testing::ScopedTempDir;

// Keys run on across the whole list of gene trees, so a single mapKey names one leaf in one of
// them, and the returned table leads from a key back to its node. The table is sized for all nodes
// of all trees before setgenekey fills it. Callers that need only the keys drop the result.
KeyTable NumberGenes(const std::vector<tree*>& genes) {
  size_t total = 0;
  for (const tree* t : genes) total += static_cast<size_t>(t->NodeCount());
  KeyTable table(total);
  setgenekey(genes, static_cast<int>(genes.size()), &table);
  return table;
}

// The plain search, character by character, as a reference.
bool MatchesLiterally(const std::string& domainLabel,
                      const std::string& geneLabel) {
  // Text before the first '_' is skipped, and each '_' starts a new comparison at the front of the
  // gene label. For d1_g1 against g10, "d1" is skipped and "g1" fits the start, so it matches. For
  // d1_g1_g2 against g10, the second run fails where '2' meets '1'.
  bool inRun = false;
  size_t place = 0;
  for (char c : domainLabel) {
    if (c == '_') {
      inRun = true;
      place = 0;
      continue;
    }
    if (!inRun) continue;
    // A run longer than the gene label fails here: g1x against g1 has used up both characters when
    // it reaches 'x'.
    if (place >= geneLabel.size() || geneLabel[place] != c) return false;
    ++place;
  }
  // The gene label need not be used up, so a prefix is enough. A label without any '_' gets here
  // without a comparison and matches whichever leaf is tried first.
  return true;
}

TEST(LeafMapping, GeneLeavesOntoSpeciesLeaves) {
  ScopedTempDir dir;
  auto species = ParseSpecies("((A,B),(A,C));");
  NumberTree(species.get());
  auto gene = ParseGene("((g1_A,g2_X),(g3_B,g4));");
  std::vector<tree*> genes = {gene.get()};
  NumberGenes(genes);
  const MapFailures failures = MapLeafNodes(genes, *species, 1);
  AppendMapLog(failures.logLines);
  EXPECT_EQ(gene->leaves[0]->mapKey, 0);  // first A in leaves order
  EXPECT_EQ(gene->leaves[2]->mapKey, 1);  // B
  // The value left in place is 0, which is also the key of the first A. A miss therefore shows in
  // the failure count and names, not in mapKey.
  EXPECT_EQ(gene->leaves[1]->mapKey, 0);  // unmatched: unchanged
  EXPECT_EQ(failures.count, 2);
  // g2_X names a species the tree lacks, and g4 has no species part, so its name is empty and its
  // log line begins with the blank.
  EXPECT_EQ(failures.firstNames, (std::vector<std::string>{"X", ""}));
  EXPECT_EQ(ReadFile(kMapLogName),
            "X failed to match a node !\n failed to match a node !\n");
}

TEST(LeafMapping, DomainLeavesOntoGeneLeaves) {
  struct Case {
    const char* domainLeaf;
    const char* expectedGeneLabel;  // null: no match
  };
  // Gene leaves in search order: g10, g1, g2 (tree F), then h1 (tree H).
  const Case cases[] = {
      {"d1_g1_F", "g10"},   // the run is only a prefix: g10 comes first
      {"d1_g2_F", "g2"},    {"d1_h1_F", "h1"},  // every gene tree is searched
      {"d1_F", "g10"},      // no run left: the first gene leaf
      {"d9_g9_F", nullptr}, {"d1_g_g1_F", "g10"},  // every run a prefix
      {"d1_g1_g2_F", nullptr},                     // runs that disagree
      {"d1__F", "g10"},                            // an empty run
      {"d1_g1x_F", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domainLeaf);
    ScopedTempDir dir;
    auto f = ParseGene("((g10_C,g1_A),g2_B);");
    auto h = ParseGene("(h1_A,h2_B);");
    std::vector<tree*> genes = {f.get(), h.get()};
    const KeyTable table = NumberGenes(genes);
    auto domain = ParseDomain(std::string("(") + c.domainLeaf + ",d2_h2_H);");
    NumberTree(domain.get());
    // Family keys from the offsets, as a load makes them, and each leaf's
    // gene leaf by domain key.
    const std::vector<int> offsets = GeneKeyOffsets(genes);
    KeyTable leafGenes;
    const MapFailures failures =
        MapLeafNodes(domain.get(), genes, 2, nullptr, &offsets, &leafGenes);
    AppendMapLog(failures.logLines);
    const node* leaf = domain->leaves[0];
    ASSERT_EQ(leafGenes.size(), 3u);
    EXPECT_EQ(leafGenes[static_cast<size_t>(domain->root->key)], nullptr);
    EXPECT_EQ(leafGenes[static_cast<size_t>(domain->leaves[1]->key)],
              table[static_cast<size_t>(domain->leaves[1]->mapKey)]);
    if (c.expectedGeneLabel == nullptr) {
      EXPECT_EQ(leafGenes[static_cast<size_t>(leaf->key)], nullptr);
      EXPECT_EQ(leaf->mapKey, 0);
      EXPECT_EQ(failures.count, 1);
      EXPECT_EQ(ReadFile(kMapLogName),
                leaf->label + " failed to match a node !\n");
    } else {
      EXPECT_EQ(table[static_cast<size_t>(leaf->mapKey)]->label,
                c.expectedGeneLabel);
      EXPECT_EQ(leafGenes[static_cast<size_t>(leaf->key)],
                table[static_cast<size_t>(leaf->mapKey)]);
      EXPECT_EQ(failures.count, 0);
      EXPECT_EQ(ReadFile(kMapLogName), "");
    }
    EXPECT_EQ(table[static_cast<size_t>(domain->leaves[1]->mapKey)]->label,
              "h2");
  }
}

// One cache across calls, as a run's domain trees use it: gene lists that
// repeat, change order or shrink, renumbered in between, map as a fresh
// index maps them.
TEST(LeafMapping, CachedIndexMapsAsAFreshOne) {
  auto f = ParseGene("((g10_C,g1_A),g2_B);");
  auto h = ParseGene("(g1x_A,h2_B);");
  // The order decides the target: d1_g1 meets g10 first when f leads the list, but g1x when h
  // leads. With h alone, d3_g2 has no match either. An index kept from the wrong list would give
  // other keys or other log lines.
  const std::vector<std::vector<tree*>> lists = {
      {f.get(), h.get()}, {f.get(), h.get()}, {h.get(), f.get()},
      {h.get()},          {f.get(), h.get()}};
  GeneLeafIndexCache cache;
  for (size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE("gene list " + std::to_string(i));
    const std::vector<tree*>& genes = lists[i];
    const int count = static_cast<int>(genes.size());
    // Numbering again for each list can give the same leaf another key, so keys remembered by the
    // cache from an earlier round would show up as a difference.
    NumberGenes(genes);
    // Each mapping gets a domain tree of its own, so that the second call cannot hide a leaf the
    // first one left unset.
    auto cached = ParseDomain("((d1_g1_F,d2_h2_H),(d3_g2_F,d4_zz_F));");
    auto fresh = ParseDomain("((d1_g1_F,d2_h2_H),(d3_g2_F,d4_zz_F));");
    NumberTree(cached.get());
    NumberTree(fresh.get());
    const MapFailures a = MapLeafNodes(cached.get(), genes, count, &cache);
    const MapFailures b = MapLeafNodes(fresh.get(), genes, count);
    EXPECT_EQ(a.logLines, b.logLines);
    for (size_t l = 0; l < cached->leaves.size(); ++l) {
      EXPECT_EQ(cached->leaves[l]->mapKey, fresh->leaves[l]->mapKey);
    }
  }
}

TEST(LeafMapping, LogCollectsEveryRunInOrder) {
  ScopedTempDir dir;
  auto species = ParseSpecies("(A,B);");
  NumberTree(species.get());
  auto gene = ParseGene("(g1_A,g2_Q);");
  std::vector<tree*> genes = {gene.get()};
  NumberGenes(genes);
  auto domain = ParseDomain("(d1_g1_F,d2_zz_F);");
  NumberTree(domain.get());
  // Three calls append to one file. The same species miss is logged twice, so lines are neither
  // merged nor overwritten, and the domain miss between them shows the label without its gene
  // name.
  AppendMapLog(MapLeafNodes(genes, *species, 1).logLines);
  AppendMapLog(MapLeafNodes(domain.get(), genes, 1).logLines);
  AppendMapLog(MapLeafNodes(genes, *species, 1).logLines);
  EXPECT_EQ(ReadFile(kMapLogName),
            "Q failed to match a node !\nd2_zz failed to match a node !\n"
            "Q failed to match a node !\n");
}

// A touch makes a missing log and leaves an existing one as it is, also
// one removed since the last touch; a folder in its place is refused.
TEST(LeafMapping, TouchMakesTheLogOnlyWhenMissing) {
  ScopedTempDir dir;
  std::string problem;
  EXPECT_TRUE(TouchMapLog(&problem));
  EXPECT_EQ(ReadFile(kMapLogName), "");
  AppendMapLog({"x failed to match a node !"});
  EXPECT_TRUE(TouchMapLog(&problem));
  EXPECT_EQ(ReadFile(kMapLogName), "x failed to match a node !\n");
  std::filesystem::remove(kMapLogName);
  EXPECT_TRUE(TouchMapLog(&problem));
  EXPECT_TRUE(std::filesystem::exists(kMapLogName));
  std::filesystem::create_directory("folder");
  EXPECT_FALSE(TouchMapLog(&problem, "folder"));
  EXPECT_NE(problem.find("folder"), std::string::npos) << problem;
}

TEST(LeafMapping, IndexedSearchEqualsThePlainScan) {
  // The fixed seed repeats the same rounds on each run with the same standard library, so a
  // failing round can be run again.
  std::mt19937 rng(20261222);
  // The underscore has to stay last: the upper bound of the draw, 2 or 1, decides whether it can
  // be picked. Gene labels are drawn without it, since the reader would cut the label there.
  const std::string alphabet = "ab_";
  auto randomText = [&](int maxLength, bool underscores) {
    // Some texts share a long start, so that labels tie past eight bytes.
    std::string s = std::uniform_int_distribution<int>(0, 2)(rng) == 0
                        ? "abababa"
                        : "";
    const int length = std::uniform_int_distribution<int>(1, maxLength)(rng);
    for (int i = 0; i < length; ++i) {
      s += alphabet[std::uniform_int_distribution<size_t>(
          0, underscores ? 2 : 1)(rng)];
    }
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    ScopedTempDir dir;
    std::vector<std::unique_ptr<tree>> owned;
    std::vector<tree*> genes;
    const int geneCount = std::uniform_int_distribution<int>(1, 3)(rng);
    std::string trace;
    // Every tenth round has gene trees of hundreds of leaves, so that a
    // prefix's range of labels spans many blocks of the index.
    const bool big = round % 10 == 9;
    for (int g = 0; g < geneCount; ++g) {
      std::string text = randomText(big ? 9 : 3, false);
      text += "_S";
      const int extra = big ? std::uniform_int_distribution<int>(100, 700)(rng)
                            : std::uniform_int_distribution<int>(1, 4)(rng);
      // Each step wraps the text so far and one new leaf in a group, giving a caterpillar. At
      // least one step is needed, because the reader refuses a tree of a single leaf.
      for (int i = 0; i < extra; ++i) {
        std::string grown = "(";
        grown += text;
        grown += ',';
        grown += randomText(big ? 9 : 3, false);
        grown += "_S)";
        text = grown;
      }
      text += ';';
      // The owned vector keeps the trees alive while the plain pointers in genes are in use.
      owned.push_back(ParseGene(text));
      genes.push_back(owned.back().get());
      trace += text + " ";
    }
    const KeyTable table = NumberGenes(genes);
    // This first leaf has a run without underscores; the six added below may hold empty runs,
    // several runs or a leading '_'.
    std::string domainText = "x_" + randomText(4, false) + "_F";
    for (int i = 0; i < 6; ++i) {
      std::string grown = "(";
      grown += domainText;
      grown += ',';
      grown += randomText(6, true);
      grown += "_F)";
      domainText = grown;
    }
    domainText += ";";
    SCOPED_TRACE(trace + domainText);
    auto domain = ParseDomain(domainText);
    NumberTree(domain.get());
    MapLeafNodes(domain.get(), genes, geneCount);
    for (const node* d : domain->leaves) {
      SCOPED_TRACE(d->label);
      // The first hit in tree order, then leaves order, is kept, which is the rule the index has
      // to reproduce. A miss stays at -1 and is compared as 0, the value an unmatched leaf keeps.
      int expected = -1;
      for (const tree* g : genes) {
        for (const node* leaf : g->leaves) {
          if (expected < 0 && MatchesLiterally(d->label, leaf->label)) {
            expected = leaf->key;
          }
        }
      }
      EXPECT_EQ(d->mapKey, expected < 0 ? 0 : expected);
    }
    (void)table;
  }
}

TEST(LeafMapping, DeepCaterpillar) {
  ScopedTempDir dir;
  // The depth grows with the number of leaves, so a walk that called itself once per level would
  // go about 100000 calls deep.
  const int leaves = 100000;
  auto s = ParseSpecies(testing::CaterpillarNewick(
      leaves, [](int i) { return testing::Numbered("s", i); }));
  // Leaf 12 is g12_s12 here and d12_g12_F in the domain tree, so leaf i should map onto leaf i at
  // both steps.
  auto g = ParseGene(testing::CaterpillarNewick(leaves, [](int i) {
    return testing::Numbered("g", i, "_") + testing::Numbered("s", i);
  }));
  auto d = ParseDomain(testing::CaterpillarNewick(leaves, [](int i) {
    return testing::Numbered("d", i, "_") + testing::Numbered("g", i, "_F");
  }));
  NumberTree(s.get());
  std::vector<tree*> genes = {g.get()};
  NumberGenes(genes);
  NumberTree(d.get());
  EXPECT_EQ(MapLeafNodes(genes, *s, 1).count, 0);
  // g1 .. g9 are prefixes of later labels, but come first in search order.
  EXPECT_EQ(MapLeafNodes(d.get(), genes, 1).count, 0);
  for (int i : {0, 1, 7, 12345, leaves - 1}) {
    EXPECT_EQ(g->leaves[static_cast<size_t>(i)]->mapKey,
              s->leaves[static_cast<size_t>(i)]->key);
    EXPECT_EQ(d->leaves[static_cast<size_t>(i)]->mapKey,
              g->leaves[static_cast<size_t>(i)]->key);
  }
}

}  // namespace
}  // namespace trirec
