#pragma once
// The picture of a run as one self-contained HTML page: the run's data as
// compact JSON, inline CSS and plain JavaScript that draws the views from
// it, nothing fetched, so it opens from disk in any current browser. The
// page parses as XML as well as HTML.

#include <string>
#include <vector>

#include "outputs/EventView.h"
#include "outputs/TextSink.h"

namespace trirec {

// An extra section of the page, placed after the nested view: a heading and
// an SVG picture (well-formed markup, inserted as it is).
struct PageSection {
  std::string id;       // the section's element id, letters, digits and '-'
  std::string heading;  // plain text
  std::string svg;      // one <svg> element
};

// The whole page. The same view gives the same bytes.
// WriteHtmlPage streams it into out, in pieces of a tree's data or so.
std::string MakeHtmlPage(const RunView& view,
                         const std::vector<PageSection>& extraSections = {});
void WriteHtmlPage(const RunView& view,
                   const std::vector<PageSection>& extraSections,
                   TextSink* out);

}  // namespace trirec
