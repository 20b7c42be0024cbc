// A gene tree's gene-species placement does not depend on any domain tree,
// so it is computed once, when the first domain tree that names it is
// loaded, and every domain step starts from it. The domain steps return
// values; only ApplyResults writes what they decided onto the trees, after
// the last step, so a gene tree shared by several domain trees ends in its
// own placement with the commit of the last of them.

#include "RunSteps.h"

#include <cstddef>
#include <ostream>
#include <utility>

#include "MappingChecks.h"
#include "reconcile/ApplyResults.h"
#include "reconcile/DuplicationLoss.h"
#include "reconcile/StepMemory.h"
#include "report/EventViewBuilder.h"

namespace trirec {
namespace {

// The gene-species values of the step's gene trees, computing the missing
// ones; fails on a gene tree with no placement.
bool GeneSpeciesOf(const DomainStep& step, const Settings& settings,
                   RunState* run,
                   std::vector<const GeneSpeciesResult*>* values,
                   std::string* err) {
  values->clear();
  for (const tree* gene : step.geneTrees) {
    auto found = run->geneSpecies.find(gene);
    if (found == run->geneSpecies.end()) {
      GeneSpeciesResult value;
      if (!ReconcileGeneSpecies(*gene, *run->speciesTree, run->speciesKeyTable,
                                settings.GD, settings.GL, &value)) {
        *err = gene->root->treeName +
               ": the gene tree has no placement on the species tree";
        return false;
      }
      found = run->geneSpecies.emplace(gene, std::move(value)).first;
    }
    values->push_back(&found->second);
  }
  return true;
}

// The step's tables are allocated only when they fit in the limit.
bool StepFits(const DomainStep& step, const tree& speciesTree,
              std::uint64_t limit, const std::string& path,
              std::string* err) {
  const DomainStepSize size{
      static_cast<std::uint64_t>(step.domainTree->NodeCount()),
      static_cast<std::uint64_t>(step.geneNodeTotal),
      static_cast<std::uint64_t>(speciesTree.NodeCount())};
  const std::uint64_t needed = EstimateDomainStepBytes(size);
  if (needed <= limit) return true;
  *err = path + ": reconciling this domain tree (" +
         std::to_string(size.domainNodes) + " domain nodes against " +
         std::to_string(size.geneNodes) + " gene nodes, " +
         std::to_string(size.speciesNodes) + " species nodes) needs about " +
         std::to_string(needed) + " bytes (" +
         std::to_string((needed + kMiB - 1) / kMiB) +
         " MiB), more than the memory limit of " + std::to_string(limit) +
         " bytes (" + std::to_string(limit / kMiB) +
         " MiB); raise the limit with -maxmem MiB or split the domain tree";
  return false;
}

}  // namespace

bool ReconcileDomainTrees(const Settings& settings, RunState* run,
                          std::ostream& out, std::string* err) {
  const size_t count = run->domainList.size();
  run->domainTrees.resize(count);
  run->steps.resize(count);
  run->domainResults.resize(count);
  const DomainCosts costs{settings.DTB, settings.DTA, settings.DD};
  for (size_t i = 0; i < count; ++i) {
    const std::string& path = run->domainList[i];
    DomainStep& step = run->steps[i];
    std::vector<const GeneSpeciesResult*> geneSpecies;
    if (!LoadDomainTree(settings, path, static_cast<int>(i) + 1,
                        *run->speciesTree, &run->geneTrees,
                        &run->domainTrees[i], &step, out, err,
                        run->memoryLimitBytes) ||
        !StepFits(step, *run->speciesTree, run->memoryLimitBytes, path, err)) {
      return false;
    }
    // Checked now: a later step renumbers shared gene trees.
    std::string loose =
        LooseDomainMatches(*step.domainTree, step.geneTrees, path);
    if (!loose.empty()) run->warnings.push_back(std::move(loose));
    if (!GeneSpeciesOf(step, settings, run, &geneSpecies, err)) return false;
    std::string reason;
    if (!RunDomainStep(step, geneSpecies, run->speciesKeyTable, costs,
                       &run->domainResults[i], &reason)) {
      *err = path +
             ": the domain tree cannot be reconciled with its gene trees: " +
             reason;
      return false;
    }
    if (!out.flush()) {
      *err = kOutputBrokenMessage;
      return false;
    }
  }
  return true;
}

RunView ApplyResults(const Settings& settings, RunState* run) {
  // The last commit to each gene tree, by the domain tree that made it.
  std::unordered_map<const tree*, const GeneTreeCommit*> lastCommit;
  for (size_t i = 0; i < run->steps.size(); ++i) {
    const DomainStep& step = run->steps[i];
    ApplyDomainPlacements(run->domainResults[i].placements,
                          run->domainTrees[i].get(), step.geneKeyTable);
    for (size_t j = 0; j < step.geneTrees.size(); ++j) {
      lastCommit[step.geneTrees[j]] = &run->domainResults[i].commits[j];
    }
  }

  RunRecords records;
  for (tree* gene : run->geneTrees.inReadOrder) {
    const GeneSpeciesResult& own = run->geneSpecies.at(gene);
    const GeneTreeCommit* commit = lastCommit.at(gene);
    ApplyGeneSpecies(Committed(own, *commit, run->speciesKeyTable), gene);
    records.geneTrees.push_back(gene);
    records.liftedByGene.push_back(commit->lift);
  }
  for (const auto& d : run->domainTrees) records.domainTrees.push_back(d.get());
  records.domainPaths = run->domainList;
  records.speciesTree = run->speciesTree.get();
  records.speciesKeyTable = &run->speciesKeyTable;
  const EventCosts costs{settings.DD, settings.DL, settings.DTA,
                         settings.GD, settings.GL, settings.DTB};
  const RunInputs inputs{settings.domainListPath, settings.geneFolder,
                         settings.speciesTreePath, settings.reportPath};
  return BuildRunView(records, costs, inputs);
}

}  // namespace trirec
