// Every cell comes straight from the event view, so the table's counts and
// losses add up to the report's summary lines by construction. Placement
// and recipient name nodes by their report labels together with the tree
// they belong to (a gene tree's path, or the species tree's path), because
// labels repeat across trees.

#include "report/EventTable.h"

#include <string_view>

#include "report/TableText.h"
#include "trees/Tree.h"

namespace trirec {
namespace {

// The order is the one in which EventTableRows pushes its cells: five for the node, two each for
// placement and recipient, then losses and lifted. A column added here needs a cell in both of its
// loops.
constexpr const char* kColumns[] = {
    "level",          "tree",      "node",           "key",
    "event",          "placement", "placement_tree", "recipient",
    "recipient_tree", "losses",    "lifted",
};

// The label of ref's node and the name of its tree; two empty cells when
// ref points nowhere.
void AddNodeCells(const NodeRef& ref, const std::vector<ViewTree>& trees,
                  TableRow* row) {
  // The tree index is tested before trees[ref.tree] is read, and && stops at the first failure, so
  // an out-of-range reference gives blanks instead of a bad read.
  const bool known = ref.Valid() && ref.tree >= 0 &&
                     ref.tree < static_cast<int>(trees.size()) &&
                     ref.node < static_cast<int>(trees[ref.tree].nodes.size());
  row->push_back(known ? trees[ref.tree].nodes[ref.node].label : "");
  row->push_back(known ? trees[ref.tree].name : "");
}

void AddSpeciesCells(const NodeRef& ref, const ViewTree& species,
                     TableRow* row) {
  // There is a single species tree, so ref.tree is not looked at; only the node index is checked.
  const bool known =
      ref.Valid() && ref.node < static_cast<int>(species.nodes.size());
  row->push_back(known ? species.nodes[ref.node].label : "");
  row->push_back(known ? species.name : "");
}

bool IsTransfer(int event) {
  return event == static_cast<int>(DomainEvent::IntraTransfer) ||
         event == static_cast<int>(DomainEvent::InterTransfer);
}

void AppendCell(std::string_view cell, std::string* text) {
  AppendTableCell(cell, text);
}

// Tabs go between cells and not after the last, so a row of 11 cells gets 10 tabs from this loop.
void AppendLine(const TableRow& row, std::string* text) {
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) *text += '\t';
    AppendCell(row[i], text);
  }
  *text += '\n';
}

}  // namespace

TableRow EventTableHeader() {
  return TableRow(std::begin(kColumns), std::end(kColumns));
}

// One domain or gene tree with a count is enough. The answer holds for the whole view, which keeps
// the header and every row equally wide.
bool HasSupport(const RunView& view) {
  for (const auto* trees : {&view.domains, &view.genes}) {
    for (const ViewTree& t : *trees) {
      if (!t.optimalCount.empty()) return true;
    }
  }
  return false;
}

TableRow EventTableHeader(const RunView& view) {
  TableRow header = EventTableHeader();
  if (HasSupport(view)) header.push_back("support");
  return header;
}

// Domain rows come first, then gene rows, each in the order of the view.
std::vector<TableRow> EventTableRows(const RunView& view) {
  std::vector<TableRow> rows;
  const bool support = HasSupport(view);
  for (const ViewTree& domain : view.domains) {
    for (const ViewNode& n : domain.nodes) {
      TableRow row{"domain", domain.name, n.label, std::to_string(n.key),
                   DomainEventToken(n.event)};
      AddNodeCells(n.placement, view.genes, &row);
      // The recipient is read for transfers alone; other events get two blanks, so the later cells
      // stay under their headings.
      if (IsTransfer(n.event)) {
        AddNodeCells(n.recipient, view.genes, &row);
      } else {
        row.insert(row.end(), 2, std::string());
      }
      row.push_back(std::to_string(n.losses));
      // Domain rows have no lifted value to show, and the constant fills the column.
      row.push_back("0");
      // Decided per view, not per tree: a tree without a count still gets its cell.
      if (support) row.push_back(n.support);
      rows.push_back(std::move(row));
    }
  }
  for (const ViewTree& gene : view.genes) {
    for (const ViewNode& n : gene.nodes) {
      TableRow row{"gene", gene.name, n.label, std::to_string(n.key),
                   GeneEventToken(n.event)};
      AddSpeciesCells(n.placement, view.species, &row);
      // Gene events have no recipient; the blanks hold its two columns.
      row.insert(row.end(), 2, std::string());
      row.push_back(std::to_string(n.losses));
      row.push_back(std::to_string(n.lifted));
      if (support) row.push_back(n.support);
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::string EventTableComment(const RunView& view) {
  const EventCosts& c = view.costs;
  const RunInputs& in = view.inputs;
  // Joined by literal concatenation, so TRIREC_VERSION must expand to a string literal.
  std::string text = "# trirec " TRIREC_VERSION;
  text += "; costs DD=" + std::to_string(c.DD) + " DL=" + std::to_string(c.DL) +
          " DTA=" + std::to_string(c.DTA) + " GD=" + std::to_string(c.GD) +
          " GL=" + std::to_string(c.GL) + " DTB=" + std::to_string(c.DTB);
  text += "; domain list " + in.domainListPath;
  text += "; gene folder " + in.geneFolder;
  text += "; species tree " + in.speciesTreePath;
  text += "; report " + in.reportPath;
  std::string line;
  // The whole line goes through the cell writer, paths included, and its newline is added
  // afterwards.
  AppendCell(text, &line);
  line += '\n';
  if (!HasSupport(view)) return line;
  const auto addCounts = [&](const char* level,
                             const std::vector<ViewTree>& trees) {
    for (const ViewTree& t : trees) {
      // Trees without a count get no line, even when others in the view have one.
      if (t.optimalCount.empty()) continue;
      AppendCell(std::string("# co-optimal reconciliations of ") + level +
                     " tree " + t.name + ": " + t.optimalCount,
                 &line);
      line += '\n';
    }
  };
  addCounts("domain", view.domains);
  addCounts("gene", view.genes);
  return line;
}

// The comment lines come first, then the header, then the rows. All three ask HasSupport about the
// same view, so they agree on the support column.
std::string EventTableText(const RunView& view) {
  std::string text = EventTableComment(view);
  AppendLine(EventTableHeader(view), &text);
  for (const TableRow& row : EventTableRows(view)) AppendLine(row, &text);
  return text;
}

}  // namespace trirec
