#pragma once
// Post-order keys, depths, root pointers, internal labels and Euler stamps,
// and the ancestry queries built on them. All walks use explicit stacks, so
// a caterpillar tree of any depth is safe.

#include <string>
#include <vector>

#include "trees/Tree.h"

namespace trirec {

// Numbers the subtree of n: keys from *counter on in post-order, depths from
// depth, root pointers, table entries and the labels of internal nodes.
// table must already hold an entry for every key handed out.
void setkey(tree* t, node* n, int* counter, int depth, KeyTable* table);

// Post-order localKey over the subtree of n; t is not used.
void setLocalkey(tree* t, node* n, int* counter);

// Numbers all gene trees of one domain tree as one family, in array order,
// with local keys and Euler stamps starting at 0 in every tree:
// NumberGeneTree on each, then AssignGeneKeys and LabelGeneTrees.
void setgenekey(const std::vector<tree*>& geneTrees, int geneCount,
                KeyTable* geneKeyTable);

// What a gene tree's numbering does not owe to its family, done once when
// it is read: depths, root pointers, local keys and Euler stamps.
void NumberGeneTree(tree* t);

// The family keys of gene trees numbered by NumberGeneTree, one tree after
// another (key = the tree's offset + local key): fills *geneKeyTable, which
// must hold every key, and returns each tree's offset. Writes no node, so
// several families sharing gene trees may be keyed at once.
std::vector<int> GeneFamilyKeys(const std::vector<tree*>& geneTrees,
                                KeyTable* geneKeyTable);

// Each tree's family key offset when geneTrees are keyed one tree after
// another: the node counts of the trees before it.
std::vector<int> GeneKeyOffsets(const std::vector<tree*>& geneTrees);

// Gives the nodes of t their family keys: offset + local key.
void KeyGeneTree(tree* t, int offset);

// GeneFamilyKeys, with the keys written into the nodes too.
std::vector<int> AssignGeneKeys(const std::vector<tree*>& geneTrees,
                                KeyTable* geneKeyTable);

// The labels of the gene trees' internal nodes, from their keys now. A
// label is read only once the keys are final, so a run that renumbers
// shared gene trees for every domain tree labels them once, at the end.
void LabelGeneTrees(const std::vector<tree*>& geneTrees);

// The label of an internal node: the kind's letter, its key and its
// children's keys, as in G7_5_6.
std::string InternalLabel(TreeKind kind, int key, int leftKey, int rightKey);

// Euler-tour stamps over the subtree of n, from *counter on.
void DoubleTraverse(node* n, int* counter);

// True when u is v or an ancestor of v; both of one tree (stamps of
// different trees are not comparable).
inline bool IsAncestorOrSelf(const node* u, const node* v) {
  return u->inTime <= v->inTime && v->outTime <= u->outTime;
}

// Lowest common ancestor, walking up from a; for nodes of different trees it
// ends at some node of a's tree.
const node* LCA(const node* a, const node* b);
inline node* LCA(node* a, node* b) {
  return const_cast<node*>(LCA(static_cast<const node*>(a), b));
}

// 1 when the node with key k is n itself or an ancestor of n, else 0.
int comparable(const node* n, int k, const KeyTable& table);

// Key of the leftmost leaf of n's subtree.
int lowestkey(const node* n);

int GetMin(int a, int b);

// Numbers a species or domain tree on its own: setkey from key 0 and depth
// 0, then DoubleTraverse from stamp 0. Returns its key table.
KeyTable NumberTree(tree* t);

}  // namespace trirec
