// Names from tree files must come out of the page as they went in, and any
// byte must leave the page well-formed.

#include "outputs/HtmlText.h"

#include <gtest/gtest.h>

namespace trirec {
namespace {

TEST(HtmlText, EscapesMarkupAndRepairsTheEncoding) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  const Case cases[] = {
      {"G10_6_9", "G10_6_9"},
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
      {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x90\x9F", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x90\x9F"},
      {"x\xFFy", "x\xEF\xBF\xBDy"},             // not UTF-8
      {"\xC3", "\xEF\xBF\xBD"},                 // cut short at the end
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"a\x01" "b\x7F", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},  // controls
      {"tab\there\nline", "tab\there\nline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EscapeHtml(c.text), c.escaped);
  }
  EXPECT_EQ(EscapeHtml(std::string("a\0b", 3)), "a\xEF\xBF\xBD" "b");
}

TEST(HtmlText, WritesCoordinatesWithOneDecimalAtMost) {
  EXPECT_EQ(Coordinate(12), "12");
  EXPECT_EQ(Coordinate(12.25), "12.3");
  EXPECT_EQ(Coordinate(-3.04), "-3");
  EXPECT_EQ(Coordinate(0.96), "1");
  EXPECT_EQ(Coordinate(7.5), "7.5");
}

}  // namespace
}  // namespace trirec
