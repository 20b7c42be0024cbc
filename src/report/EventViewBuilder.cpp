// Losses are recounted from depths, as the report has always done: a
// co-divergence or speciation loses every level its children sit below its
// own children's level; a duplication every level below itself; a transfer
// every level below the donor on one side and below the recipient on the
// other. Domain losses are counted in gene-tree depths, gene losses in
// species-tree depths.

#include "report/EventViewBuilder.h"

#include <cstddef>
#include <sstream>
#include <unordered_map>

#include "trees/NewickWriter.h"
#include "trees/TreeWalk.h"

namespace trirec {
namespace {

bool IsTransfer(int event) {
  return event == static_cast<int>(DomainEvent::IntraTransfer) ||
         event == static_cast<int>(DomainEvent::InterTransfer);
}

// Post-order index of every node of the subtree of root, in walk order.
std::vector<const node*> PostorderNodes(const node* root) {
  std::vector<const node*> nodes;
  WalkPostorder(root, 0, [&](const node* v, int) { nodes.push_back(v); });
  return nodes;
}

std::string NewickOf(const node* root) {
  std::ostringstream out;
  WritIntoFile(root, out);
  return out.str();
}

}  // namespace

ViewTree ShapeOf(const node* root) {
  ViewTree view;
  const std::vector<const node*> nodes = PostorderNodes(root);
  std::unordered_map<const node*, int> indexOf;
  indexOf.reserve(nodes.size());
  view.nodes.resize(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const node* v = nodes[i];
    indexOf[v] = static_cast<int>(i);
    ViewNode& n = view.nodes[i];
    n.label = v->label;
    n.speciesName = v->speciesName;
    n.key = v->key;
    n.depth = v->depth;
    if (!v->isLeaf) {
      n.left = indexOf.at(v->left);
      n.right = indexOf.at(v->right);
      view.nodes[static_cast<size_t>(n.left)].parent = static_cast<int>(i);
      view.nodes[static_cast<size_t>(n.right)].parent = static_cast<int>(i);
    }
  }
  return view;
}

void AddGeneEvents(const node* root, const KeyTable& speciesKeyTable,
                   const std::vector<int>& lifted, ViewTree* view) {
  const std::vector<const node*> nodes = PostorderNodes(root);
  auto speciesDepth = [&](const node* g) -> Count {
    return speciesKeyTable[static_cast<size_t>(g->mapKey)]->depth;
  };
  for (size_t i = 0; i < nodes.size(); ++i) {
    const node* g = nodes[i];
    ViewNode& n = view->nodes[i];
    n.event = g->event;
    n.placement = {0, g->mapKey};
    if (!lifted.empty()) n.lifted = lifted[static_cast<size_t>(g->localKey)];
    if (g->isLeaf) continue;
    const Count sL = speciesDepth(g->left);
    const Count sR = speciesDepth(g->right);
    const Count sM = speciesDepth(g);
    if (g->event == static_cast<int>(GeneEvent::Speciation)) {
      n.losses = sL + sR - 2 * sM - 2;
    } else if (g->event == static_cast<int>(GeneEvent::GeneDuplication)) {
      ++view->duplications;
      n.losses = sL + sR - 2 * sM;
    }
    view->losses += n.losses;
  }
}

void AddDomainEvents(const node* root, const std::vector<const node*>& geneRoots,
                     const std::vector<ViewTree>& genes, ViewTree* view) {
  std::unordered_map<const node*, int> treeOf;
  for (size_t i = 0; i < geneRoots.size(); ++i) {
    treeOf[geneRoots[i]] = static_cast<int>(i);
  }
  auto refOf = [&](const node* g) -> NodeRef {
    return {treeOf.at(g->root), g->localKey};
  };
  auto depthOf = [&](const NodeRef& r) -> Count {
    return genes[static_cast<size_t>(r.tree)]
        .nodes[static_cast<size_t>(r.node)]
        .depth;
  };
  const std::vector<const node*> nodes = PostorderNodes(root);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const node* d = nodes[i];
    ViewNode& n = view->nodes[i];
    n.event = d->event;
    n.placement = refOf(d->mapping);
    if (IsTransfer(d->event)) n.recipient = refOf(d->recipient);
    if (d->isLeaf) continue;
    const Count dL = depthOf(view->nodes[static_cast<size_t>(n.left)].placement);
    const Count dR =
        depthOf(view->nodes[static_cast<size_t>(n.right)].placement);
    const Count dM = depthOf(n.placement);
    switch (static_cast<DomainEvent>(d->event)) {
      case DomainEvent::CoDivergence:
        n.losses = dL + dR - 2 * dM - 2;
        break;
      case DomainEvent::DomainDuplication:
        ++view->duplications;
        n.losses = dL + dR - 2 * dM;
        break;
      case DomainEvent::IntraTransfer:
        ++view->intraTransfers;
        n.losses = dL + dR - dM - depthOf(n.recipient);
        break;
      case DomainEvent::InterTransfer:
        ++view->interTransfers;
        n.losses = dL + dR - dM - depthOf(n.recipient);
        break;
      case DomainEvent::Leaf:
        break;
    }
    view->losses += n.losses;
  }
}

RunTotals SumTotals(const RunView& view) {
  RunTotals t;
  for (const ViewTree& d : view.domains) {
    t.domainDuplications += d.duplications;
    t.intraTransfers += d.intraTransfers;
    t.interTransfers += d.interTransfers;
    t.domainLosses += d.losses;
  }
  for (const ViewTree& g : view.genes) {
    t.geneDuplications += g.duplications;
    t.geneLosses += g.losses;
  }
  const EventCosts& c = view.costs;
  t.domainGeneCost = c.DD * t.domainDuplications + c.DL * t.domainLosses +
                     c.DTA * t.intraTransfers + c.DTB * t.interTransfers;
  t.geneSpeciesCost = c.GD * t.geneDuplications + c.GL * t.geneLosses;
  t.totalCost = t.domainGeneCost + t.geneSpeciesCost;
  return t;
}

RunView BuildRunView(const RunRecords& records, const EventCosts& costs,
                     const RunInputs& inputs) {
  RunView view;
  view.inputs = inputs;
  view.costs = costs;
  view.species = ShapeOf(records.speciesTree->root);
  view.species.name = inputs.speciesTreePath;
  view.species.newick = NewickOf(records.speciesTree->root);

  std::vector<const node*> geneRoots;
  const std::vector<int> noLifts;
  for (size_t i = 0; i < records.geneTrees.size(); ++i) {
    const node* root = records.geneTrees[i]->root;
    geneRoots.push_back(root);
    ViewTree gene = ShapeOf(root);
    gene.name = root->treeName;
    gene.newick = NewickOf(root);
    AddGeneEvents(root, *records.speciesKeyTable,
                  i < records.liftedByGene.size() ? records.liftedByGene[i]
                                                  : noLifts,
                  &gene);
    view.genes.push_back(std::move(gene));
  }
  for (size_t i = 0; i < records.domainTrees.size(); ++i) {
    const node* root = records.domainTrees[i]->root;
    ViewTree domain = ShapeOf(root);
    if (i < records.domainPaths.size()) domain.name = records.domainPaths[i];
    domain.newick = NewickOf(root);
    AddDomainEvents(root, geneRoots, view.genes, &domain);
    view.domains.push_back(std::move(domain));
  }
  view.totals = SumTotals(view);
  return view;
}

}  // namespace trirec
