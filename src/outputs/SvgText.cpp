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

std::string NodeAttributes(std::string_view classes, std::string_view level,
                           int tree, int index, std::string_view label) {
  return Attribute("class", classes) + Attribute("data-level", level) +
         Attribute("data-tree", std::to_string(tree)) +
         Attribute("data-index", std::to_string(index)) +
         Attribute("data-label", label);
}

std::string Title(std::string_view text) {
  return "<title>" + EscapeHtml(text) + "</title>";
}

std::string NameText(std::string_view classes, double x, double y,
                     std::string_view name, std::size_t maxCharacters) {
  const std::string shown = ShortenName(name, maxCharacters);
  std::string out = "<text" + Attribute("class", classes) +
                    Attribute("x", x) + Attribute("y", y) + ">";
  if (shown.size() != name.size()) out += Title(name);
  out += EscapeHtml(shown);
  out += "</text>";
  return out;
}

}  // namespace trirec
