#pragma once
// The text report: every tree in labelled Newick form, one event line per
// domain node and per gene node, and the three summary lines, all formatted
// from the event view.

#include <iosfwd>
#include <string>
#include <vector>

#include "report/EventView.h"

namespace trirec {

// One line per node of domain, in post-order: its event word, the gene node
// it is placed on and, for a transfer, the recipient; genes are the view's
// gene trees that placements index.
void WriteDomainLines(const ViewTree& domain, const std::vector<ViewTree>& genes,
                      std::ostream& out);

// One line per node of gene: its event word and the species node it is
// placed on.
void WriteGeneLines(const ViewTree& gene, const ViewTree& species,
                    std::ostream& out);

// The whole report of a run.
std::string TextReport(const RunView& view);

// The same into *report; false, with *report empty, when it could not be
// built whole (a string stream that runs out of memory stops growing
// without throwing).
bool MakeTextReport(const RunView& view, std::string* report);

}  // namespace trirec
