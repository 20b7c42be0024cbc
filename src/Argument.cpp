// The option table. add pairs each dash word with the next plain word, so an
// option and its value may come as two words or as one "-name=value" word;
// storing under a name that is already present replaces the entry, so the
// last occurrence of an option wins. A plain word with no option waiting goes
// under the empty name, which no lookup asks for.

#include "Argument.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <utility>

namespace trirec {
namespace {

// One past INT_MAX is the largest magnitude that still fits once negated.
constexpr long long kMagnitudeCap = static_cast<long long>(INT_MAX) + 1;

void Store(const std::string& name, std::string value) {
  Argument::args.insert_or_assign(name, Argument(name, std::move(value)));
}

}  // namespace

std::map<std::string, Argument> Argument::args;

Argument::Argument(std::string name, std::string value)
    : name(std::move(name)), value(std::move(value)) {}

void Argument::add(int argc, const char* const* argv) {
  std::string pending;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] != '-') {
      Store(pending, word);
      pending.clear();
      continue;
    }
    if (!pending.empty()) {
      Store(pending, "");
      pending.clear();
    }
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) {
      pending = word;
    } else {
      Store(word.substr(0, equals), word.substr(equals + 1));
    }
  }
  if (!pending.empty()) Store(pending, "");
}

Argument* Argument::find(const std::string& name) {
  const auto it = args.find(name);
  if (it == args.end()) return nullptr;
  it->second.used = true;
  return &it->second;
}

template <>
void Argument::convert<std::string>(std::string& out) const {
  out = value;
}

// Values beyond the int range saturate at INT_MIN or INT_MAX; a value with no
// digits after the blanks and sign gives 0.
template <>
void Argument::convert<int>(int& out) const {
  std::size_t i = 0;
  while (i < value.size() &&
         std::isspace(static_cast<unsigned char>(value[i]))) {
    ++i;
  }
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  long long magnitude = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    if (magnitude < kMagnitudeCap) {
      magnitude = magnitude * 10 + (value[i] - '0');
    }
  }
  if (magnitude > kMagnitudeCap) magnitude = kMagnitudeCap;
  const long long signedValue = negative ? -magnitude : magnitude;
  out = signedValue > INT_MAX ? INT_MAX : static_cast<int>(signedValue);
}

}  // namespace trirec
