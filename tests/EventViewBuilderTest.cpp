// The event view: its Newick lines against the tree writer, and a whole
// run's view, made on several threads, against the one made on one.

#include "outputs/EventViewBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run/InputLoading.h"
#include "cli/Options.h"
#include "run/RunSteps.h"
#include "RandomFamily.h"
#include "ReconciledRun.h"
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

// Draws 300 random trees, a hundred for each reader, and compares the line made from a tree's
// shape with the writer's output for the same tree. The seed is fixed, so a failing round comes
// back on the next run.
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
    // The same remainder picks names, parser and shape, so species trees are drawn as Joins, gene
    // trees as Caterpillar and domain trees as Mixed.
    const int kind = round % 3;
    std::vector<std::string> names;
    for (int l = 0; l < leaves; ++l) {
      // The number l keeps gene leaves distinct, while the species part comes from ten values, so
      // several leaves may share a species.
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

// Sets paths only; costs and other settings keep their defaults, and the thread count is filled in
// by ViewOnThreads.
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
  // Equal bounds fix the size at exactly 1100 leaves, and only for the first gene tree and the
  // first domain tree; the others keep the ranges below.
  const std::optional<testing::Span> huge =
      big ? std::optional<testing::Span>({1100, 1100}) : std::nullopt;
  testing::DrawFamily({.species = {3, 30},
                       .geneTrees = {1, 12},
                       .geneLeaves = {2, 40},
                       .firstGeneLeaves = huge,
                       .domainTrees = {1, 40},
                       .domainLeaves = {2, 30},
                       .firstDomainLeaves = huge,
                       .geneShape = TreeShape::Mixed,
                       .domainShape = TreeShape::Mixed},
                      rng)
      .Write(dir);
}

// Takes settings by value, so setting the thread count leaves the caller's copy alone.
RunView ViewOnThreads(Settings settings, int threads) {
  settings.threads = threads;
  RunState run;
  std::string err;
  // EXPECT with an early return stands in for ASSERT, which needs a function returning void. A
  // failed run gives an empty view.
  const bool reconciled = testing::ReconcileRun(settings, &run, &err);
  EXPECT_TRUE(reconciled) << err;
  if (!reconciled) return RunView();
  RunView view = MakeRunView(settings, run);
  // The sweep's sums of the same values agree with the view's totals.
  std::vector<GeneSpeciesResult> shown;
  EXPECT_EQ(SumValues(ValuesOf(run, run.domainResults, &shown), view.costs),
            view.totals);
  return view;
}

TEST(EventViewBuilder, ARunsViewIsTheSameOnAnyNumberOfThreads) {
  ScopedTempDir dir;
  std::mt19937 rng(17);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const std::string folder = Numbered("run", round);
    // Rounds 7, 15 and 23 are the big ones, three of 24.
    WriteRandomRun(folder, round % 8 == 7, &rng);
    const Settings settings = SettingsFor(folder);
    const RunView one = ViewOnThreads(settings, 1);
    // At least one domain tree is drawn, so an empty list means the run failed; stopping here
    // keeps two empty views from passing as equal.
    ASSERT_FALSE(one.domains.empty());
    for (int threads : {2, 5}) {
      // Each call reconciles again from the files on disk, so the comparison covers the
      // reconciliation as well as the making of the view.
      EXPECT_TRUE(ViewOnThreads(settings, threads) == one) << threads;
    }
  }
}

}  // namespace
}  // namespace trirec
