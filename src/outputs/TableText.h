#pragma once
// Cells of the tab-separated outputs: whatever bytes a name or path holds,
// a cell stays one cell on one line, and the escaped form reads back
// unambiguously (a literal backslash is doubled, so "\t" in a path and a
// real tab differ).

#include <string>
#include <string_view>

namespace trirec {

// Appends cell to *text with backslash, tab, line feed and carriage return
// written as \\, \t, \n and \r, and every other control byte (below 0x20,
// and 0x7f) as \xHH with two lower-case hex digits. Other bytes, UTF-8
// included, pass as they are.
inline void AppendTableCell(std::string_view cell, std::string* text) {
  constexpr const char* kHex = "0123456789abcdef";
  for (const char c : cell) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        *text += "\\\\";
        break;
      case '\t':
        *text += "\\t";
        break;
      case '\n':
        *text += "\\n";
        break;
      case '\r':
        *text += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          *text += "\\x";
          *text += kHex[byte >> 4];
          *text += kHex[byte & 0xf];
        } else {
          *text += c;
        }
    }
  }
}

}  // namespace trirec
