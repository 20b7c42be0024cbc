#pragma once
// The records every tree is held in: one node type for the species, gene and
// domain trees (which fields matter depends on the kind), and the tree that
// owns its nodes. Key tables map a post-order key to its node.

#include <string>
#include <vector>

#include "trees/NodeStore.h"

namespace trirec {

enum class TreeKind : int { Domain = 0, Gene = 1, Species = 2 };

enum class GeneEvent : int { Leaf = 0, Speciation = 1, GeneDuplication = 2 };

enum class DomainEvent : int {
  Leaf = 0,
  CoDivergence = 1,
  DomainDuplication = 2,
  IntraTransfer = 3,
  InterTransfer = 4,
};

// A domain event code (node::event) that moves a copy to another gene.
inline bool IsDomainTransfer(int event) {
  return event == static_cast<int>(DomainEvent::IntraTransfer) ||
         event == static_cast<int>(DomainEvent::InterTransfer);
}

struct node {
  int inTime = 0;             // Euler-tour entry stamp within its own tree
  int outTime = 0;            // Euler-tour exit stamp within its own tree
  int key = 0;                // post-order number within the tree family
  int localKey = 0;           // gene nodes: post-order number in its own tree
  int depth = 0;              // edges to the root of its tree
  bool isLeaf = false;        // no children
  bool isRoot = false;        // the root of its tree, and no other node
  char nameCut = 0;           // gene and domain leaves: the '_' or '-' the
                              // name was split at, 0 when it was not split
  node* root = nullptr;       // root of its own tree
  node* left = nullptr;       // first child, null at a leaf
  node* right = nullptr;      // second child, null at a leaf
  node* parent = nullptr;     // null at the root
  node* mapping = nullptr;    // domain nodes: gene node it is placed on
  node* recipient = nullptr;  // domain nodes: gene node receiving a transfer
  std::string label;          // leaf name, or kind letter and keys
  std::string treeName;       // gene root: path the tree was read from
  int event = 0;              // GeneEvent or DomainEvent code
  std::string speciesName;    // gene leaves: species part of the name
  int mapKey = 0;             // key of the node it is placed on, one level down
};

struct tree {
  node* root = nullptr;                // null only while being read
  std::vector<node*> leaves;           // in the order the reader made them
  std::vector<std::string> geneNames;  // domain trees: sorted, distinct
  std::vector<std::string> leafGeneNames;  // domain trees: each leaf's, in
                                           // the order of leaves
  TreeKind kind = TreeKind::Species;   // decides the internal label letter
  NodeBlocks<node> nodeStore;          // owns every node; addresses stay put

  tree() = default;
  tree(const tree&) = delete;
  tree& operator=(const tree&) = delete;

  // Every node of the tree is made here, so the tree owns it.
  node* NewNode() { return &nodeStore.emplace_back(); }
  // A rooted binary tree of n leaves has 2n - 1 nodes.
  int NodeCount() const { return 2 * static_cast<int>(leaves.size()) - 1; }
};

// Entry k is the node whose key is k (one table per tree family).
using KeyTable = std::vector<node*>;

}  // namespace trirec
