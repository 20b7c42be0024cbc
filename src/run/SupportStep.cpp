// Counts go into the view as text: the count of a tree, or the overflow
// mark, and for each node its printed event's share of that count. View
// nodes are in post-order within their tree, which is the domain key order
// of a domain tree and the order the gene count uses. A domain tree is
// counted against the placements its step returned, by the step itself from
// its own tables when the count had room then, else here, alone; a gene
// tree against
// what it shows, its own placement with the last commit to it, among the
// co-optimal reconciliations of its own gene-species program (a node that a
// transfer lifted may show a placement none of them has: support 0).

#include "run/SupportStep.h"

#include <cstddef>
#include <string>
#include <vector>

#include "reconcile/CoOptimalCount.h"
#include "reconcile/GeneSpeciesCount.h"
#include "reconcile/OptimalCount.h"
#include "base/MemoryBudget.h"

namespace trirec {
namespace {

void FillTree(OptimalCount total, const std::vector<OptimalCount>& shares,
              ViewTree* view) {
  view->optimalCount = CountText(total);
  for (size_t i = 0; i < view->nodes.size(); ++i) {
    view->nodes[i].support = SupportText(
        i < shares.size() ? shares[i] : OptimalCount(), total);
  }
}

// What the gene tree's view shows (species key, event), by post-order
// index, which is the local key the count is made by.
std::vector<PrintedGeneEvent> PrintedOf(const ViewTree& gene) {
  std::vector<PrintedGeneEvent> printed;
  printed.reserve(gene.nodes.size());
  for (const ViewNode& n : gene.nodes) {
    printed.push_back({n.placement.node, n.event});
  }
  return printed;
}

}  // namespace

bool AddSupportToView(const RunState& run, const Settings& settings,
                      RunView* view, std::string* err) {
  for (size_t i = 0; i < run.steps.size() && i < view->domains.size(); ++i) {
    // Near the limit, what the steps' threads and the count before freed
    // goes back first: this thread does not reuse their arenas.
    const DomainCoOptimal& counted = run.domainResults[i].coOptimal;
    if (counted.counted) {
      FillTree(counted.total, counted.support, &view->domains[i]);
      continue;
    }
    RunMemoryBudget().GiveBackFreedNear(0);
    const DomainStep& step = run.steps[i];
    std::vector<const GeneSpeciesResult*> geneSpecies;
    for (const tree* gene : step.geneTrees) {
      geneSpecies.push_back(&run.geneSpecies.at(gene));
    }
    DomainGeneCountInput input =
        MakeDomainGeneCountInput(step, geneSpecies, run.speciesKeyTable,
                                 settings.costs);
    input.memoryLimitBytes = RunMemoryBudget().Room();
    DomainGeneCount count;
    std::string reason;
    if (!CountDomainGene(input, run.domainResults[i].placements, &count,
                         &reason)) {
      *err = run.domainList[i] +
             ": cannot count its co-optimal reconciliations: " + reason;
      return false;
    }
    FillTree(count.total, count.support, &view->domains[i]);
  }
  RunMemoryBudget().GiveBackFreedNear(0);
  const std::vector<tree*>& genes = run.geneTrees.inReadOrder;
  for (size_t i = 0; i < genes.size() && i < view->genes.size(); ++i) {
    const tree& gene = *genes[i];
    GeneSpeciesCount count;
    std::string reason;
    if (!CountGeneSpecies(
            MakeGeneSpeciesCountInput(gene, run.geneSpecies.at(&gene),
                                      run.speciesKeyTable,
                                      settings.costs.GD, settings.costs.GL),
            PrintedOf(view->genes[i]), &count, &reason)) {
      *err = gene.root->treeName +
             ": cannot count its co-optimal reconciliations: " + reason;
      return false;
    }
    FillTree(count.total, count.support, &view->genes[i]);
  }
  return true;
}

}  // namespace trirec
