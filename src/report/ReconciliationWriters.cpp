// Event lines, children before parents. Losses are recounted from depths:
// a co-divergence or speciation loses every level its children sit below
// its own children's level; a duplication every level below itself; a
// transfer every level below the donor on one side and below the recipient
// on the other.

#include "report/ReconciliationWriters.h"

#include <ostream>

#include "trees/TreeWalk.h"

namespace trirec {
namespace {

// A value outside the enum falls past the switch to the empty string, so the node still gets its
// line, with no event word.
const char* DomainEventWord(int event) {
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
  return "";
}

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

void WritePlacement(std::ostream& out, const node* geneNode) {
  out << geneNode->label << ' ' << geneNode->root->treeName;
}

}  // namespace

// The counts are added to, never reset, so one set can sum several trees; the caller must set them
// to zero first. Each node needs its mapping, leaves included, because a parent reads its
// children's mappings.
void WriteDomainReconciliation(const node* domainNode, std::ostream& out,
                               Count* dupCount, Count* intraCount,
                               Count* interCount, Count* lossSum) {
  WalkPostorder(domainNode, 0, [&](const node* d, int) {
    out << d->label << ": " << DomainEventWord(d->event) << ", Mapping -> ";
    WritePlacement(out, d->mapping);
    const bool transfer =
        d->event == static_cast<int>(DomainEvent::IntraTransfer) ||
        d->event == static_cast<int>(DomainEvent::InterTransfer);
    // The recipient is read only for transfers; other events need not have one set.
    if (transfer) {
      out << ", Recipient -> ";
      WritePlacement(out, d->recipient);
    }
    out << '\n';
    // A leaf's line is already written; the loss sums below read both children.
    if (d->isLeaf) return;
    const Count dL = d->left->mapping->depth;
    const Count dR = d->right->mapping->depth;
    const Count dM = d->mapping->depth;
    switch (static_cast<DomainEvent>(d->event)) {
      // Children are expected one level below the mapping, hence the 2: with dM 2, dL 3 and dR 5
      // the losses are 8 - 4 - 2 = 2. BuildRunView makes the same sums, so a change here must be
      // made there too.
      case DomainEvent::CoDivergence:
        *lossSum += dL + dR - 2 * dM - 2;
        break;
      // A child may stay at the mapping's own level without loss: dM 2 with children at 2 and 4
      // gives 2.
      case DomainEvent::DomainDuplication:
        ++*dupCount;
        *lossSum += dL + dR - 2 * dM;
        break;
      // One child is measured from the donor and one from the recipient, but the sum does not
      // depend on which: donor 3, recipient 2, children 4 and 2 give 6 - 3 - 2 = 1.
      case DomainEvent::IntraTransfer:
        ++*intraCount;
        *lossSum += dL + dR - dM - d->recipient->depth;
        break;
      case DomainEvent::InterTransfer:
        ++*interCount;
        *lossSum += dL + dR - dM - d->recipient->depth;
        break;
      case DomainEvent::Leaf:
        break;
    }
  });
}

void WriteGeneReconciliation(const node* geneNode, std::ostream& out,
                             Count* dupCount, Count* lossSum,
                             const KeyTable& speciesKeyTable) {
  // Gene nodes hold a species key, not a pointer, so the table must belong to the species tree
  // they were mapped to, and each mapKey must be a valid index; nothing checks it here.
  auto speciesOf = [&](const node* g) {
    return speciesKeyTable[static_cast<size_t>(g->mapKey)];
  };
  WalkPostorder(geneNode, 0, [&](const node* g, int) {
    out << g->label << ": " << GeneEventWord(g->event) << ", Mapping -> "
        << speciesOf(g)->label << '\n';
    if (g->isLeaf) return;
    const Count sL = speciesOf(g->left)->depth;
    const Count sR = speciesOf(g->right)->depth;
    const Count sM = speciesOf(g)->depth;
    // With sM 1 and children at 2 and 4, a speciation loses 6 - 2 - 2 = 2, while a duplication
    // loses 4. Other events add nothing.
    if (g->event == static_cast<int>(GeneEvent::Speciation)) {
      *lossSum += sL + sR - 2 * sM - 2;
    } else if (g->event == static_cast<int>(GeneEvent::GeneDuplication)) {
      ++*dupCount;
      *lossSum += sL + sR - 2 * sM;
    }
  });
}

}  // namespace trirec
