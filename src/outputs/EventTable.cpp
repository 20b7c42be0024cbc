// Every cell comes straight from the event view, so the table's counts and
// losses add up to the report's summary lines by construction. Placement
// and recipient name nodes by their report labels together with the tree
// they belong to (a gene tree's path, or the species tree's path), because
// labels repeat across trees.

#include "outputs/EventTable.h"

#include <functional>
#include <string_view>

#include "outputs/EventViewLosses.h"
#include "outputs/TableText.h"
#include "trees/Tree.h"

namespace trirec {
namespace {

// ForEachEventTableRow fills cells by position, with no check against these names, so a change of
// order here must be made there too.
constexpr const char* kColumns[] = {
    "level",          "tree",      "node",           "key",
    "event",          "placement", "placement_tree", "recipient",
    "recipient_tree", "losses",    "lifted",
};

// After "support" (with -support), so that the first columns keep their
// positions.
constexpr const char* kLaterColumns[] = {
    "placement_species", "recipient_species", "loss_branches",
    "changed_by_transfer", "clade", "placement_clade",
    "recipient_clade", "tree_name",
};

// The label of ref's node and the name of its tree; two empty cells when
// ref points nowhere.
void AddNodeCells(const NodeRef& ref, const std::vector<ViewTree>& trees,
                  TableRow* row) {
  // The tests run left to right: trees[ref.tree] is read only once ref.tree is known to be in
  // range.
  const bool known = ref.Valid() && ref.tree >= 0 &&
                     ref.tree < static_cast<int>(trees.size()) &&
                     ref.node < static_cast<int>(trees[ref.tree].nodes.size());
  row->push_back(known ? trees[ref.tree].nodes[ref.node].label : "");
  row->push_back(known ? trees[ref.tree].name : "");
}

// Unlike AddNodeCells, this checks the node index alone and does not look at ref.tree, since there
// is a single species tree to look in.
void AddSpeciesCells(const NodeRef& ref, const ViewTree& species,
                     TableRow* row) {
  const bool known =
      ref.Valid() && ref.node < static_cast<int>(species.nodes.size());
  row->push_back(known ? species.nodes[ref.node].label : "");
  row->push_back(known ? species.name : "");
}

void AppendLine(const TableRow& row, std::string* text) {
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) *text += '\t';
    AppendRowCell(row[i], text);
  }
  *text += '\n';
}

}  // namespace

// Cuts the cell at each '#', so that only the pieces between pass through AppendTableCell and the
// \x23 is added as it stands: "a#b" is written as "a", "\x23", "b".
void AppendRowCell(std::string_view cell, std::string* text) {
  size_t from = 0;
  for (size_t at = cell.find('#'); at != std::string_view::npos;
       at = cell.find('#', from)) {
    AppendTableCell(cell.substr(from, at - from), text);
    *text += "\\x23";
    from = at + 1;
  }
  AppendTableCell(cell.substr(from), text);
}

TableRow EventTableHeader() {
  return TableRow(std::begin(kColumns), std::end(kColumns));
}

// One domain or gene tree with a non-empty optimalCount is enough. The header and the rows both
// ask this function, so the support columns appear in both or in neither, and a tree without
// supports still gets its cells.
bool HasSupport(const RunView& view) {
  for (const auto* trees : {&view.domains, &view.genes}) {
    for (const ViewTree& t : *trees) {
      if (!t.optimalCount.empty()) return true;
    }
  }
  return false;
}

// "support" goes before the later columns and "tree_reconciliations" after them. A column added
// here needs a cell at the same place in both the domain and the gene loop of
// ForEachEventTableRow.
TableRow EventTableHeader(const RunView& view, EventColumns columns) {
  TableRow header = EventTableHeader();
  const bool support = HasSupport(view);
  if (support) header.push_back("support");
  if (columns == EventColumns::kFile) {
    header.insert(header.end(), std::begin(kLaterColumns),
                  std::end(kLaterColumns));
    if (support) header.push_back("tree_reconciliations");
  }
  return header;
}

