/*
 * Clones a tree in two passes: the first copies each stored node and records which clone stands
 * for which original, the second redirects the links, which may point to nodes cloned later.
 */
#include "trees/TreeCopy.h"

#include <memory>
#include <unordered_map>

namespace trirec {

std::unique_ptr<tree> CopyTree(const tree& t,
                               std::unordered_map<const node*, node*>* copyOf) {
  auto copy = std::make_unique<tree>();
  std::unordered_map<const node*, node*> own;
  std::unordered_map<const node*, node*>& map = copyOf != nullptr ? *copyOf : own;
  map.reserve(map.size() + t.nodeStore.size());
  for (const node& n : t.nodeStore) {
    node* c = copy->NewNode();
    *c = n;
    map[&n] = c;
  }
  // Null links stay null; map.at throws std::out_of_range for a link to a node that was never
  // recorded.
  const auto moved = [&](const node* n) -> node* {
    return n == nullptr ? nullptr : map.at(n);
  };
  for (node& c : copy->nodeStore) {
    c.parent = moved(c.parent);
    c.left = moved(c.left);
    c.right = moved(c.right);
    c.root = moved(c.root);
    c.mapping = nullptr;
    c.recipient = nullptr;
  }
  copy->root = moved(t.root);
  for (const node* leaf : t.leaves) copy->leaves.push_back(moved(leaf));
  copy->geneNames = t.geneNames;
  copy->kind = t.kind;
  return copy;
}

}  // namespace trirec
