#pragma once
// Small pieces of SVG markup shared by the pictures.

#include <initializer_list>
#include <string>
#include <string_view>

namespace trirec {

// The parts one after the other. Appending, rather than "literal" + string,
// also keeps GCC 12 from a false -Wrestrict warning.
std::string Join(std::initializer_list<std::string_view> parts);

// ` name="value"` with the value escaped.
std::string Attribute(std::string_view name, std::string_view value);

// ` name="number"` for a coordinate or size.
std::string Attribute(std::string_view name, double value);

// The data attributes that name a drawn node, and its class.
std::string NodeAttributes(std::string_view classes, std::string_view level,
                           int tree, int index, std::string_view label);

// "<title>text</title>", escaped; a hover text in every browser.
std::string Title(std::string_view text);

// A text element whose content is name shortened to maxCharacters, with the
// full name as its hover text when shortened.
std::string NameText(std::string_view classes, double x, double y,
                     std::string_view name, std::size_t maxCharacters);

}  // namespace trirec
