#include "reconcile/GeneSpeciesCount.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DomainGeneSupport.h"
#include "TestSupport.h"
#include "reconcile/DuplicationLoss.h"
#include "trees/Numbering.h"
#include "trees/TreeWalk.h"

namespace trirec {
namespace {

using testing::Family;
using testing::LoadFamily;
using testing::Numbered;

// Every reconciliation of the gene tree, enumerated: each internal gene node
// on any species node, as a speciation (children in the two different child
// lineages) or a duplication (both children at or below it), cost as the
// duplication-loss identity counts it. Returns the least cost, the number of
// reconciliations reaching it, and per post-order index how many of those
// give the node the printed species and event.
struct Brute {
  long long minimum = -1;
  unsigned long long total = 0;
  std::vector<unsigned long long> support;
};

bool Below(const node* s, const node* x) {  // s in the subtree of x
  for (; s != nullptr; s = s->parent) {
    if (s == x) return true;
  }
  return false;
}

Brute BruteForce(const tree& gene, const KeyTable& species, long long gd,
                 long long gl, const std::vector<PrintedGeneEvent>& printed) {
  std::vector<const node*> order;  // post-order
  WalkPostorder(static_cast<const node*>(gene.root), 0,
                [&](const node* g, int) { order.push_back(g); });
  std::vector<int> internal;
  for (size_t i = 0; i < order.size(); ++i) {
    if (!order[i]->isLeaf) internal.push_back(static_cast<int>(i));
  }
  auto indexOf = [&](const node* g) {
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i] == g) return static_cast<int>(i);
    }
    return -1;
  };
  std::vector<const node*> place(order.size(), nullptr);
  std::vector<int> event(order.size(), 0);
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i]->isLeaf) {
      place[i] = species[static_cast<size_t>(order[i]->mapKey)];
    }
  }
  Brute b;
  b.support.assign(order.size(), 0);
  // Keeps the least cost, and counts and tallies the assignments at it.
  auto record = [&](long long cost) {
    if (b.minimum >= 0 && cost > b.minimum) return;
    if (b.minimum < 0 || cost < b.minimum) {
      b.minimum = cost;
      b.total = 0;
      b.support.assign(order.size(), 0);
    }
    ++b.total;
    for (size_t i = 0; i < order.size(); ++i) {
      if (place[i]->key == printed[i].species && event[i] == printed[i].event)
        ++b.support[i];
    }
  };
  // Every placement tuple of the internal nodes, then every valid event of
  // each node.
  const size_t m = species.size();
  std::vector<size_t> choice(internal.size(), 0);
  while (true) {
    for (size_t j = 0; j < internal.size(); ++j) {
      place[static_cast<size_t>(internal[j])] = species[choice[j]];
    }
    // Each internal node: which events are valid, and their costs.
    std::vector<std::vector<std::pair<int, long long>>> options(order.size());
    bool possible = true;
    for (const int i : internal) {
      const node* g = order[static_cast<size_t>(i)];
      const node* s = place[static_cast<size_t>(i)];
      const node* k1 = place[static_cast<size_t>(indexOf(g->left))];
      const node* k2 = place[static_cast<size_t>(indexOf(g->right))];
      auto& opts = options[static_cast<size_t>(i)];
      if (!s->isLeaf && ((Below(k1, s->left) && Below(k2, s->right)) ||
                         (Below(k1, s->right) && Below(k2, s->left)))) {
        opts.push_back({1, gl * (k1->depth + k2->depth - 2 * s->depth - 2)});
      }
      if (Below(k1, s) && Below(k2, s)) {
        opts.push_back({2, gd + gl * (k1->depth + k2->depth - 2 * s->depth)});
      }
      if (opts.empty()) possible = false;
    }
    if (possible) {
      std::function<void(size_t, long long)> events = [&](size_t j,
                                                          long long cost) {
        if (j == internal.size()) {
          record(cost);
          return;
        }
        const size_t i = static_cast<size_t>(internal[j]);
        for (const auto& [e, c] : options[i]) {
          event[i] = e;
          events(j + 1, cost + c);
        }
      };
      events(0, 0);
    }
    size_t j = 0;
    while (j < choice.size() && ++choice[j] == m) choice[j++] = 0;
    if (j == choice.size()) break;
  }
  return b;
}

