#pragma once
// The text report: every tree in labelled Newick form, one event line per
// domain node and per gene node, and the three summary lines, all formatted
// from the event view.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/EventView.h"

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

// The report's bytes, in one block made once at its full size.
struct ReportText {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;

  std::string_view Text() const { return {bytes.get(), size}; }
};

// The whole report of a run.
std::string TextReport(const RunView& view);

// The same into *report, its parts made on at most threads threads; false,
// with *report empty, when it could not be made whole (out of memory).
bool MakeTextReport(const RunView& view, ReportText* report, int threads = 1);

}  // namespace trirec
