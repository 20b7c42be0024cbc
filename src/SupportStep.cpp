// Counts go into the view as text: the count of a tree, or the overflow
// mark, and for each node its printed event's share of that count. View
// nodes are in post-order within their tree, which is the domain key order
// of a domain tree and the order the gene count uses.

#include "SupportStep.h"

#include <cstddef>
#include <string>
#include <vector>

#include "reconcile/GeneSpeciesCount.h"

namespace trirec {

DomainGeneCountInput CaptureDomainStep(const DomainStep& step,
                                       const KeyTable& speciesKeyTable,
                                       const Settings& settings) {
  return MakeDomainGeneCountInput(step.domainKeyTable, step.geneKeyTable,
                                  speciesKeyTable, settings.DTB, settings.DTA,
                                  settings.DD);
}

bool CountDomainSupport(const DomainGeneCountInput& input,
                        const KeyTable& domainKeyTable,
                        DomainTreeSupport* support, std::string* err) {
  DomainGeneCount count;
  if (!CountDomainGene(input, PrintedDomainEvents(domainKeyTable), &count,
                       err)) {
    return false;
  }
  support->total = count.total;
  support->byKey = std::move(count.support);
  return true;
}

namespace {

void FillTree(OptimalCount total, const std::vector<OptimalCount>& shares,
              ViewTree* view) {
  view->optimalCount = CountText(total);
  for (size_t i = 0; i < view->nodes.size(); ++i) {
    view->nodes[i].support = SupportText(
        i < shares.size() ? shares[i] : OptimalCount(), total);
  }
}

}  // namespace

bool AddSupportToView(const std::vector<DomainTreeSupport>& domains,
                      const std::vector<tree*>& geneTrees,
                      const KeyTable& speciesKeyTable, const Settings& settings,
                      RunView* view, std::string* err) {
  for (size_t i = 0; i < domains.size() && i < view->domains.size(); ++i) {
    FillTree(domains[i].total, domains[i].byKey, &view->domains[i]);
  }
  for (size_t i = 0; i < geneTrees.size() && i < view->genes.size(); ++i) {
    const tree& gene = *geneTrees[i];
    GeneSpeciesCount count;
    std::string reason;
    if (!CountGeneSpecies(MakeGeneSpeciesCountInput(gene, speciesKeyTable,
                                                    settings.GD, settings.GL),
                          PrintedGeneEvents(gene), &count, &reason)) {
      *err = gene.root->treeName + ": cannot count its reconciliations: " +
             reason;
      return false;
    }
    FillTree(count.total, count.support, &view->genes[i]);
  }
  return true;
}

}  // namespace trirec
