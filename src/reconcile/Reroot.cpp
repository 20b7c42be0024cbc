// Rooting a gene tree by reconciliation.
//
// The gene-species program fills, for a rooted subtree, one chain of cells
// per node: the species node x0 where the lowest common ancestor of its
// leaves' species lies, and every ancestor of x0 (see DuplicationLoss.cpp).
// Rooting on an edge needs the chains of the two sides of that edge. Each
// edge has two directed sides: below a node v as given ("down"), and
// everything but v's subtree seen from v ("up"). A down side joins v's two
// children's down sides; an up side joins v's sibling's down side with its
// parent's up side (the root's two children are each other's up sides, the
// root being an edge and not a node). So all sides come from two walks,
// post-order then its reverse, each side one chain row from two others,
// and every edge's cost is one more join: a few times one reconciliation,
// where trying every edge would be a reconciliation per edge.
//
// The joins repeat the program's own rules (strict speciation below
// duplication, the carried placement minimum, saturating sums), so each
// edge's cost is the cost that reconciling the rerooted tree gives.

#include "reconcile/Reroot.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "trees/Numbering.h"

namespace trirec {
namespace {

// A directed side: its x0, and its placement minimum by chain position in
// a stored row, or none at a gene leaf (whose minimum is loss * position).
struct Side {
  const node* x0 = nullptr;
  int row = -1;
};

class ChainRows {
 public:
  ChainRows(Cost duplicationCost, Cost lossCost)
      : dup_(duplicationCost), loss_(lossCost) {}

  // Joins two sides under a new node; returns the smallest best value of
  // its chain and, when keep, stores its placement minimum as *joined.
  Cost Join(Side a, Side b, bool keep, Side* joined) {
    const node* x0 =
        a.x0->depth <= b.x0->depth ? LCA(a.x0, b.x0) : LCA(b.x0, a.x0);
    const std::size_t length = static_cast<std::size_t>(x0->depth) + 1;
    const std::size_t shiftA = static_cast<std::size_t>(a.x0->depth - x0->depth);
    const std::size_t shiftB = static_cast<std::size_t>(b.x0->depth - x0->depth);
    row_.resize(length);
    Cost best = AddCost(dup_, At(a, shiftA), At(b, shiftB));
    if (shiftA > 0 && shiftB > 0) {
      const Cost speciation = AddCost(At(a, shiftA - 1), At(b, shiftB - 1));
      if (speciation < best) best = speciation;  // a tie stays a duplication
    }
    Cost smallest = best;
    row_[0] = best;
    for (std::size_t p = 1; p < length; ++p) {
      const Cost cell = AddCost(dup_, At(a, p + shiftA), At(b, p + shiftB));
      const Cost carried = AddCost(row_[p - 1], loss_);
      row_[p] = cell < carried ? cell : carried;
      if (cell < smallest) smallest = cell;
    }
    if (keep) {
      joined->x0 = x0;
      joined->row = static_cast<int>(rows_.size());
      rows_.push_back(row_);
    }
    return smallest;
  }

 private:
  Cost At(Side s, std::size_t q) const {
    return s.row < 0 ? loss_ * static_cast<Cost>(q)
                     : rows_[static_cast<std::size_t>(s.row)][q];
  }

  Cost dup_;
  Cost loss_;
  std::vector<std::vector<Cost>> rows_;
  std::vector<Cost> row_;  // the row being joined
};

// The nodes below root in post-order (left subtree, right subtree, node).
std::vector<const node*> Postorder(const node* root) {
  std::vector<const node*> order;
  std::vector<std::pair<const node*, bool>> stack{{root, false}};
  while (!stack.empty()) {
    const auto [n, expanded] = stack.back();
    stack.pop_back();
    if (n->isLeaf || expanded) {
      order.push_back(n);
      continue;
    }
    stack.push_back({n, true});
    stack.push_back({n->right, false});
    stack.push_back({n->left, false});
  }
  return order;
}

const node* SiblingOf(const node* n) {
  return n->parent->left == n ? n->parent->right : n->parent->left;
}

std::string LeafName(const node* leaf) {
  return leaf->speciesName.empty() ? leaf->label
                                   : leaf->label + "_" + leaf->speciesName;
}

}  // namespace

std::vector<const node*> EdgesInOrder(const tree& gene) {
  std::vector<const node*> edges;
  if (gene.root == nullptr || gene.root->isLeaf) return edges;
  for (const node* n : Postorder(gene.root)) {
    if (n != gene.root && n != gene.root->left) edges.push_back(n);
  }
  return edges;
}

RootChoice ChooseGeneRoot(const tree& gene, bool givenRooted,
                          const tree& speciesTree,
                          const KeyTable& speciesKeyTable, int duplicationCost,
                          int lossCost) {
  RootChoice choice;
  if (gene.root == nullptr || gene.root->isLeaf) return choice;
  choice.below = gene.root->right;
  choice.rootEdge = true;
  const std::vector<const node*> order = Postorder(gene.root);
  std::unordered_map<const node*, std::size_t> indexOf;
  indexOf.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) indexOf.emplace(order[i], i);
  const auto at = [&](const node* n) { return indexOf.at(n); };

