// Losses are recounted from depths, as the report has always done: a
// co-divergence or speciation loses every level its children sit below its
// own children's level; a duplication every level below itself; a transfer
// every level below the donor on one side and below the recipient on the
// other. Domain losses are counted in gene-tree depths, gene losses in
// species-tree depths.

#include "outputs/EventViewBuilder.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "parallel/EachInParallel.h"
#include "trees/Numbering.h"
#include "trees/Tree.h"
#include "trees/TreeWalk.h"

namespace trirec {
namespace {

// Asks for every cache line of n's record: the records of a tree lie
// scattered, and a walk that waits on each in turn is bound by that wait.
void ReadAhead(const node* n) {
  const char* record = reinterpret_cast<const char*>(n);
  for (size_t offset = 0; offset < sizeof(node); offset += 64) {
    __builtin_prefetch(record + offset);
  }
}

// Asks for the records of every node of t at once, in the order they are
// stored: the walk then finds them near, instead of waiting on each node
// before it can learn where its children are.
void ReadAheadTree(const tree& t) {
  for (const node& n : t.nodeStore) ReadAhead(&n);
}

// Calls visit(v, i) on every node of the subtree of root in post-order,
// i its post-order index; a node's children are read ahead when the walk
// goes down to them.
template <typename Visit>
void WalkReadingAhead(const node* root, Visit visit) {
  struct Step {
    const node* n;
    bool childrenDone;
  };
  std::vector<Step> stack;
  stack.push_back({root, false});
  size_t index = 0;
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    if (step.childrenDone || step.n->isLeaf) {
      visit(step.n, index++);
      continue;
    }
    ReadAhead(step.n->right);
    ReadAhead(step.n->left);
    stack.push_back({step.n, true});
    stack.push_back({step.n->right, false});
    stack.push_back({step.n->left, false});
  }
}

// The view of the subtree of root in one walk: each node's shape, then
// addEvents(v, &entry, &view), which may read the entries of its children.
// In post-order the two subtrees just finished are a node's children, the
// right one last: a stack of finished subtrees gives their indexes.
template <typename AddEvents>
ViewTree MakeViewTree(const node* root, size_t sizeHint, AddEvents addEvents) {
  ViewTree view;
  view.nodes.reserve(sizeHint);
  std::vector<int> finished;
  WalkReadingAhead(root, [&](const node* v, size_t i) {
    ViewNode& n = view.nodes.emplace_back();
    n.label = v->label;
    n.speciesName = v->speciesName;
    if (v->isLeaf) {
      // A domain leaf's gene-tree part is not on the node: the builder
      // puts it back (DomainLeafNames).
      n.inputName = v->label;
      if (v->nameCut != 0) {
        n.inputName += v->nameCut;
        n.inputName += v->speciesName;
      }
    }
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
    addEvents(v, &n, &view);
  });
  return view;
}

// Counts gene node n, whose children already have their entries in view,
// placed as n->placement says.
void CountGeneNode(const KeyTable& speciesKeyTable, ViewNode* n,
                   ViewTree* view) {
  if (n->IsLeaf()) return;
  auto speciesDepth = [&](const ViewNode& v) -> Count {
    return speciesKeyTable[static_cast<size_t>(v.placement.node)]->depth;
  };
  const Count sL = speciesDepth(view->nodes[static_cast<size_t>(n->left)]);
  const Count sR = speciesDepth(view->nodes[static_cast<size_t>(n->right)]);
  if (n->event == static_cast<int>(GeneEvent::GeneDuplication)) {
    ++view->duplications;
  }
  n->losses = GeneNodeLosses(n->event, sL, sR, speciesDepth(*n));
  view->losses += n->losses;
}

// A gene node's entry from the placement its tree shows, with the key and
// inner label of the last domain tree that names it (its children's
// entries already have theirs).
void AddGeneValue(const node* g, const GeneValues& values,
                  const KeyTable& speciesKeyTable, ViewNode* n,
                  ViewTree* view) {
  const size_t k = static_cast<size_t>(g->localKey);
  n->key = values.keyOffset + g->localKey;
  if (!g->isLeaf) {
    n->label = InternalLabel(TreeKind::Gene, n->key,
                             view->nodes[static_cast<size_t>(n->left)].key,
                             view->nodes[static_cast<size_t>(n->right)].key);
  }
  n->event = values.shown->event[k];
  n->placement = {0, values.shown->speciesKey[k]};
  if (values.lifted != nullptr && k < values.lifted->size()) {
    n->lifted = (*values.lifted)[k];
  }
  if (k < values.turned.size()) n->turned = values.turned[k] != 0;
  CountGeneNode(speciesKeyTable, n, view);
}

// Adds an internal domain node's event to its tree's counts.
void CountDomainEvent(int event, ViewTree* view) {
  switch (static_cast<DomainEvent>(event)) {
    case DomainEvent::DomainDuplication:
      ++view->duplications;
      break;
    case DomainEvent::IntraTransfer:
      ++view->intraTransfers;
      break;
    case DomainEvent::InterTransfer:
      ++view->interTransfers;
      break;
    case DomainEvent::Leaf:
    case DomainEvent::CoDivergence:
      break;
  }
}

// Counts domain node n, whose children already have their entries in view;
// placedDepth holds the gene depth of each entry's placement, n's last.
void CountDomainNode(Count recipientDepth,
                     const std::vector<Count>& placedDepth, ViewNode* n,
                     ViewTree* view) {
  if (n->IsLeaf()) return;
  const Count dL = placedDepth[static_cast<size_t>(n->left)];
  const Count dR = placedDepth[static_cast<size_t>(n->right)];
  const Count dM = placedDepth.back();
  CountDomainEvent(n->event, view);
  n->losses = DomainNodeLosses(n->event, dL, dR, dM, recipientDepth);
  view->losses += n->losses;
}

// The gene node a family key of a domain tree's step names: its gene tree
// in the view and its local key.
NodeRef GeneRefOf(const DomainValues& domain, int key) {
  const std::vector<int>& offsets = *domain.keyOffsets;
  const size_t i = static_cast<size_t>(
      std::upper_bound(offsets.begin(), offsets.end(), key) - offsets.begin() -
      1);
  return {domain.geneTrees[i], key - offsets[i]};
}

// A domain node's entry from its step's placement; the gene trees' entries
// give the depths.
void AddDomainValue(const node* d, const DomainValues& values,
                    const std::vector<ViewTree>& genes, ViewNode* n,
                    ViewTree* view, std::vector<Count>* placedDepth) {
  auto depthOf = [&](const NodeRef& ref) -> Count {
    return genes[static_cast<size_t>(ref.tree)]
        .nodes[static_cast<size_t>(ref.node)]
        .depth;
  };
  const DomainPlacement& p =
      (*values.placements)[static_cast<size_t>(d->key)];
  n->event = p.event;
  n->placement = GeneRefOf(values, p.geneKey);
  placedDepth->push_back(depthOf(n->placement));
  Count recipientDepth = 0;
  if (IsDomainTransfer(p.event)) {
    n->recipient = GeneRefOf(values, p.recipientKey);
    recipientDepth = depthOf(n->recipient);
  }
  CountDomainNode(recipientDepth, *placedDepth, n, view);
}

// A domain leaf's name as its file gives it: the label, and after the '_'
// it was split at, the gene tree's name, which the reader keeps on the tree
// in the order of its leaves. A domain tree's keys are its post-order
// numbers, so a leaf's key is its index in the view.
void DomainLeafNames(const tree& t, ViewTree* view) {
  if (t.leafGeneNames.size() != t.leaves.size()) return;
  for (size_t k = 0; k < t.leaves.size(); ++k) {
    const node* leaf = t.leaves[k];
    const size_t i = static_cast<size_t>(leaf->key);
    if (leaf->nameCut == 0 || i >= view->nodes.size() ||
        view->nodes[i].label != leaf->label) {
      continue;
    }
    view->nodes[i].inputName = leaf->label + '_' + t.leafGeneNames[k];
  }
}

}  // namespace

