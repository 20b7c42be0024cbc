// The report lists the trees first (domain trees in list order, gene trees
// in the order they were first read, then the species tree), then the event
// lines of every domain tree and every gene tree, then the summary. It is
// made after the last domain tree, so a gene tree shared by several domain
// trees shows what the last of them left, also in earlier domain trees'
// lines. Gene trees are counted once however many domain trees name them.

#include "RunReport.h"

#include "reconcile/DomainReconciliation.h"
#include "reconcile/DuplicationLoss.h"
#include "report/EventViewBuilder.h"
#include "report/TextReport.h"

namespace trirec {

bool ReconcileDomainTree(const DomainStep& step, tree* speciesTree,
                         const KeyTable& speciesKeyTable,
                         const Settings& settings, const std::string& path,
                         std::string* err, DomainTreeSupport* support) {
  for (tree* gene : step.geneTrees) {
    const Cost cost = DLdynamicalgorithm(
        gene, speciesTree, gene->NodeCount(), speciesTree->NodeCount(),
        speciesKeyTable, settings.GD, settings.GL);
    if (cost >= kInf) {
      *err = gene->root->treeName +
             ": the gene tree has no placement on the species tree";
      return false;
    }
  }
  std::string reason;
  DomainGeneCountInput countInput;
  if (support != nullptr) {
    countInput = CaptureDomainStep(step, speciesKeyTable, settings);
  }
  if (!ComputeBounds(step.domainTree, step.geneTrees, step.geneNodeTotal,
                     step.domainKeyTable, step.geneKeyTable, speciesKeyTable,
                     settings.DTB, settings.DTA, settings.DD, &reason)) {
    *err = path + ": the domain tree cannot be reconciled with its gene trees: " +
           reason;
    return false;
  }
  if (support != nullptr &&
      !CountDomainSupport(countInput, step.domainKeyTable, support, &reason)) {
    *err = path + ": cannot count its co-optimal reconciliations: " + reason;
    return false;
  }
  return true;
}

RunView MakeRunView(const std::vector<std::unique_ptr<tree>>& domainTrees,
                    const GeneTreeCache& cache, const tree& speciesTree,
                    const KeyTable& speciesKeyTable, const Settings& settings,
                    const std::vector<std::string>& domainPaths) {
  RunRecords records;
  for (const auto& d : domainTrees) records.domainTrees.push_back(d.get());
  records.domainPaths = domainPaths;
  records.geneTrees.assign(cache.inReadOrder.begin(), cache.inReadOrder.end());
  records.speciesTree = &speciesTree;
  records.speciesKeyTable = &speciesKeyTable;
  const EventCosts costs{settings.DD, settings.DL, settings.DTA,
                         settings.GD, settings.GL, settings.DTB};
  const RunInputs inputs{settings.domainListPath, settings.geneFolder,
                         settings.speciesTreePath, settings.reportPath};
  return BuildRunView(records, costs, inputs);
}

std::string MakeReport(const std::vector<std::unique_ptr<tree>>& domainTrees,
                       const GeneTreeCache& cache, const tree& speciesTree,
                       const KeyTable& speciesKeyTable,
                       const Settings& settings) {
  return TextReport(MakeRunView(domainTrees, cache, speciesTree,
                                speciesKeyTable, settings, {}));
}

}  // namespace trirec
