/*
 * Checks the exact text AppendTableCell adds for cells with backslashes, control bytes and UTF-8
 * letters, which stay unchanged.
 */
#include "outputs/TableText.h"

#include <gtest/gtest.h>

#include <string>

namespace trirec {
namespace {

TEST(TableText, EscapesEveryByteThatCouldBreakOrBlurACell) {
  struct Case {
    std::string cell;
    std::string written;
  };
  // The nul case passes its length, 5, because a bare literal would end at the zero byte.
  const Case cases[] = {
      {"plain name_1", "plain name_1"},
      {"a\\tb", "a\\\\tb"},  // a literal backslash-t differs from a tab
      {"a\tb", "a\\tb"},
      {"line\nend\r", "line\\nend\\r"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[2J\x7f\x01\x1f", "\\x1b[2J\\x7f\\x01\\x1f"},
      {"\xc3\xa9t\xc3\xa9 \xef\xbf\xbe", "\xc3\xa9t\xc3\xa9 \xef\xbf\xbe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // Starts non-empty, so overwriting the string instead of appending would fail.
    std::string text = "x";
    AppendTableCell(c.cell, &text);
    EXPECT_EQ(text, "x" + c.written);
  }
}

}  // namespace
}  // namespace trirec
