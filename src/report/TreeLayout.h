#pragma once
// Where each node of a view tree is drawn: a rectangular cladogram with the
// root on the left and one row per leaf, leaves in the tree's own order.
// Each tree is scaled to its size: its height follows its leaf count, and
// the width of one level shrinks for deep trees so that every tree fits a
// readable width.

#include <vector>

#include "report/EventView.h"

namespace trirec {

struct TreeLayoutStyle {
  double rowHeight = 18;    // one leaf per row
  double maxLevelWidth = 48;
  double minLevelWidth = 12;
  double targetWidth = 560;  // width of the deepest path when levels allow
};

struct NodePoint {
  double x = 0;
  double y = 0;
};

struct TreeLayout {
  std::vector<NodePoint> points;  // by node index of the ViewTree
  std::vector<int> depth;         // edges from the root, from parent links
  double levelWidth = 0;          // horizontal length of one edge
  double width = 0;               // of the deepest node
  double height = 0;              // leaf rows times row height
  int leaves = 0;
};

// Lays out a tree whose nodes are in post-order with parent, left and right
// indices. Depth is taken from the parent links, not from ViewNode::depth.
TreeLayout LayOutTree(const ViewTree& tree, const TreeLayoutStyle& style);

}  // namespace trirec
