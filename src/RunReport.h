#pragma once
// The per-domain-tree reconciliation step and the report of the whole run.

#include <memory>
#include <string>
#include <vector>

#include "InputLoading.h"
#include "Options.h"
#include "SupportStep.h"
#include "report/EventView.h"
#include "trees/Tree.h"

namespace trirec {

// Reconciles each gene tree of the step with the species tree, then the
// domain tree with its gene trees. With support, also counts the domain
// tree's co-optimal reconciliations into it.
bool ReconcileDomainTree(const DomainStep& step, tree* speciesTree,
                         const KeyTable& speciesKeyTable,
                         const Settings& settings, const std::string& path,
                         std::string* err,
                         DomainTreeSupport* support = nullptr);

// The event view of a run, from the trees as the last domain tree left them.
RunView MakeRunView(const std::vector<std::unique_ptr<tree>>& domainTrees,
                    const GeneTreeCache& cache, const tree& speciesTree,
                    const KeyTable& speciesKeyTable, const Settings& settings,
                    const std::vector<std::string>& domainPaths);

// The whole report of a run: every tree, every event line and the summary.
std::string MakeReport(const std::vector<std::unique_ptr<tree>>& domainTrees,
                       const GeneTreeCache& cache, const tree& speciesTree,
                       const KeyTable& speciesKeyTable,
                       const Settings& settings);

}  // namespace trirec
