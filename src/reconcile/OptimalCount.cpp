// Decimal text of counts and of the fractions between them, in integers
// only, so that no floating rounding can show a wrong digit.

#include "reconcile/OptimalCount.h"

#include <algorithm>
#include <string>

namespace trirec {
namespace {

constexpr int kSupportDecimals = 4;
constexpr unsigned kSupportScale = 10'000;  // 10^kSupportDecimals

std::string Decimal(CountValue v) {
  if (v == 0) return "0";
  std::string digits;
  while (v != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace

std::string CountText(OptimalCount c) {
  return c.Overflowed() ? kOverflowMark : Decimal(c.Value());
}

std::string SupportText(OptimalCount part, OptimalCount whole) {
  if (part.Overflowed() || whole.Overflowed()) return kOverflowMark;
  if (whole.IsZero()) return "-";
  CountValue num = part.Value();
  CountValue den = whole.Value();
  if (num >= den) return num == den ? "1.0000" : kOverflowMark;
  // Long division digit by digit keeps every step below 10 * den; with den
  // near 2^128 both are scaled down first, which moves the fraction by less
  // than 2^-120.
  while (den > ~CountValue{0} / 16) {
    num >>= 4;
    den >>= 4;
  }
  unsigned scaled = 0;
  CountValue rem = num;
  for (int i = 0; i < kSupportDecimals; ++i) {
    rem *= 10;
    scaled = scaled * 10 + static_cast<unsigned>(rem / den);
    rem %= den;
  }
  if (rem >= den - rem) ++scaled;  // half rounds up
  if (part.Value() != 0) {
    scaled = std::clamp(scaled, 1u, kSupportScale - 1);
  }
  std::string text = std::to_string(scaled / kSupportScale);
  text += '.';
  const std::string fraction = std::to_string(scaled % kSupportScale);
  text.append(static_cast<size_t>(kSupportDecimals) - fraction.size(), '0');
  text += fraction;
  return text;
}

}  // namespace trirec
