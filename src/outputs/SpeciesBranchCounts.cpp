// Gene losses are charged where GeneLossPlaces finds them. A domain loss on
// the gene edge above gene node X is charged to the species branch above
// X's placement: the edge may span several species branches, and the
// lowest is the one the gene tree shows the edge ending in. What a node's
// losses hold beyond the paths (only a view that breaks the placement
// rules has any) goes to its own placement, so the figures always add up to
// the summary's.

#include "outputs/SpeciesBranchCounts.h"

#include "outputs/EventTable.h"
#include "outputs/EventViewLosses.h"
#include "trees/Tree.h"

namespace trirec {
namespace {

constexpr int kGeneDuplication = static_cast<int>(GeneEvent::GeneDuplication);

bool InRange(int index, const ViewTree& tree) {
  return index >= 0 && index < static_cast<int>(tree.nodes.size());
}

// The species node that gene node ref is placed on, or -1.
int SpeciesOf(const RunView& view, const NodeRef& ref) {
  if (ref.tree < 0 || ref.tree >= static_cast<int>(view.genes.size())) {
    return -1;
  }
  const ViewTree& gene = view.genes[static_cast<size_t>(ref.tree)];
  if (!InRange(ref.node, gene)) return -1;
  const int s = gene.nodes[static_cast<size_t>(ref.node)].placement.node;
  return InRange(s, view.species) ? s : -1;
}

void CountGeneTrees(const RunView& view, std::vector<BranchCounts>* counts) {
  for (const ViewTree& gene : view.genes) {
    for (size_t i = 0; i < gene.nodes.size(); ++i) {
      const ViewNode& node = gene.nodes[i];
      const int at = node.placement.node;
      if (!InRange(at, view.species)) continue;
      if (node.event == kGeneDuplication) ++(*counts)[at].duplications;
      const LossPlaces places =
          GeneLossPlaces(view, gene, static_cast<int>(i));
      for (const LostBranch& b : places.branches) {
        ++(*counts)[static_cast<size_t>(b.at.node)].losses;
      }
      (*counts)[at].losses += places.rest;
    }
  }
}

void CountDomainTrees(const RunView& view, std::vector<BranchCounts>* counts) {
  for (const ViewTree& domain : view.domains) {
    for (size_t i = 0; i < domain.nodes.size(); ++i) {
      const ViewNode& node = domain.nodes[i];
      const int at = SpeciesOf(view, node.placement);
      switch (static_cast<DomainEvent>(node.event)) {
        case DomainEvent::DomainDuplication:
          if (at >= 0) ++(*counts)[at].domainDuplications;
          break;
        case DomainEvent::IntraTransfer:
        case DomainEvent::InterTransfer: {
          const bool intra =
              node.event == static_cast<int>(DomainEvent::IntraTransfer);
          const int to = SpeciesOf(view, node.recipient);
          if (at >= 0) {
            ++(*counts)[at].domainTransfers;
            ++(intra ? (*counts)[at].intraTransfersOut
                     : (*counts)[at].interTransfersOut);
          }
          if (to >= 0) {
            ++(intra ? (*counts)[to].intraTransfersIn
                     : (*counts)[to].interTransfersIn);
          }
          break;
        }
        default:
          break;
      }
      const LossPlaces places =
          DomainLossPlaces(view, domain, static_cast<int>(i));
      for (const LostBranch& b : places.branches) {
        const int s = SpeciesOf(view, b.at);
        if (s >= 0) ++(*counts)[s].domainLosses;
      }
      if (at >= 0) (*counts)[at].domainLosses += places.rest;
    }
  }
}

}  // namespace

std::vector<BranchCounts> CountSpeciesBranches(const RunView& view) {
  std::vector<BranchCounts> counts(view.species.nodes.size());
  CountGeneTrees(view, &counts);
  CountDomainTrees(view, &counts);
  return counts;
}

void WriteSpeciesBranchTable(const RunView& view, TextSink* out) {
  std::string& text = *out->text();
  text += EventTableComment(view);
  text +=
      "branch\tclade\tgene_duplications\tgene_losses\tdomain_duplications\t"
      "domain_losses\tintra_transfers_out\tintra_transfers_in\t"
      "inter_transfers_out\tinter_transfers_in\n";
  const std::vector<BranchCounts> counts = CountSpeciesBranches(view);
  const std::vector<std::string> clades = CladeIds(view.species);
  for (size_t i = 0; i < counts.size(); ++i) {
    const BranchCounts& c = counts[i];
    out->Piece();
    AppendRowCell(view.species.nodes[i].label, &text);
    text += '\t';
    AppendRowCell(clades[i], &text);
    for (const Count figure :
         {c.duplications, c.losses, c.domainDuplications, c.domainLosses,
          c.intraTransfersOut, c.intraTransfersIn, c.interTransfersOut,
          c.interTransfersIn}) {
      text += '\t';
      text += std::to_string(figure);
    }
    text += '\n';
  }
}

std::string SpeciesBranchTableText(const RunView& view) {
  StringSink out;
  WriteSpeciesBranchTable(view, &out);
  return out.Release();
}

}  // namespace trirec
