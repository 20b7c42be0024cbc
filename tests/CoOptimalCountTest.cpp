#include "reconcile/CoOptimalCount.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DomainGeneSupport.h"
#include "reconcile/DomainGeneProgram.h"
#include "reconcile/DomainGeneTables.h"
#include "reconcile/DomainReconciliation.h"
#include "reconcile/DuplicationLoss.h"
#include "reconcile/TransferGeneCost.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

using testing::Family;
using testing::LoadFamily;
using testing::Numbered;
using testing::PlaceAtRandom;

bool InSubtree(const node* z, const node* x) {
  for (; z != nullptr; z = z->parent) {
    if (z == x) return true;
  }
  return false;
}

// One event a domain node may have, given where it and its children sit.
struct Choice {
  int event;
  int recipient;  // gene key, -1 unless a transfer
  long long cost;
};

// The options of domain node d on g with its children on zl and zr, in
// the program's objective: losses are gene edges between a child and the
// gene node it descends from (g for a duplication, g's child for a
// co-divergence, g or the recipient for a transfer).
std::vector<Choice> Choices(const Family& f, const node* g, const node* zl,
                            const node* zr, long long dd, long long dta,
                            long long dtb) {
  std::vector<Choice> out;
  if (g->isLeaf) {
    if (zl == g && zr == g) out.push_back({2, -1, dd});
    return out;
  }
  for (const auto& [a, b] : {std::pair{g->left, g->right},
                             std::pair{g->right, g->left}}) {
    if (InSubtree(zl, a) && InSubtree(zr, b)) {
      out.push_back({1, -1, zl->depth - a->depth + zr->depth - b->depth});
    }
  }
  if (InSubtree(zl, g) && InSubtree(zr, g)) {
    out.push_back({2, -1, dd + zl->depth - g->depth + zr->depth - g->depth});
  }
  for (const node* h : f.geneKeys) {
    const bool same = h->root == g->root;
    if (same && (InSubtree(g, h) || InSubtree(h, g))) continue;
    const Cost extra = ExtraLoss(g, h, f.speciesKeys);
    if (extra >= kInf) continue;
    const long long w = (same ? dta : dtb) + extra;
    if (InSubtree(zl, g) && InSubtree(zr, h)) {
      out.push_back({same ? 3 : 4, h->key,
                     w + zl->depth - g->depth + zr->depth - h->depth});
    }
    if (InSubtree(zl, h) && InSubtree(zr, g)) {
      out.push_back({same ? 3 : 4, h->key,
                     w + zl->depth - h->depth + zr->depth - g->depth});
    }
  }
  return out;
}

struct Brute {
  long long minimum = -1;
  unsigned long long total = 0;
  std::vector<unsigned long long> support;  // by domain key
};

// Every assignment of a gene node and an event (and recipient) to each
// internal domain node, leaves on their own gene leaves; the least total
// cost, how many assignments reach it, and per domain node how many of
// those match the printed event. Reads the gene placements as they are.
Brute BruteForce(const Family& f, long long dd, long long dta, long long dtb,
                 const std::vector<PrintedDomainEvent>& printed) {
  const KeyTable& domain = f.domainKeys;
  std::vector<size_t> internal;
  std::vector<const node*> place(domain.size(), nullptr);
  for (size_t q = 0; q < domain.size(); ++q) {
    if (domain[q]->isLeaf) {
      place[q] = f.geneKeys[static_cast<size_t>(domain[q]->mapKey)];
    } else {
      internal.push_back(q);
    }
  }
  Brute b;
  b.support.assign(domain.size(), 0);
  std::vector<const Choice*> picked(domain.size(), nullptr);
  std::vector<std::vector<Choice>> choices(domain.size());
  auto record = [&](long long cost) {
    if (b.minimum >= 0 && cost > b.minimum) return;
    if (b.minimum < 0 || cost < b.minimum) {
      b.minimum = cost;
      b.total = 0;
      b.support.assign(domain.size(), 0);
    }
    ++b.total;
    for (size_t q = 0; q < domain.size(); ++q) {
      const PrintedDomainEvent& p = printed[q];
      if (place[q]->key != p.geneKey) continue;
      if (picked[q] == nullptr ? p.event == 0
                               : picked[q]->event == p.event &&
                                     picked[q]->recipient == p.recipientKey) {
        ++b.support[q];
      }
    }
  };
  std::function<void(size_t, long long)> events = [&](size_t j,
                                                      long long cost) {
    if (j == internal.size()) {
      record(cost);
      return;
    }
    for (const Choice& c : choices[internal[j]]) {
      picked[internal[j]] = &c;
      events(j + 1, cost + c.cost);
    }
  };
  std::vector<size_t> tuple(internal.size(), 0);
  while (true) {
    for (size_t j = 0; j < internal.size(); ++j) {
      place[internal[j]] = f.geneKeys[tuple[j]];
    }
    bool possible = true;
    for (const size_t q : internal) {
      const node* d = domain[q];
      choices[q] = Choices(f, place[q], place[static_cast<size_t>(d->left->key)],
                           place[static_cast<size_t>(d->right->key)], dd, dta,
                           dtb);
      possible = possible && !choices[q].empty();
    }
    if (possible) events(0, 0);
    size_t j = 0;
    while (j < tuple.size() && ++tuple[j] == f.geneKeys.size()) tuple[j++] = 0;
    if (j == tuple.size()) break;
  }
  return b;
}

