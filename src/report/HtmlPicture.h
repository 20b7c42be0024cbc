#pragma once
// The species tree of the page's overview. Every drawn node is an element
// of class "node" with data-level="species", data-tree="0", data-index (its
// index in the view tree) and data-label (its report label), and a <title>
// holding what its branch carries; the page's script finds them by these
// names when a species is clicked.

#include <string>

#include "report/EventView.h"

namespace trirec {

// The species tree, each branch labelled with the gene duplications placed
// below it and the gene losses charged to it, over all gene trees, and with
// the domain duplications and transfers on gene nodes placed below it.
std::string DrawSpeciesTree(const RunView& view);

}  // namespace trirec