ViewTree ShapeOf(const node* root) {
  return MakeViewTree(root, 0, [](const node*, ViewNode*, ViewTree*) {});
}

Count GeneNodeLosses(int event, Count left, Count right, Count own) {
  if (event == static_cast<int>(GeneEvent::Speciation)) {
    return left + right - 2 * own - 2;
  }
  if (event == static_cast<int>(GeneEvent::GeneDuplication)) {
    return left + right - 2 * own;
  }
  return 0;
}

Count DomainNodeLosses(int event, Count left, Count right, Count own,
                       Count recipient) {
  switch (static_cast<DomainEvent>(event)) {
    case DomainEvent::CoDivergence:
      return left + right - 2 * own - 2;
    case DomainEvent::DomainDuplication:
      return left + right - 2 * own;
    case DomainEvent::IntraTransfer:
    case DomainEvent::InterTransfer:
      return left + right - own - recipient;
    case DomainEvent::Leaf:
      break;
  }
  return 0;
}

// A leaf is its label, its species part (joined with "_") and its key; an
// internal node its label after its children; the ',' between siblings
// follows the left one. A root that is a leaf is written "()label".
std::string NewickLine(const ViewTree& view) {
  std::string out;
  if (view.nodes.empty()) return out;
  char digits[16];
  auto keyText = [&](int key) {
    const auto written = std::to_chars(digits, digits + sizeof digits, key);
    return std::string_view(digits, static_cast<size_t>(written.ptr - digits));
  };
  // Its size first, so that it is written without moving.
  size_t size = 2;  // ";\n"
  for (const ViewNode& v : view.nodes) {
    const bool isRoot = v.parent < 0;
    size += v.label.size() + (isRoot ? 0 : 1);  // ',' or nothing; close
    if (v.IsLeaf() && !isRoot) {
      if (!v.speciesName.empty()) size += 1 + v.speciesName.size();
      size += 1 + keyText(v.key).size();
    } else {
      size += 2;
    }
  }
  out.reserve(size);
  struct Step {
    int node;
    bool closing;  // the children are written: ")label" remains
  };
  std::vector<Step> stack;
  stack.push_back({view.Root(), false});
  auto isLeftChild = [&](int i, const ViewNode& v) {
    return view.nodes[static_cast<size_t>(v.parent)].left == i;
  };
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
      out += keyText(v.key);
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

void UniqueTreeNames(std::vector<ViewTree>* trees,
                     const std::string& fallback) {
  std::unordered_set<std::string> taken;
  taken.reserve(trees->size());
  for (size_t i = 0; i < trees->size(); ++i) {
    ViewTree& t = (*trees)[i];
    std::string stem = std::filesystem::path(t.name).stem().string();
    if (stem.empty()) stem = fallback + std::to_string(i + 1);
    std::string name = stem;
    for (int suffix = 2; !taken.insert(name).second; ++suffix) {
      name = stem + "~" + std::to_string(suffix);
    }
    t.shortName = std::move(name);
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

// Each tree's part of the view reads only its own record and values (a
// domain tree's also its gene trees' parts, made before it), so each is
// made on a worker, of at most threads.
RunView BuildRunView(const RunValues& values, const EventCosts& costs,
                     const RunInputs& inputs, int threads) {
  RunView view;
  view.inputs = inputs;
  view.costs = costs;
  const size_t geneCount = values.genes.size();
  const size_t domainCount = values.domains.size();
  view.genes.resize(geneCount);
  view.domains.resize(domainCount);
  const auto geneNodes = [&](size_t g) {
    return g < geneCount ? values.genes[g].geneTree->NodeCount()
                         : values.speciesTree->NodeCount();
  };
  EachInParallelWeighed(threads, geneCount + 1, kTreeNodesPerRun, geneNodes,
                        [&](size_t g) {
    if (g == geneCount) {
      const tree& species = *values.speciesTree;
      ReadAheadTree(species);
      view.species = MakeViewTree(
          species.root, static_cast<size_t>(species.NodeCount()),
          [](const node*, ViewNode*, ViewTree*) {});
      view.species.name = inputs.speciesTreePath;
      view.species.newick = NewickLine(view.species);
      return;
    }
    const GeneValues& gene = values.genes[g];
    ReadAheadTree(*gene.geneTree);
    ViewTree& geneView = view.genes[g];
    geneView = MakeViewTree(
        gene.geneTree->root, static_cast<size_t>(gene.geneTree->NodeCount()),
        [&](const node* v, ViewNode* n, ViewTree* tree) {
          AddGeneValue(v, gene, *values.speciesKeyTable, n, tree);
        });
    geneView.name = gene.geneTree->root->treeName;
    geneView.newick = NewickLine(geneView);
  });
  const auto domainNodes = [&](size_t i) {
    return values.domains[i].domainTree->NodeCount();
  };
  EachInParallelWeighed(threads, domainCount, kTreeNodesPerRun, domainNodes,
                        [&](size_t i) {
    const DomainValues& domain = values.domains[i];
    const tree& domainTree = *domain.domainTree;
    ReadAheadTree(domainTree);
    std::vector<Count> placedDepth;
    placedDepth.reserve(static_cast<size_t>(domainTree.NodeCount()));
    ViewTree& domainView = view.domains[i];
    domainView = MakeViewTree(
        domainTree.root, static_cast<size_t>(domainTree.NodeCount()),
        [&](const node* d, ViewNode* n, ViewTree* tree) {
          AddDomainValue(d, domain, view.genes, n, tree, &placedDepth);
        });
    domainView.name = domain.path;
    DomainLeafNames(domainTree, &domainView);
    domainView.newick = NewickLine(domainView);
  });
  UniqueTreeNames(&view.domains, "domain");
  UniqueTreeNames(&view.genes, "gene");
  view.totals = SumTotals(view);
  return view;
}

// The walks of BuildRunView without the entries: a node's counts need only
// its own and its children's placements.
RunTotals SumValues(const RunValues& values, const EventCosts& costs) {
  RunView sums;
  sums.costs = costs;
  sums.genes.resize(values.genes.size());
  std::vector<std::vector<int>> depthByLocalKey(values.genes.size());
  const KeyTable& species = *values.speciesKeyTable;
  for (size_t g = 0; g < values.genes.size(); ++g) {
    const GeneValues& gene = values.genes[g];
    const GeneSpeciesResult& shown = *gene.shown;
    std::vector<int>& depths = depthByLocalKey[g];
    depths.resize(static_cast<size_t>(gene.geneTree->NodeCount()));
    ViewTree& sum = sums.genes[g];
    auto speciesDepth = [&](const node* v) -> Count {
      return species[static_cast<size_t>(
                         shown.speciesKey[static_cast<size_t>(v->localKey)])]
          ->depth;
    };
    WalkPostorder(gene.geneTree->root, 0, [&](const node* v, int) {
      const size_t k = static_cast<size_t>(v->localKey);
      depths[k] = v->depth;
      if (v->isLeaf) return;
      const int event = shown.event[k];
      if (event == static_cast<int>(GeneEvent::GeneDuplication)) {
        ++sum.duplications;
      }
      sum.losses += GeneNodeLosses(event, speciesDepth(v->left),
                                   speciesDepth(v->right), speciesDepth(v));
    });
  }
  sums.domains.resize(values.domains.size());
  for (size_t i = 0; i < values.domains.size(); ++i) {
    const DomainValues& domain = values.domains[i];
    const std::vector<DomainPlacement>& placements = *domain.placements;
    ViewTree& sum = sums.domains[i];
    auto depthOf = [&](int key) -> Count {
      const NodeRef ref = GeneRefOf(domain, key);
      return depthByLocalKey[static_cast<size_t>(ref.tree)]
                            [static_cast<size_t>(ref.node)];
    };
    auto placedDepth = [&](const node* d) {
      return depthOf(placements[static_cast<size_t>(d->key)].geneKey);
    };
    WalkPostorder(domain.domainTree->root, 0, [&](const node* d, int) {
      if (d->isLeaf) return;
      const DomainPlacement& p = placements[static_cast<size_t>(d->key)];
      CountDomainEvent(p.event, &sum);
      const Count recipient =
          IsDomainTransfer(p.event) ? depthOf(p.recipientKey) : 0;
      sum.losses += DomainNodeLosses(p.event, placedDepth(d->left),
                                     placedDepth(d->right), depthOf(p.geneKey),
                                     recipient);
    });
  }
  return SumTotals(sums);
}

}  // namespace trirec
