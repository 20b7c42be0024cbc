#pragma once
// The benchmarks parse trees they write themselves; one that does not parse
// is a fault of the benchmark, which ends with the parser's message.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "trees/NewickReader.h"

namespace trirec {

inline std::unique_ptr<tree> ParseOrDie(const std::string& text, int isGene,
                                        int isDomain) {
  std::string err;
  auto t = ParseNewickText(text, "bench.nwk", isGene, isDomain, &err);
  if (t == nullptr) {
    std::fprintf(stderr, "bench: %s\n", err.c_str());
    std::exit(1);
  }
  return t;
}

}  // namespace trirec