// Works in one pass, with the first leaf, last leaf and leaf count kept per node. An inner node
// takes its first leaf from the left child, its last from the right, and adds the counts: a left
// child "2:a..b" and a right leaf "1:c..c" give "3:a..c".
std::vector<std::string> CladeIds(const ViewTree& tree) {
  const size_t n = tree.nodes.size();
  std::vector<std::string> ids(n);
  std::vector<int> first(n);
  std::vector<int> last(n);
  std::vector<Count> leaves(n);
  // The label stands in where a node has no inputName.
  const auto nameOf = [&](int i) -> const std::string& {
    const ViewNode& v = tree.nodes[static_cast<size_t>(i)];
    return v.inputName.empty() ? v.label : v.inputName;
  };
  // Post-order: a node's children come before it.
  for (size_t i = 0; i < n; ++i) {
    const ViewNode& v = tree.nodes[i];
    // Children must have smaller indexes, because their entries are read here and have to be
    // filled already. A node that does not meet this is counted as a single leaf.
    const bool inner = !v.IsLeaf() && v.left >= 0 &&
                       static_cast<size_t>(v.left) < i && v.right >= 0 &&
                       static_cast<size_t>(v.right) < i;
    if (inner) {
      first[i] = first[static_cast<size_t>(v.left)];
      last[i] = last[static_cast<size_t>(v.right)];
      leaves[i] = leaves[static_cast<size_t>(v.left)] +
                  leaves[static_cast<size_t>(v.right)];
    } else {
      first[i] = last[i] = static_cast<int>(i);
      leaves[i] = 1;
    }
    ids[i] = std::to_string(leaves[i]) + ":" + nameOf(first[i]) + ".." +
             nameOf(last[i]);
  }
  return ids;
}

namespace {

// Nodes of other trees, for the cells that name them: a domain row's gene
// nodes, a gene row's species node (tree 0).
struct Named {
  // The trees are borrowed from the view, which must outlive this object. Both vectors have to be
  // filled in step, since Clade uses ref.tree as the index into each.
  std::vector<const ViewTree*> trees;
  std::vector<std::vector<std::string>> clades;  // CladeIds of each tree

  // Clade and Label both go through this bounds check, so a reference that points nowhere ends as
  // an empty cell.
  const ViewNode* Node(const NodeRef& ref) const {
    if (!ref.Valid() || ref.tree < 0 ||
        ref.tree >= static_cast<int>(trees.size()) ||
        ref.node >= static_cast<int>(trees[ref.tree]->nodes.size())) {
      return nullptr;
    }
    return &trees[ref.tree]->nodes[ref.node];
  }
  std::string Clade(const NodeRef& ref) const {
    return Node(ref) == nullptr ? std::string() : clades[ref.tree][ref.node];
  }
  std::string Label(const NodeRef& ref) const {
    const ViewNode* v = Node(ref);
    return v == nullptr ? std::string() : v->label;
  }
};

// Branches named by the nodes below them, "," between; for a transfer, the
// branches on the moved copy's side after a ";" (they are in the
// recipient's tree). A rest of losses the paths do not hold (never in a
// reconciliation) is charged to the placement, as the branch counts do.
std::string LossBranchCell(const LossPlaces& places, const NodeRef& placement,
                           const Named& hosts) {
  std::string donor;
  std::string recipient;
  for (const LostBranch& b : places.branches) {
    std::string& side = b.recipientSide ? recipient : donor;
    if (!side.empty()) side += ',';
    side += hosts.Label(b.at);
  }
  // The placement is named once for each remaining loss: after a branch B, a rest of 2 at
  // placement P gives "B,P,P".
  for (Count k = 0; k < places.rest; ++k) {
    if (!donor.empty()) donor += ',';
    donor += hosts.Label(placement);
  }
  // The ";" is kept even when the donor side is empty, so the side can still be told: "B,C;D" has
  // losses on both sides, ";D" on the recipient's only.
  return recipient.empty() ? donor : donor + ";" + recipient;
}

}  // namespace

