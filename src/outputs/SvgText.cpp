/*
 * Builds pieces of SVG markup; the numeric attribute overload formats its value with Coordinate
 * and passes it to the text one, which escapes values but not names.
 */
#include "outputs/SvgText.h"

#include "outputs/HtmlText.h"

namespace trirec {

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

std::string Attribute(std::string_view name, std::string_view value) {
  std::string out = " ";
  out += name;
  out += "=\"";
  out += EscapeHtml(value);
  out += '"';
  return out;
}

std::string Attribute(std::string_view name, double value) {
  return Attribute(name, Coordinate(value));
}

}  // namespace trirec
