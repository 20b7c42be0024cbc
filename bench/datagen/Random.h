#pragma once
// A small seeded generator with its own draws, so that a seed gives the same
// dataset on every platform and standard library (the distributions of
// <random> are allowed to differ between implementations).

#include <cstdint>

namespace trirec::datagen {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  // splitmix64: full period, and every output bit depends on every seed bit.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  // Uniform in [0, n) for n > 0; the modulo bias is below 2^-40 for the
  // sizes drawn here.
  uint64_t Below(uint64_t n) { return Next() % n; }

  // Uniform in [lo, hi].
  int Between(int lo, int hi) {
    return lo + static_cast<int>(Below(static_cast<uint64_t>(hi - lo) + 1));
  }

  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

  bool Chance(double p) { return Unit() < p; }

  // Binomial(n, p) as n Bernoulli draws: exact and portable, and n is a
  // subtree's leaf budget, so the total work stays near n log n.
  int Binomial(int n, double p) {
    int hits = 0;
    for (int i = 0; i < n; ++i) hits += Chance(p) ? 1 : 0;
    return hits;
  }

 private:
  uint64_t state_;
};

}  // namespace trirec::datagen
