// The sweep repeats every domain step of the run at each grid point's
// costs: a step is a function of its domain tree, its gene trees' shapes,
// their gene-species values (which the swept costs do not change) and the
// costs, and writes no tree, so points can run side by side on the run's
// own steps. A point's counts are summed from its values as the view's
// totals are (SumValues), so they are what the summary of a run at those
// costs would show: the point at the run's own costs has the report's
// summary counts.

#include "run/CostSweep.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "reconcile/DomainStep.h"
#include "parallel/ParallelFor.h"
#include "reconcile/StepMemory.h"
#include "base/MemoryBudget.h"

namespace trirec {
namespace {

int EventCosts::*FieldOf(SweptCost cost) {
  switch (cost) {
    case SweptCost::DD: return &EventCosts::DD;
    case SweptCost::DTA: return &EventCosts::DTA;
    case SweptCost::DTB: return &EventCosts::DTB;
  }
  std::abort();  // every swept cost is named above
}

// One grid point: every domain step again at the point's costs (a step
// writes no tree), then the summary's counts of its values.
bool RunPoint(const RunState& run, const Settings& settings, SweepPoint* point,
              std::string* err) {
  std::vector<DomainStepResult> results(run.steps.size());
  Cost minimum = 0;
  for (std::size_t i = 0; i < run.steps.size(); ++i) {
    std::vector<const GeneSpeciesResult*> geneSpecies;
    for (const tree* gene : run.steps[i].geneTrees) {
      geneSpecies.push_back(&run.geneSpecies.at(gene));
    }
    Cost stepMinimum = 0;
    std::string reason;
    if (!RunDomainStep(run.steps[i], geneSpecies, run.speciesKeyTable,
                       settings.costs, &results[i], &reason, &stepMinimum)) {
      *err = run.domainList[i] +
             ": the domain tree cannot be reconciled with its gene trees: " +
             reason;
      return false;
    }
    minimum = AddCost(minimum, stepMinimum);
  }
  std::vector<GeneSpeciesResult> shown;
  const RunTotals t =
      SumValues(ValuesOf(run, results, &shown), settings.costs);
  point->minimum = minimum;
  point->counts = {t.domainDuplications, t.intraTransfers, t.interTransfers,
                   t.domainLosses,       t.geneDuplications, t.geneLosses};
  point->totalCost = t.totalCost;
  return true;
}

}  // namespace

bool RunSweep(const RunState& run, const SweepSpec& spec,
              const Settings& settings, SweepResult* result, std::string* err) {
  *result = SweepResult();
  result->spec = spec;
  result->columns = spec.ranges[0].Values();
  result->rows =
      spec.ranges.size() > 1 ? spec.ranges[1].Values() : std::vector<int>{0};
  const std::size_t count = result->columns.size() * result->rows.size();
  result->points.resize(count);
  std::vector<Settings> pointSettings(count, settings);
  for (std::size_t r = 0; r < result->rows.size(); ++r) {
    for (std::size_t c = 0; c < result->columns.size(); ++c) {
      const std::size_t i = r * result->columns.size() + c;
      Settings& s = pointSettings[i];
      s.costs.*FieldOf(spec.ranges[0].cost) = result->columns[c];
      if (spec.ranges.size() > 1) {
        s.costs.*FieldOf(spec.ranges[1].cost) = result->rows[r];
      }
      result->points[i].costs = s.costs;
    }
  }

  // Points are independent: the pool's threads take them in turn, no more
  // than the run's thread budget (-t), nor than the memory limit holds of
  // the largest step at once. Each point's steps then run on the one
  // thread that took it.
  const int cores = std::max(1, ThreadBudget(settings));
  std::uint64_t largestStep = 1;
  for (const DomainStep& step : run.steps) {
    largestStep = std::max(
        largestStep,
        EstimateDomainStepBytes(
            {static_cast<std::uint64_t>(step.domainTree->NodeCount()),
             static_cast<std::uint64_t>(step.geneNodeTotal),
             static_cast<std::uint64_t>(run.speciesTree->NodeCount())}));
  }
  // Beside what the run holds (its trees, results and view); a step that
  // does not fit even alone stops the sweep before any point runs.
  MemoryBudget& budget = RunMemoryBudget();
  const std::uint64_t room = budget.Room();
  if (largestStep > room) {
    *err = budget.Refuse(
        "-sweep: " + budget.NeedsMessage("a domain step of the sweep",
                                         largestStep) +
        "; raise the limit with -maxmem MiB");
    return false;
  }
  const std::uint64_t fitting = std::max<std::uint64_t>(1, room / largestStep);
  const std::size_t workers = static_cast<std::size_t>(
      std::min<std::uint64_t>({static_cast<std::uint64_t>(cores), count,
                               fitting}));
  for (Settings& s : pointSettings) s.threads = 1;
  std::vector<std::string> problems(count);
  std::vector<char> failed(count, 0);
  ParallelFor(static_cast<int>(workers), count, 1,
              [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      failed[i] =
          !RunPoint(run, pointSettings[i], &result->points[i], &problems[i]);
    }
  });
  const auto first = std::find(failed.begin(), failed.end(), 1);
  if (first != failed.end()) {
    *err = problems[static_cast<std::size_t>(first - failed.begin())];
    return false;
  }
  AssignRegions(result);
  return true;
}

void AssignRegions(SweepResult* result) {
  const std::size_t width = result->columns.size();
  const std::size_t height = result->rows.size();
  std::vector<SweepPoint>& points = result->points;
  for (SweepPoint& p : points) p.region = 0;
  int regions = 0;
  for (std::size_t start = 0; start < points.size(); ++start) {
    if (points[start].region != 0) continue;
    points[start].region = ++regions;
    std::vector<std::size_t> stack{start};
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      const std::size_t r = i / width;
      const std::size_t c = i % width;
      std::vector<std::size_t> next;
      if (c > 0) next.push_back(i - 1);
      if (c + 1 < width) next.push_back(i + 1);
      if (r > 0) next.push_back(i - width);
      if (r + 1 < height) next.push_back(i + width);
      for (const std::size_t j : next) {
        if (points[j].region == 0 && points[j].counts == points[i].counts) {
          points[j].region = regions;
          stack.push_back(j);
        }
      }
    }
  }
  result->regionCount = regions;
}

}  // namespace trirec
