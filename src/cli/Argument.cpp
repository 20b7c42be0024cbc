// The option table. Each dash word other than a flag is paired with the
// next plain word, so an option and its value may come as two words or as
// one "-name=value" word; storing under a name that is already present
// replaces the entry, so the last occurrence of an option wins. A plain word
// with no option waiting goes under the empty name, which no lookup asks for.

#include "cli/Argument.h"

#include <cstddef>
#include <utility>

#include "base/LeadingInteger.h"
#include "cli/OptionTable.h"

namespace trirec {
namespace {

bool IsFlag(const std::string& name) {
  const KnownOption* known = FindKnownOption(name);
  return known != nullptr && known->kind == OptionKind::Flag;
}

}  // namespace

std::map<std::string, Argument> Argument::args;

Argument::Argument(std::string name, std::string value)
    : name(std::move(name)), value(std::move(value)) {}

std::vector<PairedWord> PairWords(int argc, const char* const* argv) {
  std::vector<PairedWord> paired;
  std::string pending;
  const auto flushPending = [&] {
    if (!pending.empty()) paired.push_back({pending, "", false});
    pending.clear();
  };
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] != '-') {
      paired.push_back({pending, word, true});
      pending.clear();
      continue;
    }
    flushPending();
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) {
      paired.push_back({word.substr(0, equals), word.substr(equals + 1), true});
    } else if (IsFlag(word)) {
      paired.push_back({word, "", false});
    } else {
      pending = word;
    }
  }
  flushPending();
  return paired;
}

void Argument::add(int argc, const char* const* argv) {
  for (PairedWord& word : PairWords(argc, argv)) {
    args.insert_or_assign(word.name,
                          Argument(word.name, std::move(word.value)));
  }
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
  out = LeadingIntegerValue(ScanLeadingInteger(value));
}

}  // namespace trirec
