// Layout: a title line, the grid with the first cost rising to the right
// and the second rising upwards, tick values on both axes, then the legend
// below. Text is escaped for XML; colours cycle through a fixed palette, so
// two distant regions may share a colour but never a number.

#include "outputs/SweepPicture.h"

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>

namespace trirec {
namespace {

// Sizes are in SVG user units; the viewBox repeats the width and height, so one unit is one pixel
// at the picture's own size.
constexpr int kCell = 34;
constexpr int kMarginLeft = 70;
constexpr int kMarginTop = 40;
constexpr int kLegendLine = 18;
constexpr int kCharWidth = 7;  // a generous average at font size 12
constexpr const char* kPalette[] = {
    "#8dd3c7", "#ffffb3", "#bebada", "#fb8072", "#80b1d3", "#fdb462",
    "#b3de69", "#fccde5", "#d9d9d9", "#bc80bd", "#ccebc5", "#ffed6f",
};
constexpr std::size_t kPaletteSize = std::size(kPalette);

// Works character by character on the input, so the ampersand of a replacement is not escaped
// again: "<" gives "&lt;". The quote is covered too, though the text here goes only between tags.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string SweepSvg(const SweepPicture& p) {
  const int columns = static_cast<int>(p.xValues.size());
  const int rows = static_cast<int>(p.yValues.size());
  const int gridWidth = columns * kCell;
  const int gridHeight = rows * kCell;
  // The 50 units under the grid hold the tick values (baseline at 16) and the first cost's name
  // (at 34), so changing those offsets means changing this one.
  const int legendTop = kMarginTop + gridHeight + 50;
  // Width is estimated from byte counts, since nothing here measures text. The floor of 90 gives
  // 90 * 7 + 20 = 650 units; a label's extra 6 leaves room for its number and indent.
  std::size_t longest = 90;  // the title line
  for (const std::string& label : p.regionLabels) {
    longest = std::max(longest, label.size() + 6);
  }
  const int width = std::max(kMarginLeft + gridWidth + 20,
                             static_cast<int>(longest) * kCharWidth + 20);
  const int height =
      legendTop + static_cast<int>(p.regionLabels.size()) * kLegendLine + 20;
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
      << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << ' '
      << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg << "<title>Event regions over " << Escape(p.xCost)
      << (p.yCost.empty() ? "" : " and " + Escape(p.yCost))
      << "</title>\n";
  svg << "<text x=\"10\" y=\"20\" font-size=\"14\">Event regions over "
      << Escape(p.xCost) << (p.yCost.empty() ? "" : " and " + Escape(p.yCost))
      << " (measured on the grid points, not exact boundaries)</text>\n";
  // Indexed by the 1-based region, hence the extra entry; index 0 stays unused.
  std::vector<bool> numbered(p.regionLabels.size() + 1, false);
  for (int r = 0; r < rows; ++r) {
    // The second cost rises upwards: row 0 at the bottom.
    const int y = kMarginTop + (rows - 1 - r) * kCell;
    for (int c = 0; c < columns; ++c) {
      // Row-major, as regionOf is filled: with 5 columns, row 2 and column 3 give index 13.
      const std::size_t i = static_cast<std::size_t>(r * columns + c);
      // A grid point without an entry counts as region 0, which is drawn in the first colour but
      // gets no number.
      const int region = i < p.regionOf.size() ? p.regionOf[i] : 0;
      const int x = kMarginLeft + c * kCell;
      // The max keeps region 0 from becoming a huge index in the unsigned cast. Twelve colours
      // repeat, so region 13 looks like region 1. The nested title holds the point's costs and
      // region, which viewers usually show on hover.
      svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << kCell
          << "\" height=\"" << kCell << "\" fill=\""
          << kPalette[static_cast<std::size_t>(std::max(region - 1, 0)) %
                      kPaletteSize]
          << "\" stroke=\"#ffffff\"><title>" << Escape(p.xCost) << '='
          << p.xValues[static_cast<std::size_t>(c)];
      if (!p.yCost.empty()) {
        svg << ' ' << Escape(p.yCost) << '='
            << p.yValues[static_cast<std::size_t>(r)];
      }
      svg << ": region " << region << "</title></rect>\n";
      // Cells are visited from the bottom row up and left to right, so a region's number lands in
      // the leftmost cell of its lowest row. A region beyond the labels is not numbered, which
      // also keeps the index in bounds.
      if (region > 0 && static_cast<std::size_t>(region) < numbered.size() &&
          !numbered[static_cast<std::size_t>(region)]) {
        numbered[static_cast<std::size_t>(region)] = true;
        svg << "<text x=\"" << x + kCell / 2 << "\" y=\"" << y + kCell / 2 + 4
            << "\" text-anchor=\"middle\">" << region << "</text>\n";
      }
    }
  }
  for (int c = 0; c < columns; ++c) {
    svg << "<text x=\"" << kMarginLeft + c * kCell + kCell / 2 << "\" y=\""
        << kMarginTop + gridHeight + 16 << "\" text-anchor=\"middle\">"
        << p.xValues[static_cast<std::size_t>(c)] << "</text>\n";
  }
  svg << "<text x=\"" << kMarginLeft + gridWidth / 2 << "\" y=\""
      << kMarginTop + gridHeight + 34 << "\" text-anchor=\"middle\">"
      << Escape(p.xCost) << "</text>\n";
  // With one swept cost the single row's value is only a placeholder, so the vertical axis gets
  // neither ticks nor a name.
  if (!p.yCost.empty()) {
    for (int r = 0; r < rows; ++r) {
      svg << "<text x=\"" << kMarginLeft - 6 << "\" y=\""
          << kMarginTop + (rows - 1 - r) * kCell + kCell / 2 + 4
          << "\" text-anchor=\"end\">" << p.yValues[static_cast<std::size_t>(r)]
          << "</text>\n";
    }
    // Rotated about its own anchor point, so the name stays centred beside the grid and reads
    // upwards.
    svg << "<text x=\"16\" y=\"" << kMarginTop + gridHeight / 2
        << "\" text-anchor=\"middle\" transform=\"rotate(-90 16 "
        << kMarginTop + gridHeight / 2 << ")\">" << Escape(p.yCost)
        << "</text>\n";
  }
  // Entry i describes region i + 1 and takes the same palette index as that region's cells, region
  // - 1.
  for (std::size_t i = 0; i < p.regionLabels.size(); ++i) {
    const int y = legendTop + static_cast<int>(i) * kLegendLine;
    svg << "<rect x=\"10\" y=\"" << y - 11 << "\" width=\"12\" height=\"12\" "
        << "fill=\"" << kPalette[i % kPaletteSize] << "\"/>\n";
    svg << "<text x=\"28\" y=\"" << y << "\">" << i + 1 << ": "
        << Escape(p.regionLabels[i]) << "</text>\n";
  }
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace trirec
