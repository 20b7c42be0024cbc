// The step works on its own copy of its gene trees: the shape, names and
// intrinsic numbering of the shared trees, the family keys and labels of
// this step, and the species placements of their gene-species values. The
// domain-gene program reads that copy, so nothing another step writes can
// reach it and nothing it does reaches another step.

#include "reconcile/DomainStep.h"

#include <cstddef>
#include <memory>
#include <string>

#include "reconcile/DomainReconciliation.h"
#include "trees/Numbering.h"
#include "trees/TreeWalk.h"

namespace trirec {
namespace {

// The step's copy of its gene trees, numbered as one family.
struct StepFamily {
  std::vector<std::unique_ptr<tree>> trees;
  std::vector<tree*> treePointers;
  KeyTable keyTable;
};

// Copies source into a new tree whose node of local key k has family key
// offset + k and the placement of geneSpecies at k.
std::unique_ptr<tree> CopyGeneTree(const tree& source, int offset,
                                   const GeneSpeciesResult& geneSpecies,
                                   KeyTable* keyTable) {
  auto copy = std::make_unique<tree>();
  copy->kind = source.kind;
  const size_t count = static_cast<size_t>(source.NodeCount());
  std::vector<node*> byLocalKey(count, nullptr);
  WalkPostorder(source.root, 0, [&](const node* v, int) {
    node* n = copy->NewNode();
    const size_t k = static_cast<size_t>(v->localKey);
    byLocalKey[k] = n;
    n->inTime = v->inTime;
    n->outTime = v->outTime;
    n->key = offset + v->localKey;
    n->localKey = v->localKey;
    n->depth = v->depth;
    n->isLeaf = v->isLeaf;
    n->isRoot = v->isRoot;
    n->speciesName = v->speciesName;
    n->treeName = v->treeName;
    n->mapKey = geneSpecies.speciesKey[k];
    n->event = geneSpecies.event[k];
    if (v->isLeaf) {
      n->label = v->label;
    } else {
      n->left = byLocalKey[static_cast<size_t>(v->left->localKey)];
      n->right = byLocalKey[static_cast<size_t>(v->right->localKey)];
      n->left->parent = n;
      n->right->parent = n;
      n->label = InternalLabel(TreeKind::Gene, n->key, n->left->key,
                               n->right->key);
    }
    (*keyTable)[static_cast<size_t>(n->key)] = n;
  });
  copy->root = byLocalKey.back();
  for (node* n : byLocalKey) n->root = copy->root;
  for (const node* leaf : source.leaves) {
    copy->leaves.push_back(byLocalKey[static_cast<size_t>(leaf->localKey)]);
  }
  return copy;
}

}  // namespace

bool RunDomainStep(const DomainStep& step,
                   const std::vector<const GeneSpeciesResult*>& geneSpecies,
                   const KeyTable& speciesKeyTable, const DomainCosts& costs,
                   DomainStepResult* result, std::string* err, Cost* minimum,
                   const RowProgress& onRow) {
  StepFamily family;
  family.keyTable.assign(static_cast<size_t>(step.geneNodeTotal), nullptr);
  for (size_t i = 0; i < step.geneTrees.size(); ++i) {
    family.trees.push_back(CopyGeneTree(*step.geneTrees[i], step.keyOffsets[i],
                                        *geneSpecies[i], &family.keyTable));
    family.treePointers.push_back(family.trees.back().get());
  }
  DomainTraceback traceback;
  DomainReconciliationStats stats;
  if (!ComputeBounds(step.domainTree, family.treePointers, step.geneNodeTotal,
                     step.domainKeyTable, family.keyTable, speciesKeyTable,
                     costs.DTB, costs.DTA, costs.DD, &traceback, err, &stats,
                     onRow)) {
    return false;
  }
  if (minimum != nullptr) *minimum = stats.minimum;
  result->placements = std::move(traceback.placements);
  result->commits.clear();
  for (size_t i = 0; i < step.geneTrees.size(); ++i) {
    const size_t offset = static_cast<size_t>(step.keyOffsets[i]);
    const size_t count = static_cast<size_t>(step.geneTrees[i]->NodeCount());
    GeneTreeCommit commit;
    commit.lift.assign(traceback.lift.begin() + offset,
                       traceback.lift.begin() + offset + count);
    commit.toDuplication.assign(traceback.toDuplication.begin() + offset,
                                traceback.toDuplication.begin() + offset + count);
    result->commits.push_back(std::move(commit));
  }
  return true;
}

}  // namespace trirec
