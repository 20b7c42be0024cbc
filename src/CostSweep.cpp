// The sweep repeats the per-domain-tree step exactly as the run made it:
// for each domain tree in list order, its gene trees are numbered as one
// family, their leaves get back the species that leaf mapping gave them (a
// transfer's commit may have lifted a leaf's placement in an earlier step),
// each gene tree is reconciled with the species tree, then the domain tree
// with its gene trees. Gene trees are shared between the steps of one point
// as they are in a run, so the counts of a point at the run's own costs are
// the report's summary counts. Each point works on copies of its own; the
// species tree is only read.

#include "CostSweep.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reconcile/DomainReconciliation.h"
#include "reconcile/DuplicationLoss.h"
#include "report/EventViewBuilder.h"
#include "trees/Numbering.h"
#include "trees/TreeCopy.h"

namespace trirec {
namespace {

// Parses the ranges, keeps copies of the run's trees as its steps are recorded, and recomputes the
// run at each grid point on several threads. The calls go in this order: ParseSweepSpec, AddStep
// for each domain step, Run, then SweepTableText and PictureOf on the filled result. Run sets the
// costs of each point, lets threads claim points that each fill their own slot, and ends with
// AssignRegions, whose numbers the table and the picture use. The threads share the recorded
// copies, so RunPoint copies them again before it changes a tree. Failures come back as false with
// a message in *err.
constexpr const char* kSweepable[] = {"DD", "DTA", "DTB"};

// Returns a member pointer, so Run can set the swept cost in any EventCosts. Any name other than
// DD and DTA falls through to DTB, so names must have passed ParseSweepSpec; a cost added to
// kSweepable needs its own line here.
int EventCosts::*CostFieldOf(const std::string& cost) {
  if (cost == "DD") return &EventCosts::DD;
  if (cost == "DTA") return &EventCosts::DTA;
  return &EventCosts::DTB;
}

// A whole number from 0 to kMaxEventCost, digits only.
bool ReadBound(const std::string& text, int* value) {
  // Seven characters keep v at 9,999,999 or less, so the sum below can't overflow. Leading zeros
  // count towards the length: "0000012" reads as 12, one more zero is refused.
  if (text.empty() || text.size() > 7) return false;
  long long v = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  if (v > kMaxEventCost) return false;
  *value = static_cast<int>(v);
  return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline yields no last empty part after a trailing separator. Adding it makes "DD=0:6:1," fail
  // on its empty second item instead of passing as one range.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

}  // namespace

// Needs a step of 1 or more, or the loop would not end. The stop is included only if a step lands
// on it: 2:12:2 ends at 12, while 0:5:2 gives 0, 2, 4.
std::vector<int> SweepRange::Values() const {
  std::vector<int> values;
  // Counts in long long so that stepping past a stop close to INT_MAX can't overflow.
  for (long long v = start; v <= stop; v += step) {
    values.push_back(static_cast<int>(v));
  }
  return values;
}

// Must agree with the sizes Values gives, without building them: DD=0:6:1 has 6 / 1 + 1 = 7 values
// and DTB=2:12:2 has 10 / 2 + 1 = 6, so the grid has 42 points.
std::size_t SweepSpec::PointCount() const {
  std::size_t points = 1;
  for (const SweepRange& r : ranges) {
    points *= static_cast<std::size_t>((r.stop - r.start) / r.step + 1);
  }
  return points;
}

// Resets *spec first and adds ranges as they pass, so after a failure it may hold the earlier ones
// and should not be used.
bool ParseSweepSpec(const std::string& text, SweepSpec* spec, std::string* err) {
  *spec = SweepSpec();
  if (text.empty()) {
    *err = "expected cost ranges such as DD=0:6:1,DTB=2:12:2";
    return false;
  }
  for (const std::string& item : Split(text, ',')) {
    const std::size_t eq = item.find('=');
    SweepRange range;
    // Without an equals sign eq is npos and the whole item becomes the cost name, so a bare "DD"
    // passes the name test and fails below for lack of bounds.
    range.cost = item.substr(0, eq);
    if (std::find(std::begin(kSweepable), std::end(kSweepable), range.cost) ==
        std::end(kSweepable)) {
      *err = "'" + item + "': the costs that can be swept are DD, DTA and DTB";
      return false;
    }
    const std::vector<std::string> bounds =
        eq == std::string::npos ? std::vector<std::string>{}
                                : Split(item.substr(eq + 1), ':');
    if (bounds.size() != 3 || !ReadBound(bounds[0], &range.start) ||
        !ReadBound(bounds[1], &range.stop) ||
        !ReadBound(bounds[2], &range.step)) {
      *err = "'" + item + "': expected " + range.cost +
             "=start:stop:step, whole numbers from 0 to " +
             std::to_string(kMaxEventCost);
      return false;
    }
    // A zero step would divide by zero in PointCount and loop forever in Values. Start equal to
    // stop is allowed and gives one value.
    if (range.step == 0 || range.stop < range.start) {
      *err = "'" + item + "': the step must be 1 or more and stop at least start";
      return false;
    }
    for (const SweepRange& other : spec->ranges) {
      if (other.cost == range.cost) {
        *err = range.cost + " is swept twice";
        return false;
      }
    }
    spec->ranges.push_back(range);
  }
  // Checked before PointCount, so the product there has at most two factors and stays far from
  // overflowing 64 bits.
  if (spec->ranges.size() > 2) {
    *err = "at most two costs can be swept at once";
    return false;
  }
  if (spec->PointCount() > kMaxSweepPoints) {
    *err = "the grid has " + std::to_string(spec->PointCount()) +
           " points; at most " + std::to_string(kMaxSweepPoints) +
           " are run";
    return false;
  }
  return true;
}

// The trees as they stood when recorded. Run only reads them, which lets its threads share them
// without a lock.
struct SweepRecorder::Recorded {
  struct Gene {
    std::unique_ptr<tree> copy;
    std::vector<int> leafSpecies;  // by leaf order: what leaf mapping gave
  };
  struct Step {
    std::unique_ptr<tree> domain;
    KeyTable domainKeyTable;  // into domain
    // Indexes rather than pointers, because each point makes its own copies of the gene trees in
    // the same order.
    std::vector<int> genes;   // indexes into Recorded::genes, geneNames order
    std::string path;
  };
  std::vector<Gene> genes;
  std::unordered_map<const tree*, int> geneIndex;  // by original
  std::vector<Step> steps;
};

SweepRecorder::SweepRecorder(tree* speciesTree, const KeyTable* speciesKeyTable)
    : speciesTree_(speciesTree),
      speciesKeyTable_(speciesKeyTable),
      recorded_(std::make_unique<Recorded>()) {}

SweepRecorder::~SweepRecorder() = default;

// Must be called while the gene leaves still hold the species that leaf mapping gave them, since
// mapKey is read here the first time a gene tree appears. Steps must be added in the run's order,
// as RunPoint replays them in that order.
void SweepRecorder::AddStep(const DomainStep& step, const std::string& path) {
  Recorded::Step s;
  for (const tree* gene : step.geneTrees) {
    // The index is the size before the push below, so it is the place the new copy will take. A
    // gene tree seen in an earlier step keeps its first copy and index.
    auto [it, added] = recorded_->geneIndex.try_emplace(
        gene, static_cast<int>(recorded_->genes.size()));
    if (added) {
      Recorded::Gene g;
      g.copy = CopyTree(*gene);
      for (const node* leaf : gene->leaves) g.leafSpecies.push_back(leaf->mapKey);
      recorded_->genes.push_back(std::move(g));
    }
    s.genes.push_back(it->second);
  }
  std::unordered_map<const node*, node*> copyOf;
  s.domain = CopyTree(*step.domainTree, &copyOf);
  // The key table points into the original tree, so each entry is translated to the copied node,
  // in the same order. at throws if an entry is not a node of that tree.
  for (const node* d : step.domainKeyTable) {
    s.domainKeyTable.push_back(copyOf.at(d));
  }
  s.path = path;
  recorded_->steps.push_back(std::move(s));
}

namespace {

// One grid point, on copies of its own.
bool RunPoint(const SweepRecorder::Recorded& rec, tree* speciesTree,
              const KeyTable& speciesKeyTable, const EventCosts& costs,
              const std::vector<int>& reportGenes, SweepPoint* point,
              std::string* err) {
  // One copy per gene tree for the whole point, not per step, so that what one step changes in a
  // shared gene tree is there for the next, as in the run.
  std::vector<std::unique_ptr<tree>> genes;
  for (const auto& g : rec.genes) genes.push_back(CopyTree(*g.copy));
  std::vector<std::unique_ptr<tree>> domains;
  std::vector<KeyTable> domainKeys;
  for (const auto& s : rec.steps) {
    // The key table again has to follow its tree, this time from the recorded copy to the point's
    // own.
    std::unordered_map<const node*, node*> copyOf;
    domains.push_back(CopyTree(*s.domain, &copyOf));
    KeyTable keys;
    for (const node* d : s.domainKeyTable) keys.push_back(copyOf.at(d));
    domainKeys.push_back(std::move(keys));
  }

  Cost minimum = 0;
  for (std::size_t i = 0; i < rec.steps.size(); ++i) {
    const auto& s = rec.steps[i];
    std::vector<tree*> family;
    int total = 0;
    for (const int g : s.genes) {
      tree* gene = genes[static_cast<std::size_t>(g)].get();
      const std::vector<int>& species =
          rec.genes[static_cast<std::size_t>(g)].leafSpecies;
      // Pairs leaves with species by position, so it relies on CopyTree keeping the order of the
      // leaves.
      for (std::size_t j = 0; j < gene->leaves.size(); ++j) {
        gene->leaves[j]->mapKey = species[j];
      }
      family.push_back(gene);
      total += gene->NodeCount();
    }
    // One slot for each node of the family's gene trees. setgenekey numbers them across the
    // family, and since a gene tree may belong to several families, this is done anew in each
    // step.
    KeyTable geneKeys(static_cast<std::size_t>(total), nullptr);
    setgenekey(family, static_cast<int>(family.size()), &geneKeys);
    for (tree* gene : family) {
      // A cost of kInf or more means that no placement exists. This has to come before
      // ComputeBounds, which reconciles the domain tree with gene trees already placed on the
      // species tree.
      if (DLdynamicalgorithm(gene, speciesTree, gene->NodeCount(),
                             speciesTree->NodeCount(), speciesKeyTable,
                             costs.GD, costs.GL) >= kInf) {
        *err = gene->root->treeName +
               ": the gene tree has no placement on the species tree";
        return false;
      }
    }
    DomainReconciliationStats stats;
    std::string reason;
    // The costs go in the order DTB, DTA, DD, unlike their order elsewhere in this code; a swap
    // would still compile. DL is not passed here and reaches only BuildRunView.
    if (!ComputeBounds(domains[i].get(), family, total, domainKeys[i], geneKeys,
                       speciesKeyTable, costs.DTB, costs.DTA, costs.DD, &reason,
                       &stats)) {
      *err = s.path + ": the domain tree cannot be reconciled with its gene "
             "trees: " + reason;
      return false;
    }
    // Adds up the minima of the steps; the event counts come from the view built after the last
    // step.
    minimum = AddCost(minimum, stats.minimum);
  }

  // The records hold plain pointers into genes and domains, so the view must be built before these
  // vectors go out of scope, and after the last step, when the trees are in their final state.
  RunRecords records;
  for (const auto& d : domains) records.domainTrees.push_back(d.get());
  for (const int g : reportGenes) {
    records.geneTrees.push_back(genes[static_cast<std::size_t>(g)].get());
  }
  records.speciesTree = speciesTree;
  records.speciesKeyTable = &speciesKeyTable;
  const RunView view = BuildRunView(records, costs, RunInputs{});
  const RunTotals& t = view.totals;
  point->costs = costs;
  point->minimum = minimum;
  point->counts = {t.domainDuplications, t.intraTransfers, t.interTransfers,
                   t.domainLosses,       t.geneDuplications, t.geneLosses};
  point->totalCost = t.totalCost;
  return true;
}

}  // namespace

// Needs at least one range in spec. On failure *result is partly filled and has no regions.
bool SweepRecorder::Run(const SweepSpec& spec, const Settings& settings,
                        const std::vector<tree*>& reportOrder,
                        SweepResult* result, std::string* err) const {
  *result = SweepResult();
  result->spec = spec;
  result->columns = spec.ranges[0].Values();
  // With one swept cost the single 0 makes one row, so the loops and the row-major indexing need
  // no special case. It is never applied as a cost.
  result->rows =
      spec.ranges.size() > 1 ? spec.ranges[1].Values() : std::vector<int>{0};
  std::vector<int> reportGenes;
  // Looks up the original pointers without following them. Gene trees that no recorded step used
  // are left out, and the rest keep the report's order.
  for (const tree* gene : reportOrder) {
    const auto it = recorded_->geneIndex.find(gene);
    if (it != recorded_->geneIndex.end()) reportGenes.push_back(it->second);
  }

  const std::size_t count = result->columns.size() * result->rows.size();
  result->points.resize(count);
  // Filled by position, so the order here has to follow the fields of EventCosts.
  const EventCosts base{settings.DD, settings.DL, settings.DTA,
                        settings.GD, settings.GL, settings.DTB};
  for (std::size_t r = 0; r < result->rows.size(); ++r) {
    for (std::size_t c = 0; c < result->columns.size(); ++c) {
      // Row r, column c: with 7 columns, row 2 and column 3 give index 17.
      SweepPoint& p = result->points[r * result->columns.size() + c];
      p.costs = base;
      p.swept.push_back(result->columns[c]);
      p.costs.*CostFieldOf(spec.ranges[0].cost) = result->columns[c];
      if (spec.ranges.size() > 1) {
        p.swept.push_back(result->rows[r]);
        p.costs.*CostFieldOf(spec.ranges[1].cost) = result->rows[r];
      }
    }
  }

  // Points are independent: a few threads take them in turn.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // hardware_concurrency may return 0, hence the minimum of one above. There is no use for more
  // threads than points.
  const std::size_t workers = std::min<std::size_t>(cores, count);
  std::atomic<std::size_t> next{0};
  std::mutex failure;
  std::string firstError;
  std::size_t firstFailed = count;
  const auto work = [&] {
    // The atomic increment hands each index to one thread, and points was sized beforehand, so
    // writes to different points need no lock.
    for (std::size_t i = next++; i < count; i = next++) {
      SweepPoint& p = result->points[i];
      std::string problem;
      if (!RunPoint(*recorded_, speciesTree_, *speciesKeyTable_, p.costs,
                    reportGenes, &p, &problem)) {
        const std::lock_guard<std::mutex> lock(failure);
        // Keeps the failure with the lowest index. The other points still run after a failure, so
        // the message doesn't depend on which thread was faster.
        if (i < firstFailed) {
          firstFailed = i;
          firstError = problem;
        }
      }
    }
  };
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread does a share of the work itself.
  for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (firstFailed < count) {
    *err = firstError;
    return false;
  }
  // Has to wait for the join and for all points to succeed, since it compares the counts of
  // neighbours.
  AssignRegions(result);
  return true;
}

// A flood fill from each point that has no region yet. Equal counts alone don't join points, they
// must touch: a single row with counts A, A, B, A gets regions 1, 1, 2, 3.
void AssignRegions(SweepResult* result) {
  const std::size_t width = result->columns.size();
  const std::size_t height = result->rows.size();
  std::vector<SweepPoint>& points = result->points;
  // 0 marks a point not yet reached, which also lets the function run again on the same result.
  for (SweepPoint& p : points) p.region = 0;
  int regions = 0;
  for (std::size_t start = 0; start < points.size(); ++start) {
    if (points[start].region != 0) continue;
    points[start].region = ++regions;
    std::vector<std::size_t> stack{start};
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      // Turns the index back into row and column so that the edge tests below stop a step from
      // wrapping: with 3 columns, index 3 starts row 1 and must not join index 2, the end of row
      // 0.
      const std::size_t r = i / width;
      const std::size_t c = i % width;
      std::vector<std::size_t> next;
      if (c > 0) next.push_back(i - 1);
      if (c + 1 < width) next.push_back(i + 1);
      if (r > 0) next.push_back(i - width);
      if (r + 1 < height) next.push_back(i + width);
      for (const std::size_t j : next) {
        if (points[j].region == 0 && points[j].counts == points[i].counts) {
          // Marked when pushed, not when popped, so a point with several matching neighbours goes
          // on the stack once.
          points[j].region = regions;
          stack.push_back(j);
        }
      }
    }
  }
  result->regionCount = regions;
}

// The "#" line gives the settings' costs, including the run's own value of a swept cost; the rows
// give the costs each point used.
std::string SweepTableText(const SweepResult& result, const Settings& settings) {
  std::ostringstream out;
  out << "# trirec " << TRIREC_VERSION << "; sweep";
  for (std::size_t i = 0; i < result.spec.ranges.size(); ++i) {
    const SweepRange& r = result.spec.ranges[i];
    out << (i == 0 ? " " : ",") << r.cost << '=' << r.start << ':' << r.stop
        << ':' << r.step;
  }
  out << "; other costs as given: DD=" << settings.DD << " DL=" << settings.DL
      << " DTA=" << settings.DTA << " GD=" << settings.GD
      << " GL=" << settings.GL << " DTB=" << settings.DTB
      << "; regions join neighbouring grid points with equal counts\n";
  out << "DD\tDL\tDTA\tGD\tGL\tDTB\tminimum\tdomain_duplications\t"
         "intra_transfers\tinter_transfers\tdomain_losses\tgene_duplications\t"
         "gene_losses\ttotal_cost\tregion\n";
  // The order of the values must match the header line above, because nothing else ties a column
  // to its name.
  for (const SweepPoint& p : result.points) {
    const EventCosts& c = p.costs;
    const SweepCounts& n = p.counts;
    out << c.DD << '\t' << c.DL << '\t' << c.DTA << '\t' << c.GD << '\t'
        << c.GL << '\t' << c.DTB << '\t' << p.minimum << '\t'
        << n.domainDuplications << '\t' << n.intraTransfers << '\t'
        << n.interTransfers << '\t' << n.domainLosses << '\t'
        << n.geneDuplications << '\t' << n.geneLosses << '\t' << p.totalCost
        << '\t' << p.region << '\n';
  }
  return out.str();
}

// Needs the regions assigned: they number from 1, and a region of 0 would index before the first
// label.
SweepPicture PictureOf(const SweepResult& result) {
  SweepPicture picture;
  picture.xCost = result.spec.ranges[0].cost;
  if (result.spec.ranges.size() > 1) picture.yCost = result.spec.ranges[1].cost;
  picture.xValues = result.columns;
  picture.yValues = result.rows;
  picture.regionLabels.resize(static_cast<std::size_t>(result.regionCount));
  for (const SweepPoint& p : result.points) {
    picture.regionOf.push_back(p.region);
    std::string& label =
        picture.regionLabels[static_cast<std::size_t>(p.region - 1)];
    // The points of a region share their counts, so the first one met writes the label and the
    // rest skip it.
    if (!label.empty()) continue;
    const SweepCounts& n = p.counts;
    label = std::to_string(n.domainDuplications) + " domain duplications, " +
            std::to_string(n.intraTransfers) + " intra, " +
            std::to_string(n.interTransfers) + " inter transfers, " +
            std::to_string(n.domainLosses) + " domain losses; " +
            std::to_string(n.geneDuplications) + " gene duplications, " +
            std::to_string(n.geneLosses) + " gene losses";
  }
  return picture;
}

// Appends to the whole name, extension included: report.txt gives report.txt.sweep.tsv.
std::string SweepTablePath(const std::string& reportPath) {
  return reportPath + ".sweep.tsv";
}

std::string SweepPicturePath(const std::string& reportPath) {
  return reportPath + ".sweep.svg";
}

}  // namespace trirec
