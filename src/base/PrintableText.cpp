#include "base/PrintableText.h"

#include <cstddef>

#include "base/Utf8.h"

namespace trirec {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendEscaped(unsigned char byte, std::string* out) {
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0xf];
}

// Length of the valid UTF-8 sequence of two or more bytes that starts at
// text[i], or 0. C1 controls (U+0080 to U+009F, which some terminals obey)
// count as invalid too.
std::size_t MultiByteLength(std::string_view text, std::size_t i) {
  const bool c1Control = static_cast<unsigned char>(text[i]) == 0xc2 &&
                         i + 1 < text.size() &&
                         static_cast<unsigned char>(text[i + 1]) < 0xa0;
  return c1Control ? 0 : Utf8SequenceLength(text, i);
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t length = c >= 0x80 ? MultiByteLength(text, i) : 0;
    if (length == 0) {
      AppendEscaped(c, &out);
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace trirec