  ChainRows rows(duplicationCost, lossCost);
  std::vector<Side> down(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const node* n = order[i];
    if (n->isLeaf) {
      const int k = n->mapKey;
      if (k < 0 || k >= speciesTree.NodeCount() ||
          static_cast<std::size_t>(k) >= speciesKeyTable.size()) {
        return choice;  // an unmatched leaf: no rooting is possible
      }
      down[i].x0 = speciesKeyTable[static_cast<std::size_t>(k)];
      continue;
    }
    if (n == gene.root) continue;  // the root is an edge, not a side
    rows.Join(down[at(n->left)], down[at(n->right)], true, &down[i]);
  }
  // Parents before children: the reverse of post-order.
  std::vector<Side> up(order.size());
  for (std::size_t i = order.size(); i-- > 0;) {
    const node* n = order[i];
    if (n == gene.root) continue;
    const node* parent = n->parent;
    if (parent == gene.root) {
      up[i] = down[at(SiblingOf(n))];
    } else {
      rows.Join(down[at(SiblingOf(n))], up[at(parent)], true, &up[i]);
    }
  }

  Side unused;
  bool first = true;
  for (const node* n : EdgesInOrder(gene)) {
    const std::size_t i = at(n);
    const Cost cost = rows.Join(down[i], up[i], false, &unused);
    if (n == gene.root->right) choice.rootEdgeCost = cost;
    if (first || cost < choice.cost) {
      choice.below = n;
      choice.cost = cost;
      first = false;
    }
  }
  if (givenRooted && choice.rootEdgeCost == choice.cost) {
    choice.below = gene.root->right;
  }
  choice.rootEdge = choice.below == gene.root->right;
  return choice;
}

std::string RerootedNewick(const tree& gene, const node* below) {
  enum class Part { Text, Down, Up };
  struct Item {
    Part part;
    const node* n;
    const char* text;
  };
  std::vector<Item> stack;
  if (below == nullptr || below->parent == nullptr ||
      below->parent == gene.root) {
    stack.push_back({Part::Text, nullptr, ";"});
    stack.push_back({Part::Down, gene.root, nullptr});
  } else {
    // Pushed in reverse: "(", below, ",", the rest, ");".
    stack.push_back({Part::Text, nullptr, ");"});
    stack.push_back({Part::Up, below, nullptr});
    stack.push_back({Part::Text, nullptr, ","});
    stack.push_back({Part::Down, below, nullptr});
    stack.push_back({Part::Text, nullptr, "("});
  }
  std::string text;
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    switch (item.part) {
      case Part::Text:
        text += item.text;
        break;
      case Part::Down:
        if (item.n->isLeaf) {
          text += LeafName(item.n);
          break;
        }
        stack.push_back({Part::Text, nullptr, ")"});
        stack.push_back({Part::Down, item.n->right, nullptr});
        stack.push_back({Part::Text, nullptr, ","});
        stack.push_back({Part::Down, item.n->left, nullptr});
        stack.push_back({Part::Text, nullptr, "("});
        break;
      case Part::Up: {
        // Everything but item.n's subtree, hung from item.n's parent.
        const node* parent = item.n->parent;
        const node* sibling = SiblingOf(item.n);
        if (parent == gene.root) {
          stack.push_back({Part::Down, sibling, nullptr});
          break;
        }
        stack.push_back({Part::Text, nullptr, ")"});
        stack.push_back({Part::Up, parent, nullptr});
        stack.push_back({Part::Text, nullptr, ","});
        stack.push_back({Part::Down, sibling, nullptr});
        stack.push_back({Part::Text, nullptr, "("});
        break;
      }
    }
  }
  return text;
}

std::string CladeBelow(const node* n) {
  const node* first = n;
  while (!first->isLeaf) first = first->left;
  const node* last = n;
  while (!last->isLeaf) last = last->right;
  std::size_t leaves = 0;
  std::vector<const node*> stack{n};
  while (!stack.empty()) {
    const node* v = stack.back();
    stack.pop_back();
    if (v->isLeaf) {
      ++leaves;
    } else {
      stack.push_back(v->left);
      stack.push_back(v->right);
    }
  }
  return std::to_string(leaves) + ":" + LeafName(first) + ".." + LeafName(last);
}

}  // namespace trirec
