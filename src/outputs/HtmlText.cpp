// Names come from Newick files and may hold any byte, so escaping also
// repairs the encoding: the page must parse as XML and show the same text
// in every browser.

#include "outputs/HtmlText.h"

#include <charconv>
#include <cmath>

#include "base/Utf8.h"

namespace trirec {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Plain printable ASCII that needs no reference: most of every name.
bool IsPlain(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x7F && c != '&' && c != '<' && c != '>' &&
         c != '"' && c != '\'';
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && IsPlain(text[run])) ++run;
    if (run > i) {
      out.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    const std::size_t length = XmlSequenceLength(text, i);
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    const char c = text[i++];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\t':
      case '\n': out += c; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += kReplacement;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string Coordinate(double value) {
  const double rounded = std::round(value * 10.0) / 10.0;
  char buffer[32];
  const double whole = std::round(rounded);
  const auto result =
      std::abs(rounded - whole) < 1e-9
          ? std::to_chars(buffer, buffer + sizeof buffer,
                          static_cast<long long>(whole))
          : std::to_chars(buffer, buffer + sizeof buffer, rounded,
                          std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr);
}

}  // namespace trirec
