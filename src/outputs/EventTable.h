#pragma once
// The event table: one row per node of every reconciled tree, for scripts.
// Domain trees come first, in list order, then the gene trees in the
// report's order; within a tree the nodes are in post-order, root last, as
// in the report's event lines. The text form is tab-separated, after one
// "#" line saying which version, costs and inputs made it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/EventView.h"
#include "outputs/TextSink.h"

namespace trirec {

using TableRow = std::vector<std::string>;

// Which columns: the first ones, up to "support", as the page shows them;
// or every column, as the file of -events holds them (the same first ones,
// then the columns added later, so that columns keep their positions).
enum class EventColumns { kPage, kFile };

// The first eleven column names, in order.
TableRow EventTableHeader();

// The column names of a table of view: the first eleven, a "support" column
// when the view holds supports (a run with -support: the share of
// co-optimal reconciliations that give the node its event, placement and
// recipient), and for the file the later ones ("tree_reconciliations" last,
// with supports).
TableRow EventTableHeader(const RunView& view,
                          EventColumns columns = EventColumns::kPage);
bool HasSupport(const RunView& view);

// One row of cells per node, matching EventTableHeader(view, columns).
// Cells are plain text; nothing is escaped here.
std::vector<TableRow> EventTableRows(
    const RunView& view, EventColumns columns = EventColumns::kPage);
// The same rows one at a time, in order, without holding them all.
void ForEachEventTableRow(const RunView& view, EventColumns columns,
                          const std::function<void(TableRow&&)>& each);

// The "#" line: version, the six costs and the input paths, with its '\n'.
std::string EventTableComment(const RunView& view);

// The whole tab-separated file, with every column: comment line, header,
// rows. Cells are escaped by AppendTableCell, so that every row stays one
// line of the same width.
// WriteEventTable streams it into out, in pieces.
std::string EventTableText(const RunView& view);
void WriteEventTable(const RunView& view, TextSink* out);

// Appends one cell of a row or header as AppendTableCell does, with '#'
// also written as \x23: only the first line of a table holds a '#', so a
// reader that treats '#' as the start of a comment loses nothing.
void AppendRowCell(std::string_view cell, std::string* text);

// Each node's identity from its tree's input alone, by node index: the
// number of leaves below it and the first and the last of them in the
// order of the file, "3:a1_human..a4_rat" ("1:a1_human..a1_human" for a
// leaf).
std::vector<std::string> CladeIds(const ViewTree& tree);

}  // namespace trirec
