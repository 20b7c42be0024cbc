// The species tree as a cladogram, root on the left. Above each branch: the
// gene duplications placed on the node below it ("D2") and the gene losses
// charged to it ("L3"), over all gene trees; a short stub on the left
// carries the root's own figures.

#include <algorithm>
#include <string>

#include "report/HtmlPicture.h"
#include "report/HtmlText.h"
#include "report/SpeciesBranchCounts.h"
#include "report/SvgText.h"
#include "report/TreeLayout.h"

namespace trirec {
namespace {

constexpr double kRootStub = 28;
constexpr double kMarginLeft = kRootStub + 8;
constexpr double kMarginTop = 12;
constexpr double kMarginBottom = 8;
constexpr double kCharacterWidth = 6.6;  // of an 11px sans-serif character
constexpr double kLeafGap = 6;
constexpr double kCountLift = 3;         // branch figures sit above the line
constexpr double kTextDrop = 4;          // centres 11px text on a row
constexpr double kNodeRadius = 3;
constexpr std::size_t kMaxNameCharacters = 28;

std::string Plural(Count n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string BranchFigures(const BranchCounts& c) {
  std::string text;
  if (c.duplications != 0) text = Join({"D", std::to_string(c.duplications)});
  if (c.losses != 0) {
    if (!text.empty()) text += ' ';
    text += Join({"L", std::to_string(c.losses)});
  }
  return text;
}

std::string BranchSentence(const std::string& label, const BranchCounts& c) {
  return label + ": " +
         Plural(c.duplications, "gene duplication", "gene duplications") +
         " and " + Plural(c.losses, "gene loss", "gene losses") +
         " on the branch above";
}

}  // namespace

std::string DrawSpeciesTree(const RunView& view) {
  const ViewTree& species = view.species;
  TreeLayoutStyle style;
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
  const double width = kMarginLeft + layout.width + kLeafGap +
                       longestName * kCharacterWidth + kLeafGap;
  const double height = kMarginTop + layout.height + kMarginBottom;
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
    const double px = parent > i && parent < count ? x(parent) : x(i) - kRootStub;
    const double py = parent > i && parent < count ? y(parent) : y(i);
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
  }
  for (int i = 0; i < count; ++i) {
    const ViewNode& n = species.nodes[i];
    const std::string classes =
        std::string("node species") + (n.IsLeaf() ? " leaf" : "") +
        (i == root ? " root" : "");
    svg += "<circle" + NodeAttributes(classes, "species", 0, i, n.label) +
           Attribute("cx", x(i)) + Attribute("cy", y(i)) +
           Attribute("r", kNodeRadius) + ">" +
           Title(BranchSentence(n.label, counts[i])) + "</circle>";
    if (n.IsLeaf()) {
      svg += NameText("leaf-name", x(i) + kLeafGap, y(i) + kTextDrop, n.label,
                      kMaxNameCharacters);
    }
  }
  svg += "</svg>";
  return svg;
}

std::string DomainColour(int domainTree) {
  // A qualitative palette for the first trees; past it, golden-angle steps
  // keep neighbouring trees' hues far apart however many trees there are,
  // and lightness alternates for a second cue.
  constexpr const char* kPalette[] = {
      "#d62728", "#1f77b4", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf",
      "#e377c2", "#8c564b", "#bcbd22", "#393b79", "#7f7f7f", "#637939"};
  constexpr int kPaletteSize = sizeof kPalette / sizeof kPalette[0];
  if (domainTree >= 0 && domainTree < kPaletteSize) return kPalette[domainTree];
  const int hue = static_cast<int>((domainTree * 1375LL / 10) % 360);
  const int lightness = domainTree % 2 == 0 ? 38 : 48;
  return "hsl(" + std::to_string(hue) + ",75%," + std::to_string(lightness) +
         "%)";
}

}  // namespace trirec
