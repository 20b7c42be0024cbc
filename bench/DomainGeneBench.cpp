// Domain-gene reconciliation on random families, by size. Each case runs
// ComputeBounds (the fill, the transfer scan and the traceback) on gene
// trees already reconciled with the species tree; "Literal" cases run the
// test reference beside the fast one on the same workload, so a speedup is
// a ratio of two lines of one run. The threads argument is -t.
//
//   Medium         B ~ 1,000 gene nodes (16 trees), 200 domain leaves
//   Large          B ~ 5,000 (80 trees), 1,000 domain leaves, 200 species
//   XLarge         B ~ 20,000 (300 trees), 2,500 domain leaves, 500 species
//   OneFamily      one gene tree of 10,000 or 50,000 leaves, 3 domain leaves
//   DuplicationLossBound  one gene tree of 2,000 leaves on 500 species, 3
//                  domain leaves; fast and literal include the gene-species
//                  program, which dominates there
//   TransferScan   one row's PrepareRow and a Pick per active donor, on the
//                  Medium family, fast and literal (every pair's weight)
//   DatasetStep    RunDomainStep (the step's copy of its gene trees, the
//                  fill, the traceback) on the first domain tree of a
//                  trirec_gen folder, read as trirec reads it: the folder
//                  in TRIREC_BENCH_DATASET, by default the xlarge one that
//                  bench/run_bench.py writes
//
//   build/trirec_bench_dg --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true   (one command line)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ParseOrDie.h"
#include "run/InputLoading.h"
#include "reconcile/DomainStep.h"
#include "parallel/ParallelFor.h"
#include "reconcile/TransferGeneCost.h"
#include "reconcile/TransferScan.h"
#include "reference/LiteralDomainGene.h"
#include "reference/LiteralDuplicationLoss.h"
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
constexpr EventCosts kCosts{.DD = kDD, .DTA = kDTA, .DTB = kDTB};
constexpr int kGD = 2;
constexpr int kGL = 1;

