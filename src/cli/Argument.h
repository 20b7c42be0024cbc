#pragma once
// One option from the command line and the process-wide table of them. Any
// word that starts with '-' names an option; the next word that does not is
// its value; "-name=value" gives both at once. The last occurrence wins.
// The one exception: a flag of the option table (-q, -support) never takes
// the next word as its value.

#include <map>
#include <string>
#include <vector>

namespace trirec {

struct Argument {
  std::string name;   // as typed, leading dash included; empty for a stray
  std::string value;  // empty when given without one
  bool used = false;  // set by find

  Argument() = default;
  Argument(std::string name, std::string value);
  Argument(Argument&&) = default;
  Argument& operator=(Argument&&) = default;

  static std::map<std::string, Argument> args;

  // Stores argv[1] .. argv[argc - 1] into args.
  static void add(int argc, const char* const* argv);
  // The entry named exactly name (its used flag set), or null.
  static Argument* find(const std::string& name);

  // Text: a copy of value. Integer: leading blanks, an optional sign and
  // decimal digits; the rest of the value is ignored.
  template <typename T>
  void convert(T& out) const;
};

// One entry of the command line as add pairs it, in the order typed, so the
// option step can speak about every word, not only the last of each name.
struct PairedWord {
  std::string name;       // empty for a word that follows no option
  std::string value;
  bool hasValue = false;  // a value word or "=" came with the name
};

std::vector<PairedWord> PairWords(int argc, const char* const* argv);

template <>
void Argument::convert<std::string>(std::string& out) const;
template <>
void Argument::convert<int>(int& out) const;

}  // namespace trirec
