#pragma once
// Messages echo paths, names and option values taken from the input; this
// keeps the control bytes among them from reaching the terminal.

#include <string>
#include <string_view>

namespace trirec {

// text with every control byte, DEL, C1 control and byte that is not part of
// valid UTF-8 written as \xNN (two lower-case hex digits); everything else,
// UTF-8 letters included, is kept.
std::string Printable(std::string_view text);

}  // namespace trirec
