#pragma once
// A node's event line exactly as the text report writes it, taken from the
// event view, without the line end.

#include <string>

#include "outputs/EventView.h"

namespace trirec {

// "label: event, Mapping -> gene-node gene-tree[, Recipient -> ...]".
std::string DomainNodeLine(const RunView& view, int domainTree, int node);

// "label: event, Mapping -> species-node".
std::string GeneNodeLine(const RunView& view, int geneTree, int node);

// The gene tree and node that ref names, or null when it names none.
const ViewNode* GeneNodeAt(const RunView& view, NodeRef ref);

// The species node that ref names, or null when it names none.
const ViewNode* SpeciesNodeAt(const RunView& view, NodeRef ref);

}  // namespace trirec