struct RandomCase {
  testing::RandomFamily family;
  int dd = 0;
  int dta = 0;
  int dtb = 0;
  int gd = 0;
  int gl = 0;
  bool randomPlacements = false;

  std::string Describe() const {
    return family.Describe() + "\nDD " + std::to_string(dd) + " DTA " +
           std::to_string(dta) + " DTB " + std::to_string(dtb) + " GD " +
           std::to_string(gd) + " GL " + std::to_string(gl) +
           (randomPlacements ? " random placements" : "");
  }
};

RandomCase MakeCase(std::mt19937* rng) {
  auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(*rng);
  };
  RandomCase c;
  c.family = testing::DrawFamily({.species = {2, 4},
                                  .geneTrees = {1, 3},
                                  .geneLeaves = {1, 3},
                                  .domainTrees = {1, 1},
                                  .domainLeaves = {1, 5}},
                                 rng);
  if (uniform(0, 3) != 0) {  // else every cost stays 0: many ties
    c.dd = uniform(0, 4);
    c.dta = uniform(0, 4);
    c.dtb = uniform(0, 4);
    c.gd = uniform(0, 3);
    c.gl = uniform(0, 3);
  }
  c.randomPlacements = uniform(0, 2) == 0;
  return c;
}

// Both counting passes, the one on its own and the one from the fill's
// tables, against the enumeration: the minimum equals the fill's and the
// enumeration's, and the count of co-optimal reconciliations and every
// printed event's support agree.
TEST(CoOptimalCount, MatchesEnumerationOnRandomFamilies) {
  std::mt19937 rng(1422);
  int placed = 0;
  int tied = 0;
  for (int round = 0; round < 1000; ++round) {
    const RandomCase c = MakeCase(&rng);
    SCOPED_TRACE(c.Describe());
    Family f = LoadFamily(c.family);
    if (c.randomPlacements) {
      std::mt19937 placementRng(static_cast<unsigned>(round));
      PlaceAtRandom(&f, &placementRng);
    } else {
      for (tree* gene : f.geneTrees) {
        DLdynamicalgorithm(gene, f.species.get(), gene->NodeCount(),
                           f.species->NodeCount(), f.speciesKeys, c.gd, c.gl);
      }
    }
    const DomainGeneCountInput input = MakeDomainGeneCountInput(
        f.domainKeys, f.geneKeys, f.speciesKeys, c.dtb, c.dta, c.dd);

    std::string err;
    DomainGeneTables tables;
    ASSERT_TRUE(InitDomainGeneTables(&tables, *f.domain, f.domainKeys,
                                     f.geneKeys, &err));
    ASSERT_TRUE(MaxPostorderDomain(&tables, *f.domain, f.geneTrees,
                                   f.GeneNodeTotal(), f.domain->root,
                                   f.geneKeys, f.speciesKeys,
                                   {.DD = c.dd, .DTA = c.dta, .DTB = c.dtb},
                                   &err));
    Cost fillMinimum = f.domain->root->isLeaf ? 0 : kInf;
    for (const Cost v : tables.rootExactCost) fillMinimum = std::min(fillMinimum, v);

    DomainTraceback traceback;
    DomainCoOptimal fromTables;
    const bool reconciled =
        ComputeBounds(f.domain.get(), f.geneTrees, f.GeneNodeTotal(),
                      f.domainKeys, f.geneKeys, f.speciesKeys,
                      {.DD = c.dd, .DTA = c.dta, .DTB = c.dtb}, &traceback,
                      &err, nullptr, {}, {}, 1, &fromTables);
    const std::vector<PrintedDomainEvent>& printed = traceback.placements;
    DomainGeneCount count;
    ASSERT_TRUE(CountDomainGene(input, reconciled ? printed
                                                  : std::vector<PrintedDomainEvent>{},
                                &count, &err))
        << err;
    ASSERT_EQ(count.minimum, fillMinimum);
    if (!reconciled) {
      EXPECT_EQ(count.minimum, kInf);
      EXPECT_TRUE(count.total.IsZero());
      continue;
    }
    ++placed;
    const Brute brute = BruteForce(f, c.dd, c.dta, c.dtb, printed);
    ASSERT_EQ(count.minimum, brute.minimum);
    ASSERT_EQ(count.total, OptimalCount(brute.total));
    ASSERT_TRUE(fromTables.counted);
    ASSERT_EQ(fromTables.total, OptimalCount(brute.total));
    if (brute.total > 1) ++tied;
    for (size_t q = 0; q < brute.support.size(); ++q) {
      SCOPED_TRACE(f.domainKeys[q]->label);
      EXPECT_EQ(count.support[q], OptimalCount(brute.support[q]));
      EXPECT_EQ(fromTables.support[q], OptimalCount(brute.support[q]));
      EXPECT_FALSE(count.support[q].IsZero());  // the printed one is optimal
    }
  }
  EXPECT_GT(placed, 700);
  EXPECT_GT(tied, 120);  // many ties, the point of the comparison
}

