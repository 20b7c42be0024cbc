/*
 * Runs trees built from Newick text or from hand-set links through LayOutTree and checks points,
 * level width and overall size, from an empty tree to a caterpillar of 20000 leaves.
 */
#include "report/TreeLayout.h"

#include <gtest/gtest.h>

#include "PageViewSupport.h"

namespace trirec {
namespace {

using testing::ViewTreeFromNewick;

TEST(TreeLayout, OneRowPerLeafAndParentsBetweenTheirChildren) {
  const ViewTree tree = ViewTreeFromNewick("((a,b)x,(c,(d,e)y)z)r;", "t");
  TreeLayoutStyle style;
  style.rowHeight = 10;
  style.targetWidth = 90;
  const TreeLayout layout = LayOutTree(tree, style);
  EXPECT_EQ(layout.leaves, 5);
  EXPECT_EQ(layout.height, 50);
  const auto at = [&](const char* label) {
    return layout.points[testing::IndexOf(tree, label)];
  };
  // Leaves sit in the middle of their rows: 5, 15, 25, 35, 45. An inner node takes the mean of its
  // two children, so z is (25 + 40) / 2 = 32.5 and r is (10 + 32.5) / 2 = 21.25.
  EXPECT_EQ(at("a").y, 5);
  EXPECT_EQ(at("e").y, 45);
  EXPECT_EQ(at("x").y, 10);
  EXPECT_EQ(at("y").y, 40);
  EXPECT_EQ(at("z").y, 32.5);
  EXPECT_EQ(at("r").y, 21.25);
  // Three levels share the target width, within the allowed level widths.
  EXPECT_EQ(layout.levelWidth, 30);
  EXPECT_EQ(at("r").x, 0);
  EXPECT_EQ(at("d").x, 90);
  EXPECT_EQ(layout.width, 90);
}

TEST(TreeLayout, DeepCaterpillarKeepsTheSmallestLevelWidth) {
  ViewTree tree;
  constexpr int kLeaves = 20000;
  tree.nodes.resize(2 * kLeaves - 1);
  // Leaf 0 at index 0, then each further leaf followed by its new parent.
  for (int leaf = 1; leaf < kLeaves; ++leaf) {
    const int parent = 2 * leaf;
    // The first parent joins leaves 0 and 1; a later one joins the previous parent, two places
    // back, and the leaf just before it. For leaf 2, parent 4 gets children 2 and 3.
    const int below = leaf == 1 ? 0 : parent - 2;
    tree.nodes[parent].left = below;
    tree.nodes[parent].right = parent - 1;
    tree.nodes[below].parent = parent;
    tree.nodes[parent - 1].parent = parent;
  }
  TreeLayoutStyle style;
  const TreeLayout layout = LayOutTree(tree, style);
  EXPECT_EQ(layout.leaves, kLeaves);
  EXPECT_EQ(layout.levelWidth, style.minLevelWidth);
  EXPECT_EQ(layout.points[0].x, (kLeaves - 1) * style.minLevelWidth);
}

TEST(TreeLayout, ToleratesAnEmptyTreeAndASingleLeaf) {
  EXPECT_EQ(LayOutTree(ViewTree{}, TreeLayoutStyle{}).leaves, 0);
  const TreeLayout one =
      LayOutTree(ViewTreeFromNewick("a;", "t"), TreeLayoutStyle{});
  EXPECT_EQ(one.leaves, 1);
  EXPECT_EQ(one.width, 0);
}

}  // namespace
}  // namespace trirec
