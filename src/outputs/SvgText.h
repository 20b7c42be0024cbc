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

}  // namespace trirec