// Families too big to enumerate, with domain trees big enough to be split
// into parts counted side by side: the count from the fill's tables on
// 1, 3 and 8 threads, and the one made on its own, agree exactly.
TEST(CoOptimalCount, CountsAlikeOnAnyThreadCountOnBigFamilies) {
  std::mt19937 rng(2027);
  for (int round = 0; round < 12; ++round) {
    const testing::RandomFamily family =
        testing::DrawFamily({.species = {4, 30},
                             .geneTrees = {1, 6},
                             .geneLeaves = {2, 40},
                             .domainTrees = {1, 1},
                             .domainLeaves = {70, 300}},
                            &rng);
    SCOPED_TRACE(family.Describe());
    Family f = LoadFamily(family);
    const int zeroCosts = round % 3 == 0;  // ties everywhere
    const EventCosts costs{.DD = zeroCosts ? 0 : 2,
                           .DTA = zeroCosts ? 0 : 3,
                           .DTB = zeroCosts ? 0 : 4};
    for (tree* gene : f.geneTrees) {
      DLdynamicalgorithm(gene, f.species.get(), gene->NodeCount(),
                         f.species->NodeCount(), f.speciesKeys, 2, 1);
    }
    std::vector<DomainCoOptimal> counts;
    DomainTraceback traceback;
    for (const int threads : {1, 3, 8}) {
      std::string err;
      DomainCoOptimal count;
      ASSERT_TRUE(ComputeBounds(f.domain.get(), f.geneTrees, f.GeneNodeTotal(),
                                f.domainKeys, f.geneKeys, f.speciesKeys, costs,
                                &traceback, &err, nullptr, {}, {}, threads,
                                &count))
          << err;
      ASSERT_TRUE(count.counted);
      counts.push_back(count);
    }
    DomainGeneCount alone;
    std::string err;
    ASSERT_TRUE(CountDomainGene(
        MakeDomainGeneCountInput(f.domainKeys, f.geneKeys, f.speciesKeys,
                                 costs.DTB, costs.DTA, costs.DD),
        traceback.placements, &alone, &err))
        << err;
    for (const DomainCoOptimal& count : counts) {
      EXPECT_EQ(count.total, alone.total);
      EXPECT_EQ(count.support, alone.support);
    }
    EXPECT_FALSE(alone.total.IsZero());
  }
}

