// The page in reading order: the inputs, the run's costs and totals, the
// species tree with the legend beside it, the gene trees with their
// domains, any extra sections, then the event table. Nothing in it depends on the clock, the
// machine or the other outputs of the run, so the same view gives the same
// page.

#include "report/HtmlPage.h"

#include <string>
#include <utility>
#include <vector>

#include "report/EventTable.h"
#include "report/HtmlPageAssets.h"
#include "report/HtmlPicture.h"
#include "report/HtmlText.h"
#include "report/SvgText.h"

namespace trirec {
namespace {

// Feeds only the estimated height of the event table before it is first laid out. The value
// follows from the font size, padding and borders that kPageStyle gives table cells, so a change
// there calls for a new number here. With 10 event rows and the header, the estimate is 11 * 21 =
// 231, written as "auto 231px".
constexpr double kTableRowHeight = 21;  // of a 12px table row, borders included

struct TableText {
  TableRow header;
  std::vector<TableRow> rows;
};

// The same columns and rows as the event table file.
TableText PageEventTable(const RunView& view) {
  return {EventTableHeader(view), EventTableRows(view)};
}

// Only the text is escaped; the tag and the attributes go in as they are, so callers pass literals
// or finished markup there. The attributes must bring their own leading space, as in the summary's
// " class=\"summary\"", because none is added after the tag name.
std::string Element(const char* tag, const std::string& text,
                    const std::string& attributes = {}) {
  return std::string("<") + tag + attributes + ">" + EscapeHtml(text) + "</" +
         tag + ">";
}

std::string InputsSection(const RunView& view) {
  const RunInputs& in = view.inputs;
  // The four lines share one paragraph and are separated by plain newlines, which EscapeHtml lets
  // through and the white-space rule of the inputs class turns into visible line breaks. The gene
  // folder is joined directly to the file pattern, so any separator has to be part of geneFolder
  // already.
  return "<p class=\"inputs\">" +
         EscapeHtml("domain list:  " + in.domainListPath +
                    "\ngene trees:   " + in.geneFolder + "<name>.tree" +
                    "\nspecies tree: " + in.speciesTreePath +
                    "\nreport:       " + in.reportPath) +
         "</p>";
}

std::string SummarySection(const RunView& view) {
  const EventCosts& c = view.costs;
  const RunTotals& t = view.totals;
  std::string out = "<section id=\"summary\"><h2>Costs and totals</h2>";
  out += "<table class=\"costs\"><tr>";
  // Each heading is kept beside its value because the table is built in two passes, first the
  // heading row and then the value row. Both passes walk this one array, so a cost added here
  // lands in the same column in both.
  const std::pair<const char*, int> costs[] = {
      {"DD domain duplication", c.DD},  {"DL domain loss", c.DL},
      {"DTA intra transfer", c.DTA},    {"DTB inter transfer", c.DTB},
      {"GD gene duplication", c.GD},    {"GL gene loss", c.GL}};
  for (const auto& [name, value] : costs) out += Element("th", name);
  out += "</tr><tr>";
  for (const auto& [name, value] : costs) {
    out += Element("td", std::to_string(value));
  }
  out += "</tr></table>";
  // As with the inputs, the line breaks rely on the pre-wrap rule of the summary class. Each
  // bracket breaks down the cost that precedes it into event counts.
  const std::string lines =
      "Minimal DGS reconciliation cost: " + std::to_string(t.totalCost) +
      "\nDomain-Gene reconciliation cost: " + std::to_string(t.domainGeneCost) +
      " [domain duplications: " + std::to_string(t.domainDuplications) +
      ", Intra-gene-tree domain transfers: " + std::to_string(t.intraTransfers) +
      ", Inter-gene-tree domain transfers: " + std::to_string(t.interTransfers) +
      ", domain losses: " + std::to_string(t.domainLosses) + "]" +
      "\nGene-Species reconciliation cost: " +
      std::to_string(t.geneSpeciesCost) +
      " [gene duplications: " + std::to_string(t.geneDuplications) +
      ", gene loss: " + std::to_string(t.geneLosses) + "]";
  out += Element("p", lines, " class=\"summary\"");
  return out + "</section>";
}

// Samples of every mark, drawn with the same classes as the pictures.
std::string LegendSvg() {
  struct Sample {
    const char* shape;
    const char* text;
  };
  // Every shape is drawn around the point (10, 10), or along y = 10 for the lines, so that it sits
  // in the middle of a row 20 units high. Domain marks get a neutral grey since their real colour
  // depends on the tree. The two transfer samples use the edge class, so the dash pattern 5 3 is
  // spelled out here and must be kept in step with the rule for inter transfers in kPageStyle.
  const Sample samples[] = {
      {"<circle class=\"node gene speciation\" cx=\"10\" cy=\"10\" r=\"3.5\"/>",
       "speciation"},
      {"<rect class=\"node gene gene-duplication\" x=\"6.5\" y=\"6.5\" "
       "width=\"7\" height=\"7\"/>",
       "gene duplication"},
      {"<circle class=\"lift\" cx=\"10\" cy=\"10\" r=\"7\"/><circle "
       "class=\"node gene speciation\" cx=\"10\" cy=\"10\" r=\"3.5\"/>",
       "lifted by a transfer"},
      {"<circle class=\"node domain\" fill=\"#666\" cx=\"10\" cy=\"10\" "
       "r=\"3.5\"/>",
       "co-divergence"},
      {"<rect class=\"node domain\" fill=\"#666\" x=\"6.5\" y=\"6.5\" "
       "width=\"7\" height=\"7\"/>",
       "domain duplication"},
      {"<polygon class=\"node domain\" fill=\"#666\" "
       "points=\"10,5.5 14.5,10 10,14.5 5.5,10\"/>",
       "domain transfer"},
      {"<path class=\"edge\" d=\"M2 10H18\" stroke-width=\"1.6\"/>",
       "transfer within a gene tree"},
      {"<path class=\"edge\" d=\"M2 10H18\" stroke-width=\"1.6\" "
       "stroke-dasharray=\"5 3\"/>",
       "transfer between gene trees"},
      {"<text class=\"branch-count\" x=\"10\" y=\"13\">D1 L2</text>",
       "species branch: 1 gene duplication, 2 gene losses"},
  };
  constexpr double kRowHeight = 20;
  constexpr double kWidth = 360;
  // Derived from the array so that a new sample makes the picture taller by itself: nine samples
  // give 9 * 20 = 180.
  const double height = kRowHeight * (sizeof samples / sizeof samples[0]);
  std::string svg = "<svg" + Attribute("class", "tree legend") +
                    Attribute("xmlns", "http://www.w3.org/2000/svg") +
                    Attribute("width", kWidth) + Attribute("height", height) +
                    ">";
  double y = 0;
  for (const Sample& s : samples) {
    // The shape is markup and is inserted raw, while the caption is escaped. Moving the whole
    // group lets every sample use the same local coordinates; the third one, for example, is
    // shifted by (4, 40).
    svg += "<g transform=\"translate(4 " + Coordinate(y) + ")\">" + s.shape +
           "<text x=\"28\" y=\"14\">" + EscapeHtml(s.text) + "</text></g>";
    y += kRowHeight;
  }
  return svg + "</svg>";
}

std::string LegendSection(const RunView& view) {
  std::string out = "<section id=\"legend\"><h2>Legend</h2>" + LegendSvg();
  out += "<p>Domain trees (click one to hide or show its marks):</p>"
         "<ul id=\"domain-legend\">";
  // The index d ties the entry to the pictures: the script reads data-domain from the clicked
  // entry and toggles every element inside an svg that carries the same value. It is also the
  // argument of DomainColour, so the order of view.domains must be the one the pictures use. The
  // entry itself lies outside any svg and so stays visible when its marks are hidden.
  for (size_t d = 0; d < view.domains.size(); ++d) {
    out += "<li" + Attribute("data-domain", std::to_string(d)) + ">" +
           "<span class=\"swatch\"" +
           Attribute("style", "background:" +
                                  DomainColour(static_cast<int>(d))) +
           "></span>" + EscapeHtml(view.domains[d].name) + "</li>";
  }
  return out + "</ul></section>";
}

// With -support: each tree's count of co-optimal reconciliations, which the
// table's support column divides.
std::string OptimalCountList(const RunView& view) {
  // The caller appends the result unconditionally, so an empty string leaves the page without the
  // list.
  if (!HasSupport(view)) return "";
  std::string out = "<ul id=\"optimal-counts\">";
  // Pointers let one loop walk both vectors without copying the trees; domain trees come first.
  for (const auto& [level, trees] :
       {std::pair{"domain tree ", &view.domains},
        std::pair{"gene tree ", &view.genes}}) {
    for (const ViewTree& t : *trees) {
      out += Element("li", "co-optimal reconciliations of " +
                               std::string(level) + t.name + ": " +
                               t.optimalCount);
    }
  }
  return out + "</ul>";
}

// The script depends on this structure: it finds the table by the class events, takes the headings
// from the first row of the head and reorders the rows of the first body. The class pair "scroll
// table" on the wrapper turns on the deferred layout, for which the inline style supplies the
// height.
std::string EventTableSection(const RunView& view) {
  const TableText table = PageEventTable(view);
  // The browser lays the table out only when it scrolls into view, which
  // halves the time a large page takes to show; the estimated height keeps
  // the scroll bar right until then.
  const std::string estimatedHeight =
      Coordinate(kTableRowHeight * (table.rows.size() + 1));
  std::string out =
      "<section id=\"events\"><h2>Events</h2>"
      "<p>Click a column's heading to sort by it.</p>" +
      OptimalCountList(view) + "<div class=\"scroll table\"" +
      Attribute("style", "contain-intrinsic-size: auto " + estimatedHeight +
                             "px") +
      "><table class=\"events\"><thead><tr>";
  for (const std::string& h : table.header) out += Element("th", h);
  out += "</tr></thead><tbody>";
  // Cells are written in the order the row holds them, so each row must follow the order of the
  // header for sorting by a heading to compare the right values.
  for (const std::vector<std::string>& row : table.rows) {
    out += "<tr>";
    for (const std::string& cell : row) out += Element("td", cell);
    out += "</tr>";
  }
  return out + "</tbody></table></div></section>";
}

}  // namespace

std::string MakeHtmlPage(const RunView& view,
                         const std::vector<PageSection>& extraSections) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/>"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>"
      "<title>trirec reconciliation</title><style>";
  // The style sheet and, further down, the script are appended unescaped, since entity references
  // would change their meaning to an HTML parser.
  page += kPageStyle;
  page += "</style></head><body>\n<h1>trirec reconciliation</h1>";
  page += InputsSection(view);
  page += SummarySection(view) + "\n";
  page += "<div class=\"side-by-side\"><section id=\"species\"><h2>Species "
          "tree</h2><div class=\"scroll\">" +
          DrawSpeciesTree(view) + "</div></section>\n";
  page += LegendSection(view) + "</div>\n";
  // The pictures are the bulk of the page: appended in place, not copied
  // through temporaries.
  page += "<section id=\"genes\"><h2>Gene trees and domains</h2>"
          "<div class=\"scroll\">";
  page += DrawGeneTrees(view);
  page += "</div></section>\n";
  // The heading is plain text and is escaped by Element, but the picture is appended untouched, so
  // malformed markup in it would break the whole page. An empty vector simply adds nothing.
  for (const PageSection& section : extraSections) {
    page += "<section" + Attribute("id", section.id) + ">" +
            Element("h2", section.heading) + "<div class=\"scroll\">" +
            section.svg + "</div></section>\n";
  }
  page += EventTableSection(view);
  page += '\n';
  // This bar has to come before the script, which runs as soon as it is parsed and looks up the
  // info element, the legend entries and the event table at once. The hint stays until the first
  // node or transfer is hovered over or clicked.
  page += "<div id=\"info\" role=\"status\">Hover over or tap a node to see "
          "its report line.</div>\n<script>";
  page += kPageScript;
  page += "</script>\n</body></html>\n";
  return page;
}

}  // namespace trirec
