/*
 * Builds the event lines of domain and gene nodes from a RunView, resolving placements through
 * bounds-checked lookups, so a reference that names nothing leaves its place in the line empty.
 */
#include "outputs/NodeLines.h"

#include "trees/Tree.h"

namespace trirec {
namespace {

template <typename T>
bool InRange(const std::vector<T>& items, int index) {
  return index >= 0 && index < static_cast<int>(items.size());
}

void AppendGeneRef(const RunView& view, NodeRef ref, std::string* line) {
  // A non-null result also proves ref.tree is in range, which the genes lookup below relies on.
  if (const ViewNode* gene = GeneNodeAt(view, ref)) {
    *line += gene->label;
    *line += ' ';
    *line += view.genes[ref.tree].name;
  }
}

}  // namespace

const ViewNode* GeneNodeAt(const RunView& view, NodeRef ref) {
  if (!InRange(view.genes, ref.tree)) return nullptr;
  const ViewTree& gene = view.genes[ref.tree];
  return InRange(gene.nodes, ref.node) ? &gene.nodes[ref.node] : nullptr;
}

const ViewNode* SpeciesNodeAt(const RunView& view, NodeRef ref) {
  // Only ref.node is used, since the view holds a single species tree.
  return InRange(view.species.nodes, ref.node) ? &view.species.nodes[ref.node]
                                               : nullptr;
}

std::string DomainNodeLine(const RunView& view, int domainTree, int node) {
  // Unlike the references, domainTree and node are not range-checked, so callers must pass valid
  // indexes.
  const ViewNode& d = view.domains[domainTree].nodes[node];
  std::string line = d.label + ": " + DomainEventWord(d.event) +
                     ", Mapping -> ";
  AppendGeneRef(view, d.placement, &line);
  // An unresolved recipient still leaves its ", Recipient -> " heading.
  if (IsDomainTransfer(d.event)) {
    line += ", Recipient -> ";
    AppendGeneRef(view, d.recipient, &line);
  }
  return line;
}

std::string GeneNodeLine(const RunView& view, int geneTree, int node) {
  const ViewNode& g = view.genes[geneTree].nodes[node];
  std::string line = g.label + ": " + GeneEventWord(g.event) + ", Mapping -> ";
  if (const ViewNode* s = SpeciesNodeAt(view, g.placement)) line += s->label;
  return line;
}

}  // namespace trirec
