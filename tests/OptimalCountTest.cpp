/*
 * Checks that counts stick at an overflow mark when they grow too large, and that a share of two
 * counts prints with four decimals.
 */
#include "reconcile/OptimalCount.h"

#include <gtest/gtest.h>

namespace trirec {
namespace {

TEST(OptimalCount, SaturatesInsteadOfWrapping) {
  const OptimalCount big(~0ULL);  // 2^64 - 1
  const OptimalCount square = big * big;
  EXPECT_EQ(CountText(square), "340282366920938463426481119284349108225");
  // The square is 2^128 - 2^65 + 1, which still fits in 128 bits; doubling it does not.
  EXPECT_TRUE((square * OptimalCount(2)).Overflowed());
  EXPECT_TRUE((square + square).Overflowed());
  // Zero times an overflowed count is exactly zero.
  EXPECT_TRUE((OptimalCount::Saturated() * OptimalCount()).IsZero());
  EXPECT_EQ(CountText(OptimalCount::Saturated() + OptimalCount(1)), "overflow");
}

TEST(OptimalCount, SupportTextRoundsButNeverToZeroOrOne) {
  struct Case {
    unsigned long long part;
    unsigned long long whole;
    const char* text;
  };
  // Plain rounding would turn 1/1000000 into 0.0000 and 999999/1000000 into 1.0000, so both are
  // held one step away. A whole of 0 has no share and prints a dash.
  const Case cases[] = {
      {3, 3, "1.0000"},      {0, 3, "0.0000"},     {1, 3, "0.3333"},
      {2, 3, "0.6667"},      {1, 2, "0.5000"},     {1, 20000, "0.0001"},
      {1, 1000000, "0.0001"}, {999999, 1000000, "0.9999"},
      {0, 0, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.part) + "/" + std::to_string(c.whole));
    EXPECT_EQ(SupportText(OptimalCount(c.part), OptimalCount(c.whole)), c.text);
  }
  // The first share below is 2^62 / (2^64 - 1), just over a quarter.
  const OptimalCount huge = OptimalCount(~0ULL) * OptimalCount(~0ULL);
  EXPECT_EQ(SupportText(OptimalCount(~0ULL) * OptimalCount(1ULL << 62), huge),
            "0.2500");
  EXPECT_EQ(SupportText(OptimalCount(1), OptimalCount::Saturated()), "overflow");
}

}  // namespace
}  // namespace trirec
