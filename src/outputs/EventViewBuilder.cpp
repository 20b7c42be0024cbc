// Losses are recounted from depths, as the report has always done: a
// co-divergence or speciation loses every level its children sit below its
// own children's level; a duplication every level below itself; a transfer
// every level below the donor on one side and below the recipient on the
// other. Domain losses are counted in gene-tree depths, gene losses in
// species-tree depths.

#include "outputs/EventViewBuilder.h"

#include <charconv>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "parallel/EachInParallel.h"
#include "trees/Tree.h"

namespace trirec {
namespace {

// Gene tree index in the view, by the gene tree's root.
using TreeIndex = std::unordered_map<const node*, int>;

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

// The same for the first bytes (root, local key, depth) of every gene
// node that a node of domain tree t is placed on.
void ReadAheadPlacements(const tree& t) {
  for (const node& n : t.nodeStore) {
    if (n.mapping != nullptr) {
      __builtin_prefetch(&n.mapping->localKey);
      __builtin_prefetch(&n.mapping->root);
    }
  }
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

void AddGeneEvent(const node* g, const KeyTable& speciesKeyTable,
                  const std::vector<int>& lifted,
                  const std::vector<char>& turned, ViewNode* n,
                  ViewTree* view) {
  auto speciesDepth = [&](const node* v) -> Count {
    return speciesKeyTable[static_cast<size_t>(v->mapKey)]->depth;
  };
  n->event = g->event;
  n->placement = {0, g->mapKey};
  const size_t k = static_cast<size_t>(g->localKey);
  if (k < lifted.size()) n->lifted = lifted[k];
  if (k < turned.size()) n->turned = turned[k] != 0;
  if (g->isLeaf) return;
  const Count sL = speciesDepth(g->left);
  const Count sR = speciesDepth(g->right);
  const Count sM = speciesDepth(g);
  if (g->event == static_cast<int>(GeneEvent::Speciation)) {
    n->losses = sL + sR - 2 * sM - 2;
  } else if (g->event == static_cast<int>(GeneEvent::GeneDuplication)) {
    ++view->duplications;
    n->losses = sL + sR - 2 * sM;
  }
  view->losses += n->losses;
}

// Gene tree indexes by root, remembering the last one asked for: most
// domain nodes sit in the gene tree of the node before them.
class GeneTreeOf {
 public:
  explicit GeneTreeOf(const TreeIndex& treeOf) : treeOf_(treeOf) {}
  int operator()(const node* root) {
    if (root != lastRoot_) {
      lastTree_ = treeOf_.at(root);
      lastRoot_ = root;
    }
    return lastTree_;
  }

 private:
  const TreeIndex& treeOf_;
  const node* lastRoot_ = nullptr;
  int lastTree_ = -1;
};

// n's children already have their entries in view. Depths are read from
// the gene nodes themselves: a placement's local key is the post-order
// index of its gene node, so it is the node the gene tree's view shows.
void AddDomainEvent(const node* d, GeneTreeOf& treeOf, ViewNode* n,
                    ViewTree* view, std::vector<Count>* placedDepth) {
  auto refOf = [&](const node* g) -> NodeRef {
    return {treeOf(g->root), g->localKey};
  };
  const size_t i = placedDepth->size();
  n->event = d->event;
  n->placement = refOf(d->mapping);
  placedDepth->push_back(d->mapping->depth);
  if (IsDomainTransfer(d->event)) n->recipient = refOf(d->recipient);
  if (d->isLeaf) return;
  const Count dL = (*placedDepth)[static_cast<size_t>(n->left)];
  const Count dR = (*placedDepth)[static_cast<size_t>(n->right)];
  const Count dM = (*placedDepth)[i];
  switch (static_cast<DomainEvent>(d->event)) {
    case DomainEvent::CoDivergence:
      n->losses = dL + dR - 2 * dM - 2;
      break;
    case DomainEvent::DomainDuplication:
      ++view->duplications;
      n->losses = dL + dR - 2 * dM;
      break;
    case DomainEvent::IntraTransfer:
      ++view->intraTransfers;
      n->losses = dL + dR - dM - d->recipient->depth;
      break;
    case DomainEvent::InterTransfer:
      ++view->interTransfers;
      n->losses = dL + dR - dM - d->recipient->depth;
      break;
    case DomainEvent::Leaf:
      break;
  }
  view->losses += n->losses;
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

TreeIndex IndexOfRoots(const std::vector<const node*>& geneRoots) {
  TreeIndex treeOf;
  treeOf.reserve(geneRoots.size());
  for (size_t i = 0; i < geneRoots.size(); ++i) {
    treeOf[geneRoots[i]] = static_cast<int>(i);
  }
  return treeOf;
}

}  // namespace

ViewTree ShapeOf(const node* root) {
  return MakeViewTree(root, 0, [](const node*, ViewNode*, ViewTree*) {});
}

void AddGeneEvents(const node* root, const KeyTable& speciesKeyTable,
                   const std::vector<int>& lifted, ViewTree* view) {
  const std::vector<char> noTurns;
  WalkReadingAhead(root, [&](const node* g, size_t i) {
    AddGeneEvent(g, speciesKeyTable, lifted, noTurns, &view->nodes[i], view);
  });
}

void AddDomainEvents(const node* root, const std::vector<const node*>& geneRoots,
                     ViewTree* view) {
  const TreeIndex index = IndexOfRoots(geneRoots);
  GeneTreeOf treeOf(index);
  std::vector<Count> placedDepth;
  WalkReadingAhead(root, [&](const node* d, size_t i) {
    AddDomainEvent(d, treeOf, &view->nodes[i], view, &placedDepth);
  });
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

// Each tree's part of the view reads only its own records (a domain
// tree's also its gene nodes), so each is made on a worker.
RunView BuildRunView(const RunRecords& records, const EventCosts& costs,
                     const RunInputs& inputs) {
  RunView view;
  view.inputs = inputs;
  view.costs = costs;

  std::vector<const node*> geneRoots;
  geneRoots.reserve(records.geneTrees.size());
  for (const tree* gene : records.geneTrees) geneRoots.push_back(gene->root);
  const TreeIndex treeIndex = IndexOfRoots(geneRoots);
  const size_t geneCount = geneRoots.size();
  const size_t domainCount = records.domainTrees.size();
  view.genes.resize(geneCount);
  view.domains.resize(domainCount);
  const std::vector<int> noLifts;
  const std::vector<char> noTurns;
  // Domain trees first: there are more of them, and big ones go first.
  const auto nodesOf = [&](size_t i) {
    const tree& t = i < domainCount          ? *records.domainTrees[i]
                    : i - domainCount < geneCount
                        ? *records.geneTrees[i - domainCount]
                        : *records.speciesTree;
    return t.NodeCount();
  };
  EachInParallelWeighed(domainCount + geneCount + 1, kTreeNodesPerRun, nodesOf,
                        [&](size_t i) {
    if (i < domainCount) {
      const tree& domainTree = *records.domainTrees[i];
      ReadAheadTree(domainTree);
      ReadAheadPlacements(domainTree);
      GeneTreeOf treeOf(treeIndex);
      std::vector<Count> placedDepth;
      placedDepth.reserve(static_cast<size_t>(domainTree.NodeCount()));
      ViewTree& domain = view.domains[i];
      domain = MakeViewTree(
          domainTree.root, static_cast<size_t>(domainTree.NodeCount()),
          [&](const node* d, ViewNode* n, ViewTree* tree) {
            AddDomainEvent(d, treeOf, n, tree, &placedDepth);
          });
      if (i < records.domainPaths.size()) domain.name = records.domainPaths[i];
      DomainLeafNames(domainTree, &domain);
      domain.newick = NewickLine(domain);
      return;
    }
    const size_t g = i - domainCount;
    if (g == geneCount) {
      const tree& species = *records.speciesTree;
      ReadAheadTree(species);
      view.species = MakeViewTree(
          species.root, static_cast<size_t>(species.NodeCount()),
          [](const node*, ViewNode*, ViewTree*) {});
      view.species.name = inputs.speciesTreePath;
      view.species.newick = NewickLine(view.species);
      return;
    }
    const std::vector<int>& lifted =
        g < records.liftedByGene.size() ? records.liftedByGene[g] : noLifts;
    const std::vector<char>& turned =
        g < records.turnedByGene.size() ? records.turnedByGene[g] : noTurns;
    ReadAheadTree(*records.geneTrees[g]);
    ViewTree& gene = view.genes[g];
    gene = MakeViewTree(
        geneRoots[g], static_cast<size_t>(records.geneTrees[g]->NodeCount()),
        [&](const node* v, ViewNode* n, ViewTree* tree) {
          AddGeneEvent(v, *records.speciesKeyTable, lifted, turned, n, tree);
        });
    gene.name = geneRoots[g]->treeName;
    gene.newick = NewickLine(gene);
  });
  UniqueTreeNames(&view.domains, "domain");
  UniqueTreeNames(&view.genes, "gene");
  view.totals = SumTotals(view);
  return view;
}

}  // namespace trirec
