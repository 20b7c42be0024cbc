#include "reconcile/StepMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "DomainGeneSupport.h"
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
  const int before = WorkerThreads();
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
      SetWorkerThreads(threads);
      DomainReconciliationStats stats;
      DomainTraceback result;
      std::string err;
      ASSERT_TRUE(ComputeBounds(f.domain.get(), f.geneTrees, f.GeneNodeTotal(),
                                f.domainKeys, f.geneKeys, f.speciesKeys,
                                {.DD = 2, .DTA = 4, .DTB = 6}, &result, &err,
                                &stats))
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
  SetWorkerThreads(before);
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

TEST(StepMemory, HugeSizesSaturateInsteadOfWrapping) {
  const std::uint64_t big = std::uint64_t{1} << 40;
  EXPECT_EQ(EstimateDomainStepBytes({big, big, big}), UINT64_MAX);
}

}  // namespace
}  // namespace trirec
