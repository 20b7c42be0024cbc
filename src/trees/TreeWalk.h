#pragma once
// Post-order walk with an explicit stack: left subtree, right subtree, then
// the node, at any depth.

#include <vector>

namespace trirec {

// Calls visit(n, depth) on every node of the subtree of start, children
// before parents; start is at startDepth. NodePtr is node* or const node*.
template <typename NodePtr, typename Visit>
void WalkPostorder(NodePtr start, int startDepth, Visit visit) {
  struct Step {
    NodePtr n;
    int depth;
    bool childrenDone;
  };
  std::vector<Step> stack;
  stack.push_back({start, startDepth, false});
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    if (step.childrenDone || step.n->isLeaf) {
      visit(step.n, step.depth);
      continue;
    }
    stack.push_back({step.n, step.depth, true});
    stack.push_back({step.n->right, step.depth + 1, false});
    stack.push_back({step.n->left, step.depth + 1, false});
  }
}

}  // namespace trirec
