// The transfer scan of one row, built in one piece or in several that are
// merged, against the literal scan of every candidate in key order.

#include "reconcile/TransferScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "DomainGeneSupport.h"
#include "reconcile/TransferGeneCost.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

using testing::Family;
using testing::LoadFamily;
using testing::Numbered;
using testing::TreeShape;

// One child row: S by gene key, the sentinel outside the active keys.
struct TestRow {
  std::vector<Cost> subtree;
  std::vector<int> active;
  ChildRow View() const { return {subtree.data(), &active}; }
};

// S values from a small range, so that many candidates tie; some active
// keys hold the sentinel.
TestRow RandomRow(size_t keys, std::mt19937* rng) {
  TestRow row;
  row.subtree.assign(keys, kInf);
  std::uniform_int_distribution<int> coin(0, 9);
  for (size_t k = 0; k < keys; ++k) {
    const int c = coin(*rng);
    if (c < 4) continue;
    row.active.push_back(static_cast<int>(k));
    if (c > 4) row.subtree[k] = coin(*rng) % 4;
  }
  return row;
}

// Step 5 of a cell as written: every key in increasing order, a strictly
// smaller cost replacing the kept one, T1 <= T2 keeping the left child.
TransferPick LiteralPick(const Family& f, const TestRow& left,
                         const TestRow& right, int k, Cost bound, Cost dta,
                         Cost dtb) {
  TransferPick pick;
  Cost best = bound;
  const node* g = f.geneKeys[static_cast<size_t>(k)];
  for (size_t i = 0; i < f.geneKeys.size(); ++i) {
    const node* h = f.geneKeys[i];
    const int key = static_cast<int>(i);
    Cost weight = dtb;
    if (h->root == g->root) {
      if (comparable(g, key, f.geneKeys) || comparable(h, k, f.geneKeys)) {
        continue;
      }
      weight = dta;
    }
    const Cost t1 = AddCost(left.subtree[static_cast<size_t>(k)],
                            right.subtree[i]);
    const Cost t2 = AddCost(left.subtree[i],
                            right.subtree[static_cast<size_t>(k)]);
    const Cost cost =
        AddCost(weight, std::min(t1, t2), ExtraLoss(g, h, f.speciesKeys));
    if (cost < best) {
      best = cost;
      pick = {cost, key, t1 <= t2};
    }
  }
  return pick;
}

TEST(TransferScan, PiecesMergeToTheLiteralPickOnRandomRows) {
  std::mt19937 rng(424242);
  auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  // Rows and spares live across rounds and piece counts, so that what one
  // preparation leaves behind is cleared by the next.
  TransferScan::Row row;
  std::vector<TransferScan::Row> spareRows(6);
  std::vector<TransferScan::Row*> spare;
  for (TransferScan::Row& r : spareRows) spare.push_back(&r);
  int transfers = 0;
  for (int round = 0; round < 150; ++round) {
    const testing::RandomFamily family =
        testing::DrawFamily({.species = {2, 9},
                             .geneTrees = {1, 7},
                             .geneLeaves = {1, 9},
                             .speciesShape = TreeShape::Mixed,
                             .geneShape = TreeShape::Mixed},
                            &rng);
    SCOPED_TRACE(family.Describe());
    Family f = LoadFamily(family);
    testing::PlaceAtRandom(&f, &rng);
    const Cost dta = uniform(0, 3);
    const Cost dtb = uniform(0, 3);
    const TestRow left = RandomRow(f.geneKeys.size(), &rng);
    const TestRow right = RandomRow(f.geneKeys.size(), &rng);
    const TransferScan scan(f.geneKeys, f.speciesKeys, dta, dtb);
    std::vector<int> donors;
    std::set_union(left.active.begin(), left.active.end(),
                   right.active.begin(), right.active.end(),
                   std::back_inserter(donors));
    std::vector<size_t> pieceCounts{1, 2, 3, 5, 7};
    std::shuffle(pieceCounts.begin(), pieceCounts.end(), rng);
    for (size_t pieces : pieceCounts) {
      SCOPED_TRACE(Numbered("pieces ", static_cast<long long>(pieces)) +
                   Numbered(" DTA ", dta) + Numbered(" DTB ", dtb));
      scan.PrepareRowInPieces(&row, left.View(), right.View(), spare, pieces);
      // Donors are the children's active keys, as in the program.
      for (const int key : donors) {
        for (const Cost bound : {kInf, Cost{3}, Cost{6}}) {
          const TransferPick fast = scan.Pick(row, key, bound);
          const TransferPick literal =
              LiteralPick(f, left, right, key, bound, dta, dtb);
          SCOPED_TRACE(Numbered("donor ", key) + Numbered(" bound ", bound));
          ASSERT_EQ(fast.cost, literal.cost);
          if (literal.cost >= bound) continue;
          ++transfers;
          ASSERT_EQ(fast.recipient, literal.recipient);
          ASSERT_EQ(fast.leftStays, literal.leftStays);
        }
      }
    }
  }
  EXPECT_GT(transfers, 1000);
}

// The scan's bounds hold only for placements that climb; it refuses others
// rather than answer wrongly.
TEST(TransferScan, RefusesAGeneNodePlacedAboveItsParent) {
  Family f = LoadFamily("((A,B),C);", {"((a_A,b_B),c_C);"});
  testing::PlaceAtLca(&f);
  EXPECT_NO_THROW(TransferScan(f.geneKeys, f.speciesKeys, 4, 6));
  // The gene root on A: the node above a and b, on their A-B ancestor, and
  // c on C are no longer on or below it.
  f.geneKeys.back()->mapKey = 0;
  EXPECT_THROW(TransferScan(f.geneKeys, f.speciesKeys, 4, 6),
               std::invalid_argument);
}

}  // namespace
}  // namespace trirec
