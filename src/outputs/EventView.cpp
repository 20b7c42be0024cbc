// The words of the event view: the report's own words, and one lower-case
// token per event for tables and markup. Any other code has no word.

#include "outputs/EventView.h"

#include "trees/Tree.h"

namespace trirec {

// The strings returned here and by the three functions below are literals, so a caller may keep
// the pointer and must not free it.
const char* DomainEventWord(int event) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when an event is added.
  switch (static_cast<DomainEvent>(event)) {
    case DomainEvent::Leaf:
      return "Leaf";
    case DomainEvent::CoDivergence:
      return "Co-divergence";
    case DomainEvent::DomainDuplication:
      return "Domain duplication";
    case DomainEvent::IntraTransfer:
      return "Intra-gene-tree domain transfer";
    case DomainEvent::InterTransfer:
      return "Inter-gene-tree domain transfer";
  }
  // Reached when no case matches; the result is empty rather than null, so it can be written out
  // unchecked.
  return "";
}

// The int does not show which enum it came from: a domain node's code passed here would be read as
// a gene event.
const char* GeneEventWord(int event) {
  switch (static_cast<GeneEvent>(event)) {
    case GeneEvent::Leaf:
      return "Leaf";
    case GeneEvent::Speciation:
      return "Speciation";
    case GeneEvent::GeneDuplication:
      return "Gene duplication";
  }
  return "";
}

const char* DomainEventToken(int event) {
  switch (static_cast<DomainEvent>(event)) {
    case DomainEvent::Leaf:
      return "leaf";
    case DomainEvent::CoDivergence:
      return "co-divergence";
    // Plain "duplication" stays distinct from GeneEventToken's "gene-duplication", while "leaf" is
    // the same in both.
    case DomainEvent::DomainDuplication:
      return "duplication";
    case DomainEvent::IntraTransfer:
      return "intra-transfer";
    case DomainEvent::InterTransfer:
      return "inter-transfer";
  }
  return "";
}

const char* GeneEventToken(int event) {
  switch (static_cast<GeneEvent>(event)) {
    case GeneEvent::Leaf:
      return "leaf";
    case GeneEvent::Speciation:
      return "speciation";
    case GeneEvent::GeneDuplication:
      return "gene-duplication";
  }
  return "";
}

}  // namespace trirec
