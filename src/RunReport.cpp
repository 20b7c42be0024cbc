// The report lists the trees first (domain trees in list order, gene trees
// in the order they were first read, then the species tree), then the event
// lines of every domain tree and every gene tree, then the summary. It is
// made after the last domain tree, so a gene tree shared by several domain
// trees shows what the last of them left, also in earlier domain trees'
// lines. Gene trees are counted once however many domain trees name them.

#include "RunReport.h"

#include <sstream>
#include <utility>

#include "reconcile/DomainReconciliation.h"
#include "reconcile/DuplicationLoss.h"
#include "report/ReconciliationWriters.h"
#include "trees/NewickWriter.h"

namespace trirec {

bool ReconcileDomainTree(const DomainStep& step, tree* speciesTree,
                         const KeyTable& speciesKeyTable,
                         const Settings& settings, const std::string& path,
                         std::string* err) {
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
  if (!ComputeBounds(step.domainTree, step.geneTrees, step.geneNodeTotal,
                     step.domainKeyTable, step.geneKeyTable, speciesKeyTable,
                     settings.DTB, settings.DTA, settings.DD, &reason)) {
    *err = path + ": the domain tree cannot be reconciled with its gene trees: " +
           reason;
    return false;
  }
  return true;
}

bool MakeReport(const std::vector<std::unique_ptr<tree>>& domainTrees,
                const GeneTreeCache& cache, const tree& speciesTree,
                const KeyTable& speciesKeyTable, const Settings& settings,
                std::string* report) {
  std::ostringstream out;
  for (size_t i = 0; i < domainTrees.size(); ++i) {
    out << "Domain Tree: " << i + 1 << '\n';
    WritIntoFile(domainTrees[i]->root, out);
  }
  for (const tree* gene : cache.inReadOrder) {
    out << gene->root->treeName << '\n';
    WritIntoFile(gene->root, out);
  }
  out << "Species Tree: \n";
  WritIntoFile(speciesTree.root, out);

  out << "\nReconciliation between domain trees and gene trees: \n";
  Count domainDuplications = 0;
  Count intraTransfers = 0;
  Count interTransfers = 0;
  Count domainLosses = 0;
  for (size_t i = 0; i < domainTrees.size(); ++i) {
    out << "\nDomain Tree: " << i + 1 << '\n';
    Count dups = 0;
    Count intra = 0;
    Count inter = 0;
    Count losses = 0;
    WriteDomainReconciliation(domainTrees[i]->root, out, &dups, &intra, &inter,
                              &losses);
    domainDuplications += dups;
    intraTransfers += intra;
    interTransfers += inter;
    domainLosses += losses;
  }

  out << "\nReconciliation between gene trees and species tree: \n";
  Count geneDuplications = 0;
  Count geneLosses = 0;
  for (const tree* gene : cache.inReadOrder) {
    out << "\nGene Tree: " << gene->root->treeName << '\n';
    Count dups = 0;
    Count losses = 0;
    WriteGeneReconciliation(gene->root, out, &dups, &losses, speciesKeyTable);
    geneDuplications += dups;
    geneLosses += losses;
  }

  const Count domainGeneCost =
      settings.DD * domainDuplications + settings.DL * domainLosses +
      settings.DTA * intraTransfers + settings.DTB * interTransfers;
  const Count geneSpeciesCost =
      settings.GD * geneDuplications + settings.GL * geneLosses;
  out << "\nMinimal DGS reconciliation cost: " << domainGeneCost + geneSpeciesCost
      << '\n';
  out << "Domain-Gene reconciliation cost: " << domainGeneCost
      << " [domain duplications: " << domainDuplications
      << ", Intra-gene-tree domain transfers: " << intraTransfers
      << ", Inter-gene-tree domain transfers: " << interTransfers
      << ", domain losses: " << domainLosses << "]\n";
  out << "Gene-Species reconciliation cost: " << geneSpeciesCost
      << " [gene duplications: " << geneDuplications
      << ", gene loss: " << geneLosses << "]\n";
  report->clear();
  if (!out) return false;
  *report = std::move(out).str();
  return true;
}

}  // namespace trirec
