// Losses are recounted from depths, as the report has always done: a
// co-divergence or speciation loses every level its children sit below its
// own children's level; a duplication every level below itself; a transfer
// every level below the donor on one side and below the recipient on the
// other. Domain losses are counted in gene-tree depths, gene losses in
// species-tree depths.

#include "report/EventViewBuilder.h"

#include <charconv>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "report/EachInParallel.h"
#include "trees/TreeWalk.h"

namespace trirec {
namespace {

// Gene tree index in the view, by the gene tree's root.
using TreeIndex = std::unordered_map<const node*, int>;

bool IsTransfer(int event) {
  return event == static_cast<int>(DomainEvent::IntraTransfer) ||
         event == static_cast<int>(DomainEvent::InterTransfer);
}

// Every node of the subtree of root, in post-order.
std::vector<const node*> PostorderNodes(const node* root) {
  std::vector<const node*> nodes;
  WalkPostorder(root, 0, [&](const node* v, int) { nodes.push_back(v); });
  return nodes;
}

// In post-order the two subtrees just finished are a node's children, the
// right one last: a stack of finished subtrees gives their indexes.
ViewTree ShapeFrom(const std::vector<const node*>& nodes) {
  ViewTree view;
  view.nodes.resize(nodes.size());
  std::vector<int> finished;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const node* v = nodes[i];
    ViewNode& n = view.nodes[i];
    n.label = v->label;
    n.speciesName = v->speciesName;
    n.key = v->key;
    n.depth = v->depth;
    if (!v->isLeaf) {
      n.right = finished.back();
      finished.pop_back();
      n.left = finished.back();
      finished.pop_back();
      view.nodes[static_cast<size_t>(n.left)].parent = static_cast<int>(i);
      view.nodes[static_cast<size_t>(n.right)].parent = static_cast<int>(i);
    }
    finished.push_back(static_cast<int>(i));
  }
  return view;
}

void GeneEventsFrom(const std::vector<const node*>& nodes,
                    const KeyTable& speciesKeyTable,
                    const std::vector<int>& lifted, ViewTree* view) {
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

void DomainEventsFrom(const std::vector<const node*>& nodes,
                      const TreeIndex& treeOf,
                      const std::vector<ViewTree>& genes, ViewTree* view) {
  auto refOf = [&](const node* g) -> NodeRef {
    return {treeOf.at(g->root), g->localKey};
  };
  auto depthOf = [&](const NodeRef& r) -> Count {
    return genes[static_cast<size_t>(r.tree)]
        .nodes[static_cast<size_t>(r.node)]
        .depth;
  };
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

TreeIndex IndexOfRoots(const std::vector<const node*>& geneRoots) {
  TreeIndex treeOf;
  treeOf.reserve(geneRoots.size());
  for (size_t i = 0; i < geneRoots.size(); ++i) {
    treeOf[geneRoots[i]] = static_cast<int>(i);
  }
  return treeOf;
}

}  // namespace

ViewTree ShapeOf(const node* root) { return ShapeFrom(PostorderNodes(root)); }

void AddGeneEvents(const node* root, const KeyTable& speciesKeyTable,
                   const std::vector<int>& lifted, ViewTree* view) {
  GeneEventsFrom(PostorderNodes(root), speciesKeyTable, lifted, view);
}

void AddDomainEvents(const node* root, const std::vector<const node*>& geneRoots,
                     const std::vector<ViewTree>& genes, ViewTree* view) {
  DomainEventsFrom(PostorderNodes(root), IndexOfRoots(geneRoots), genes, view);
}

// A leaf is its label, its species part (joined with "_") and its key; an
// internal node its label after its children; the ',' between siblings
// follows the left one. A root that is a leaf is written "()label".
std::string NewickLine(const ViewTree& view) {
  std::string out;
  if (view.nodes.empty()) return out;
  struct Step {
    int node;
    bool closing;  // the children are written: ")label" remains
  };
  std::vector<Step> stack;
  stack.push_back({view.Root(), false});
  auto isLeftChild = [&](int i, const ViewNode& v) {
    return view.nodes[static_cast<size_t>(v.parent)].left == i;
  };
  char digits[16];
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    const ViewNode& v = view.nodes[static_cast<size_t>(step.node)];
    const bool isRoot = v.parent < 0;
    if (step.closing) {
      out += ')';
      out += v.label;
      if (isRoot) {
        out += ";\n";
      } else if (isLeftChild(step.node, v)) {
        out += ',';
      }
      continue;
    }
    if (v.IsLeaf() && !isRoot) {
      out += v.label;
      if (!v.speciesName.empty()) {
        out += '_';
        out += v.speciesName;
      }
      out += '_';
      const auto written = std::to_chars(digits, digits + sizeof digits, v.key);
      out.append(digits, written.ptr);
      if (isLeftChild(step.node, v)) out += ',';
      continue;
    }
    out += '(';
    stack.push_back({step.node, true});
    if (!v.IsLeaf()) {
      stack.push_back({v.right, false});
      stack.push_back({v.left, false});
    }
  }
  return out;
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

// Each tree's part of the view reads only its own records, and a domain
// tree's also the gene trees' parts: the gene trees and the species tree
// are made first, then the domain trees, each on a worker.
RunView BuildRunView(const RunRecords& records, const EventCosts& costs,
                     const RunInputs& inputs) {
  RunView view;
  view.inputs = inputs;
  view.costs = costs;

  std::vector<const node*> geneRoots;
  geneRoots.reserve(records.geneTrees.size());
  for (const tree* gene : records.geneTrees) geneRoots.push_back(gene->root);
  const size_t geneCount = geneRoots.size();
  view.genes.resize(geneCount);
  const std::vector<int> noLifts;
  EachInParallel(geneCount + 1, [&](size_t i) {
    if (i == geneCount) {
      const node* root = records.speciesTree->root;
      view.species = ShapeOf(root);
      view.species.name = inputs.speciesTreePath;
      view.species.newick = NewickLine(view.species);
      return;
    }
    const node* root = geneRoots[i];
    const std::vector<const node*> nodes = PostorderNodes(root);
    ViewTree& gene = view.genes[i];
    gene = ShapeFrom(nodes);
    gene.name = root->treeName;
    gene.newick = NewickLine(gene);
    GeneEventsFrom(nodes, *records.speciesKeyTable,
                   i < records.liftedByGene.size() ? records.liftedByGene[i]
                                                   : noLifts,
                   &gene);
  });

  const TreeIndex treeOf = IndexOfRoots(geneRoots);
  view.domains.resize(records.domainTrees.size());
  EachInParallel(records.domainTrees.size(), [&](size_t i) {
    const node* root = records.domainTrees[i]->root;
    const std::vector<const node*> nodes = PostorderNodes(root);
    ViewTree& domain = view.domains[i];
    domain = ShapeFrom(nodes);
    if (i < records.domainPaths.size()) domain.name = records.domainPaths[i];
    domain.newick = NewickLine(domain);
    DomainEventsFrom(nodes, treeOf, view.genes, &domain);
  });
  view.totals = SumTotals(view);
  return view;
}

}  // namespace trirec
