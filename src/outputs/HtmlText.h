#pragma once
// Text that goes into the page: escaped so that any name read from a tree
// file keeps the page well-formed, and coordinates written the same way on
// every locale.

#include <string>
#include <string_view>

namespace trirec {

// Escapes &, <, >, " and ' for element text and attribute values. Bytes that
// are not valid UTF-8, and control characters other than tab and line end,
// become U+FFFD: XML has no way to carry them, not even as references.
std::string EscapeHtml(std::string_view text);

// A coordinate with at most one decimal, without a trailing ".0".
std::string Coordinate(double value);

}  // namespace trirec
