#include "reconcile/Results.h"

#include <cstddef>

namespace trirec {

GeneSpeciesResult Committed(const GeneSpeciesResult& own,
                            const GeneTreeCommit& commit,
                            const KeyTable& speciesKeyTable) {
  GeneSpeciesResult state = own;
  for (size_t k = 0; k < commit.lift.size() && k < state.speciesKey.size();
       ++k) {
    if (commit.toDuplication[k] != 0) {
      state.event[k] = static_cast<int>(GeneEvent::GeneDuplication);
    }
    const node* s = speciesKeyTable[static_cast<size_t>(state.speciesKey[k])];
    // The lifts were measured from own, so they stay below the species
    // root; the bound guards a commit applied to another state.
    for (int i = 0; i < commit.lift[k] && s->parent != nullptr; ++i) {
      s = s->parent;
    }
    state.speciesKey[k] = s->key;
  }
  return state;
}

}  // namespace trirec
