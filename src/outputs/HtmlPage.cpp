// The page in reading order: the inputs, the run's costs and totals, the
// overview (search, families, species tree, legend), the nested view, any
// extra sections, the event table's heading, then the run's data and the
// script that draws from it. Nothing in it depends on the clock, the
// machine or the other outputs of the run, so the same view gives the same
// page.

#include "outputs/HtmlPage.h"

#include <string>
#include <utility>
#include <vector>

#include "outputs/EventTable.h"
#include "outputs/HtmlPageAssets.h"
#include "outputs/HtmlPageData.h"
#include "outputs/HtmlPageScript.h"
#include "outputs/HtmlText.h"
#include "outputs/SvgText.h"

namespace trirec {
namespace {

// The columns of the page's table, which the script fills in this order.
constexpr const char* kPageColumns[] = {
    "level",          "tree",      "node",           "key",
    "event",          "placement", "placement_tree", "recipient",
    "recipient_tree", "losses",    "lifted",
};

// Only the text is escaped here. The tag and the attributes go in as they stand, so attributes
// must be finished markup with their own leading space, as in the " class=..." that SummarySection
// passes. A text of a<b is written as a&lt;b, and markup passed as text would show as plain
// characters, so this cannot nest one element in another.
std::string Element(const char* tag, const std::string& text,
                    const std::string& attributes = {}) {
  return std::string("<") + tag + attributes + ">" + EscapeHtml(text) + "</" +
         tag + ">";
}

// The whole block is escaped as one string, so the literal <name> shows as text and a path may
// hold '&' or '<'. The line breaks and the padding after the labels survive only because the style
// sheet gives the class "inputs" pre-wrap and a monospace font. The gene folder is joined to the
// file pattern with no separator between them.
std::string InputsSection(const RunView& view) {
  const RunInputs& in = view.inputs;
  return "<p class=\"inputs\">" +
         EscapeHtml("domain list:  " + in.domainListPath +
                    "\ngene trees:   " + in.geneFolder + "<name>.tree" +
                    "\nspecies tree: " + in.speciesTreePath +
                    "\nreport:       " + in.reportPath) +
         "</p>";
}

// Prints the costs and totals as the view holds them; no total is worked out again here from the
// costs and counts.
std::string SummarySection(const RunView& view) {
  const EventCosts& c = view.costs;
  const RunTotals& t = view.totals;
  std::string out = "<section id=\"summary\"><h2>Costs and totals</h2>";
  out += "<table class=\"costs\"><tr>";
  // One array feeds both rows of the table, the names first and then the values, so each figure
  // stands under its own heading. A new cost needs one entry here and nothing else.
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
  // One paragraph with line breaks inside it: the class "summary" must keep its pre-wrap style, or
  // the three lines run together.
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
  // Each shape is drawn in a box 24 wide and 20 high with its own origin; the caption starts at x
  // = 32, clear of it. The shape is inserted as markup, while the caption is escaped.
  struct Sample {
    const char* shape;
    const char* text;
  };
  // The domain and transfer samples carry their own #666 because the style sheet sets no main
  // colour for those marks; without it the lines would not be drawn and the filled shapes would be
  // black. The gene, tube and loss samples take their colours from the style sheet.
  const Sample samples[] = {
      {"<rect class=\"tube\" x=\"1\" y=\"3\" width=\"22\" height=\"14\" rx=\"6\"/>",
       "species branch (a tube)"},
      {"<path class=\"gene-edge\" d=\"M2 10H22\"/><circle class=\"node gene "
       "speciation\" cx=\"12\" cy=\"10\" r=\"5\"/>",
       "gene speciation, at the species split"},
      {"<path class=\"gene-edge\" d=\"M2 10H22\"/><rect class=\"node gene "
       "gene-duplication\" x=\"7\" y=\"5\" width=\"10\" height=\"10\"/>",
       "gene duplication, inside a species branch"},
      {"<circle class=\"lift\" cx=\"12\" cy=\"10\" r=\"9\"/><circle "
       "class=\"node gene speciation\" cx=\"12\" cy=\"10\" r=\"5\"/>",
       "gene node lifted by a transfer"},
      {"<path class=\"loss gene\" d=\"M8 6l8 8m0 -8l-8 8\"/>",
       "lost lineage (grey: gene, coloured: domain)"},
      {"<path class=\"domain-edge\" stroke=\"#666\" d=\"M2 10H22\"/><circle "
       "class=\"node domain\" fill=\"#666\" cx=\"12\" cy=\"10\" r=\"4\"/>",
       "domain co-divergence or leaf"},
      {"<rect class=\"node domain\" fill=\"#666\" x=\"7.5\" y=\"5.5\" "
       "width=\"9\" height=\"9\"/>",
       "domain duplication"},
      {"<polygon class=\"node domain\" fill=\"#666\" "
       "points=\"12,4 18,10 12,16 6,10\"/>",
       "domain transfer (the donor)"},
      {"<path class=\"transfer\" stroke=\"#666\" d=\"M2 10H22\"/>",
       "transfer within a gene tree"},
      {"<path class=\"transfer inter\" stroke=\"#666\" d=\"M2 10H22\"/>",
       "transfer between gene trees"},
      {"<text class=\"branch-count\" x=\"12\" y=\"13\">D1 L2</text>",
       "species branch: 1 gene duplication, 2 gene losses"},
      {"<text class=\"branch-count domain\" x=\"12\" y=\"13\">d3 t1</text>",
       "species branch: 3 domain duplications, 1 domain transfer"},
  };
  constexpr double kRowHeight = 20;
  constexpr double kWidth = 380;
  // The height follows the number of samples: 12 rows of 20 give 240, with the last row starting
  // at 220. An added sample makes the picture taller by itself, but a long caption may need a
  // larger kWidth.
  const double height = kRowHeight * (sizeof samples / sizeof samples[0]);
  // The namespace matters when the page is parsed as XML, where the elements would otherwise not
  // count as SVG. The class "tree" brings in the style sheet's text font.
  std::string svg = "<svg" + Attribute("class", "tree legend") +
                    Attribute("xmlns", "http://www.w3.org/2000/svg") +
                    Attribute("width", kWidth) + Attribute("height", height) +
                    ">";
  double y = 0;
  for (const Sample& s : samples) {
    svg += "<g transform=\"translate(4 " + Coordinate(y) + ")\">" + s.shape +
           "<text x=\"32\" y=\"14\">" + EscapeHtml(s.text) + "</text></g>";
    y += kRowHeight;
  }
  return svg + "</svg>";
}

// The overview above the nested view: the species tree with its branch
// figures, the family list, the search box and the legend; the script
// fills the list and the search results.
std::string OverviewSection() {
  // The markup is the same for every run. The lists and the species tree's box start empty, and
  // their ids tie them to the style sheet and the script, so an id cannot be renamed here alone.
  // Void elements are closed with "/>" and every attribute has a quoted value, which XML requires.
  return "<section id=\"overview\"><h2>Overview</h2><div "
         "class=\"side-by-side\"><div id=\"family-list\"><label>Find a "
         "leaf, gene tree or domain tree: <input id=\"search\" type=\"search\" "
         "autocomplete=\"off\"/></label><ul id=\"search-results\"></ul>"
         "<h3>Families</h3><p class=\"hint\">Gene trees joined by the domain "
         "trees that name them; click one to draw it.</p><p "
         "id=\"family-filter\"></p><ul id=\"families\"></ul></div>"
         "<div id=\"species\"><h3>Species tree</h3><p class=\"hint\">Click a "
         "species to list the families with gene nodes on it.</p><div "
         "class=\"scroll\" id=\"species-tree\"></div></div><div "
         "id=\"legend\"><h3>Legend</h3>" +
         LegendSvg() + "</div></div></section>";
}

// Also fixed markup, with empty containers for the drawings. The style sheet keeps inner labels
// hidden until the body has the class "inner-labels", and clips whatever reaches beyond the box
// "nested".
std::string NestedSection() {
  return "<section id=\"view\"><h2 id=\"nested-title\">Nested view</h2>"
         "<div class=\"toolbar\"><button id=\"zoom-in\" type=\"button\">zoom "
         "in</button> <button id=\"zoom-out\" type=\"button\">zoom "
         "out</button> <button id=\"zoom-reset\" type=\"button\">whole "
         "family</button> <label><input id=\"inner-labels\" "
         "type=\"checkbox\"/> labels of inner nodes</label> <span "
         "class=\"hint\">Drag to pan once zoomed in; Ctrl and the wheel "
         "zoom.</span></div><ul id=\"domain-legend\"></ul><div "
         "id=\"nested\"></div><div id=\"all-families\"></div></section>";
}

// With -support: each tree's count of co-optimal reconciliations, which the
// table's support column divides.
std::string OptimalCountList(const RunView& view) {
  // An empty result lets EventTableSection join this in without a test of its own.
  if (!HasSupport(view)) return "";
  std::string out = "<ul id=\"optimal-counts\">";
  // The loop goes over pointers to the two vectors, so no tree is copied, and domain trees are
  // listed before gene trees.
  for (const auto& [level, trees] :
       {std::pair{"domain tree ", &view.domains},
        std::pair{"gene tree ", &view.genes}}) {
    for (const ViewTree& t : *trees) {
      // The vector's address tells which level this is. A domain tree goes by its short name when
      // it has one; a gene tree is listed by its name even if it has a short one. A domain tree
      // with short name d1 and count 3 gives "co-optimal reconciliations of domain tree d1: 3".
      const bool named = trees == &view.domains && !t.shortName.empty();
      out += Element("li", "co-optimal reconciliations of " +
                               std::string(level) +
                               (named ? t.shortName : t.name) + ": " +
                               t.optimalCount);
    }
  }
  return out + "</ul>";
}

// The table's heading; the script writes the rows of the family shown, or
// all of them on request. Its columns are the event table file's.
std::string EventTableSection(const RunView& view) {
  // The list of counts goes in after the paragraph is closed, since an HTML parser would end the
  // paragraph at the start of a list anyway.
  std::string out =
      "<section id=\"events\"><h2>Events</h2>"
      "<p>Click a column's heading to sort by it. <span "
      "id=\"table-scope\"></span> <button id=\"all-rows\" "
      "type=\"button\">show all rows</button></p>" +
      OptimalCountList(view) +
      "<div class=\"scroll table\"><table class=\"events\"><thead><tr>";
  for (const char* h : kPageColumns) out += Element("th", h);
  // Support comes last, so the 11 columns before it keep their positions whether or not it was
  // computed.
  if (HasSupport(view)) out += Element("th", "support");
  return out + "</tr></thead><tbody></tbody></table></div></section>";
}

}  // namespace

void WriteHtmlPage(const RunView& view,
                   const std::vector<PageSection>& extraSections,
                   TextSink* out) {
  // This reference is held while AppendPageData works on the same sink and marks its pieces, so it
  // has to stay valid throughout. The text is only appended to and never read back, since earlier
  // parts may already have been passed on.
  std::string& page = *out->text();
  // The charset is declared ahead of the long style sheet because browsers look for it only in the
  // first 1024 bytes.
  page +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/>"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>"
      "<title>trirec reconciliation</title><style>";
  page += kPageStyle;
  page += "</style></head><body>\n<h1>trirec reconciliation</h1>";
  page += InputsSection(view);
  page += SummarySection(view) + "\n";
  page += OverviewSection() + "\n";
  page += NestedSection() + "\n";
  for (const PageSection& section : extraSections) {
    // The id and heading are written through Attribute and Element, but the picture goes in
    // unescaped, so one badly formed SVG would break the whole page for an XML parser.
    page += "<section" + Attribute("id", section.id) + ">" +
            Element("h2", section.heading) + "<div class=\"scroll\">" +
            section.svg + "</div></section>\n";
  }
  page += EventTableSection(view);
  page += '\n';
  page += "<div id=\"info\" role=\"status\">Hover over or tap a node to see "
          "its report line.</div>\n";
  // The data is the bulk of a large page: appended in place.
  page += "<div id=\"trirec-data\" hidden=\"hidden\">";
  AppendPageData(view, out);
  // An inline script runs as soon as the parser reaches its end, so it must follow the data and
  // all the elements it fills. It is inserted unescaped: a closing script tag within its text
  // would cut it short.
  page += "</div>\n<script>";
  page += kPageScript;
  page += "</script>\n</body></html>\n";
}

// Holds the whole page in memory until Release hands it over; for a large run, WriteHtmlPage with
// a streaming sink avoids that.
std::string MakeHtmlPage(const RunView& view,
                         const std::vector<PageSection>& extraSections) {
  StringSink out;
  WriteHtmlPage(view, extraSections, &out);
  return out.Release();
}

}  // namespace trirec
