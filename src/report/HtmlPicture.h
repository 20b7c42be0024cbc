#pragma once
// The SVG pictures of the page. Every drawn node is an element of class
// "node" with data-level (species, gene or domain), data-tree, data-index
// (its index in the view tree) and data-label (its report label), and a
// <title> holding its report line; every domain transfer is a <path> of
// class "transfer intra" or "transfer inter" from the donor gene node to the
// recipient gene node. Tests and users' scripts find them by these names.

#include <string>

#include "report/EventView.h"

namespace trirec {

// The species tree, each branch labelled with the gene duplications placed
// below it and the gene losses charged to it, over all gene trees.
std::string DrawSpeciesTree(const RunView& view);

// Every gene tree as a panel of its own, stacked, with the domain nodes
// placed on its nodes and the transfers as arrows, across panels too.
std::string DrawGeneTrees(const RunView& view);

// The colour of a domain tree's marks and arrows, distinct for neighbours.
std::string DomainColour(int domainTree);

}  // namespace trirec
