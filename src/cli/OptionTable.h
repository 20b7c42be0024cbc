#pragma once
// Every option trirec knows, in the order --help lists them: its name, how
// the command line pairs it, and its row of the usage text. The pairing of
// words, the errors about unknown options and their suggestions, --help
// and the manual page all read this one table, so a new option is added
// here once.

#include <string>
#include <string_view>
#include <vector>

namespace trirec {

enum class OptionKind {
  Value,   // takes the next word (or the text after '=') as its value
  Flag,    // takes no value: the next word is never paired with it
  Action,  // ends the run at once (help, version); pairs like a value option
};

struct KnownOption {
  std::string name;          // as typed, leading dash(es) included
  OptionKind kind;
  std::string placeholder;   // what the value is, as --help shows it
  std::string defaultText;   // the default as --help shows it, or empty
  std::string meaning;       // one line per '\n'-separated part
};

const std::vector<KnownOption>& KnownOptions();

// The entry named exactly name, or null.
const KnownOption* FindKnownOption(std::string_view name);

// The known option closest to an unknown name, or empty when none is close:
// the same letters in another case or with another number of leading dashes
// first, then the fewest edits (at most one for short names, two for long
// ones); among equals the earlier row of the table.
std::string NearestKnownOption(std::string_view name);

}  // namespace trirec
