#pragma once
// Where text from the input is written out (messages, XML, HTML), bytes
// that are not valid UTF-8 must not pass through as they are, and in XML
// neither may the characters XML 1.0 forbids.

#include <cstddef>
#include <string_view>

namespace trirec {

// Length of the valid UTF-8 sequence at text[i], 1 for an ASCII byte, or 0
// when the bytes there are not one (overlong forms, surrogates and values
// past U+10FFFF included).
inline std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned char lead = at(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned int low = 0x80;
  unsigned int high = 0xbf;  // allowed range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xbf) return 0;
  }
  return length;
}

// The same for text going into XML (the page, the recPhyloXML files): also
// 0 for U+FFFE and U+FFFF, the only characters of two or more bytes that
// XML 1.0 forbids (surrogates are not valid UTF-8 at all). The forbidden
// one-byte characters, the controls other than tab, line feed and carriage
// return, are length 1 here, as in Utf8SequenceLength: callers escape them
// with the other ASCII bytes.
inline std::size_t XmlSequenceLength(std::string_view text, std::size_t i) {
  const std::size_t length = Utf8SequenceLength(text, i);
  if (length == 3 && static_cast<unsigned char>(text[i]) == 0xef &&
      static_cast<unsigned char>(text[i + 1]) == 0xbf &&
      static_cast<unsigned char>(text[i + 2]) >= 0xbe) {
    return 0;
  }
  return length;
}

}  // namespace trirec
