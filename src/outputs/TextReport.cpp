// The report lists the trees first (domain trees in list order, gene trees
// in the order they were first read, then the species tree), then the event
// lines of every domain tree and every gene tree, then the summary. A gene
// tree shared by several domain trees shows its final state, also in
// earlier domain trees' lines.
//
// The report is cut into segments in its own order (a tree's Newick line,
// the event lines of up to kNodesPerSegment nodes of a tree, the fixed
// lines), and consecutive segments are grouped into pieces of about
// kPieceBytes. Each piece is measured on a worker, the block of the whole
// report is allocated once, and each piece is written on a worker at its
// offset: the bytes never depend on which worker took what, and no worker
// allocates (allocations from many threads at once contend in the kernel).

#include "outputs/TextReport.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <new>
#include <ostream>
#include <utility>

#include "parallel/EachInParallel.h"
#include "trees/Tree.h"

namespace trirec {
namespace {

// Enough for a worker's piece to outweigh taking it, few enough that the
// pieces of a large run still spread over every thread.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
constexpr std::size_t kNodesPerSegment = 1024;
// A rough size of one event line, for cutting pieces only.
constexpr std::size_t kBytesPerLine = 48;

// Where text goes: counted, copied into the block, or appended to a string.
class CountSink {
 public:
  void Put(std::string_view text) { size_ += text.size(); }
  void Put(char) { ++size_; }
  std::size_t Size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

class CopySink {
 public:
  explicit CopySink(char* at) : at_(at) {}
  void Put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void Put(char c) { *at_++ = c; }

 private:
  char* at_;
};

class StringSink {
 public:
  explicit StringSink(std::string* out) : out_(out) {}
  void Put(std::string_view text) { out_->append(text); }
  void Put(char c) { out_->push_back(c); }

 private:
  std::string* out_;
};

template <typename Sink>
void PutNumber(Count n, Sink& out) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, n);
  out.Put(std::string_view(digits, static_cast<size_t>(written.ptr - digits)));
}

// The event words with their lengths, so that no line measures them.
std::string_view DomainWord(int event) {
  static const std::string_view words[] = {
      DomainEventWord(0), DomainEventWord(1), DomainEventWord(2),
      DomainEventWord(3), DomainEventWord(4)};
  return event >= 0 && event < 5 ? words[event] : DomainEventWord(event);
}

std::string_view GeneWord(int event) {
  static const std::string_view words[] = {GeneEventWord(0), GeneEventWord(1),
                                           GeneEventWord(2)};
  return event >= 0 && event < 3 ? words[event] : GeneEventWord(event);
}

template <typename Sink>
void PutGeneNode(const std::vector<ViewTree>& genes, const NodeRef& ref,
                 Sink& out) {
  const ViewTree& gene = genes[static_cast<size_t>(ref.tree)];
  out.Put(gene.nodes[static_cast<size_t>(ref.node)].label);
  out.Put(' ');
  out.Put(gene.name);
}

template <typename Sink>
void PutDomainLines(const ViewTree& domain, const std::vector<ViewTree>& genes,
                    size_t begin, size_t end, Sink& out) {
  for (size_t i = begin; i < end; ++i) {
    const ViewNode& d = domain.nodes[i];
    out.Put(d.label);
    out.Put(": ");
    out.Put(DomainWord(d.event));
    out.Put(", Mapping -> ");
    PutGeneNode(genes, d.placement, out);
    if (IsDomainTransfer(d.event)) {
      out.Put(", Recipient -> ");
      PutGeneNode(genes, d.recipient, out);
    }
    out.Put('\n');
  }
}

template <typename Sink>
void PutGeneLines(const ViewTree& gene, const ViewTree& species, size_t begin,
                  size_t end, Sink& out) {
  for (size_t i = begin; i < end; ++i) {
    const ViewNode& g = gene.nodes[i];
    out.Put(g.label);
    out.Put(": ");
    out.Put(GeneWord(g.event));
    out.Put(", Mapping -> ");
    out.Put(species.nodes[static_cast<size_t>(g.placement.node)].label);
    out.Put('\n');
  }
}

template <typename Sink>
void PutSummary(const RunTotals& t, Sink& out) {
  out.Put("\nMinimal DGS reconciliation cost: ");
  PutNumber(t.totalCost, out);
  out.Put("\nDomain-Gene reconciliation cost: ");
  PutNumber(t.domainGeneCost, out);
  out.Put(" [domain duplications: ");
  PutNumber(t.domainDuplications, out);
  out.Put(", Intra-gene-tree domain transfers: ");
  PutNumber(t.intraTransfers, out);
  out.Put(", Inter-gene-tree domain transfers: ");
  PutNumber(t.interTransfers, out);
  out.Put(", domain losses: ");
  PutNumber(t.domainLosses, out);
  out.Put("]\nGene-Species reconciliation cost: ");
  PutNumber(t.geneSpeciesCost, out);
  out.Put(" [gene duplications: ");
  PutNumber(t.geneDuplications, out);
  out.Put(", gene loss: ");
  PutNumber(t.geneLosses, out);
  out.Put("]\n");
}

enum class SegmentKind {
  DomainNewick,   // "Domain Tree: N" and the tree's Newick line
  GeneNewick,     // the gene tree's name and Newick line
  SpeciesNewick,  // the species tree, then the domain lines' title
  DomainLines,    // lines [begin, end) of a domain tree
  GeneTitle,      // the gene lines' title
  GeneLines,      // lines [begin, end) of a gene tree
  Summary,
};

struct Segment {
  SegmentKind kind;
  size_t tree = 0;
  size_t begin = 0;  // lines: nodes [begin, end); the tree's title comes
  size_t end = 0;    // with its first segment
};

template <typename Sink>
void PutSegment(const RunView& view, const Segment& s, Sink& out) {
  switch (s.kind) {
    case SegmentKind::DomainNewick:
      out.Put("Domain Tree: ");
      PutNumber(static_cast<Count>(s.tree + 1), out);
      out.Put('\n');
      out.Put(view.domains[s.tree].newick);
      return;
    case SegmentKind::GeneNewick:
      out.Put(view.genes[s.tree].name);
      out.Put('\n');
      out.Put(view.genes[s.tree].newick);
      return;
    case SegmentKind::SpeciesNewick:
      out.Put("Species Tree: \n");
      out.Put(view.species.newick);
      out.Put("\nReconciliation between domain trees and gene trees: \n");
      return;
    case SegmentKind::DomainLines:
      if (s.begin == 0) {
        out.Put("\nDomain Tree: ");
        PutNumber(static_cast<Count>(s.tree + 1), out);
        out.Put('\n');
      }
      PutDomainLines(view.domains[s.tree], view.genes, s.begin, s.end, out);
      return;
    case SegmentKind::GeneTitle:
      out.Put("\nReconciliation between gene trees and species tree: \n");
      return;
    case SegmentKind::GeneLines:
      if (s.begin == 0) {
        out.Put("\nGene Tree: ");
        out.Put(view.genes[s.tree].name);
        out.Put('\n');
      }
      PutGeneLines(view.genes[s.tree], view.species, s.begin, s.end, out);
      return;
    case SegmentKind::Summary:
      PutSummary(view.totals, out);
      return;
  }
}

// The report's segments grouped into pieces, in report order.
class PiecePlan {
 public:
  std::vector<std::vector<Segment>> pieces;

