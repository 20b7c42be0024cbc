// A gene tree's gene-species placement does not depend on any domain tree,
// so it is computed once, when the first domain tree that names it is
// loaded, and every domain step starts from it. The domain steps return
// values, and the run keeps them to the end: the event view is made from
// them and the trees, and a gene tree shared by several domain trees shows
// its own placement with the commit of the last of them.

#include "run/RunSteps.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/MemoryBudget.h"
#include "outputs/EventViewBuilder.h"
#include "parallel/EachInParallel.h"
#include "run/DomainTreePipeline.h"
#include "run/PhaseMemory.h"

namespace trirec {
namespace {

// Where each gene tree, in read order, was last named: the domain step and
// the tree's place among its gene trees. Its keys, labels and commit at
// the end of the run are that step's.
struct LastNamed {
  size_t step = 0;
  size_t position = 0;
};

std::vector<LastNamed> LastNamingSteps(const RunState& run) {
  std::unordered_map<const tree*, LastNamed> last;
  for (size_t i = 0; i < run.steps.size(); ++i) {
    const DomainStep& step = run.steps[i];
    for (size_t j = 0; j < step.geneTrees.size(); ++j) {
      last[step.geneTrees[j]] = {i, j};
    }
  }
  std::vector<LastNamed> inReadOrder;
  inReadOrder.reserve(run.geneTrees.inReadOrder.size());
  for (const tree* gene : run.geneTrees.inReadOrder) {
    inReadOrder.push_back(last.at(gene));
  }
  return inReadOrder;
}

// The weight of gene tree i, for pieces made per gene tree.
auto GeneNodes(const std::vector<tree*>& genes) {
  return [&genes](size_t i) { return genes[i]->NodeCount(); };
}

}  // namespace

bool ReconcileDomainTrees(const Settings& settings, RunState* run,
                          std::ostream& out, std::string* err,
                          ProgressLine* progress) {
  const size_t count = run->domainList.size();
  run->domainTrees.resize(count);
  run->steps.resize(count);
  run->domainResults.resize(count);
  // With -support each step counts its co-optimal reconciliations while its
  // tables exist; the steps a sweep runs again do not.
  for (DomainStep& step : run->steps) step.countCoOptimal = settings.support;
  const bool reconciled =
      ReconcileInPipeline(settings, run, out, err, progress);
  for (DomainStep& step : run->steps) step.countCoOptimal = false;
  run->stepFamilies->Clear();
  if (!reconciled) return false;
  // The view is made from what the run holds now, and only when it fits.
  return NextPartFits("making the event view of the results",
                      ViewBytesEstimate(RunMemoryBudget().Held()), err);
}

RunValues ValuesOf(const RunState& run,
                   const std::vector<DomainStepResult>& results,
                   std::vector<GeneSpeciesResult>* shown, int threads) {
  const std::vector<tree*>& genes = run.geneTrees.inReadOrder;
  const std::vector<LastNamed> last = LastNamingSteps(run);
  RunValues values;
  values.speciesTree = run.speciesTree.get();
  values.speciesKeyTable = &run.speciesKeyTable;
  values.genes.resize(genes.size());
  shown->assign(genes.size(), GeneSpeciesResult());
  std::unordered_map<const tree*, int> indexOf;
  indexOf.reserve(genes.size());
  for (size_t i = 0; i < genes.size(); ++i) {
    indexOf[genes[i]] = static_cast<int>(i);
  }
  // Each gene tree's values are made by one worker only.
  EachInParallelWeighed(threads, genes.size(), kTreeNodesPerRun,
                        GeneNodes(genes), [&](size_t i) {
    const GeneTreeCommit& commit =
        results[last[i].step].commits[last[i].position];
    const GeneSpeciesResult& own = run.geneSpecies.at(genes[i]);
    GeneValues& gene = values.genes[i];
    gene.geneTree = genes[i];
    gene.keyOffset = run.steps[last[i].step].keyOffsets[last[i].position];
    gene.shown = &own;
    if (commit.lift.empty()) return;
    (*shown)[i] = Committed(own, commit, run.speciesKeyTable);
    gene.shown = &(*shown)[i];
    gene.lifted = &commit.lift;
    // A speciation of the gene tree's own placement that the commit made a
    // duplication.
    gene.turned.assign(commit.toDuplication.size(), 0);
    for (size_t k = 0; k < gene.turned.size() && k < own.event.size(); ++k) {
      gene.turned[k] = commit.toDuplication[k] != 0 &&
                       own.event[k] == static_cast<int>(GeneEvent::Speciation);
    }
  });
  values.domains.resize(run.steps.size());
  for (size_t i = 0; i < run.steps.size(); ++i) {
    const DomainStep& step = run.steps[i];
    DomainValues& domain = values.domains[i];
    domain.domainTree = run.domainTrees[i].get();
    if (i < run.domainList.size()) domain.path = run.domainList[i];
    domain.placements = &results[i].placements;
    domain.keyOffsets = &step.keyOffsets;
    domain.geneTrees.reserve(step.geneTrees.size());
    for (const tree* gene : step.geneTrees) {
      domain.geneTrees.push_back(indexOf.at(gene));
    }
  }
  return values;
}

RunView MakeRunView(const Settings& settings, const RunState& run) {
  const int threads = ThreadBudget(settings);
  std::vector<GeneSpeciesResult> shown;
  const RunValues values = ValuesOf(run, run.domainResults, &shown, threads);
  const RunInputs inputs{settings.domainListPath, settings.geneFolder,
                         settings.speciesTreePath, settings.reportPath};
  return BuildRunView(values, settings.costs, inputs, threads);
}

}  // namespace trirec
