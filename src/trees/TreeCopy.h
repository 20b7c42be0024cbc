#pragma once
// A deep copy of a tree: every node copied with its keys, stamps, labels,
// placement and event, links within the tree moved to the copy. Links to
// other trees (mapping, recipient) are left null.

#include <memory>
#include <unordered_map>

#include "trees/Tree.h"

namespace trirec {

// Copies t; *copyOf, when not null, receives each original node's copy.
std::unique_ptr<tree> CopyTree(
    const tree& t, std::unordered_map<const node*, node*>* copyOf = nullptr);

}  // namespace trirec
