// The event words and table tokens of the event view.

#include "report/EventView.h"

namespace trirec {
namespace {

// N is deduced from the array, so the bound follows the table's length; an event outside 0 to N-1
// gives an empty string instead of a read past the end.
template <int N>
const char* Pick(const char* const (&words)[N], int event) {
  return event >= 0 && event < N ? words[event] : "";
}

// Indexed by event value, so this table and kDomainTokens must keep the same order: event 2 is
// "Domain duplication" here and "duplication" there.
constexpr const char* kDomainWords[] = {
    "Leaf", "Co-divergence", "Domain duplication",
    "Intra-gene-tree domain transfer", "Inter-gene-tree domain transfer"};
constexpr const char* kGeneWords[] = {"Leaf", "Speciation", "Gene duplication"};
constexpr const char* kDomainTokens[] = {"leaf", "co-divergence", "duplication",
                                         "intra-transfer", "inter-transfer"};
constexpr const char* kGeneTokens[] = {"leaf", "speciation", "gene-duplication"};

}  // namespace

const char* DomainEventWord(int event) { return Pick(kDomainWords, event); }
const char* GeneEventWord(int event) { return Pick(kGeneWords, event); }
const char* DomainEventToken(int event) { return Pick(kDomainTokens, event); }
const char* GeneEventToken(int event) { return Pick(kGeneTokens, event); }

}  // namespace trirec
