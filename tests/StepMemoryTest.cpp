#include "reconcile/StepMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "DomainGeneSupport.h"
#include "TestSupport.h"
#include "base/HeapInUse.h"
#include "reconcile/DomainStep.h"
#include "reconcile/DuplicationLoss.h"
#include "run/InputLoading.h"
#include "reconcile/DomainGeneTables.h"
#include "reconcile/DomainReconciliation.h"
#include "parallel/ParallelFor.h"

namespace trirec {
namespace {

using testing::Family;
using testing::LoadFamily;
using testing::Numbered;
using reference::TreeShape;

// Each domain leaf's gene leaf by domain key, as a load keeps them.
KeyTable LeafGenesOf(const Family& f) {
  KeyTable leafGenes(f.domainKeys.size(), nullptr);
  for (const node* leaf : f.domain->leaves) {
    leafGenes[static_cast<size_t>(leaf->key)] =
        f.geneKeys[static_cast<size_t>(leaf->mapKey)];
  }
  return leafGenes;
}

// The estimate against what a reconciliation really held at its peak, on
// families from tiny to a few thousand gene nodes and in every shape: it
// must never fall short (a step it lets through must fit), and should not
// overstate by much (a step that fits must not be refused).
TEST(StepMemory, CoversWhatAStepHoldsWithoutOverstating) {
  struct Case {
    int species, geneTrees, geneLeaves, domainLeaves;
    TreeShape shape;
  };
  const Case cases[] = {
      {3, 1, 2, 2, TreeShape::Joins},
      {8, 3, 20, 30, TreeShape::Mixed},
      {20, 2, 300, 200, TreeShape::Caterpillar},
      {40, 4, 500, 1000, TreeShape::Joins},
      {30, 1, 2000, 64, TreeShape::Caterpillar},
  };
  std::mt19937 rng(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(Numbered("gene leaves per tree ", c.geneLeaves));
    Family f = LoadFamily(
        testing::DrawFamily({.species = {c.species, c.species},
                             .geneTrees = {c.geneTrees, c.geneTrees},
                             .geneLeaves = {c.geneLeaves, c.geneLeaves},
                             .domainTrees = {1, 1},
                             .domainLeaves = {c.domainLeaves, c.domainLeaves},
                             .speciesShape = TreeShape::Mixed,
                             .geneShape = c.shape,
                             .domainShape = c.shape},
                            &rng));
    testing::PlaceAtLca(&f);

    const DomainStepSize size{
        static_cast<std::uint64_t>(f.domain->NodeCount()),
        static_cast<std::uint64_t>(f.GeneNodeTotal()),
        static_cast<std::uint64_t>(f.species->NodeCount()),
        StoredCellsBound(f.domainKeys, LeafGenesOf(f),
                         static_cast<std::uint64_t>(f.GeneNodeTotal())),
        1};
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(Numbered("threads ", threads));
      DomainReconciliationStats stats;
      DomainTraceback result;
      std::string err;
      ASSERT_TRUE(ComputeBounds(f.domain.get(), f.geneTrees, f.GeneNodeTotal(),
                                f.domainKeys, f.geneKeys, f.speciesKeys,
                                {.DD = 2, .DTA = 4, .DTB = 6}, &result, &err,
                                &stats, {}, {}, threads))
          << err;
      const std::uint64_t held = stats.tableBytes + stats.workingBytes;
      DomainStepSize withWorkers = size;
      withWorkers.workers = static_cast<std::uint64_t>(threads);
      const std::uint64_t estimate = EstimateDomainStepBytes(withWorkers);
      EXPECT_GE(estimate, held);
      if (threads == 1) {
        EXPECT_LE(estimate, 3 * held + 4096) << "held " << held;
      }
    }
  }
}

// A dataset on disk, loaded as a run loads its first domain tree.
struct LoadedStep {
  std::unique_ptr<tree> species;
  KeyTable speciesKeys;
  GeneTreeCache cache;
  std::unique_ptr<tree> domain;
  DomainStep step;
  std::vector<GeneSpeciesResult> placements;
  std::vector<const GeneSpeciesResult*> geneSpecies;
};

struct Shape {
  const char* name;
  int species;
  TreeShape speciesShape;
  int geneTrees, geneLeaves;
  TreeShape geneShape;
  int domainLeaves;
  TreeShape domainShape;
  int namedTrees;  // gene trees the domain leaves name (the first ones)
};

void WriteShape(const Shape& c, std::mt19937* rng) {
  testing::DrawFamily({.species = {c.species, c.species},
                       .geneTrees = {c.geneTrees, c.geneTrees},
                       .geneLeaves = {c.geneLeaves, c.geneLeaves},
                       .domainTrees = {1, 1},
                       .domainLeaves = {c.domainLeaves, c.domainLeaves},
                       .speciesShape = c.speciesShape,
                       .geneShape = c.geneShape,
                       .domainShape = c.domainShape,
                       .namedGeneTrees = [&](int) { return c.namedTrees; }},
                      rng)
      .Write();
}

bool LoadStep(LoadedStep* s, std::string* err) {
  Settings settings;
  settings.geneFolder = "genes/";
  std::ostringstream out;
  const MapLogWriter noLog = [](const std::vector<std::string>&,
                                std::string*) { return true; };
  if (!LoadSpeciesTree("species.tree", &s->species, &s->speciesKeys, out,
                       err) ||
      !LoadDomainTree(settings, "dom0.tree", 1, *s->species, &s->cache,
                      &s->domain, &s->step, out, err, kNoSizeLimit, &noLog)) {
    return false;
  }
  s->placements.resize(s->step.geneTrees.size());
  for (size_t i = 0; i < s->step.geneTrees.size(); ++i) {
    if (!ReconcileGeneSpecies(*s->step.geneTrees[i], *s->species,
                              s->speciesKeys, 2, 1, &s->placements[i])) {
      *err = "no gene-species placement";
      return false;
    }
  }
  for (const auto& p : s->placements) s->geneSpecies.push_back(&p);
  return true;
}

// The estimate against the most the heap held at once during a whole step
// (the copy of its gene trees, its indexes, tables, rows and results), on
// shapes that stress each of its terms, on one and several workers: it must
// never fall short, since a step it lets through must fit under -maxmem, and
// it must not overstate much, since a step that fits must not be refused.
TEST(StepMemory, CoversTheMeasuredPeakOfWholeSteps) {
  if (!HeapInUseCounted()) GTEST_SKIP() << "the heap is not counted here";
  const Shape shapes[] = {
      {"yule", 60, TreeShape::Joins, 20, 60, TreeShape::Joins, 300,
       TreeShape::Joins, 20},
      {"one big family, small domain tree", 200, TreeShape::Mixed, 2, 4000,
       TreeShape::Joins, 8, TreeShape::Joins, 2},
      {"caterpillar genes", 100, TreeShape::Caterpillar, 2, 1500,
       TreeShape::Caterpillar, 40, TreeShape::Mixed, 2},
      {"caterpillar species", 2000, TreeShape::Caterpillar, 8, 200,
       TreeShape::Joins, 200, TreeShape::Joins, 8},
      {"caterpillar domain", 30, TreeShape::Joins, 4, 300, TreeShape::Mixed,
       600, TreeShape::Caterpillar, 4},
      {"domain leaves on one tree of many", 50, TreeShape::Joins, 40, 50,
       TreeShape::Joins, 400, TreeShape::Joins, 1},
      {"wide domain tree, tiny family", 8, TreeShape::Joins, 1, 6,
       TreeShape::Joins, 2000, TreeShape::Joins, 1},
  };
  std::mt19937 rng(27);
  for (const Shape& c : shapes) {
    SCOPED_TRACE(c.name);
    testing::ScopedTempDir dir;
    WriteShape(c, &rng);
    LoadedStep s;
    std::string err;
    ASSERT_TRUE(LoadStep(&s, &err)) << err;
    const DomainStep& step = s.step;
    // Each thread count twice through one family cache: first the step
    // makes its copy of the gene trees, then it reads the kept one.
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(Numbered("threads ", threads));
      StepFamilyCache families;
      for (const bool copies : {true, false}) {
        SCOPED_TRACE(copies ? "family copied" : "family kept");
        const DomainStepSize size = StepSizeOf(
            step.domainKeyTable, step.leafGenes, step.geneTrees,
            static_cast<std::uint64_t>(s.species->NodeCount()),
            static_cast<std::uint64_t>(threads), copies);
        DomainStepResult result;
        const std::uint64_t start = HeapBytesInUse();
        StartHeapPeak();
        const bool done = RunDomainStep(step, s.geneSpecies, s.speciesKeys,
                                        {6, 4, 2}, &result, &err, nullptr, {},
                                        &families, threads);
        const std::uint64_t peak = StopHeapPeak() - start;
        ASSERT_TRUE(done) << err;
        const std::uint64_t estimate = EstimateDomainStepBytes(size);
        EXPECT_GE(estimate, peak);
        // Measured at 1.13 to 2.09 times on one worker (the peak of four
        // varies with how many of them the fill takes at once).
        if (threads == 1) {
          EXPECT_LE(estimate, 22 * peak / 10) << peak;
        }
      }
    }
  }
}

// Without a bound on the stored cells, every cell of every internal row
// counts: 4 internal rows of 9 domain nodes by 100 gene nodes, 360 cells
// beyond the bound of 40, each a gene key, its K and its recipient (4 bytes
// each) and its choice (1 byte): 4,680 bytes.
TEST(StepMemory, CountsEveryCellWithoutABound) {
  static_assert(sizeof(CellChoice) == 1, "a stored cell is 13 bytes");
  const std::uint64_t some = EstimateDomainStepBytes({9, 100, 7, 40, 1});
  const std::uint64_t every = EstimateDomainStepBytes({9, 100, 7, 0, 1});
  EXPECT_EQ(every - some, 4680u);
}

// Multiplying just two of these sizes gives 2^80, which is 0 modulo 2^64. A wrapped estimate could
// thus look small and let an impossible step through; the largest value cannot.
TEST(StepMemory, HugeSizesSaturateInsteadOfWrapping) {
  const std::uint64_t big = std::uint64_t{1} << 40;
  EXPECT_EQ(EstimateDomainStepBytes({big, big, big}), UINT64_MAX);
}

}  // namespace
}  // namespace trirec