std::string Numbered(const char* prefix, long long n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

using reference::RandomNewick;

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
                      int domainLeaves, unsigned seed,
                      bool reconcileGenes = true) {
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
    if (reconcileGenes) {
      DLdynamicalgorithm(t, w.species.get(), t->NodeCount(),
                         w.species->NodeCount(), w.speciesKeys, kGD, kGL);
    }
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
  const int threads = static_cast<int>(state.range(0));
  DomainReconciliationStats stats;
  for (auto _ : state) {
    DomainTraceback result;
    std::string err;
    if (!ComputeBounds(w->domain.get(), w->geneTrees,
                       static_cast<int>(w->geneKeys.size()), w->domainKeys,
                       w->geneKeys, w->speciesKeys, kCosts, &result, &err,
                       &stats, {}, {}, threads)) {
      state.SkipWithError(err.c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.counters["geneNodes"] = static_cast<double>(w->geneKeys.size());
  state.counters["domainNodes"] = static_cast<double>(w->domainKeys.size());
  state.counters["tableMB"] = static_cast<double>(stats.tableBytes) / 1e6;
  state.counters["workingMB"] = static_cast<double>(stats.workingBytes) / 1e6;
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
  }
  w->Restore();
}

// Gene-species program then domain-gene step, fast or literal, on a
// workload whose gene trees are not reconciled yet.
void RunWithGeneSpecies(benchmark::State& state, Workload* w, bool literal) {
  for (auto _ : state) {
    for (tree* t : w->geneTrees) {
      const int n = t->NodeCount();
      const int m = w->species->NodeCount();
      if (literal) {
        literal::DLdynamicalgorithm(t, w->species.get(), n, m, w->speciesKeys,
                                    kGD, kGL);
      } else {
        DLdynamicalgorithm(t, w->species.get(), n, m, w->speciesKeys, kGD,
                           kGL);
      }
    }
    if (literal) {
      literal::Tables tables;
      literal::ComputeBounds(w->domain.get(), w->geneTrees,
                             static_cast<int>(w->geneKeys.size()),
                             w->domainKeys, w->geneKeys, w->speciesKeys, kDTB,
                             kDTA, kDD, &tables);
    } else {
      DomainTraceback result;
      std::string err;
      if (!ComputeBounds(w->domain.get(), w->geneTrees,
                         static_cast<int>(w->geneKeys.size()), w->domainKeys,
                         w->geneKeys, w->speciesKeys, kCosts, &result,
                         &err)) {
        state.SkipWithError(err.c_str());
        return;
      }
    }
  }
}

// Two child rows for the transfer scan: the seeded paths of the domain
// root's left and right leaves, S being the depth below each path node.
struct ScanRows {
  std::vector<Cost> left;
  std::vector<Cost> right;
  std::vector<int> leftActive;
  std::vector<int> rightActive;
};

ScanRows MakeScanRows(const Workload& w) {
  ScanRows rows;
  const size_t total = w.geneKeys.size();
  rows.left.assign(total, kInf);
  rows.right.assign(total, kInf);
  const auto& leaves = w.domain->leaves;
  for (size_t i = 0; i < leaves.size(); ++i) {
    std::vector<Cost>& row = i % 2 == 0 ? rows.left : rows.right;
    const node* seed = w.geneKeys[static_cast<size_t>(leaves[i]->mapKey)];
    for (const node* z = seed; z != nullptr; z = z->parent) {
      Cost& v = row[static_cast<size_t>(z->key)];
      v = std::min<Cost>(v, seed->depth - z->depth);
    }
  }
  for (size_t k = 0; k < total; ++k) {
    if (rows.left[k] < kInf) rows.leftActive.push_back(static_cast<int>(k));
    if (rows.right[k] < kInf) rows.rightActive.push_back(static_cast<int>(k));
  }
  return rows;
}

void RunScan(benchmark::State& state, Workload* w, bool literal) {
  const ScanRows rows = MakeScanRows(*w);
  std::vector<int> donors;
  std::set_union(rows.leftActive.begin(), rows.leftActive.end(),
                 rows.rightActive.begin(), rows.rightActive.end(),
                 std::back_inserter(donors));
  for (auto _ : state) {
    Cost sum = 0;
    if (literal) {
      // Every candidate of every donor, weight by the lift walks.
      for (int k : donors) {
        const node* g = w->geneKeys[static_cast<size_t>(k)];
        Cost best = kInf;
        for (const node* h : w->geneKeys) {
          if (h->root == g->root &&
              (comparable(g, h->key, w->geneKeys) ||
               comparable(h, k, w->geneKeys))) {
            continue;
          }
          const Cost weight = h->root == g->root ? kDTA : kDTB;
          const size_t i = static_cast<size_t>(h->key);
          const Cost t = std::min(
              AddCost(rows.left[static_cast<size_t>(k)], rows.right[i]),
              AddCost(rows.left[i], rows.right[static_cast<size_t>(k)]));
          best = std::min(
              best, AddCost(weight, t, ExtraLoss(g, h, w->speciesKeys)));
        }
        sum += best;
      }
    } else {
      TransferScan scan(w->geneKeys, w->speciesKeys, kDTA, kDTB);
      TransferScan::Row row;
      scan.PrepareRow(&row, {rows.left.data(), &rows.leftActive},
                      {rows.right.data(), &rows.rightActive});
      for (int k : donors) sum += scan.Pick(row, k, kInf).cost;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["donors"] = static_cast<double>(donors.size());
}

// The first domain step of a dataset folder, loaded and placed on the
// species tree once; nothing is written to the folder.
struct DatasetWorkload {
  bool loaded = false;
  std::string problem;
  std::unique_ptr<tree> species;
  KeyTable speciesKeys;
  GeneTreeCache cache;
  std::unique_ptr<tree> domain;
  DomainStep step;
  std::vector<GeneSpeciesResult> placements;
  std::vector<const GeneSpeciesResult*> geneSpecies;
};

DatasetWorkload& Dataset() {
  static DatasetWorkload w = [] {
    DatasetWorkload d;
    const char* env = std::getenv("TRIREC_BENCH_DATASET");
    const std::string dir =
        env != nullptr ? env : "/tmp/trirec-bench/xlarge-seed1";
    Settings settings;
    settings.geneFolder = dir + "/genes/";
    std::ostringstream out;
    std::vector<std::string> list;
    const MapLogWriter noLog = [](const std::vector<std::string>&,
                                  std::string*) { return true; };
    if (!ReadDomainList(dir + "/domains.txt", &list, out, &d.problem) ||
        !LoadSpeciesTree(dir + "/species.tree", &d.species, &d.speciesKeys,
                         out, &d.problem)) {
      return d;
    }
    if (list.empty() ||
        !LoadDomainTree(settings, dir + "/" + list[0], 1, *d.species,
                        &d.cache, &d.domain, &d.step, out, &d.problem,
                        kNoSizeLimit, &noLog)) {
      if (d.problem.empty()) d.problem = dir + ": no domain tree";
      return d;
    }
    d.placements.resize(d.step.geneTrees.size());
    for (size_t i = 0; i < d.step.geneTrees.size(); ++i) {
      if (!ReconcileGeneSpecies(*d.step.geneTrees[i], *d.species,
                                d.speciesKeys, settings.costs.GD,
                                settings.costs.GL, &d.placements[i])) {
        d.problem = "a gene tree has no placement";
        return d;
      }
    }
    for (const GeneSpeciesResult& r : d.placements) {
      d.geneSpecies.push_back(&r);
    }
    d.loaded = true;
    return d;
  }();
  return w;
}

void BM_DatasetStep(benchmark::State& state) {
  DatasetWorkload& w = Dataset();
  if (!w.loaded) {
    state.SkipWithError(w.problem.c_str());
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  const Settings settings;
  for (auto _ : state) {
    DomainStepResult result;
    std::string err;
    if (!RunDomainStep(w.step, w.geneSpecies, w.speciesKeys, settings.costs,
                       &result, &err, nullptr, {}, nullptr, threads)) {
      state.SkipWithError(err.c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.counters["geneNodes"] = static_cast<double>(w.step.geneNodeTotal);
  state.counters["domainNodes"] =
      static_cast<double>(w.step.domainKeyTable.size());
}

Workload& Medium() {
  static Workload w = MakeWorkload(100, 16, 32, 200, 2);
  return w;
}
Workload& Large() {
  static Workload w = MakeWorkload(200, 80, 32, 1000, 1);
  return w;
}
Workload& XLarge() {
  static Workload w = MakeWorkload(500, 300, 34, 2500, 3);
  return w;
}
Workload& OneFamily(int leaves) {
  static Workload small = MakeWorkload(500, 1, 10'000, 3, 4);
  static Workload big = MakeWorkload(500, 1, 50'000, 3, 5);
  return leaves == 10'000 ? small : big;
}
Workload& DuplicationLossBound() {
  static Workload w = MakeWorkload(500, 1, 2'000, 3, 6, false);
  return w;
}

void BM_Medium_Fast(benchmark::State& s) { RunFast(s, &Medium()); }
void BM_Medium_Literal(benchmark::State& s) { RunLiteral(s, &Medium()); }
void BM_Large_Fast(benchmark::State& s) { RunFast(s, &Large()); }
void BM_XLarge_Fast(benchmark::State& s) { RunFast(s, &XLarge()); }
void BM_OneFamily10k_Fast(benchmark::State& s) {
  RunFast(s, &OneFamily(10'000));
}
void BM_OneFamily50k_Fast(benchmark::State& s) {
  RunFast(s, &OneFamily(50'000));
}
void BM_DuplicationLossBound_Fast(benchmark::State& s) {
  RunWithGeneSpecies(s, &DuplicationLossBound(), false);
}
void BM_DuplicationLossBound_Literal(benchmark::State& s) {
  RunWithGeneSpecies(s, &DuplicationLossBound(), true);
}
void BM_TransferScan_Fast(benchmark::State& s) {
  RunScan(s, &Medium(), false);
}
void BM_TransferScan_Literal(benchmark::State& s) {
  RunScan(s, &Medium(), true);
}

BENCHMARK(BM_Medium_Fast)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Medium_Literal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Large_Fast)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XLarge_Fast)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneFamily10k_Fast)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneFamily50k_Fast)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuplicationLossBound_Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuplicationLossBound_Literal)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_TransferScan_Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferScan_Literal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatasetStep)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace trirec

BENCHMARK_MAIN();
