/*
 * Gives the page its look through one constant string, which WriteHtmlPage copies unescaped into
 * the head's style element. The selectors match ids and classes written in the page's markup, so a
 * renaming has to be made on both sides. The legend's samples take their looks from the same rules
 * as the drawn trees, so a change to a mark shows in both. Some rules are switches that wait for a
 * class to be set: "inner-labels" on the body reveals labels, "hidden" removes a mark and "off"
 * dims an entry of the domain legend.
 */
#pragma once
// The page's style sheet (the script is in HtmlPageScript.h). It holds no
// '<' or '&', so the page stays well-formed XML. Marks are at least 8 px
// across and text at least 10 px at the view's own scale.

namespace trirec {

// In the raw string, quotes need no escaping and \25B2 reaches the browser intact, to be read as
// an arrow; only )css" ends it. Escaping a '<' or '&' would not help, as HTML does not decode
// entities inside a style element. Order matters where selectors weigh the same: "svg
// text.branch-count" equals "svg.tree text", so its 10px size and red fill win only by coming
// later. The "found" mark uses !important to beat more specific rules. The body's 5em bottom
// margin leaves room for the fixed "info" bar, which would otherwise cover the last rows.
inline constexpr const char* kPageStyle = R"css(
body { font: 14px/1.4 system-ui, sans-serif; margin: 0 1em 5em; color: #222; background: #fff; }
h1 { font-size: 1.4em; margin: 0.8em 0 0.2em; }
h2 { font-size: 1.1em; margin: 1.2em 0 0.4em; border-bottom: 1px solid #ccc; }
h3 { font-size: 1em; margin: 0.4em 0 0.2em; }
.hint { color: #666; font-size: 12px; margin: 0.2em 0; }
.inputs, .summary { font: 12px/1.5 ui-monospace, monospace; margin: 0.3em 0; white-space: pre-wrap; }
table { border-collapse: collapse; font-size: 12px; }
td, th { border: 1px solid #ddd; padding: 2px 6px; text-align: left; white-space: nowrap; }
table.events th { cursor: pointer; background: #f4f4f4; user-select: none; }
table.events th[aria-sort="ascending"]::after { content: " \25B2"; }
table.events th[aria-sort="descending"]::after { content: " \25BC"; }
.scroll { overflow-x: auto; }
.scroll.table { max-height: 70vh; overflow-y: auto; }
.side-by-side { display: flex; flex-wrap: wrap; gap: 0 2.5em; align-items: flex-start; }
#family-list { flex: 1 1 22em; min-width: 16em; max-width: 40em; }
#species { flex: 0 1 auto; min-width: 0; max-width: 100%; }
#species .scroll { max-height: 36em; overflow: auto; }
#legend { flex: 0 1 380px; }
#families, #search-results { list-style: none; padding: 0; margin: 0.3em 0; max-height: 16em; overflow-y: auto; }
#families li, #search-results li { cursor: pointer; padding: 1px 4px; border-radius: 3px; }
#families li:hover, #search-results li:hover { background: #eef3f8; }
#families li.current { background: #dde8f3; font-weight: 600; }
.figures { color: #777; font-size: 12px; font-weight: normal; }
#search { width: 16em; }
.toolbar { margin: 0.3em 0; }
#nested { overflow: hidden; border: 1px solid #e4e4e4; }
#nested svg, #all-families svg { display: block; user-select: none; }
#all-families .view { margin: 1em 0; border-top: 1px solid #ccc; }
svg.tree text { font: 11px sans-serif; fill: #222; }
svg .edge { fill: none; stroke: #555; stroke-width: 1.2; }
svg .edge.branch { cursor: pointer; stroke-width: 2; }
svg .edge.branch:hover { stroke: #1f5fa0; stroke-width: 3; }
svg text.branch-count { cursor: pointer; }
svg .node { cursor: pointer; }
svg .node.species { fill: #555; }
svg.species-tree .node.species { stroke: #fff; stroke-width: 4px; paint-order: stroke; }
svg .tube { fill: #e9f0f7; stroke: #b8c9da; stroke-width: 1; }
svg .gene-edge { fill: none; stroke: #333; stroke-width: 1.6; }
svg .leader { fill: none; stroke: #bbb; stroke-width: 0.8; stroke-dasharray: 2 3; }
svg .node.gene { fill: #333; stroke: #333; stroke-width: 1.4; }
svg .node.gene.speciation { fill: #fff; }
svg .node.domain { stroke: #fff; stroke-width: 1; }
svg .domain-edge { fill: none; stroke-width: 1.3; }
svg .loss-stub { fill: none; stroke: #999; stroke-width: 1; stroke-dasharray: 2 2; }
svg .loss { fill: none; stroke: #888; stroke-width: 2; cursor: pointer; }
svg .domain-tree .loss { stroke: currentColor; }
svg .lift { fill: none; stroke: #e08000; stroke-width: 2.5; }
svg .transfer { fill: none; stroke-width: 1.8; opacity: 0.85; }
svg .transfer.inter { stroke-dasharray: 6 3; }
svg text.leaf-name { paint-order: stroke; stroke: #fff; stroke-width: 3px; stroke-linejoin: round; }
svg text.species-name { font-weight: bold; fill: #4a6580; }
svg text.inner-label { display: none; font-size: 10px; fill: #555; paint-order: stroke; stroke: #fff; stroke-width: 3px; }
body.inner-labels svg text.inner-label { display: inline; }
svg text.branch-count { font-size: 10px; fill: #a02020; text-anchor: middle; }
svg text.branch-count.domain { fill: #1f5fa0; }
svg text.panel-title { font-weight: bold; }
svg tspan.species-name { fill: #777; }
svg .hidden { display: none; }
svg .found { stroke: #e08000 !important; stroke-width: 4 !important; }
svg .node:hover, svg .transfer:hover { stroke: #000; stroke-width: 2; }
#legend p { margin: 0.4em 0; }
#domain-legend { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 0.3em 1.2em; margin: 0.3em 0; }
#domain-legend li { cursor: pointer; }
#domain-legend li.off { opacity: 0.35; }
.swatch { display: inline-block; width: 0.9em; height: 0.9em; border-radius: 50%; vertical-align: -0.1em; margin-right: 0.3em; }
#info { position: fixed; left: 0; right: 0; bottom: 0; padding: 0.4em 1.5em; background: #fffbe6; border-top: 1px solid #d8c98c; font: 12px ui-monospace, monospace; white-space: pre-wrap; }
)css";

}  // namespace trirec
