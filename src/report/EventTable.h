#pragma once
// The event table: one row per node of every reconciled tree, for scripts.
// Domain trees come first, in list order, then the gene trees in the
// report's order; within a tree the nodes are in post-order, root last, as
// in the report's event lines. The text form is tab-separated, after one
// "#" line saying which version, costs and inputs made it.

#include <string>
#include <vector>

#include "report/EventView.h"

namespace trirec {

using TableRow = std::vector<std::string>;

// The column names, in order.
TableRow EventTableHeader();

// The same, with a last "support" column when the view holds supports
// (a run with -support): the share of co-optimal reconciliations that give
// the node its event, placement and recipient.
TableRow EventTableHeader(const RunView& view);
bool HasSupport(const RunView& view);

// One row of cells per node, matching EventTableHeader(view). Cells are
// plain text; nothing is escaped here.
std::vector<TableRow> EventTableRows(const RunView& view);

// The "#" line: version, the six costs and the input paths, with its '\n';
// with supports, one more "#" line per tree with its count of co-optimal
// reconciliations.
std::string EventTableComment(const RunView& view);

// The whole tab-separated file: comment line, header, rows. Cells are
// escaped as AppendTableCell says (\\, \t, \n, \r, \xHH), so that every
// row stays one line of the same width.
std::string EventTableText(const RunView& view);

}  // namespace trirec
