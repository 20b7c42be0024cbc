// The species tree as a cladogram, root on the left. Above each branch: the
// gene duplications placed on the node below it ("D2") and the gene losses
// charged to it ("L3"), over all gene trees; below it, the domain
// duplications ("d1") and transfers ("t2") on gene nodes placed on the node
// below it, over all domain trees; a short stub on the left carries the
// root's own figures.

#include <algorithm>
#include <string>

#include "report/HtmlPicture.h"
#include "report/HtmlText.h"
#include "report/SpeciesBranchCounts.h"
#include "report/SvgText.h"
#include "report/TreeLayout.h"

namespace trirec {
namespace {

// The root's x in the layout is 0, so with the margin of 36 its stub runs from x = 8 to x = 36 and
// stays inside the picture.
constexpr double kRootStub = 28;
constexpr double kMarginLeft = kRootStub + 8;
constexpr double kMarginTop = 12;
constexpr double kMarginBottom = 8;
constexpr double kCharacterWidth = 6.6;  // of an 11px sans-serif character
constexpr double kLeafGap = 6;
// Both offsets depend on the row height of 24: a leaf row's domain figures have their baseline at
// y + 11 and the next row's gene figures at y + 21, which leaves 10 between them.
constexpr double kCountLift = 3;         // gene figures sit above the line
constexpr double kCountDrop = 11;        // domain figures below it
constexpr double kTextDrop = 4;          // centres 11px text on a row
constexpr double kNodeRadius = 3;
// Used both to reserve the name column and as the limit given to NameText; the two have to agree
// for the width to fit.
constexpr std::size_t kMaxNameCharacters = 28;

std::string Plural(Count n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Zero counts are left out: 2 duplications and 3 losses give "D2 L3", losses alone give "L3" with
// no leading space, and two zeros give an empty string, for which the caller writes no text
// element.
std::string BranchFigures(const BranchCounts& c) {
  std::string text;
  if (c.duplications != 0) text = Join({"D", std::to_string(c.duplications)});
  if (c.losses != 0) {
    if (!text.empty()) text += ' ';
    text += Join({"L", std::to_string(c.losses)});
  }
  return text;
}

std::string DomainFigures(const BranchCounts& c) {
  std::string text;
  if (c.domainDuplications != 0) {
    text = Join({"d", std::to_string(c.domainDuplications)});
  }
  if (c.domainTransfers != 0) {
    if (!text.empty()) text += ' ';
    text += Join({"t", std::to_string(c.domainTransfers)});
  }
  return text;
}

// Unlike the short figures, the sentence spells out zeros too, so it gives all four counts
// whichever element carries it.
std::string BranchSentence(const std::string& label, const BranchCounts& c) {
  return label + ": " +
         Plural(c.duplications, "gene duplication", "gene duplications") +
         " and " + Plural(c.losses, "gene loss", "gene losses") +
         " on the branch above; " +
         Plural(c.domainDuplications, "domain duplication",
                "domain duplications") +
         " and " +
         Plural(c.domainTransfers, "domain transfer", "domain transfers") +
         " from it";
}

}  // namespace

std::string DrawSpeciesTree(const RunView& view) {
  const ViewTree& species = view.species;
  TreeLayoutStyle style;
  style.rowHeight = 24;  // room for the figures above and below a branch
  // The level width is 640 divided by the greatest depth, held between 18 and 72: depth 5 gives 72
  // (360 wide), depth 20 gives 32 (640 wide), and depth 50 gives 18, so that tree grows to 900.
  style.maxLevelWidth = 72;
  style.minLevelWidth = 18;
  style.targetWidth = 640;
  const TreeLayout layout = LayOutTree(species, style);
  const std::vector<BranchCounts> counts = CountSpeciesBranches(view);

  std::size_t longestName = 0;
  for (const ViewNode& n : species.nodes) {
    if (n.IsLeaf()) {
      longestName = std::max(
          longestName, std::min(CharacterCount(n.label), kMaxNameCharacters));
    }
  }
  // The name column is an estimate from the character count: a layout 360 wide with a longest name
  // of 10 characters gives 36 + 360 + 6 + 66 + 6 = 474.
  const double width = kMarginLeft + layout.width + kLeafGap +
                       longestName * kCharacterWidth + kLeafGap;
  const double height = kMarginTop + layout.height + kMarginBottom;
  // Layout points carry no margins, so every position drawn below goes through x and y.
  const auto x = [&](int i) { return kMarginLeft + layout.points[i].x; };
  const auto y = [&](int i) { return kMarginTop + layout.points[i].y; };

  std::string svg = "<svg" + Attribute("class", "tree species-tree") +
                    Attribute("xmlns", "http://www.w3.org/2000/svg") +
                    Attribute("width", width) + Attribute("height", height) +
                    Attribute("viewBox", "0 0 " + Coordinate(width) + " " +
                                             Coordinate(height)) +
                    ">";
  const int count = static_cast<int>(species.nodes.size());
  const int root = species.Root();

  for (int i = 0; i < count; ++i) {
    const int parent = species.nodes[i].parent;
    // This is the parent test LayOutTree uses for depth: a node that fails it was laid out at
    // depth 0, and here it gets a level stub instead of an edge.
    const double px = parent > i && parent < count ? x(parent) : x(i) - kRootStub;
    const double py = parent > i && parent < count ? y(parent) : y(i);
    // The path turns at the parent's x, so the whole horizontal part lies on the child's own row,
    // where its figures go. From a parent at (36, 36) to a child at (108, 24) it runs up to (36,
    // 24), then right.
    svg += "<path" + Attribute("class", "edge") +
           Attribute("d", Join({"M", Coordinate(px), " ", Coordinate(py), "V",
                                Coordinate(y(i)), "H", Coordinate(x(i))})) +
           "/>";
    const std::string figures = BranchFigures(counts[i]);
    if (!figures.empty()) {
      svg += "<text" + Attribute("class", "branch-count") +
             Attribute("x", (px + x(i)) / 2) +
             Attribute("y", y(i) - kCountLift) + ">" +
             Title(BranchSentence(species.nodes[i].label, counts[i])) +
             EscapeHtml(figures) + "</text>";
    }
    const std::string domainFigures = DomainFigures(counts[i]);
    if (!domainFigures.empty()) {
      svg += "<text" + Attribute("class", "branch-count domain") +
             Attribute("x", (px + x(i)) / 2) +
             Attribute("y", y(i) + kCountDrop) + ">" +
             Title(BranchSentence(species.nodes[i].label, counts[i])) +
             EscapeHtml(domainFigures) + "</text>";
    }
  }
  // A second pass, because SVG paints in document order: circles written after all the edges cover
  // the line ends.
  for (int i = 0; i < count; ++i) {
    const ViewNode& n = species.nodes[i];
    // In a tree of one node the root is also a leaf and gets both classes.
    const std::string classes =
        std::string("node species") + (n.IsLeaf() ? " leaf" : "") +
        (i == root ? " root" : "");
    svg += "<circle" + NodeAttributes(classes, "species", 0, i, n.label) +
           Attribute("cx", x(i)) + Attribute("cy", y(i)) +
           Attribute("r", kNodeRadius) + ">" +
           Title(BranchSentence(n.label, counts[i])) + "</circle>";
    // Inner nodes get no printed name, which is why only leaves were measured for the width; their
    // labels still reach the circle's title.
    if (n.IsLeaf()) {
      svg += NameText("leaf-name", x(i) + kLeafGap, y(i) + kTextDrop, n.label,
                      kMaxNameCharacters);
    }
  }
  svg += "</svg>";
  return svg;
}

}  // namespace trirec