// Gene trees (a, b) and (c, d), both roots speciations on the species
// root, so a transfer between the roots costs DTB alone; DD and DTB 0. A
// cherry (x on a, y on c) has one co-optimal reconciliation on either root
// (a transfer to the other root, two losses), and a node above two subtrees
// of equal counts N on each root has, on each root, the duplication with
// both children there and the two transfers: 3 N^2. A balanced domain tree
// over 64 cherries then has 2 * 3^63 co-optimal reconciliations, above
// 2^64; the printed root (a duplication on the first root) is in a sixth of
// them.
TEST(CoOptimalCount, CountsBeyond64BitsExactly) {
  std::vector<std::string> level;
  for (int i = 0; i < 64; ++i) {
    std::string cherry = Numbered("(x", i, "_a_F,");
    cherry += Numbered("y", i, "_c_F)");
    level.push_back(cherry);
  }
  while (level.size() > 1) {
    std::vector<std::string> up;
    for (size_t i = 0; i < level.size(); i += 2) {
      up.push_back("(" + level[i] + "," + level[i + 1] + ")");
    }
    level = up;
  }
  Family f = LoadFamily("(S1,S2);", {"(a_S1,b_S2);", "(c_S1,d_S2);"},
                        level[0] + ";");
  for (tree* gene : f.geneTrees) {
    DLdynamicalgorithm(gene, f.species.get(), gene->NodeCount(),
                       f.species->NodeCount(), f.speciesKeys, 2, 1);
  }
  const DomainGeneCountInput input =
      MakeDomainGeneCountInput(f.domainKeys, f.geneKeys, f.speciesKeys, 0, 4, 0);
  std::string err;
  DomainTraceback traceback;
  ASSERT_TRUE(ComputeBounds(f.domain.get(), f.geneTrees, f.GeneNodeTotal(),
                            f.domainKeys, f.geneKeys, f.speciesKeys,
                            {.DTA = 4}, &traceback, &err))
      << err;
  DomainGeneCount count;
  ASSERT_TRUE(CountDomainGene(input, traceback.placements, &count, &err))
      << err;
  EXPECT_EQ(count.minimum, 128);
  EXPECT_EQ(CountText(count.total), "2289122546861674989771899392854");
  const node* root = f.domain->root;
  EXPECT_EQ(traceback.placements[static_cast<size_t>(root->key)].event,
            static_cast<int>(DomainEvent::DomainDuplication));
  EXPECT_EQ(SupportText(count.support[static_cast<size_t>(root->key)],
                        count.total),
            "0.1667");
}

// The count says what it would need instead of going past the limit: the
// domain leaves on a and c keep 3 cells each (their gene leaf up to the
// root), the domain root the 5 of their union.
TEST(CoOptimalCount, StopsAtTheMemoryLimitWithTheFigure) {
  Family f = LoadFamily("(A,B);", {"((a_A,b_B),(c_A,d_B));"}, "(x_a_F,y_c_F);");
  for (tree* gene : f.geneTrees) {
    DLdynamicalgorithm(gene, f.species.get(), gene->NodeCount(),
                       f.species->NodeCount(), f.speciesKeys, 2, 1);
  }
  DomainGeneCountInput input =
      MakeDomainGeneCountInput(f.domainKeys, f.geneKeys, f.speciesKeys, 6, 0, 2);
  input.memoryLimitBytes = 100;
  DomainGeneCount count;
  std::string err;
  EXPECT_FALSE(CountDomainGene(input, {}, &count, &err));
  EXPECT_NE(err.find("(11 cells) needs about "), std::string::npos) << err;
  EXPECT_NE(err.find("more than the memory limit of 100 bytes"),
            std::string::npos)
      << err;
  input.memoryLimitBytes = 1 << 20;
  ASSERT_TRUE(CountDomainGene(input, {}, &count, &err)) << err;
  EXPECT_EQ(CountText(count.total), "3");
}

}  // namespace
}  // namespace trirec
