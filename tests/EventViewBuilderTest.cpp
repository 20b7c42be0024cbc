// The event view: its Newick lines against the tree writer, and a whole
// run's view, made on several threads, against the one made on one.

#include "outputs/EventViewBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run/InputLoading.h"
#include "cli/Options.h"
#include "run/RunSteps.h"
#include "TestSupport.h"
#include "parallel/ParallelFor.h"
#include "reference/RandomTrees.h"
#include "trees/NewickWriter.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using reference::RandomNewick;
using reference::TreeShape;
using testing::Numbered;
using testing::ScopedTempDir;
using testing::WriteFile;

TEST(EventViewBuilder, NewickLineIsWhatTheTreeWriterWrites) {
  std::mt19937 rng(5);
  auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  const TreeShape shapes[] = {TreeShape::Joins, TreeShape::Caterpillar,
                              TreeShape::Mixed};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Gene leaves carry a species part.
    const int leaves = uniform(2, 60);
    const int kind = round % 3;
    std::vector<std::string> names;
    for (int l = 0; l < leaves; ++l) {
      names.push_back(kind == 1 ? Numbered("g", l) + Numbered("_S", uniform(0, 9))
                                : Numbered(kind == 0 ? "S" : "d", l));
    }
    const std::string text = RandomNewick(names, &rng, shapes[round % 3]);
    auto t = kind == 0   ? testing::ParseSpecies(text)
             : kind == 1 ? testing::ParseGene(text)
                         : testing::ParseDomain(text);
    ASSERT_NE(t, nullptr) << text;
    NumberTree(t.get());
    std::ostringstream written;
    WritIntoFile(t->root, written);
    EXPECT_EQ(NewickLine(ShapeOf(t->root)), written.str());
  }
}

Settings SettingsFor(const std::string& dir) {
  Settings s;
  s.domainListPath = dir + "/list.txt";
  s.geneFolder = dir + "/genes/";
  s.speciesTreePath = dir + "/species.tree";
  s.reportPath = dir + "/report.txt";
  return s;
}

// Domain trees over shared gene trees; with big, a gene tree and a domain
// tree of over a thousand leaves.
void WriteRandomRun(const std::string& dir, bool big, std::mt19937* rng) {
  auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(*rng);
  };
  fs::create_directories(dir + "/genes");
  const int species = uniform(3, 30);
  std::vector<std::string> names;
  for (int s = 0; s < species; ++s) names.push_back(Numbered("S", s));
  WriteFile(dir + "/species.tree", RandomNewick(names, rng) + "\n");
  std::vector<std::string> geneLeaves;  // "<leaf>_<tree>"
  const int geneTrees = uniform(1, 12);
  for (int t = 0; t < geneTrees; ++t) {
    const std::string family = Numbered("fam", t);
    std::vector<std::string> leaves;
    for (int l = big && t == 0 ? 1100 : uniform(2, 40); l > 0; --l) {
      const std::string leaf =
          Numbered("g", static_cast<long long>(geneLeaves.size()));
      geneLeaves.push_back(leaf + "_" + family);
      leaves.push_back(leaf + Numbered("_S", uniform(0, species - 1)));
    }
    WriteFile(dir + "/genes/" + family + ".tree",
              RandomNewick(leaves, rng, TreeShape::Mixed) + "\n");
  }
  std::string list;
  const int domainTrees = uniform(1, 40);
  for (int d = 0; d < domainTrees; ++d) {
    std::vector<std::string> leaves;
    for (int l = big && d == 0 ? 1100 : uniform(2, 30); l > 0; --l) {
      leaves.push_back(Numbered("d", l) + "_" +
                       geneLeaves[static_cast<size_t>(uniform(
                           0, static_cast<int>(geneLeaves.size()) - 1))]);
    }
    const std::string path = dir + Numbered("/dom", d, ".tree");
    WriteFile(path, RandomNewick(leaves, rng, TreeShape::Mixed) + "\n");
    list += path + "\n";
  }
  WriteFile(dir + "/list.txt", list);
}

RunView ViewOnThreads(const Settings& settings, int threads) {
  SetWorkerThreads(threads);
  RunState run;
  std::ostringstream out;
  std::string err;
  const bool reconciled =
      ReadDomainList(settings.domainListPath, &run.domainList, out, &err) &&
      LoadSpeciesTree(settings.speciesTreePath, &run.speciesTree,
                      &run.speciesKeyTable, out, &err) &&
      ReconcileDomainTrees(settings, &run, out, &err);
  EXPECT_TRUE(reconciled) << err;
  return reconciled ? ApplyResults(settings, &run) : RunView();
}

TEST(EventViewBuilder, ARunsViewIsTheSameOnAnyNumberOfThreads) {
  ScopedTempDir dir;
  const int before = WorkerThreads();
  std::mt19937 rng(17);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const std::string folder = Numbered("run", round);
    WriteRandomRun(folder, round % 8 == 7, &rng);
    const Settings settings = SettingsFor(folder);
    const RunView one = ViewOnThreads(settings, 1);
    ASSERT_FALSE(one.domains.empty());
    for (int threads : {2, 5}) {
      EXPECT_TRUE(ViewOnThreads(settings, threads) == one) << threads;
    }
  }
  SetWorkerThreads(before);
}

}  // namespace
}  // namespace trirec
