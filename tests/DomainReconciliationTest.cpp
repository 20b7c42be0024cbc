#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "DomainGeneSupport.h"
#include "reference/LiteralDomainGene.h"
#include "reconcile/DomainGeneProgram.h"
#include "reconcile/DomainReconciliation.h"
#include "parallel/ParallelFor.h"

namespace trirec {
namespace {

using testing::Family;
using testing::LoadFamily;
using testing::Numbered;
using testing::PlaceAtLca;
using testing::PlaceAtRandom;
using testing::TreeShape;

// ComputeBounds on threads threads, with its decision written onto the
// family's nodes.
bool ReconcileFast(Family* f, int dtb, int dta, int dd, std::string* err,
                   int threads = 1) {
  DomainTraceback traceback;
  if (!ComputeBounds(f->domain.get(), f->geneTrees, f->GeneNodeTotal(),
                     f->domainKeys, f->geneKeys, f->speciesKeys,
                     {.DD = dd, .DTA = dta, .DTB = dtb}, &traceback, err,
                     nullptr, {}, {}, threads)) {
    return false;
  }
  testing::ApplyTraceback(traceback, f);
  return true;
}

struct RandomInput {
  testing::RandomFamily family;
  int dtb = 0;
  int dta = 0;
  int dd = 0;

