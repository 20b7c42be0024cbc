#pragma once
// What the fuzz targets check, shared by the libFuzzer programs (built with
// Clang) and the regression test that replays every kept input in the
// normal build. Each check returns false and says why when the system broke
// a promise on that input; a crash or a sanitizer report fails it anyway.

#include <cstddef>
#include <cstdint>
#include <string>

namespace trirec::fuzz {

// The Newick reader in one mode: 0 species, 1 gene, 2 domain. A tree it
// accepts must be whole (2L - 1 nodes, every leaf named) and must number
// and write; a text it refuses must come with a message.
bool CheckNewick(const std::uint8_t* data, std::size_t size, int mode,
                 std::string* why);

// The option step on argument words separated by NUL bytes: it goes on or
// ends with 0 or 2, and a usage error has a message.
bool CheckOptions(const std::uint8_t* data, std::size_t size,
                  std::string* why);

// A whole run, in the current directory, on files made from the input:
// parts separated by '|' are the species tree, the gene trees A and B, the
// domain tree and the cost words. It must end with status 0 and a whole
// report, or with status 1 or 2 and a message.
bool CheckWholeRun(const std::uint8_t* data, std::size_t size,
                   std::string* why);

}  // namespace trirec::fuzz
