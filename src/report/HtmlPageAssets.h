/*
 * Holds the two texts that MakeHtmlPage places in the page's head and at the end of its body. They
 * are tied to the generated markup only by names: the ids info and domain-legend, the classes
 * node, transfer and events, and the attributes data-domain and data-label. Renaming one of these
 * in the markup without changing it here breaks the styling or the behaviour with no error at
 * build time. The two texts also depend on each other, since the script switches the classes
 * hidden and off and sets aria-sort, and the style sheet makes those states visible.
 */
#pragma once
// The page's style sheet and script. The script only reads the DOM that the
// page already holds: it shows a node's report line on hover or tap, hides a
// domain tree's marks when its legend entry is clicked, sorts the event
// table by the clicked column, and marks the root element with
// data-trirec-script="ok" once it has run, which the browser test looks for.
// Neither uses '<' or '&' outside the script's CDATA, so the page stays
// well-formed XML.

namespace trirec {

// Some rules carry behaviour as well as looks. The pre-wrap rules turn the newlines in the inputs
// and summary texts into line breaks, and the wide bottom margin of the body keeps the fixed info
// bar from covering the end of the page. Leaf names get a white outline painted beneath their
// fill, so they stay readable across lines. Being a raw string, the text passes the backslashes of
// the sort arrows on to CSS unchanged.
inline constexpr const char* kPageStyle = R"css(
body { font: 14px/1.4 system-ui, sans-serif; margin: 0 1.5em 5em; color: #222; background: #fff; }
h1 { font-size: 1.4em; margin: 0.8em 0 0.2em; }
h2 { font-size: 1.1em; margin: 1.4em 0 0.4em; border-bottom: 1px solid #ccc; }
.inputs, .summary { font: 12px/1.5 ui-monospace, monospace; margin: 0.3em 0; white-space: pre-wrap; }
table { border-collapse: collapse; font-size: 12px; }
td, th { border: 1px solid #ddd; padding: 2px 6px; text-align: left; }
table.events th { cursor: pointer; background: #f4f4f4; user-select: none; }
table.events th[aria-sort="ascending"]::after { content: " \25B2"; }
table.events th[aria-sort="descending"]::after { content: " \25BC"; }
.scroll { overflow-x: auto; }
.scroll.table { content-visibility: auto; }
.side-by-side { display: flex; flex-wrap: wrap; gap: 0 3em; align-items: flex-start; }
.side-by-side > #species { flex: 0 1 auto; min-width: 0; }
.side-by-side > #legend { flex: 1 1 20em; }
svg.tree text { font: 11px sans-serif; fill: #222; }
svg .edge { fill: none; stroke: #555; stroke-width: 1.2; }
svg .node { cursor: pointer; }
svg .node.species { fill: #555; }
svg .node.gene { fill: #333; stroke: #333; stroke-width: 1.2; }
svg .node.gene.speciation { fill: #fff; }
svg .node.domain { stroke: #fff; stroke-width: 0.6; }
svg .lift { fill: none; stroke: #e08000; stroke-width: 2; }
svg .transfer { fill: none; stroke-width: 1.4; opacity: 0.75; }
svg text.leaf-name { paint-order: stroke; stroke: #fff; stroke-width: 3px; stroke-linejoin: round; }
svg .transfer.inter { stroke-dasharray: 5 3; }
svg text.branch-count { font-size: 10px; fill: #a02020; text-anchor: middle; }
svg text.panel-title { font-weight: bold; }
svg tspan.species-name { fill: #777; }
svg .hidden { display: none; }
svg .node:hover, svg .transfer:hover { stroke: #000; stroke-width: 2; }
#legend p { margin: 0.4em 0; }
#domain-legend { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 0.3em 1.2em; }
#domain-legend li { cursor: pointer; }
#domain-legend li.off { opacity: 0.35; }
.swatch { display: inline-block; width: 0.9em; height: 0.9em; border-radius: 50%; vertical-align: -0.1em; margin-right: 0.3em; }
#info { position: fixed; left: 0; right: 0; bottom: 0; padding: 0.4em 1.5em; background: #fffbe6; border-top: 1px solid #d8c98c; font: 12px ui-monospace, monospace; white-space: pre-wrap; }
)css";

// Two listeners on the document serve every node and transfer by climbing from the event target to
// the nearest match. A column sorts as numbers only if each cell is empty or a finite number;
// empty cells count as minus infinity, so "10", "" and "9" ascend as "", 9, 10. A single cell such
// as "x" makes the comparison textual, which puts "10" before "9". Ties keep their current order
// in both directions, so an earlier sort survives within equal values. Clicking an ascending
// column reverses it; any other click sorts ascending.
inline constexpr const char* kPageScript = R"js(//<![CDATA[
(function () {
  'use strict';
  var info = document.getElementById('info');
  function hoverText(el) {
    for (var c = el.firstElementChild; c; c = c.nextElementSibling) {
      if (c.tagName.toLowerCase() === 'title') return c.textContent;
    }
    return el.getAttribute('data-label') || '';
  }
  function show(event) {
    var el = event.target.closest ? event.target.closest('.node, .transfer') : null;
    if (el) info.textContent = hoverText(el);
  }
  document.addEventListener('mouseover', show);
  document.addEventListener('click', show);

  document.querySelectorAll('#domain-legend li[data-domain]').forEach(function (li) {
    li.addEventListener('click', function () {
      var off = li.classList.toggle('off');
      var selector = 'svg [data-domain="' + li.getAttribute('data-domain') + '"]';
      document.querySelectorAll(selector).forEach(function (el) {
        el.classList.toggle('hidden', off);
      });
    });
  });

  function isNumber(text) { return text !== '' && isFinite(Number(text)); }
  document.querySelectorAll('table.events').forEach(function (table) {
    var body = table.tBodies[0];
    var heads = Array.prototype.slice.call(table.tHead.rows[0].cells);
    heads.forEach(function (th, column) {
      th.addEventListener('click', function () {
        var rows = Array.prototype.slice.call(body.rows);
        var texts = rows.map(function (r) { return r.cells[column].textContent; });
        var numeric = texts.every(function (t) { return t === '' || isNumber(t); });
        var order = rows.map(function (r, i) { return i; });
        var direction = th.getAttribute('aria-sort') === 'ascending' ? -1 : 1;
        order.sort(function (a, b) {
          var x = texts[a], y = texts[b], c;
          if (numeric) {
            c = (x === '' ? -Infinity : Number(x)) - (y === '' ? -Infinity : Number(y));
            if (isNaN(c)) c = 0;
          } else {
            c = x === y ? 0 : (x < y ? -1 : 1);
          }
          return c * direction || a - b;
        });
        heads.forEach(function (h) { h.removeAttribute('aria-sort'); });
        th.setAttribute('aria-sort', direction === 1 ? 'ascending' : 'descending');
        var fragment = document.createDocumentFragment();
        order.forEach(function (i) { fragment.appendChild(rows[i]); });
        body.appendChild(fragment);
      });
    });
  });

  document.documentElement.setAttribute('data-render-ms', String(Math.round(performance.now())));
  document.documentElement.setAttribute('data-trirec-script', 'ok');
})();
//]]>)js";

}  // namespace trirec
