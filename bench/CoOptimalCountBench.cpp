// The extra time of -support on the large domain-gene case (about 5,000
// gene nodes in 40 gene trees, a domain tree of 1,000 leaves, as in
// DomainGeneBench): the fill and traceback alone; the fill and traceback
// followed by the co-optimal count and supports on their own; and the fill
// and traceback that count from the fill's own tables, as -support runs;
// their repetitions interleaved so that all see the same machine; each on
// all cores (/0) and on one thread (/1). Also the gene-species
// count of all 40 gene trees against their own program.
//
//   build/trirec_bench_support --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true   (one command line)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "ParseOrDie.h"
#include "reconcile/CoOptimalCount.h"
#include "reconcile/DomainReconciliation.h"
#include "reconcile/DuplicationLoss.h"
#include "reconcile/GeneSpeciesCount.h"
#include "base/MachineShare.h"
#include "parallel/ParallelFor.h"
#include "reference/RandomTrees.h"
#include "trees/NewickReader.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

// Random gene, species and domain trees are built once, and every benchmark here runs on that one
// shared workload. The two support benchmarks repeat the plain fill with counting added, so
// subtracting the plain fill's time from theirs gives the cost of the count. The gene-species
// benchmark leaves the domain tree out and counts placements tree by tree. A failed step marks the
// run as skipped and leaves the loop, so no time is reported for it.
constexpr int kDTB = 6;
constexpr int kDTA = 4;
constexpr int kDD = 2;
constexpr EventCosts kCosts{.DD = kDD, .DTA = kDTA, .DTB = kDTB};
constexpr int kGD = 2;
constexpr int kGL = 1;