  void Add(const Segment& s, size_t bytes) {
    current_.push_back(s);
    bytes_ += bytes;
    if (bytes_ >= kPieceBytes) Cut();
  }
  // The lines of every node of trees, a few segments for a large tree.
  void AddLines(SegmentKind kind, const std::vector<ViewTree>& trees) {
    for (size_t t = 0; t < trees.size(); ++t) {
      const size_t count = trees[t].nodes.size();
      size_t begin = 0;
      do {
        const size_t end = std::min(count, begin + kNodesPerSegment);
        Add({kind, t, begin, end}, (end - begin + 1) * kBytesPerLine);
        begin = end;
      } while (begin < count);
    }
  }
  void Cut() {
    if (!current_.empty()) pieces.push_back(std::move(current_));
    current_.clear();
    bytes_ = 0;
  }

 private:
  std::vector<Segment> current_;
  size_t bytes_ = 0;
};

PiecePlan PlanPieces(const RunView& view) {
  PiecePlan plan;
  for (size_t t = 0; t < view.domains.size(); ++t) {
    plan.Add({SegmentKind::DomainNewick, t},
             view.domains[t].newick.size() + kBytesPerLine);
  }
  for (size_t t = 0; t < view.genes.size(); ++t) {
    plan.Add({SegmentKind::GeneNewick, t},
             view.genes[t].newick.size() + kBytesPerLine);
  }
  plan.Add({SegmentKind::SpeciesNewick},
           view.species.newick.size() + kBytesPerLine);
  plan.AddLines(SegmentKind::DomainLines, view.domains);
  plan.Add({SegmentKind::GeneTitle}, kBytesPerLine);
  plan.AddLines(SegmentKind::GeneLines, view.genes);
  plan.Add({SegmentKind::Summary}, kBytesPerLine);
  plan.Cut();
  return plan;
}

}  // namespace

void WriteDomainLines(const ViewTree& domain, const std::vector<ViewTree>& genes,
                      std::ostream& out) {
  std::string lines;
  StringSink sink(&lines);
  PutDomainLines(domain, genes, 0, domain.nodes.size(), sink);
  out << lines;
}

void WriteGeneLines(const ViewTree& gene, const ViewTree& species,
                    std::ostream& out) {
  std::string lines;
  StringSink sink(&lines);
  PutGeneLines(gene, species, 0, gene.nodes.size(), sink);
  out << lines;
}

std::string TextReport(const RunView& view) {
  ReportText report;
  MakeTextReport(view, &report);
  return std::string(report.Text());
}

bool MakeTextReport(const RunView& view, ReportText* report, int threads) {
  *report = ReportText();
  try {
    const PiecePlan plan = PlanPieces(view);
    const size_t count = plan.pieces.size();
    std::vector<size_t> offset(count + 1, 0);
    EachInParallel(threads, count, [&](size_t i) {
      CountSink size;
      for (const Segment& s : plan.pieces[i]) PutSegment(view, s, size);
      offset[i + 1] = size.Size();
    });
    for (size_t i = 0; i < count; ++i) offset[i + 1] += offset[i];
    // Left uninitialised: every byte is written below.
    std::unique_ptr<char[]> bytes(new char[offset[count]]);
    EachInParallel(threads, count, [&](size_t i) {
      CopySink at(bytes.get() + offset[i]);
      for (const Segment& s : plan.pieces[i]) PutSegment(view, s, at);
    });
    report->bytes = std::move(bytes);
    report->size = offset[count];
    return true;
  } catch (const std::bad_alloc&) {
    *report = ReportText();
    return false;
  }
}

}  // namespace trirec
