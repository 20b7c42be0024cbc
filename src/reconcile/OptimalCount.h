#pragma once
// Exact counts of co-optimal reconciliations. A count is a 128-bit unsigned
// integer that saturates: a sum or product that would reach 2^128 - 1 or
// more stays at that value, which marks the count as overflowed. Zero times
// anything is exactly zero, overflowed or not, so an impossible branch never
// spreads the mark. A saturated count is never shown as a number.

#include <string>

#include "reconcile/Cost.h"

namespace trirec {

__extension__ typedef unsigned __int128 CountValue;

class OptimalCount {
 public:
  constexpr OptimalCount() = default;
  constexpr explicit OptimalCount(unsigned long long v) : value_(v) {}

  static constexpr OptimalCount Saturated() {
    OptimalCount c;
    c.value_ = kMax;
    return c;
  }

  constexpr bool IsZero() const { return value_ == 0; }
  constexpr bool Overflowed() const { return value_ == kMax; }
  constexpr CountValue Value() const { return value_; }

  friend constexpr OptimalCount operator+(OptimalCount a, OptimalCount b) {
    CountValue sum = 0;
    if (__builtin_add_overflow(a.value_, b.value_, &sum) || sum == kMax) {
      return Saturated();
    }
    a.value_ = sum;
    return a;
  }
  friend constexpr OptimalCount operator*(OptimalCount a, OptimalCount b) {
    if (a.value_ == 0 || b.value_ == 0) return OptimalCount();
    CountValue product = 0;
    if (__builtin_mul_overflow(a.value_, b.value_, &product) ||
        product == kMax) {
      return Saturated();
    }
    a.value_ = product;
    return a;
  }
  OptimalCount& operator+=(OptimalCount b) { return *this = *this + b; }
  friend constexpr bool operator==(OptimalCount a, OptimalCount b) {
    return a.value_ == b.value_;
  }

 private:
  static constexpr CountValue kMax = ~CountValue{0};
  CountValue value_ = 0;
};

// The least cost among a cell's options and how many assignments reach it.
// Costs of kInf or more are impossible and never counted.
struct MinCount {
  Cost value = kInf;
  OptimalCount count;
  void Offer(Cost v, OptimalCount c) {
    if (v >= kInf) return;
    if (v < value) {
      value = v;
      count = c;
    } else if (v == value) {
      count += c;
    }
  }
};

// What marks an overflowed count in every output.
inline constexpr const char* kOverflowMark = "overflow";

// Decimal digits, or kOverflowMark.
std::string CountText(OptimalCount c);

// part / whole with four decimals, rounded to nearest; a fraction that is
// neither 0 nor 1 never rounds to either ("0.0001", "0.9999"). kOverflowMark
// when either count overflowed, "-" when whole is 0.
std::string SupportText(OptimalCount part, OptimalCount whole);

}  // namespace trirec
