// Every gene tree as a panel of its own, stacked top to bottom in one SVG so
// that a transfer between gene trees is one arrow across the panels. Each
// gene node is marked by its event (open circle: speciation, square: gene
// duplication, ring: lifted by a transfer). The domain nodes placed on a
// gene node sit as small marks along the branch above it, in the domain
// tree's colour, in list order and post-order, wrapping into rows above the
// branch when many share one gene node. A transfer is a curve from its
// domain mark to the recipient gene node, bulging to the right; the curves
// are drawn first, under the trees, so that many of them never hide a node
// or a name.

#include <algorithm>
#include <string>
#include <vector>

#include "report/HtmlPicture.h"
#include "report/HtmlText.h"
#include "report/NodeLines.h"
#include "report/SvgText.h"
#include "report/TreeLayout.h"
#include "trees/Tree.h"

namespace trirec {
namespace {

// The event codes of the view (a leaf is 0 in both kinds of tree).
constexpr int kLeaf = static_cast<int>(GeneEvent::Leaf);
// Codes are plain ints because ViewNode::event is one. The numbering of gene and domain events is
// separate, so this one is compared only with gene nodes and the next three only with domain
// nodes.
constexpr int kGeneDuplication = static_cast<int>(GeneEvent::GeneDuplication);
constexpr int kDomainDuplication =
    static_cast<int>(DomainEvent::DomainDuplication);
constexpr int kIntraTransfer = static_cast<int>(DomainEvent::IntraTransfer);
constexpr int kInterTransfer = static_cast<int>(DomainEvent::InterTransfer);

constexpr double kMarginLeft = 14;
constexpr double kPanelTitleHeight = 22;
constexpr double kPanelGap = 16;
constexpr double kCharacterWidth = 6.6;  // of an 11px sans-serif character
constexpr double kLeafGap = 6;
constexpr double kTextDrop = 4;
constexpr double kArrowRoom = 150;  // right of the widest panel, for curves
constexpr double kGeneRadius = 3.5;
constexpr double kLeafRadius = 2.5;
constexpr double kLiftRadius = 7;
constexpr double kMarkRadius = 3.5;  // also half a duplication's square
constexpr double kMarkLeafRadius = 2.5;
constexpr double kMarkDiamondRadius = 4.5;  // a transfer's mark
constexpr double kMarkStep = 9;
// Also the length of the root's stub branch and the least room kept to the left of a layout, so
// that the stub starts no further left than the margin.
constexpr double kMarkOffset = 9;  // from the gene node to the first mark
constexpr double kMarkLift = 7;    // marks sit above the branch
// A full row reaches 9 + 5 * 9 = 54 units left of its gene node, measured to the centre of the
// last mark.
constexpr int kMarksPerRow = 6;
constexpr double kArrowBulge = 36;
constexpr double kArrowBulgePerHeight = 0.2;
constexpr double kArrowMaxBulge = 140;
constexpr double kArrowEndGap = 5;
constexpr std::size_t kMaxLeafCharacters = 24;
constexpr std::size_t kMaxSpeciesCharacters = 20;
constexpr std::size_t kMaxTitleCharacters = 80;

// One domain node drawn on a gene node: an index into RunView::domains and an index into that
// tree's nodes.
struct Mark {
  int domainTree;
  int node;
};

// Layout points are relative to the panel, and the origin moves them into the drawing. The origin
// can be set only after all marks are collected, because the room they need shifts it. A mark's
// position in its gene node's list is its slot, which decides where it is drawn.
struct Panel {
  TreeLayout layout;
  double originX = 0;
  double originY = 0;
  std::vector<std::vector<Mark>> marks;  // per gene node
};

// Gives meaningful drawing coordinates only once the panel's origin is set. The node index is not
// checked here.
NodePoint At(const Panel& panel, int node) {
  return {panel.originX + panel.layout.points[node].x,
          panel.originY + panel.layout.points[node].y};
}

// Slots fill a row from the gene node leftwards, then start again one row higher. Slot 7 is column
// 7 % 6 = 1 of row 7 / 6 = 1, so it lies 9 + 9 = 18 left of the node and 7 + 9 = 16 above it.
// Arrows and marks both take their position from here, which keeps an arrow's start on its mark.
NodePoint MarkPoint(const Panel& panel, int geneNode, int slot) {
  const NodePoint p = At(panel, geneNode);
  return {p.x - kMarkOffset - (slot % kMarksPerRow) * kMarkStep,
          p.y - kMarkLift - (slot / kMarksPerRow) * kMarkStep};
}

// The extra text goes into the tag unchanged, so it must be finished attribute text such as
// Attribute returns.
std::string Path(const std::string& classes, const std::string& d,
                 const std::string& extra = {}) {
  return "<path" + Attribute("class", classes) + Attribute("d", d) + extra +
         "/>";
}

std::string Point(NodePoint p) {
  return Coordinate(p.x) + " " + Coordinate(p.y);
}

// Draws the node's own shape with its tooltip and data attributes, preceded by a ring when the
// node was lifted. The index i is both the node's place in the view and the one written into the
// attributes.
std::string GeneNodeShape(const RunView& view, int tree, int i, NodePoint p) {
  const ViewNode& n = view.genes[tree].nodes[i];
  std::string title = GeneNodeLine(view, tree, i);
  if (n.lifted != 0) {
    title += "\nlifted " + std::to_string(n.lifted) +
             (n.lifted == 1 ? " species level" : " species levels") +
             " by a domain transfer";
  }
  std::string out;
  // SVG paints in document order, so the ring must be written before the shape to lie under it.
  // The tooltip and data attributes stay on the shape alone.
  if (n.lifted != 0) {
    out += "<circle" + Attribute("class", "lift") + Attribute("cx", p.x) +
           Attribute("cy", p.y) + Attribute("r", kLiftRadius) + "/>";
  }
  const std::string classes = std::string("node gene ") +
                              GeneEventToken(n.event) +
                              (n.lifted != 0 ? " lifted" : "");
  const std::string attributes =
      NodeAttributes(classes, "gene", tree, i, n.label) +
      (n.lifted != 0 ? Attribute("data-lifted", std::to_string(n.lifted))
                     : std::string());
  if (n.event == kGeneDuplication) {
    const double side = 2 * kGeneRadius;
    out += "<rect" + attributes + Attribute("x", p.x - kGeneRadius) +
           Attribute("y", p.y - kGeneRadius) + Attribute("width", side) +
           Attribute("height", side) + ">" + Title(title) + "</rect>";
  } else {
    out += "<circle" + attributes + Attribute("cx", p.x) +
           Attribute("cy", p.y) +
           Attribute("r", n.event == kLeaf ? kLeafRadius : kGeneRadius) + ">" +
           Title(title) + "</circle>";
  }
  return out;
}

// Writes the label and, when there is one, the species part in a tspan of its own. The limits used
// here are the ones DrawGeneTrees uses to estimate the panel's width, so both places must change
// together.
std::string LeafText(const ViewNode& n, NodePoint p) {
  const std::string label = ShortenName(n.label, kMaxLeafCharacters);
  const std::string species = ShortenName(n.speciesName, kMaxSpeciesCharacters);
  std::string out = "<text" + Attribute("class", "leaf-name") +
                    Attribute("x", p.x + kLeafGap) +
                    Attribute("y", p.y + kTextDrop) + ">";
  // A length that differs from the original shows that a name was cut. Only then does the text get
  // a tooltip with both full names.
  if (label.size() != n.label.size() || species.size() != n.speciesName.size()) {
    out += Title(n.label + " " + n.speciesName);
  }
  out += EscapeHtml(label);
  if (!species.empty()) {
    out += "<tspan" + Attribute("class", "species-name") + "> " +
           EscapeHtml(species) + "</tspan>";
  }
  return out + "</text>";
}

// The event chooses the shape: a square for a duplication, a diamond for either transfer, and a
// circle for the rest, smaller at a leaf. All shapes are centred on p, and the colour depends only
// on the domain tree's index.
std::string DomainMarkShape(const RunView& view, int d, int i, NodePoint p) {
  const ViewNode& n = view.domains[d].nodes[i];
  const std::string classes =
      std::string("node domain ") + DomainEventToken(n.event);
  const std::string attributes =
      NodeAttributes(classes, "domain", d, i, n.label) +
      Attribute("data-domain", std::to_string(d)) +
      Attribute("fill", DomainColour(d));
  const std::string title = Title(DomainNodeLine(view, d, i));
  if (n.event == kDomainDuplication) {
    return "<rect" + attributes + Attribute("x", p.x - kMarkRadius) +
           Attribute("y", p.y - kMarkRadius) +
           Attribute("width", 2 * kMarkRadius) +
           Attribute("height", 2 * kMarkRadius) + ">" + title + "</rect>";
  }
  if (n.event == kIntraTransfer || n.event == kInterTransfer) {
    const double r = kMarkDiamondRadius;
    // Corners run top, right, bottom, left. Around (100, 50) with radius 4.5 they are 100,45.5
    // then 104.5,50 then 100,54.5 then 95.5,50.
    const std::string points =
        Coordinate(p.x) + "," + Coordinate(p.y - r) + " " +
        Coordinate(p.x + r) + "," + Coordinate(p.y) + " " + Coordinate(p.x) +
        "," + Coordinate(p.y + r) + " " + Coordinate(p.x - r) + "," +
        Coordinate(p.y);
    return "<polygon" + attributes + Attribute("points", points) + ">" +
           title + "</polygon>";
  }
  return "<circle" + attributes + Attribute("cx", p.x) + Attribute("cy", p.y) +
         Attribute("r", n.event == kLeaf ? kMarkLeafRadius : kMarkRadius) +
         ">" + title +
         "</circle>";
}

// Builds one cubic curve from the mark to the recipient. The caller has already checked that the
// node is a transfer and that both ends exist.
std::string TransferArrow(const RunView& view, int d, int i, NodePoint from,
                          NodePoint to) {
  const ViewNode& n = view.domains[d].nodes[i];
  const bool inter = n.event == kInterTransfer;
  // The curve arrives from the right, so it stops a little to the right of the gene node's centre
  // and leaves the node's shape uncovered.
  const NodePoint end{to.x + kArrowEndGap, to.y};
  // The bulge grows with the vertical distance, which spreads long and short arrows apart. A
  // height of 200 gives 36 + 0.2 * 200 = 76; from a height of 520 on, the cap of 140 holds.
  const double bulge =
      std::min(kArrowMaxBulge,
               kArrowBulge + kArrowBulgePerHeight * std::abs(end.y - from.y));
  // Measured from the end that lies further right, so the curve bulges rightwards whichever end
  // that is. With ends at x 100 and 300 and a bulge of 76, the control points are at x 376.
  const double right = std::max(from.x, end.x) + bulge;
  // Both control points share one x and each takes the y of its own end, so the curve leaves the
  // mark horizontally and reaches the recipient horizontally, heading left.
  const std::string path =
      Join({"M", Point(from), "C", Coordinate(right), " ", Coordinate(from.y),
            " ", Coordinate(right), " ", Coordinate(end.y), " ", Point(end)});
  // The tree and index name the donor's domain node, not the recipient. The marker reference must
  // match the id that ArrowMarker writes for the same tree.
  const std::string attributes =
      Attribute("data-level", "transfer") +
      Attribute("data-tree", std::to_string(d)) +
      Attribute("data-index", std::to_string(i)) +
      Attribute("data-label", n.label) +
      Attribute("data-domain", std::to_string(d)) +
      Attribute("stroke", DomainColour(d)) +
      Attribute("marker-end", "url(#arrow-" + std::to_string(d) + ")");
  return "<path" +
         Attribute("class", inter ? "transfer inter" : "transfer intra") +
         Attribute("d", path) + attributes + ">" +
         Title(DomainNodeLine(view, d, i)) + "</path>";
}

// Each domain tree needs its own marker, because a marker does not inherit the colour of the path
// that uses it. The automatic orientation turns the head along the end of the curve.
std::string ArrowMarker(int d) {
  return "<marker" + Attribute("id", "arrow-" + std::to_string(d)) +
         Attribute("viewBox", "0 0 10 10") + Attribute("refX", 9.0) +
         Attribute("refY", 5.0) + Attribute("markerWidth", 5.0) +
         Attribute("markerHeight", 5.0) + Attribute("orient", "auto") + ">" +
         "<path" + Attribute("d", "M0 0L10 5L0 10z") +
         Attribute("fill", DomainColour(d)) + "/></marker>";
}

bool IsTransfer(int event) {
  return event == kIntraTransfer || event == kInterTransfer;
}

}  // namespace

// Works in passes, since each needs the one before: lay out the trees, hand every domain node a
// slot on its gene node, place the panels with room for those marks, then write arrows and panels.
// Arrows can cross panels, so no arrow can be written until every origin is known.
std::string DrawGeneTrees(const RunView& view) {
  TreeLayoutStyle style;
  style.targetWidth = 520;
  std::vector<Panel> panels(view.genes.size());
  for (size_t g = 0; g < view.genes.size(); ++g) {
    panels[g].layout = LayOutTree(view.genes[g], style);
    panels[g].marks.resize(view.genes[g].nodes.size());
  }
  // Where each domain node's mark is, by domain tree and node.
  std::vector<std::vector<int>> slotOf(view.domains.size());
  // Walking the trees and their nodes in view order is what gives the marks of a gene node their
  // order. A slot left at -1 means the domain node has no mark.
  for (size_t d = 0; d < view.domains.size(); ++d) {
    const ViewTree& domain = view.domains[d];
    slotOf[d].assign(domain.nodes.size(), -1);
    for (size_t i = 0; i < domain.nodes.size(); ++i) {
      const NodeRef at = domain.nodes[i].placement;
      // Skipping a placement that finds no gene node also protects the indexing on the next line.
      if (GeneNodeAt(view, at) == nullptr) continue;
      std::vector<Mark>& here = panels[at.tree].marks[at.node];
      // The list's size before the push is the slot of the new mark, so the two lines must stay in
      // this order.
      slotOf[d][i] = static_cast<int>(here.size());
      here.push_back({static_cast<int>(d), static_cast<int>(i)});
    }
  }

  double top = 0;
  double width = 0;
  for (size_t g = 0; g < panels.size(); ++g) {
    Panel& panel = panels[g];
    const ViewTree& gene = view.genes[g];
    // Room on the left and on top for the marks that reach furthest out.
    double left = 0;
    double above = 0;
    for (size_t i = 0; i < gene.nodes.size(); ++i) {
      const int count = static_cast<int>(panel.marks[i].size());
      if (count == 0) continue;
      const NodePoint at = panel.layout.points[i];
      // The lowest row is the fullest one, so it alone decides how far left the marks reach.
      const int columns = std::min(count, kMarksPerRow);
      // Counts only the rows above the first: 6 marks give 0 and 7 marks give 1.
      const int rows = (count - 1) / kMarksPerRow;
      // Eight marks on a node at x 10 fill 6 columns and need 9 + 5 * 9 + 4.5 - 10 = 48.5 units
      // left of the layout. The diamond's radius is used for every mark because it is the largest.
      left = std::max(left, kMarkOffset + (columns - 1) * kMarkStep +
                                kMarkDiamondRadius - at.x);
      above = std::max(above, kMarkLift + rows * kMarkStep +
                                  kMarkDiamondRadius - at.y);
    }
    // With 48.5 units needed for marks, the origin lands at 14 + 48.5 = 62.5. Without marks it is
    // 14 + 9 = 23, just enough for the root's stub.
    panel.originX = kMarginLeft + std::max(kMarkOffset, left);
    panel.originY = top + kPanelTitleHeight + above;
    std::size_t longest = 0;
    for (const ViewNode& n : gene.nodes) {
      if (!n.IsLeaf()) continue;
      // Names are counted in characters, not bytes, and capped as LeafText shortens them; the 1
      // stands for the space between them. The longest case is 24 + 1 + 20 = 45 characters,
      // estimated at 45 * 6.6 = 297 units.
      longest = std::max(
          longest, std::min(CharacterCount(n.label), kMaxLeafCharacters) + 1 +
                       std::min(CharacterCount(n.speciesName),
                                kMaxSpeciesCharacters));
    }
    width = std::max(width, panel.originX + panel.layout.width + kLeafGap +
                                longest * kCharacterWidth);
    top = panel.originY + panel.layout.height + kPanelGap;
  }
  // Added once, after the widest panel is known. It exceeds the largest bulge of 140, and a curve
  // stays left of its control points.
  width += kArrowRoom;
  // A view without gene trees leaves top at 0, and a viewBox of zero height would turn off
  // rendering.
  const double height = std::max(top, 1.0);

  std::string svg = "<svg" + Attribute("class", "tree gene-trees") +
                    Attribute("xmlns", "http://www.w3.org/2000/svg") +
                    Attribute("width", width) + Attribute("height", height) +
                    Attribute("viewBox", "0 0 " + Coordinate(width) + " " +
                                             Coordinate(height)) +
                    ">";
  svg += "<defs>";
  for (size_t d = 0; d < view.domains.size(); ++d) {
    const auto& nodes = view.domains[d].nodes;
    // Trees without a transfer need no arrowhead, so they get no marker.
    if (std::any_of(nodes.begin(), nodes.end(),
                    [](const ViewNode& n) { return IsTransfer(n.event); })) {
      svg += ArrowMarker(static_cast<int>(d));
    }
  }
  svg += "</defs>";

  svg += "<g" + Attribute("class", "transfers") + ">";
  for (size_t d = 0; d < view.domains.size(); ++d) {
    const ViewTree& domain = view.domains[d];
    for (size_t i = 0; i < domain.nodes.size(); ++i) {
      const ViewNode& n = domain.nodes[i];
      // An arrow needs both a drawn mark to start from and a recipient that exists. The tests also
      // make the panel lookups below valid, because a slot is given only to a node whose placement
      // was found.
      if (!IsTransfer(n.event) || slotOf[d][i] < 0 ||
          GeneNodeAt(view, n.recipient) == nullptr) {
        continue;
      }
      const NodePoint from =
          MarkPoint(panels[n.placement.tree], n.placement.node, slotOf[d][i]);
      const NodePoint to = At(panels[n.recipient.tree], n.recipient.node);
      svg += TransferArrow(view, static_cast<int>(d), static_cast<int>(i), from,
                           to);
    }
  }
  svg += "</g>";

  for (size_t g = 0; g < panels.size(); ++g) {
    const Panel& panel = panels[g];
    const ViewTree& gene = view.genes[g];
    const int tree = static_cast<int>(g);
    const int count = static_cast<int>(gene.nodes.size());
    svg += "<g" + Attribute("class", "panel") +
           Attribute("data-gene-tree", std::to_string(g)) + ">";
    svg += NameText("panel-title", kMarginLeft,
                    panel.originY - kPanelTitleHeight + 14, gene.name,
                    kMaxTitleCharacters);
    // All edges of a panel come before its nodes, so that the shapes cover the line ends.
    for (int i = 0; i < count; ++i) {
      const int parent = gene.nodes[i].parent;
      const NodePoint p = At(panel, i);
      // In post-order a parent has a higher index than its child, so one comparison also sorts out
      // the root's -1. The root gets a short stub to its left instead, which gives its marks a
      // branch to sit on.
      const NodePoint from = parent > i && parent < count
                                 ? At(panel, parent)
                                 : NodePoint{p.x - kMarkOffset, p.y};
      // Goes vertically from the parent to the node's height, then horizontally to the node,
      // giving a right-angled branch.
      svg += Path("edge", Join({"M", Point(from), "V", Coordinate(p.y), "H",
                                Coordinate(p.x)}));
    }
    for (int i = 0; i < count; ++i) {
      const NodePoint p = At(panel, i);
      svg += GeneNodeShape(view, tree, i, p);
      if (gene.nodes[i].IsLeaf()) svg += LeafText(gene.nodes[i], p);
    }
    // Marks are written last so that they lie on top of the branches and gene nodes. The slot is
    // the position in the same list that the arrows' slots were taken from.
    for (int i = 0; i < count; ++i) {
      const std::vector<Mark>& here = panel.marks[i];
      for (size_t slot = 0; slot < here.size(); ++slot) {
        svg += DomainMarkShape(view, here[slot].domainTree, here[slot].node,
                               MarkPoint(panel, i, static_cast<int>(slot)));
      }
    }
    svg += "</g>";
  }

  svg += "</svg>";
  return svg;
}

}  // namespace trirec
