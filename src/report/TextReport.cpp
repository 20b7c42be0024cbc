// The report lists the trees first (domain trees in list order, gene trees
// in the order they were first read, then the species tree), then the event
// lines of every domain tree and every gene tree, then the summary. A gene
// tree shared by several domain trees shows its final state, also in
// earlier domain trees' lines.

#include "report/TextReport.h"

#include <cstddef>
#include <ostream>
#include <sstream>
#include <utility>

#include "trees/Tree.h"

namespace trirec {
namespace {

bool IsTransferCode(int event) {
  return event == static_cast<int>(DomainEvent::IntraTransfer) ||
         event == static_cast<int>(DomainEvent::InterTransfer);
}

void WriteGeneNode(const std::vector<ViewTree>& genes, const NodeRef& ref,
                   std::ostream& out) {
  const ViewTree& gene = genes[static_cast<size_t>(ref.tree)];
  out << gene.nodes[static_cast<size_t>(ref.node)].label << ' ' << gene.name;
}

}  // namespace

void WriteDomainLines(const ViewTree& domain, const std::vector<ViewTree>& genes,
                      std::ostream& out) {
  for (const ViewNode& d : domain.nodes) {
    out << d.label << ": " << DomainEventWord(d.event) << ", Mapping -> ";
    WriteGeneNode(genes, d.placement, out);
    if (IsTransferCode(d.event)) {
      out << ", Recipient -> ";
      WriteGeneNode(genes, d.recipient, out);
    }
    out << '\n';
  }
}

void WriteGeneLines(const ViewTree& gene, const ViewTree& species,
                    std::ostream& out) {
  for (const ViewNode& g : gene.nodes) {
    out << g.label << ": " << GeneEventWord(g.event) << ", Mapping -> "
        << species.nodes[static_cast<size_t>(g.placement.node)].label << '\n';
  }
}

std::string TextReport(const RunView& view) {
  std::string report;
  MakeTextReport(view, &report);
  return report;
}

bool MakeTextReport(const RunView& view, std::string* report) {
  std::ostringstream out;
  for (size_t i = 0; i < view.domains.size(); ++i) {
    out << "Domain Tree: " << i + 1 << '\n' << view.domains[i].newick;
  }
  for (const ViewTree& gene : view.genes) {
    out << gene.name << '\n' << gene.newick;
  }
  out << "Species Tree: \n" << view.species.newick;

  out << "\nReconciliation between domain trees and gene trees: \n";
  for (size_t i = 0; i < view.domains.size(); ++i) {
    out << "\nDomain Tree: " << i + 1 << '\n';
    WriteDomainLines(view.domains[i], view.genes, out);
  }
  out << "\nReconciliation between gene trees and species tree: \n";
  for (const ViewTree& gene : view.genes) {
    out << "\nGene Tree: " << gene.name << '\n';
    WriteGeneLines(gene, view.species, out);
  }

  const RunTotals& t = view.totals;
  out << "\nMinimal DGS reconciliation cost: " << t.totalCost << '\n';
  out << "Domain-Gene reconciliation cost: " << t.domainGeneCost
      << " [domain duplications: " << t.domainDuplications
      << ", Intra-gene-tree domain transfers: " << t.intraTransfers
      << ", Inter-gene-tree domain transfers: " << t.interTransfers
      << ", domain losses: " << t.domainLosses << "]\n";
  out << "Gene-Species reconciliation cost: " << t.geneSpeciesCost
      << " [gene duplications: " << t.geneDuplications
      << ", gene loss: " << t.geneLosses << "]\n";
  report->clear();
  if (!out) return false;
  *report = std::move(out).str();
  return true;
}

}  // namespace trirec
