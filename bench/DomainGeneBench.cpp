// Domain-gene reconciliation on random families: a large one (about 5,000
// gene nodes in 40 gene trees, a domain tree of 1,000 leaves) for the whole
// ComputeBounds time and its table memory, and a medium one (about 1,000
// gene nodes, 200 domain leaves) run by the library and by the literal
// reference side by side, for the speedup.
//
//   build-dg/trirec_bench_dg --benchmark_repetitions=3
//       --benchmark_report_aggregates_only=true   (one command line)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reference/LiteralDomainGene.h"
#include "reference/RandomTrees.h"
#include "reconcile/DomainReconciliation.h"
#include "reconcile/DuplicationLoss.h"
#include "trees/NewickReader.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

constexpr int kDTB = 6;
constexpr int kDTA = 4;
constexpr int kDD = 2;
constexpr int kGD = 2;
constexpr int kGL = 1;

std::string Numbered(const char* prefix, long long n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

using reference::RandomNewick;

std::unique_ptr<tree> ParseOrDie(const std::string& text, int isGene,
                                 int isDomain) {
  std::string err;
  auto t = ParseNewickText(text, "bench.nwk", isGene, isDomain, &err);
  if (t == nullptr) {
    std::fprintf(stderr, "bench: %s\n", err.c_str());
    std::exit(1);
  }
  return t;
}

// One species tree, gene trees reconciled with it, and a domain tree whose
// leaves sit on random gene leaves.
struct Workload {
  std::unique_ptr<tree> species;
  KeyTable speciesKeys;
  std::vector<std::unique_ptr<tree>> genes;
  std::vector<tree*> geneTrees;
  KeyTable geneKeys;
  std::unique_ptr<tree> domain;
  KeyTable domainKeys;
  std::vector<std::pair<int, int>> reconciled;  // mapKey, event per gene key

  // Undoes what a reconciliation committed to the gene nodes.
  void Restore() {
    for (size_t k = 0; k < geneKeys.size(); ++k) {
      geneKeys[k]->mapKey = reconciled[k].first;
      geneKeys[k]->event = reconciled[k].second;
    }
  }
};

Workload MakeWorkload(int speciesLeaves, int geneTreeCount, int leavesPerGene,
                      int domainLeaves, unsigned seed) {
  std::mt19937 rng(seed);
  Workload w;
  std::vector<std::string> names;
  for (int s = 0; s < speciesLeaves; ++s) names.push_back(Numbered("S", s));
  w.species = ParseOrDie(RandomNewick(names, &rng), 0, 0);
  w.speciesKeys = NumberTree(w.species.get());
  std::unordered_map<std::string, int> speciesKey;
  for (const node* leaf : w.species->leaves)
    speciesKey[leaf->label] = leaf->key;

  int geneLeafCount = 0;
  std::uniform_int_distribution<int> pickSpecies(0, speciesLeaves - 1);
  for (int t = 0; t < geneTreeCount; ++t) {
    std::vector<std::string> leaves;
    for (int l = 0; l < leavesPerGene; ++l) {
      leaves.push_back(Numbered("g", geneLeafCount++) +
                       Numbered("_S", pickSpecies(rng)));
    }
    w.genes.push_back(ParseOrDie(RandomNewick(leaves, &rng), 1, 0));
    w.geneTrees.push_back(w.genes.back().get());
  }
  size_t total = 0;
  for (const tree* t : w.geneTrees)
    total += static_cast<size_t>(t->NodeCount());
  w.geneKeys.assign(total, nullptr);
  setgenekey(w.geneTrees, geneTreeCount, &w.geneKeys);
  std::unordered_map<std::string, int> geneLeafKey;
  for (tree* t : w.geneTrees) {
    for (node* leaf : t->leaves) {
      leaf->mapKey = speciesKey.at(leaf->speciesName);
      geneLeafKey[leaf->label] = leaf->key;
    }
    DLdynamicalgorithm(t, w.species.get(), t->NodeCount(),
                       w.species->NodeCount(), w.speciesKeys, kGD, kGL);
  }
  for (const node* g : w.geneKeys)
    w.reconciled.push_back({g->mapKey, g->event});

  std::vector<std::string> domainNames;
  std::uniform_int_distribution<int> pickGene(0, geneLeafCount - 1);
  for (int d = 0; d < domainLeaves; ++d) {
    domainNames.push_back(Numbered("d", d) + Numbered("_g", pickGene(rng)) +
                          "_F");
  }
  w.domain = ParseOrDie(RandomNewick(domainNames, &rng), 0, 1);
  w.domainKeys = NumberTree(w.domain.get());
  for (node* leaf : w.domain->leaves) {
    leaf->mapKey =
        geneLeafKey.at(leaf->label.substr(leaf->label.find('_') + 1));
  }
  return w;
}

void RunFast(benchmark::State& state, Workload* w) {
  DomainReconciliationStats stats;
  for (auto _ : state) {
    state.PauseTiming();
    w->Restore();
    state.ResumeTiming();
    std::string err;
    DomainTraceback traceback;
    if (!ComputeBounds(w->domain.get(), w->geneTrees,
                       static_cast<int>(w->geneKeys.size()), w->domainKeys,
                       w->geneKeys, w->speciesKeys, kDTB, kDTA, kDD,
                       &traceback, &err, &stats)) {
      state.SkipWithError(err.c_str());
      return;
    }
  }
  const double cells = static_cast<double>(w->domainKeys.size()) *
                       static_cast<double>(w->geneKeys.size());
  state.counters["geneNodes"] = static_cast<double>(w->geneKeys.size());
  state.counters["domainNodes"] = static_cast<double>(w->domainKeys.size());
  state.counters["tableMB"] = static_cast<double>(stats.tableBytes) / 1e6;
  state.counters["workingMB"] = static_cast<double>(stats.workingBytes) / 1e6;
  state.counters["bytesPerCell"] =
      static_cast<double>(stats.tableBytes + stats.workingBytes) / cells;
}

void RunLiteral(benchmark::State& state, Workload* w) {
  for (auto _ : state) {
    state.PauseTiming();
    w->Restore();
    state.ResumeTiming();
    literal::Tables tables;
    if (!literal::ComputeBounds(w->domain.get(), w->geneTrees,
                                static_cast<int>(w->geneKeys.size()),
                                w->domainKeys, w->geneKeys, w->speciesKeys,
                                kDTB, kDTA, kDD, &tables)) {
      state.SkipWithError("no reconciliation");
      return;
    }
    const double bytes = static_cast<double>(tables.exactCostTable.size()) *
                         (6 * sizeof(int) + sizeof(node*));
    state.counters["documentedTableMB"] = bytes / 1e6;
  }
}

// 40 gene trees of 63 leaves: 5,000 gene nodes.
Workload& Large() {
  static Workload w = MakeWorkload(100, 40, 63, 1000, 1);
  return w;
}

// 8 gene trees of 63 leaves: 1,000 gene nodes.
Workload& Medium() {
  static Workload w = MakeWorkload(100, 8, 63, 200, 2);
  return w;
}

void BM_Large_Fast(benchmark::State& state) { RunFast(state, &Large()); }
void BM_Medium_Fast(benchmark::State& state) { RunFast(state, &Medium()); }
void BM_Medium_Literal(benchmark::State& state) {
  RunLiteral(state, &Medium());
}

BENCHMARK(BM_Large_Fast)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Medium_Fast)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Medium_Literal)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace trirec

BENCHMARK_MAIN();
