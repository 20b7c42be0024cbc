/*
 * Checks that Printable writes control characters and malformed UTF-8 as visible \xNN escapes,
 * byte by byte, and passes other text through, multibyte characters included.
 */
#include "base/PrintableText.h"

#include <gtest/gtest.h>

#include <string>

namespace trirec {
namespace {

TEST(PrintableText, EscapesControlsAndBrokenUtf8Only) {
  struct Case {
    // A std::string because one case holds a NUL, where a C string would end; that case gives its
    // length, 8, for the same reason.
    std::string text;
    const char* shown;
  };
  // Well-formed is not enough to pass: c2 9b decodes to the control U+009B, so both its bytes are
  // escaped, while c3 a9 stays.
  const Case cases[] = {
      {"genes/famA.tree", "genes/famA.tree"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
      {"del\x7f", "del\\x7f"},
      {"Saccharomyces_c\xc3\xa9r\xc3\xa9visiae", "Saccharomyces_c\xc3\xa9r\xc3\xa9visiae"},
      {"\xe2\x80\x94 \xf0\x9f\x8c\xb1", "\xe2\x80\x94 \xf0\x9f\x8c\xb1"},
      {"c1 \xc2\x9b csi", "c1 \\xc2\\x9b csi"},       // a C1 control
      {"lone \xff byte", "lone \\xff byte"},
      {"cut \xe2\x80", "cut \\xe2\\x80"},             // sequence cut short
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(Printable(c.text), c.shown);
  }
}

}  // namespace
}  // namespace trirec