std::string Numbered(const char* prefix, long long n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// Owns the trees. geneTrees and the key tables hold raw pointers into them, which stay valid when
// a Workload is moved because the trees live on the heap.
struct Workload {
  std::unique_ptr<tree> species;
  KeyTable speciesKeys;
  std::vector<std::unique_ptr<tree>> genes;
  std::vector<tree*> geneTrees;
  KeyTable geneKeys;
  std::unique_ptr<tree> domain;
  KeyTable domainKeys;
};

// The same construction as DomainGeneBench's large workload.
Workload MakeWorkload(int speciesLeaves, int geneTreeCount, int leavesPerGene,
                      int domainLeaves, unsigned seed) {
  // One generator feeds every draw in sequence, so adding, removing or reordering a draw changes
  // all the trees that follow it.
  std::mt19937 rng(seed);
  Workload w;
  std::vector<std::string> names;
  for (int s = 0; s < speciesLeaves; ++s) names.push_back(Numbered("S", s));
  w.species = ParseOrDie(reference::RandomNewick(names, &rng), 0, 0);
  w.speciesKeys = NumberTree(w.species.get());
  std::unordered_map<std::string, int> speciesKey;
  for (const node* leaf : w.species->leaves) speciesKey[leaf->label] = leaf->key;
  int geneLeafCount = 0;
  std::uniform_int_distribution<int> pickSpecies(0, speciesLeaves - 1);
  for (int t = 0; t < geneTreeCount; ++t) {
    std::vector<std::string> leaves;
    for (int l = 0; l < leavesPerGene; ++l) {
      // geneLeafCount runs on across trees, which keeps gene names unique in the whole family:
      // with 63 leaves per tree, the second tree starts at g63.
      leaves.push_back(Numbered("g", geneLeafCount++) +
                       Numbered("_S", pickSpecies(rng)));
    }
    w.genes.push_back(ParseOrDie(reference::RandomNewick(leaves, &rng), 1, 0));
    w.geneTrees.push_back(w.genes.back().get());
  }
  // setgenekey gets a table already sized to the nodes of all gene trees together.
  size_t total = 0;
  for (const tree* t : w.geneTrees) total += static_cast<size_t>(t->NodeCount());
  w.geneKeys.assign(total, nullptr);
  setgenekey(w.geneTrees, geneTreeCount, &w.geneKeys);
  std::unordered_map<std::string, int> geneLeafKey;
  for (tree* t : w.geneTrees) {
    for (node* leaf : t->leaves) {
      // Leaves get their species key before DLdynamicalgorithm places the tree. The leaf keys
      // recorded here are the family-wide ones from setgenekey, so that call has to come first.
      leaf->mapKey = speciesKey.at(leaf->speciesName);
      geneLeafKey[leaf->label] = leaf->key;
    }
    DLdynamicalgorithm(t, w.species.get(), t->NodeCount(),
                       w.species->NodeCount(), w.speciesKeys, kGD, kGL);
  }
  std::vector<std::string> domainNames;
  std::uniform_int_distribution<int> pickGene(0, geneLeafCount - 1);
  for (int d = 0; d < domainLeaves; ++d) {
    // Genes are drawn with replacement, so several domain leaves may sit on one gene leaf and
    // others get none.
    domainNames.push_back(Numbered("d", d) + Numbered("_g", pickGene(rng)) +
                          "_F");
  }
  w.domain = ParseOrDie(reference::RandomNewick(domainNames, &rng), 0, 1);
  w.domainKeys = NumberTree(w.domain.get());
  for (node* leaf : w.domain->leaves) {
    // The text after the first underscore must equal a gene leaf's label; at() throws on a name
    // that has no match.
    leaf->mapKey = geneLeafKey.at(leaf->label.substr(leaf->label.find('_') + 1));
  }
  return w;
}

// Built on the first call, which each benchmark makes before its timed loop, so construction is
// not measured. A binary tree of 63 leaves has 125 nodes, hence 5,000 gene nodes in 40 trees.
Workload& Large() {
  static Workload w = MakeWorkload(100, 40, 63, 1000, 1);
  return w;
}

// state.range(0) threads; 0: all cores.
int ThreadsOf(const benchmark::State& state) {
  return state.range(0) > 0 ? static_cast<int>(state.range(0))
                            : DefaultWorkerThreads();
}

// With coOptimal, the fill keeps its costs and counts from its tables.
bool Fill(Workload* w, DomainTraceback* traceback, benchmark::State& state,
          DomainCoOptimal* coOptimal = nullptr) {
  std::string err;
  if (!ComputeBounds(w->domain.get(), w->geneTrees,
                     static_cast<int>(w->geneKeys.size()), w->domainKeys,
                     w->geneKeys, w->speciesKeys, kCosts, traceback, &err,
                     nullptr, {}, {}, ThreadsOf(state), coOptimal)) {
    // SkipWithError does not leave the caller's loop, so callers must return when this gives
    // false.
    state.SkipWithError(err.c_str());
    return false;
  }
  return true;
}

void BM_Large_Fill(benchmark::State& state) {
  Workload& w = Large();
  for (auto _ : state) {
    DomainTraceback traceback;
    if (!Fill(&w, &traceback, state)) return;
  }
}

void BM_Large_FillAndSupport(benchmark::State& state) {
  Workload& w = Large();
  for (auto _ : state) {
    DomainTraceback traceback;
    if (!Fill(&w, &traceback, state)) return;
    // The count reads the placements the traceback has just written, so it can only follow a
    // successful Fill. Building its input is timed too. The costs go in as plain ints in the order
    // DTB, DTA, DD, and a swap would still compile.
    DomainGeneCountInput input = MakeDomainGeneCountInput(
        w.domainKeys, w.geneKeys, w.speciesKeys, kDTB, kDTA, kDD);
    input.threads = ThreadsOf(state);
    DomainGeneCount count;
    std::string err;
    if (!CountDomainGene(input, traceback.placements, &count, &err)) {
      state.SkipWithError(err.c_str());
      return;
    }
    // The length of the count's text, shown so that both counting benchmarks can be compared:
    // equal counts must give equal values.
    state.counters["countDigits"] =
        static_cast<double>(CountText(count.total).size());
  }
}

void BM_Large_FillCountingFromTables(benchmark::State& state) {
  Workload& w = Large();
  for (auto _ : state) {
    DomainTraceback traceback;
    DomainCoOptimal count;
    if (!Fill(&w, &traceback, state, &count)) return;
    // Fill can succeed while the count does not, so this flag is checked separately.
    if (!count.counted) {
      state.SkipWithError("the count did not fit");
      return;
    }
    state.counters["countDigits"] =
        static_cast<double>(CountText(count.total).size());
  }
}

void BM_Large_GeneSpeciesCount(benchmark::State& state) {
  Workload& w = Large();
  for (auto _ : state) {
    // The trees are counted one after another on the calling thread, and one iteration covers all
    // of them.
    for (const tree* gene : w.geneTrees) {
      GeneSpeciesCount count;
      std::string err;
      CountGeneSpecies(MakeGeneSpeciesCountInput(*gene, w.speciesKeys, kGD, kGL),
                       PrintedGeneEvents(*gene), &count, &err);
      benchmark::DoNotOptimize(count.total);
    }
  }
}

// One fill per repetition; the spread comes from the repetitions flag, not from iterations.
BENCHMARK(BM_Large_Fill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Large_FillAndSupport)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Large_FillCountingFromTables)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// Registered without Arg, so its body must not call ThreadsOf, which reads state.range(0).
BENCHMARK(BM_Large_GeneSpeciesCount)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace trirec

BENCHMARK_MAIN();
