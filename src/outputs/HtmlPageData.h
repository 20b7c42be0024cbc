#pragma once
// The event view as the page's script reads it: one compact JSON object,
// written as the text of a hidden element, so that the page holds every
// node once and draws a family's picture only when it is shown.
//
// Every tree is {"n": name, "s": shape, "l": leaf labels, ...}: the name is
// the tree's one name (ViewTree::shortName), with "q" its path when that
// differs; the shape
// has one character per node in post-order, a lower-case letter for a leaf
// and a digit for an inner node, the event code added to 'a' or '0'; the
// script rebuilds the links with a stack (an inner node takes the last two
// nodes still open as its left and right child). Inner labels are not
// written when they are the report's own ("D", "G" or "S", the node's key,
// then its children's keys, joined by '_'); keys are written as the first
// key ("k") when they count up from it, else whole ("K"). Sparse fields are
// flat [index, value, ...] lists:
//   "x" inner labels that are not the report's, "P" parents (with "lc" and
//   "rc" children) when the links are not the shape's, "o" losses, "f"
//   lifted levels, "y" a gene leaf's species name when it is not the label
//   of its placement, "r" a domain transfer's recipient.
// Placements: "p" per node, a species node index for gene trees; for domain
// trees an index into the nodes of the gene trees listed in "g", one after
// the other; -1 for none. "u" holds the supports, when computed.
//
// Text is JSON-escaped and then escaped as element text with the page's
// shared escaping, so the page stays well-formed whatever the names hold.

#include <string>

#include "outputs/EventView.h"
#include "outputs/TextSink.h"

namespace trirec {

// Appends the data of the view to out, a piece at a time (a tree each).
void AppendPageData(const RunView& view, TextSink* out);

}  // namespace trirec