void ForEachEventTableRow(const RunView& view, EventColumns columns,
                          const std::function<void(TableRow&&)>& each) {
  const bool support = HasSupport(view);
  const bool all = columns == EventColumns::kFile;
  // Filled once before the loops, and only for the file's columns. For kPage both stay empty, and
  // the cells that would read them are not made.
  Named genes;
  Named species;
  if (all) {
    for (const ViewTree& gene : view.genes) {
      genes.trees.push_back(&gene);
      genes.clades.push_back(CladeIds(gene));
    }
    // The species tree is entry 0 here, and Named checks ref.tree, so a gene node's placement has
    // to carry tree 0 to be found.
    species.trees.push_back(&view.species);
    species.clades.push_back(CladeIds(view.species));
  }
  // Takes two steps: from the reference to the gene node, then from that node's own placement to
  // the species label. The cell is empty if either step finds nothing.
  const auto speciesOfGene = [&](const NodeRef& ref) {
    const ViewNode* g = genes.Node(ref);
    return g == nullptr ? std::string() : species.Label(g->placement);
  };
  for (const ViewTree& domain : view.domains) {
    const std::vector<std::string> clades =
        all ? CladeIds(domain) : std::vector<std::string>();
    for (size_t i = 0; i < domain.nodes.size(); ++i) {
      const ViewNode& n = domain.nodes[i];
      const bool transfer = IsDomainTransfer(n.event);
      TableRow row{"domain", domain.name, n.label, std::to_string(n.key),
                   DomainEventToken(n.event)};
      AddNodeCells(n.placement, view.genes, &row);
      if (transfer) {
        AddNodeCells(n.recipient, view.genes, &row);
      } else {
        // Two blank cells hold the places of recipient and recipient_tree, so that the cells after
        // them stay under their headers.
        row.insert(row.end(), 2, std::string());
      }
      row.push_back(std::to_string(n.losses));
      // The lifted column is a fixed 0 on domain rows; gene rows fill it from the node. The same
      // goes for changed_by_transfer below.
      row.push_back("0");
      if (support) row.push_back(n.support);
      if (all) {
        row.push_back(speciesOfGene(n.placement));
        row.push_back(transfer ? speciesOfGene(n.recipient) : std::string());
        row.push_back(LossBranchCell(
            DomainLossPlaces(view, domain, static_cast<int>(i)), n.placement,
            genes));
        row.push_back("0");
        row.push_back(clades[i]);
        row.push_back(genes.Clade(n.placement));
        row.push_back(transfer ? genes.Clade(n.recipient) : std::string());
        row.push_back(domain.shortName);
        // optimalCount belongs to the tree, so its value is repeated on each of the tree's rows.
        if (support) row.push_back(domain.optimalCount);
      }
      // The row is built afresh for each node and not used after this call, so the callback may
      // move from it.
      each(std::move(row));
    }
  }
  for (const ViewTree& gene : view.genes) {
    const std::vector<std::string> clades =
        all ? CladeIds(gene) : std::vector<std::string>();
    for (size_t i = 0; i < gene.nodes.size(); ++i) {
      const ViewNode& n = gene.nodes[i];
      TableRow row{"gene", gene.name, n.label, std::to_string(n.key),
                   GeneEventToken(n.event)};
      AddSpeciesCells(n.placement, view.species, &row);
      // Gene rows name no recipient: these two cells are blank, as are recipient_species and
      // recipient_clade further down.
      row.insert(row.end(), 2, std::string());
      row.push_back(std::to_string(n.losses));
      row.push_back(std::to_string(n.lifted));
      if (support) row.push_back(n.support);
      if (all) {
        row.push_back(species.Label(n.placement));
        row.push_back(std::string());
        row.push_back(LossBranchCell(
            GeneLossPlaces(view, gene, static_cast<int>(i)), n.placement,
            species));
        // Either sign is enough: a node that is not turned but has lifted at 2 gets "1", and one
        // with neither gets "0".
        row.push_back(n.turned || n.lifted > 0 ? "1" : "0");
        row.push_back(clades[i]);
        row.push_back(species.Clade(n.placement));
        row.push_back(std::string());
        row.push_back(gene.shortName);
        if (support) row.push_back(gene.optimalCount);
      }
      each(std::move(row));
    }
  }
}

std::vector<TableRow> EventTableRows(const RunView& view,
                                     EventColumns columns) {
  std::vector<TableRow> rows;
  ForEachEventTableRow(view, columns,
                       [&](TableRow&& row) { rows.push_back(std::move(row)); });
  return rows;
}

std::string EventTableComment(const RunView& view) {
  const EventCosts& c = view.costs;
  const RunInputs& in = view.inputs;
  std::string text = "# trirec " TRIREC_VERSION;
  text += "; costs DD=" + std::to_string(c.DD) + " DL=" + std::to_string(c.DL) +
          " DTA=" + std::to_string(c.DTA) + " GD=" + std::to_string(c.GD) +
          " GL=" + std::to_string(c.GL) + " DTB=" + std::to_string(c.DTB);
  text += "; domain list " + in.domainListPath;
  text += "; gene folder " + in.geneFolder;
  text += "; species tree " + in.speciesTreePath;
  text += "; report " + in.reportPath;
  std::string line;
  // The whole line is escaped in one go, so a tab or line break inside a path cannot split it.
  // AppendRowCell would not do here, as it would also rewrite the leading '#' that marks the line
  // as a comment. The line's own '\n' is added afterwards, so that it stays a real one.
  AppendTableCell(text, &line);
  line += '\n';
  return line;
}

void WriteEventTable(const RunView& view, TextSink* out) {
  *out->text() += EventTableComment(view);
  AppendLine(EventTableHeader(view, EventColumns::kFile), out->text());
  ForEachEventTableRow(view, EventColumns::kFile, [&](TableRow&& row) {
    AppendLine(row, out->text());
    // Called after each finished row, so the text is at the end of a line whenever the sink gets
    // its turn.
    out->Piece();
  });
}

// Runs the same writer into memory, so this text and the streamed table have the same content; the
// whole table is held at once.
std::string EventTableText(const RunView& view) {
  StringSink out;
  WriteEventTable(view, &out);
  return out.Release();
}

}  // namespace trirec