struct RandomCase {
  std::string species;
  std::string gene;
  int gd = 0;
  int gl = 0;
};

RandomCase MakeCase(std::mt19937* rng) {
  auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(*rng);
  };
  RandomCase c;
  const testing::RandomFamily family = testing::DrawFamily(
      {.species = {2, 4}, .geneLeaves = {1, 5}}, rng);
  c.species = family.species;
  c.gene = family.genes[0];
  if (uniform(0, 3) != 0) {
    c.gd = uniform(0, 3);
    c.gl = uniform(0, 3);
  }
  return c;
}

// The counting pass against the enumeration on random small trees: the
// same minimum as the program, the same number of co-optimal
// reconciliations, and the same support for every printed event.
TEST(GeneSpeciesCount, MatchesEnumerationOnRandomTrees) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 400; ++round) {
    const RandomCase c = MakeCase(&rng);
    SCOPED_TRACE(c.species + " " + c.gene + " GD " + std::to_string(c.gd) +
                 " GL " + std::to_string(c.gl));
    Family f = LoadFamily(c.species, {c.gene});
    tree* gene = f.geneTrees[0];
    const Cost programMinimum =
        DLdynamicalgorithm(gene, f.species.get(), gene->NodeCount(),
                           f.species->NodeCount(), f.speciesKeys, c.gd, c.gl);
    const std::vector<PrintedGeneEvent> printed = PrintedGeneEvents(*gene);
    GeneSpeciesCount count;
    std::string err;
    ASSERT_TRUE(CountGeneSpecies(
        MakeGeneSpeciesCountInput(*gene, f.speciesKeys, c.gd, c.gl), printed,
        &count, &err))
        << err;
    ASSERT_EQ(count.minimum, programMinimum);
    const Brute brute = BruteForce(*gene, f.speciesKeys, c.gd, c.gl, printed);
    ASSERT_EQ(count.minimum, brute.minimum);
    ASSERT_EQ(count.total, OptimalCount(brute.total));
    ASSERT_EQ(count.support.size(), brute.support.size());
    for (size_t i = 0; i < brute.support.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(count.support[i], OptimalCount(brute.support[i]));
      EXPECT_FALSE(count.support[i].IsZero());  // the printed one is optimal
    }
  }
}

// "(A,B)" and a balanced gene tree whose leaves all lie in A, at zero
// costs: each gene node is a duplication on A or on the root, and a node on
// A keeps its subtree there, so a subtree has t = 1 + t(left) * t(right)
// co-optimal reconciliations. 128 leaves give more than 2^64; 256 leaves
// give more than 2^128, which must show as an overflow, not a wrapped value.
TEST(GeneSpeciesCount, CountsBeyond64BitsExactlyAndMarksOverflow) {
  for (const int levels : {7, 8}) {
    SCOPED_TRACE(levels);
    std::vector<std::string> level;
    for (int i = 0; i < (1 << levels); ++i) level.push_back(Numbered("g", i, "_A"));
    OptimalCount expected(1);
    while (level.size() > 1) {
      std::vector<std::string> up;
      for (size_t i = 0; i < level.size(); i += 2) {
        up.push_back("(" + level[i] + "," + level[i + 1] + ")");
      }
      level = up;
      expected = OptimalCount(1) + expected * expected;
    }
    Family f = LoadFamily("(A,B);", {level[0] + ";"});
    GeneSpeciesCount count;
    std::string err;
    ASSERT_TRUE(CountGeneSpecies(
        MakeGeneSpeciesCountInput(*f.geneTrees[0], f.speciesKeys, 0, 0), {},
        &count, &err));
    EXPECT_EQ(count.minimum, 0);
    if (levels == 7) {
      EXPECT_EQ(CountText(count.total), "44127887745906175987802");
      EXPECT_EQ(count.total, expected);
    } else {
      EXPECT_TRUE(count.total.Overflowed());
      EXPECT_EQ(CountText(count.total), "overflow");
    }
  }
}

}  // namespace
}  // namespace trirec
