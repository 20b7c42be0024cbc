#pragma once
// The one reading of an integer option value: leading blanks, an optional
// sign, then decimal digits up to the first other character. The option
// table converts with it and the option step judges costs with it, so the
// two can never disagree on what a value says. Values that must be plain
// digits (-t, -maxmem, the control group's files) are read by ReadDigits.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trirec {

struct LeadingInteger {
  bool hasDigits = false;    // at least one digit after the blanks and sign
  bool negative = false;     // a '-' sign was read
  long long magnitude = 0;   // digits' value, stopped at kLeadingIntegerCap
  std::size_t end = 0;       // index of the first character not read
};

// One past INT_MAX: the largest magnitude that still fits in an int once
// negated, and more than any caller needs to tell "too large".
inline constexpr long long kLeadingIntegerCap = 2147483648LL;

LeadingInteger ScanLeadingInteger(std::string_view text);

// The scanned value as an int: saturated at INT_MIN or INT_MAX, 0 without
// digits.
int LeadingIntegerValue(const LeadingInteger& scanned);

// text as decimal digits only (no blanks, no sign), one to mostDigits of
// them (at most 19, so that the value fits); false for anything else.
bool ReadDigits(std::string_view text, std::uint64_t* value,
                std::size_t mostDigits = 19);

}  // namespace trirec
