// Post-order puts every child before its parent, so one pass from the first
// node gives leaf rows and parent heights, and one pass from the root (the
// last node) down gives depths; no recursion, whatever the depth.

#include "report/TreeLayout.h"

#include <algorithm>

namespace trirec {

TreeLayout LayOutTree(const ViewTree& tree, const TreeLayoutStyle& style) {
  TreeLayout layout;
  const int count = static_cast<int>(tree.nodes.size());
  layout.points.resize(tree.nodes.size());
  layout.depth.assign(tree.nodes.size(), 0);
  if (count == 0) return layout;

  int maxDepth = 0;
  for (int i = count - 1; i >= 0; --i) {
    const int parent = tree.nodes[i].parent;
    if (parent > i && parent < count) {
      layout.depth[i] = layout.depth[parent] + 1;
    }
    maxDepth = std::max(maxDepth, layout.depth[i]);
  }
  layout.levelWidth =
      maxDepth == 0 ? style.maxLevelWidth
                    : std::clamp(style.targetWidth / maxDepth,
                                 style.minLevelWidth, style.maxLevelWidth);

  for (int i = 0; i < count; ++i) {
    const ViewNode& node = tree.nodes[i];
    NodePoint& point = layout.points[i];
    point.x = layout.depth[i] * layout.levelWidth;
    const bool childrenBefore = node.left >= 0 && node.left < i &&
                                node.right >= 0 && node.right < i;
    if (childrenBefore) {
      point.y = (layout.points[node.left].y + layout.points[node.right].y) / 2;
    } else {
      point.y = (layout.leaves + 0.5) * style.rowHeight;
      ++layout.leaves;
    }
  }
  layout.width = maxDepth * layout.levelWidth;
  layout.height = layout.leaves * style.rowHeight;
  return layout;
}

}  // namespace trirec
