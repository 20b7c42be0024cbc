#pragma once
// The per-domain-tree reconciliation step and the report of the whole run.

#include <memory>
#include <string>
#include <vector>

#include "InputLoading.h"
#include "Options.h"
#include "trees/Tree.h"

namespace trirec {

// Reconciles each gene tree of the step with the species tree, then the
// domain tree with its gene trees.
bool ReconcileDomainTree(const DomainStep& step, tree* speciesTree,
                         const KeyTable& speciesKeyTable,
                         const Settings& settings, const std::string& path,
                         std::string* err);

// The whole report of a run: every tree, every event line and the summary.
// Returns false, with *report empty, when it could not be built whole (a
// stream that runs out of memory stops growing without throwing).
bool MakeReport(const std::vector<std::unique_ptr<tree>>& domainTrees,
                const GeneTreeCache& cache, const tree& speciesTree,
                const KeyTable& speciesKeyTable, const Settings& settings,
                std::string* report);

}  // namespace trirec
