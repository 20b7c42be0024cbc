#pragma once
// What a domain transfer between two gene nodes demands of the gene trees'
// species placements: its extra cost, and the lifts and speciations that a
// chosen transfer records.

#include <vector>

#include "reconcile/Cost.h"
#include "trees/Tree.h"

namespace trirec {

// What a transfer pays for every speciation its lift walks meet.
inline constexpr Cost kSpeciationCharge = 4;

// Extra cost of a transfer between the donor firstGene and the recipient
// secondGene; kInf when either is a leaf.
Cost ExtraLoss(const node* firstGene, const node* secondGene,
               const KeyTable& speciesKeyTable);

// Raises maxLift and sets speciationFlags (both indexed by gene key) for the
// nodes the lift walks of firstGene (recipient) and secondGene visit.
void CheckGeneCost(std::vector<int>* speciationFlags, std::vector<int>* maxLift,
                   const node* firstGene, const node* secondGene,
                   const KeyTable& speciesKeyTable);

}  // namespace trirec
