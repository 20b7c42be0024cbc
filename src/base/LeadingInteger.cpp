/*
 * Reads decimal numbers from text in two ways: a lenient scan that stops at the first other
 * character and is then clamped into an int, and a strict reader that refuses anything but digits.
 */
#include "base/LeadingInteger.h"

#include <cctype>
#include <climits>

namespace trirec {

LeadingInteger ScanLeadingInteger(std::string_view text) {
  LeadingInteger scanned;
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    scanned.negative = text[i] == '-';
    ++i;
  }
  // Past the cap the magnitude stops growing, so any length of digits is
  // safe.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    scanned.hasDigits = true;
    // 2147483647 still passes this test, so one more digit gives at most 21474836479, which a long
    // long holds; the clamp after the loop brings it back to 2147483648.
    if (scanned.magnitude < kLeadingIntegerCap) {
      scanned.magnitude = scanned.magnitude * 10 + (text[i] - '0');
    }
  }
  if (scanned.magnitude > kLeadingIntegerCap) {
    scanned.magnitude = kLeadingIntegerCap;
  }
  scanned.end = i;
  return scanned;
}

int LeadingIntegerValue(const LeadingInteger& scanned) {
  const long long signedValue =
      scanned.negative ? -scanned.magnitude : scanned.magnitude;
  if (signedValue > INT_MAX) return INT_MAX;
  if (signedValue < INT_MIN) return INT_MIN;
  return static_cast<int>(signedValue);
}

bool ReadDigits(std::string_view text, std::uint64_t* value,
                std::size_t mostDigits) {
  // Nineteen nines still fit in 64 unsigned bits. On false, *value is left untouched.
  if (text.empty() || text.size() > mostDigits) return false;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *value = n;
  return true;
}

}  // namespace trirec
