// Numbering of a tree family and the ancestry queries the dynamic programs
// ask in their inner loops.
//
// setkey gives post-order keys (left subtree, right subtree, node), so the
// subtree of v is exactly the key range lowestkey(v) .. v.key. DoubleTraverse
// gives Euler stamps, so u is v or an ancestor of v exactly when
// u.inTime <= v.inTime and v.outTime <= u.outTime. Every walk keeps its own
// stack: trees can be as deep as they have leaves.

#include "trees/Numbering.h"

#include <cassert>
#include <string>
#include <vector>

#include "trees/TreeWalk.h"

namespace trirec {
namespace {

char KindLetter(TreeKind kind) {
  switch (kind) {
    case TreeKind::Domain:
      return 'D';
    case TreeKind::Gene:
      return 'G';
    case TreeKind::Species:
      return 'S';
  }
  return 'S';
}

}  // namespace

std::string InternalLabel(TreeKind kind, int key, int leftKey, int rightKey) {
  return KindLetter(kind) + std::to_string(key) + "_" +
         std::to_string(leftKey) + "_" + std::to_string(rightKey);
}

void setkey(tree* t, node* n, int* counter, int depth, KeyTable* table) {
  WalkPostorder(n, depth, [&](node* v, int d) {
    v->key = *counter;
    v->depth = d;
    v->root = t->root;
    assert(static_cast<size_t>(*counter) < table->size());
    (*table)[static_cast<size_t>(*counter)] = v;
    ++*counter;
    if (!v->isLeaf) {
      v->label = InternalLabel(t->kind, v->key, v->left->key, v->right->key);
    }
  });
}

void setLocalkey(tree* /*t*/, node* n, int* counter) {
  WalkPostorder(n, 0, [&](node* v, int) { v->localKey = (*counter)++; });
}

void setgenekey(const std::vector<tree*>& geneTrees, int geneCount,
                KeyTable* geneKeyTable) {
  const std::vector<tree*> family(geneTrees.begin(),
                                  geneTrees.begin() + geneCount);
  for (tree* t : family) NumberGeneTree(t);
  AssignGeneKeys(family, geneKeyTable);
  LabelGeneTrees(family);
}

void NumberGeneTree(tree* t) {
  WalkPostorder(t->root, 0, [&](node* v, int d) {
    v->depth = d;
    v->root = t->root;
  });
  int counter = 0;
  setLocalkey(t, t->root, &counter);
  counter = 0;
  DoubleTraverse(t->root, &counter);
}

namespace {

// Calls visit on every node of t. A tree that made all its nodes holds
// exactly its 2n - 1 nodes in its store: visited in the order they lie in
// memory, not by the walk.
template <typename Visit>
void EachNode(tree* t, const Visit& visit) {
  if (t->nodeStore.size() == static_cast<size_t>(t->NodeCount())) {
    for (node& v : t->nodeStore) visit(&v);
  } else {
    WalkPostorder(t->root, 0, [&](node* v, int) { visit(v); });
  }
}

}  // namespace

std::vector<int> GeneFamilyKeys(const std::vector<tree*>& geneTrees,
                                KeyTable* geneKeyTable) {
  std::vector<int> offsets;
  offsets.reserve(geneTrees.size());
  int offset = 0;
  for (tree* t : geneTrees) {
    offsets.push_back(offset);
    node** const entries = geneKeyTable->data() + offset;
    assert(static_cast<size_t>(offset + t->NodeCount()) <=
           geneKeyTable->size());
    EachNode(t, [&](node* v) { entries[v->localKey] = v; });
    offset += t->NodeCount();
  }
  return offsets;
}

std::vector<int> GeneKeyOffsets(const std::vector<tree*>& geneTrees) {
  std::vector<int> offsets;
  offsets.reserve(geneTrees.size());
  int offset = 0;
  for (const tree* t : geneTrees) {
    offsets.push_back(offset);
    offset += t->NodeCount();
  }
  return offsets;
}

void KeyGeneTree(tree* t, int offset) {
  EachNode(t, [&](node* v) { v->key = offset + v->localKey; });
}

std::vector<int> AssignGeneKeys(const std::vector<tree*>& geneTrees,
                                KeyTable* geneKeyTable) {
  std::vector<int> offsets = GeneFamilyKeys(geneTrees, geneKeyTable);
  for (size_t i = 0; i < geneTrees.size(); ++i) {
    KeyGeneTree(geneTrees[i], offsets[i]);
  }
  return offsets;
}

void LabelGeneTrees(const std::vector<tree*>& geneTrees) {
  for (tree* t : geneTrees) {
    WalkPostorder(t->root, 0, [&](node* v, int) {
      if (!v->isLeaf) {
        v->label =
            InternalLabel(TreeKind::Gene, v->key, v->left->key, v->right->key);
      }
    });
  }
}

void DoubleTraverse(node* n, int* counter) {
  // A node is on the stack once on entry (stamp inTime, then hand out its
  // children) and once more to stamp outTime after its subtree.
  struct Step {
    node* n;
    bool leaving;
  };
  std::vector<Step> stack;
  stack.push_back({n, false});
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    if (step.leaving) {
      step.n->outTime = (*counter)++;
      continue;
    }
    step.n->inTime = (*counter)++;
    stack.push_back({step.n, true});
    if (!step.n->isLeaf) {
      stack.push_back({step.n->right, false});
      stack.push_back({step.n->left, false});
    }
  }
}

const node* LCA(const node* a, const node* b) {
  if (a->key == b->key) return a;
  // A leaf is nobody's ancestor but its own.
  const node* x = a->isLeaf ? a->parent : a;
  while (!x->isRoot) {
    if (IsAncestorOrSelf(x, b)) return x;
    x = x->parent;
  }
  return x;
}

int comparable(const node* n, int k, const KeyTable& table) {
  if (n->key == k) return 1;
  const node* u = table[static_cast<size_t>(k)];
  if (n->outTime < u->outTime && n->inTime > u->inTime) return 1;
  return 0;
}

int lowestkey(const node* n) {
  while (!n->isLeaf) n = n->left;
  return n->key;
}

int GetMin(int a, int b) { return a <= b ? a : b; }

KeyTable NumberTree(tree* t) {
  KeyTable table(static_cast<size_t>(t->NodeCount()));
  int counter = 0;
  setkey(t, t->root, &counter, 0, &table);
  counter = 0;
  DoubleTraverse(t->root, &counter);
  return table;
}

}  // namespace trirec
