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
// post-order then its reverse, each side from two others, and every edge's
// cost is one more join. A chain is known from its x0 and one value (see
// Side), so a join is one walk up the species tree to an LCA: where trying
// every edge costs a reconciliation per edge, this costs about one, in a
// few words per gene node.
//
// The joins repeat the program's own rules (strict speciation below
// duplication, saturating sums), so each edge's cost is the cost that
// reconciling the rerooted tree gives.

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

// A directed side: its x0 and the value of its chain's cell there. With a
// loss cost of 0 or more, that is all of its chain: no placement minimum
// restarts above x0 (one level up, a cell's two children each climb a
// level, which costs 2 * loss against the carried value's one), so the
// minimum at position q is value + loss * q, and a root's cheapest cell is
// at its x0. A gene leaf is the side of value 0 at its own species.
struct Side {
  const node* x0 = nullptr;
  Cost value = 0;
};

// The side of a new node over sides a and b, by the program's rules: a
// speciation at x0 when both children lie strictly below it and it is
// strictly cheaper, else a duplication.
Side Join(Side a, Side b, Cost dupCost, Cost lossCost) {
  const node* x0 =
      a.x0->depth <= b.x0->depth ? LCA(a.x0, b.x0) : LCA(b.x0, a.x0);
  const Cost shiftA = a.x0->depth - x0->depth;
  const Cost shiftB = b.x0->depth - x0->depth;
  const auto at = [&](Side s, Cost q) { return AddCost(s.value, lossCost * q); };
  Cost best = AddCost(dupCost, at(a, shiftA), at(b, shiftB));
  if (shiftA > 0 && shiftB > 0) {
    const Cost speciation = AddCost(at(a, shiftA - 1), at(b, shiftB - 1));
    if (speciation < best) best = speciation;  // a tie stays a duplication
  }
  return {x0, best};
}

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

  const Cost dup = duplicationCost;
  const Cost loss = lossCost;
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
    down[i] = Join(down[at(n->left)], down[at(n->right)], dup, loss);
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
      up[i] = Join(down[at(SiblingOf(n))], up[at(parent)], dup, loss);
    }
  }

  bool first = true;
  for (const node* n : EdgesInOrder(gene)) {
    const std::size_t i = at(n);
    const Cost cost = Join(down[i], up[i], dup, loss).value;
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
