#pragma once
// The middle of a run: trees, then each gene tree's gene-species
// reconciliation (once per run), then each domain tree's domain-gene step,
// then the event view made from the trees and the values they returned.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "run/InputLoading.h"
#include "cli/Options.h"
#include "base/ProgressLine.h"
#include "reconcile/DomainStep.h"
#include "reconcile/Results.h"
#include "outputs/EventView.h"
#include "outputs/EventViewBuilder.h"
#include "trees/InputFile.h"
#include "trees/Tree.h"

namespace trirec {

// Everything a run has read and decided, kept until the outputs are made.
struct RunState {
  std::vector<std::string> domainList;
  std::unique_ptr<tree> speciesTree;
  KeyTable speciesKeyTable;
  GeneTreeCache geneTrees;
  std::unordered_map<const tree*, GeneSpeciesResult> geneSpecies;
  std::vector<std::unique_ptr<tree>> domainTrees;  // list order
  std::vector<DomainStep> steps;                   // list order
  std::vector<DomainStepResult> domainResults;     // list order
  std::vector<std::string> warnings;  // for standard error, in the order found
  std::uint64_t memoryLimitBytes = kNoSizeLimit;   // for files and steps
  // The steps' last copy of a family, for the next steps over it; let go
  // once the steps are done.
  std::unique_ptr<StepFamilyCache> stepFamilies =
      std::make_unique<StepFamilyCache>();
};

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The message for a standard output that can no longer be written.
inline constexpr const char* kOutputBrokenMessage =
    "standard output could not be written (closed pipe or full disk); the "
    "report was not appended";

// For each domain tree of run->domainList, in list order: loads it and its
// gene trees, reconciles each gene tree not yet reconciled with the species
// tree, then runs its domain step, once its tables are known to fit in
// run->memoryLimitBytes, on the thread budget of the settings (-t). Stops
// at the first failure, and when out can no longer be written. Adds to
// run->warnings the domain trees whose leaves matched looser than named;
// what it writes and the failure it reports are a one-thread run's.
// A progress line, when given, follows the domain steps row by row.
bool ReconcileDomainTrees(const Settings& settings, RunState* run,
                          std::ostream& out, std::string* err,
                          ProgressLine* progress = nullptr);

// The run's values as the view reads them: each domain tree's placements
// from results (the run's own, or another's over the same steps, in list
// order), each gene tree's own placement with the commit of the last domain
// tree that names it. *shown keeps the placements a commit changed, for as
// long as the values are read. Made on at most threads threads.
RunValues ValuesOf(const RunState& run,
                   const std::vector<DomainStepResult>& results,
                   std::vector<GeneSpeciesResult>* shown, int threads = 1);

// The run's event view, from its trees and its values.
RunView MakeRunView(const Settings& settings, const RunState& run);

}  // namespace trirec
