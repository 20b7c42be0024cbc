#pragma once
// Text that goes into the page: escaped so that any name read from a tree
// file keeps the page well-formed, long names shortened on a character
// boundary, and coordinates written the same way on every locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace trirec {

// Escapes &, <, >, " and ' for element text and attribute values. Bytes that
// are not valid UTF-8, and control characters other than tab and line end,
// become U+FFFD: XML has no way to carry them, not even as references.
std::string EscapeHtml(std::string_view text);

// The number of characters (UTF-8 code points) of text.
std::size_t CharacterCount(std::string_view text);

// text itself when it has at most maxCharacters characters; otherwise its
// first maxCharacters - 1 characters followed by an ellipsis.
std::string ShortenName(std::string_view text, std::size_t maxCharacters);

// A coordinate with at most one decimal, without a trailing ".0".
std::string Coordinate(double value);

}  // namespace trirec
