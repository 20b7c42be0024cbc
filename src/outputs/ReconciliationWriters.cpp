/*
 * Turns one reconciled tree into its event lines and adds its event totals to the caller's
 * counters. Both writers copy the tree's shape into a view, add the events to it, print it, then
 * read the totals from that same view.
 */
#include "outputs/ReconciliationWriters.h"

#include <ostream>
#include <unordered_map>
#include <vector>

#include "outputs/EventViewBuilder.h"
#include "outputs/TextReport.h"
#include "trees/TreeWalk.h"

namespace trirec {

void WriteDomainReconciliation(const node* domainNode, std::ostream& out,
                               Count* dupCount, Count* intraCount,
                               Count* interCount, Count* lossSum) {
  // The shapes of the gene trees that the lines name, in the order met.
  std::vector<const node*> geneRoots;
  std::vector<ViewTree> genes;
  std::unordered_map<const node*, int> seen;
  // Keyed by root, so two nodes of one gene tree add a single entry. Both vectors grow together:
  // geneRoots[i] and genes[i] are the same tree.
  auto addTree = [&](const node* g) {
    if (g == nullptr || !seen.emplace(g->root, 0).second) return;
    geneRoots.push_back(g->root);
    genes.push_back(ShapeOf(g->root));
    genes.back().name = g->root->treeName;
  };
  WalkPostorder(domainNode, 0, [&](const node* d, int) {
    addTree(d->mapping);
    addTree(d->recipient);
  });
  ViewTree domain = ShapeOf(domainNode);
  // Needs the finished walk, as geneRoots must already hold the mapped and recipient trees.
  AddDomainEvents(domainNode, geneRoots, &domain);
  WriteDomainLines(domain, genes, out);
  *dupCount += domain.duplications;
  *intraCount += domain.intraTransfers;
  *interCount += domain.interTransfers;
  *lossSum += domain.losses;
}

// speciesKeyTable must not be empty, because its last entry is read unchecked.
void WriteGeneReconciliation(const node* geneNode, std::ostream& out,
                             Count* dupCount, Count* lossSum,
                             const KeyTable& speciesKeyTable) {
  // The species root holds the largest key.
  const ViewTree species = ShapeOf(speciesKeyTable.back());
  ViewTree gene = ShapeOf(geneNode);
  AddGeneEvents(geneNode, speciesKeyTable, {}, &gene);
  WriteGeneLines(gene, species, out);
  *dupCount += gene.duplications;
  *lossSum += gene.losses;
}

}  // namespace trirec