  std::string Describe() const {
    return family.Describe() + "\nDTB " + std::to_string(dtb) + " DTA " +
           std::to_string(dta) + " DD " + std::to_string(dd);
  }
};

// The shape of the random inputs of one differential round.
struct Profile {
  testing::FamilyDraw draw;
  int maxCost;  // event costs drawn from 0 .. maxCost
};

// One domain tree of 1 .. maxDomainLeaves leaves over gene trees of the
// given shape; species and domain trees mixed.
Profile Families(testing::Span species, testing::Span geneTrees,
                 testing::Span geneLeaves, TreeShape geneShape,
                 int maxDomainLeaves, int maxCost) {
  return {{.species = species,
           .geneTrees = geneTrees,
           .geneLeaves = geneLeaves,
           .domainTrees = {1, 1},
           .domainLeaves = {1, maxDomainLeaves},
           .speciesShape = TreeShape::Mixed,
           .geneShape = geneShape,
           .domainShape = TreeShape::Mixed},
          maxCost};
}

const Profile kSmallFamilies =
    Families({2, 6}, {1, 4}, {1, 4}, TreeShape::Joins, 7, 8);
// Deep gene trees reach the jump pointers' upper levels.
const Profile kDeepGeneTree =
    Families({2, 8}, {1, 2}, {20, 40}, TreeShape::Caterpillar, 10, 8);
const Profile kLargeGeneTrees =
    Families({3, 10}, {1, 2}, {20, 40}, TreeShape::Mixed, 10, 8);
const Profile kManySmallTrees =
    Families({3, 8}, {5, 12}, {2, 3}, TreeShape::Joins, 12, 8);
// Every cost 0: ties everywhere.
const Profile kZeroCosts =
    Families({2, 6}, {1, 6}, {1, 6}, TreeShape::Mixed, 9, 0);
// Domain trees large enough to be split among the workers.
const Profile kLargeDomainTrees =
    Families({3, 8}, {2, 6}, {2, 8}, TreeShape::Mixed, 120, 8);
// Domain trees of hundreds of nodes, whose biggest subtrees are traced back
// on the workers once the nodes above them are placed.
const Profile kTracedOnWorkers =
    Families({3, 8}, {2, 6}, {2, 8}, TreeShape::Mixed, 600, 8);
// Gene paths as deep as the species tree, each gene node placed about one
// level below its parent.
const Profile kCaterpillars = [] {
  Profile p = Families({10, 60}, {1, 3}, {10, 60}, TreeShape::Caterpillar,
                       12, 8);
  p.draw.ladders = true;
  return p;
}();

RandomInput MakeRandomInput(std::mt19937* rng, const Profile& p) {
  auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(*rng);
  };
  RandomInput in;
  in.family = testing::DrawFamily(p.draw, rng);
  in.dtb = uniform(0, p.maxCost);
  in.dta = uniform(0, p.maxCost);
  in.dd = uniform(0, p.maxCost);
  return in;
}

// The fast program against the literal one on small random inputs: the
// same fields on every domain node, the same committed placement and event
// on every gene node, and the same verdict when the root has no placement.
// With hugeCosts, some event costs get 2^30 added, so the values no longer
// fit the 32-bit scan and the full-precision one runs; the literal program
// then uses an INF far above them.
// The fast program runs on threads threads.
void CompareWithLiteral(unsigned seed, const Profile& profile, int rounds,
                        bool hugeCosts, int threads = 4) {
  constexpr long long kHuge = 1LL << 30;
  constexpr long long kHugeInf = 1LL << 50;
  // Domain trees of hundreds of leaves can cost more than the documented
  // INF, past which the literal program finds no placement.
  const bool bigDomainTrees = profile.draw.domainLeaves.hi > 100;
  std::mt19937 rng(seed);
  int placed = 0;
  for (int round = 0; round < rounds; ++round) {
    RandomInput in = MakeRandomInput(&rng, profile);
    long long dtb = in.dtb;
    long long dta = in.dta;
    long long dd = in.dd;
    if (hugeCosts) {
      const int which = std::uniform_int_distribution<int>(1, 7)(rng);
      if (which & 1) dtb += kHuge;
      if (which & 2) dta += kHuge;
      if (which & 4) dd += kHuge;
    }
    SCOPED_TRACE(in.Describe() +
                 (hugeCosts ? " (2^30 added to some costs)" : ""));
    Family literal = LoadFamily(in.family);
    Family fast = LoadFamily(in.family);
    std::mt19937 placementRng(static_cast<unsigned>(round));
    PlaceAtRandom(&literal, &placementRng);
    for (size_t k = 0; k < literal.geneKeys.size(); ++k) {
      fast.geneKeys[k]->mapKey = literal.geneKeys[k]->mapKey;
      fast.geneKeys[k]->event = literal.geneKeys[k]->event;
    }

    const bool literalPlaced = literal::ComputeBounds(
        literal.domain.get(), literal.geneTrees, literal.GeneNodeTotal(),
        literal.domainKeys, literal.geneKeys, literal.speciesKeys, dtb, dta, dd,
        nullptr,
        hugeCosts || bigDomainTrees ? kHugeInf : literal::kDocumentedInf);
    std::string err;
    const bool fastPlaced =
        ReconcileFast(&fast, static_cast<int>(dtb), static_cast<int>(dta),
                      static_cast<int>(dd), &err, threads);
    ASSERT_EQ(fastPlaced, literalPlaced) << err;
    if (!literalPlaced) continue;
    ++placed;

    for (size_t q = 0; q < literal.domainKeys.size(); ++q) {
      const node* a = literal.domainKeys[q];
      const node* b = fast.domainKeys[q];
      SCOPED_TRACE(a->label);
      ASSERT_EQ(b->mapKey, a->mapKey);
      ASSERT_EQ(b->event, a->event);
      ASSERT_NE(b->mapping, nullptr);
      ASSERT_EQ(b->mapping->key, a->mapping->key);
      ASSERT_EQ(b->recipient == nullptr, a->recipient == nullptr);
      if (a->recipient != nullptr) {
        ASSERT_EQ(b->recipient->key, a->recipient->key);
      }
    }
    for (size_t k = 0; k < literal.geneKeys.size(); ++k) {
      SCOPED_TRACE(literal.geneKeys[k]->label);
      ASSERT_EQ(fast.geneKeys[k]->mapKey, literal.geneKeys[k]->mapKey);
      ASSERT_EQ(fast.geneKeys[k]->event, literal.geneKeys[k]->event);
    }
  }
  EXPECT_GT(placed, rounds * 2 / 3) << "too few inputs with a reconciliation";
}

TEST(ComputeBounds, MatchesTheLiteralProgramOnRandomInputs) {
  CompareWithLiteral(20240611, kSmallFamilies, 600, false);
}

TEST(ComputeBounds, MatchesTheLiteralProgramWithCostsBeyond32Bits) {
  CompareWithLiteral(99, kSmallFamilies, 600, true);
}

TEST(ComputeBounds, MatchesTheLiteralProgramOnLargerAndDeeperGeneTrees) {
  CompareWithLiteral(5, kDeepGeneTree, 120, false);
  CompareWithLiteral(6, kLargeGeneTrees, 120, false);
  CompareWithLiteral(7, kLargeGeneTrees, 60, true);
}

// Gene paths as deep as the species tree, in one gene tree or a few.
TEST(ComputeBounds, MatchesTheLiteralProgramOnCaterpillarsInACaterpillar) {
  CompareWithLiteral(9, kCaterpillars, 300, false);
}

TEST(ComputeBounds, MatchesTheLiteralProgramOnManySmallGeneTrees) {
  CompareWithLiteral(8, kManySmallTrees, 300, false);
}

// Split into subtrees for the threads, with rows above them spread over
// every thread.
TEST(ComputeBounds, MatchesTheLiteralProgramOnSplitDomainTrees) {
  for (int threads : {2, 5, 12}) {
    CompareWithLiteral(11 + threads, kLargeDomainTrees, 40, false, threads);
  }
}

TEST(ComputeBounds, MatchesTheLiteralProgramWhenTracedBackOnTheWorkers) {
  for (int threads : {1, 2, 5}) {
    CompareWithLiteral(40 + threads, kTracedOnWorkers, 30, false, threads);
  }
}

// Rows of thousands of cells, whose scans are built in pieces and whose
// summaries run in chunks of gene trees: every thread count decides as one
// thread does (one thread is held to the literal program above). Gene trees
// of many sizes, one of 1,000 leaves, and costs that tie.
TEST(ComputeBounds, BigRowsDecideAsOneThreadDoes) {
  std::mt19937 rng(31337);
  auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  for (int round = 0; round < 3; ++round) {
    Family f = LoadFamily(testing::DrawFamily(
        {.species = {20, 60},
         .geneTrees = {20, 40},
         .geneLeaves = {2, 80},
         .firstGeneLeaves = testing::Span{1000, 1000},
         .domainTrees = {1, 1},
         .domainLeaves = {800, 1500},
         .speciesShape = TreeShape::Mixed,
         .geneShape = TreeShape::Mixed,
         .domainShape = TreeShape::Mixed},
        &rng));
    std::mt19937 placementRng(static_cast<unsigned>(round));
    PlaceAtRandom(&f, &placementRng);
    const int dtb = uniform(0, 3);
    const int dta = uniform(0, 3);
    const int dd = uniform(0, 3);
    SCOPED_TRACE(Numbered("round ", round));
    std::vector<DomainTraceback> results;
    for (int threads : {1, 2, 5}) {
      DomainTraceback traceback;
      std::string err;
      ASSERT_TRUE(ComputeBounds(f.domain.get(), f.geneTrees, f.GeneNodeTotal(),
                                f.domainKeys, f.geneKeys, f.speciesKeys,
                                {.DD = dd, .DTA = dta, .DTB = dtb}, &traceback,
                                &err, nullptr, {}, {}, threads))
          << err;
      results.push_back(std::move(traceback));
    }
    for (size_t i = 1; i < results.size(); ++i) {
      SCOPED_TRACE(Numbered("run ", static_cast<long long>(i)));
      EXPECT_EQ(results[i].placements, results[0].placements);
      EXPECT_EQ(results[i].lift, results[0].lift);
      EXPECT_EQ(results[i].toDuplication, results[0].toDuplication);
    }
  }
}


TEST(ComputeBounds, MatchesTheLiteralProgramWhenEveryCostIsZero) {
  CompareWithLiteral(9, kZeroCosts, 400, false);
}

TEST(ComputeBounds, RefusesInconsistentInput) {
  struct Case {
    const char* what;
    void (*spoil)(Family*);
    int dta;
    const char* fragment;
  };
  const Case cases[] = {
      {"a short gene key table", [](Family* f) { f->geneKeys.pop_back(); }, 4,
       "gene key table"},
      {"a domain leaf beyond the gene keys",
       [](Family* f) { f->domain->leaves[0]->mapKey = 99; }, 4, "gene key 99"},
      {"a gene node on no species node",
       [](Family* f) { f->geneKeys[2]->mapKey = -1; }, 4,
       "reconcile its gene tree"},
      // The gene root on A leaves b, on B, above its parent's placement.
      {"a gene node placed above its parent",
       [](Family* f) { f->geneKeys[2]->mapKey = 0; }, 4,
       "'b' is placed on species key 1, not on or below its parent's "
       "placement (species key 0)"},
      {"a negative cost", [](Family*) {}, -1, "DTA -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Family f = LoadFamily("(A,B);", {"(a_A,b_B);"}, "(x_a_F,y_b_F);");
    PlaceAtLca(&f);
    c.spoil(&f);
    std::string err;
    DomainTraceback traceback;
    EXPECT_FALSE(ComputeBounds(f.domain.get(), f.geneTrees, 3, f.domainKeys,
                               f.geneKeys, f.speciesKeys,
                               {.DD = 2, .DTA = c.dta, .DTB = 6}, &traceback,
                               &err));
    EXPECT_NE(err.find(c.fragment), std::string::npos) << err;
    EXPECT_EQ(f.domain->root->mapping, nullptr);
  }
}

// The fill order and the traceback keep their own stacks: a caterpillar of
// 20000 domain leaves alternating between two gene leaves.
TEST(ComputeBounds, ReconcilesADeepCaterpillar) {
  std::string text = "x0_a_F";
  for (int i = 1; i < 20000; ++i) {
    text =
        "(" + text + "," + Numbered("x", i) + (i % 2 ? "_b_F" : "_a_F") + ")";
  }
  Family f = LoadFamily("(A,B);", {"(a_A,b_B);"}, text + ";");
  PlaceAtLca(&f);
  std::string err;
  ASSERT_TRUE(ReconcileFast(&f, 6, 4, 2, &err)) << err;
  for (const node* d : f.domainKeys) ASSERT_NE(d->mapping, nullptr);
  // The deepest pair co-diverges on the gene root; every later leaf joins
  // by a duplication there.
  EXPECT_EQ(f.domain->root->mapping, f.geneTrees[0]->root);
  EXPECT_EQ(f.domain->root->event, 2);
}

}  // namespace
}  // namespace trirec
