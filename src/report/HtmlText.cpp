// Names come from Newick files and may hold any byte, so escaping also
// repairs the encoding: the page must parse as XML and show the same text
// in every browser.

#include "report/HtmlText.h"

#include <charconv>
#include <cmath>

namespace trirec {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there
// are not one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative and
  // pass for ASCII.
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned int value = 0;
  // Leads 0xC0 and 0xC1 could only start overlong forms, so the range begins at 0xC2, and a
  // two-byte value needs no check further down.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; testing this first keeps the loop's
  // reads in range.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for E2 80 A6 the value goes 0x2, 0x80, 0x2026.
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  if (length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) {
    return 0;
  }
  if (length == 4 && (value < 0x10000 || value > 0x10FFFF)) return 0;
  return length;
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      out += kReplacement;
      // Only one byte is skipped, so a valid character right after a bad byte is kept.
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
        // A carriage return lands here too and is replaced, unlike tab and newline.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += kReplacement;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// An invalid byte counts as one character, matching the single replacement character EscapeHtml
// writes for it.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const std::size_t length = Utf8SequenceLength(text, i);
    i += length == 0 ? 1 : length;
  }
  return count;
}

// The ellipsis counts towards the limit: "abcdef" with a limit of 4 becomes "abc" and the
// ellipsis. Cuts fall between characters, never inside a valid sequence. Invalid bytes are copied
// as they are, so the result still has to go through EscapeHtml.
std::string ShortenName(std::string_view text, std::size_t maxCharacters) {
  if (CharacterCount(text) <= maxCharacters) return std::string(text);
  if (maxCharacters == 0) return std::string();
  std::size_t end = 0;
  for (std::size_t kept = 0; kept + 1 < maxCharacters; ++kept) {
    const std::size_t length = Utf8SequenceLength(text, end);
    end += length == 0 ? 1 : length;
  }
  std::string out(text.substr(0, end));
  out += kEllipsis;
  return out;
}

// Rounds to one decimal and drops a zero decimal: 12.34 gives "12.3" and 12.96 gives "13". Going
// through an integer also turns -0.04 into "0", not "-0".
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
