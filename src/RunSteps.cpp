// A gene tree's gene-species placement does not depend on any domain tree,
// so it is computed once, when the first domain tree that names it is
// loaded, and every domain step starts from it. The domain steps return
// values; only ApplyResults writes what they decided onto the trees, after
// the last step, so a gene tree shared by several domain trees ends in its
// own placement with the commit of the last of them.

#include "RunSteps.h"

#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "MappingChecks.h"
#include "reconcile/ApplyResults.h"
#include "reconcile/DuplicationLoss.h"
#include "reconcile/ParallelFor.h"
#include "reconcile/StepMemory.h"
#include "report/MapLog.h"
#include "report/EventViewBuilder.h"

namespace trirec {
namespace {

// The gene-species values of the step's gene trees, computing the missing
// ones; fails on a gene tree with no placement.
bool GeneSpeciesOf(const DomainStep& step, const Settings& settings,
                   RunState* run,
                   std::vector<const GeneSpeciesResult*>* values,
                   std::string* err) {
  values->clear();
  for (const tree* gene : step.geneTrees) {
    auto found = run->geneSpecies.find(gene);
    if (found == run->geneSpecies.end()) {
      GeneSpeciesResult value;
      if (!ReconcileGeneSpecies(*gene, *run->speciesTree, run->speciesKeyTable,
                                settings.GD, settings.GL, &value)) {
        *err = gene->root->treeName +
               ": the gene tree has no placement on the species tree";
        return false;
      }
      found = run->geneSpecies.emplace(gene, std::move(value)).first;
    }
    values->push_back(&found->second);
  }
  return true;
}

// The step's size for the memory estimate, right after its load (the
// gene key table still holds this step's keys).
DomainStepSize SizeOf(const DomainStep& step, const tree& speciesTree,
                      std::uint64_t workers) {
  return {static_cast<std::uint64_t>(step.domainTree->NodeCount()),
          static_cast<std::uint64_t>(step.geneNodeTotal),
          static_cast<std::uint64_t>(speciesTree.NodeCount()),
          StoredCellsBound(step.domainKeyTable, step.geneKeyTable), workers};
}

// The step's tables are allocated only when they fit in the limit.
bool StepFits(const DomainStepSize& size, std::uint64_t limit,
              const std::string& path, std::string* err) {
  const std::uint64_t needed = EstimateDomainStepBytes(size);
  if (needed <= limit) return true;
  *err = path + ": reconciling this domain tree (" +
         std::to_string(size.domainNodes) + " domain nodes against " +
         std::to_string(size.geneNodes) + " gene nodes, " +
         std::to_string(size.speciesNodes) + " species nodes) needs about " +
         std::to_string(needed) + " bytes (" +
         std::to_string((needed + kMiB - 1) / kMiB) +
         " MiB), more than the memory limit of " + std::to_string(limit) +
         " bytes (" + std::to_string(limit / kMiB) +
         " MiB); raise the limit with -maxmem MiB or split the domain tree";
  return false;
}

}  // namespace

namespace {

std::string StepFailure(const std::string& path, const std::string& reason) {
  return path + ": the domain tree cannot be reconciled with its gene trees: " +
         reason;
}

// Steps with fewer cells (internal domain nodes times gene nodes) run on
// the loading thread: starting and joining a thread would cost more.
constexpr std::uint64_t kCellsWorthAThread = std::uint64_t{1} << 20;

// One domain tree of a pipelined run: what its load printed, held back
// until every earlier step has succeeded, and its step running.
struct PendingStep {
  std::ostringstream out;
  bool touchLog = false;   // the load had no misses to log
  bool loaded = false;     // LoadDomainTree succeeded and the step fits
  std::string loose;       // its loose-match warning, if any
  bool reconciled = false; // and its gene trees have placements
  std::uint64_t bytes = 0; // the step's estimated peak
  std::string err;  // the load's failure, or the step's reason
  std::future<bool> step;
};

// With several threads, step i runs on its own thread while this one loads
// the domain trees after it. At most threads - 1 steps are under way, each
// on one thread, and their estimated peaks together stay within the memory
// limit, so threads and memory grow with the thread count, not with the
// list. A load reads and writes only fields that no running step reads
// (keys and labels of internal shared gene nodes, leaf matches). A load's
// progress lines are written once every earlier step has succeeded, and
// its misses go to "Maplog.txt" only then, so output, log and the first
// failure in list order are a one-thread run's.
bool ReconcilePipelined(const Settings& settings, RunState* run,
                        size_t inFlight, std::ostream& out, std::string* err,
                        ProgressLine* progress) {
  const size_t count = run->domainList.size();
  const DomainCosts costs{settings.DTB, settings.DTA, settings.DD};
  std::deque<std::unique_ptr<PendingStep>> queue;
  size_t front = 0;  // list index of queue.front()
  std::uint64_t bytesUnderWay = 0;
  auto finishFront = [&]() {
    PendingStep& p = *queue.front();
    out << p.out.str();
    if (p.touchLog) {
      std::string ignored;
      AppendMapLog({}, &ignored, settings.mapLogPath);
    }
    if (!p.loaded) {
      *err = p.err;
      return false;
    }
    if (!p.loose.empty()) run->warnings.push_back(std::move(p.loose));
    if (!p.reconciled) {
      *err = p.err;
      return false;
    }
    const bool stepped = p.step.get();
    bytesUnderWay -= p.bytes;
    if (!stepped) {
      *err = StepFailure(run->domainList[front], p.err);
      return false;
    }
    if (!out.flush()) {
      *err = kOutputBrokenMessage;
      return false;
    }
    queue.pop_front();
    ++front;
    return true;
  };
  for (size_t i = 0; i < count; ++i) {
    auto pending = std::make_unique<PendingStep>();
    PendingStep* p = pending.get();
    const std::string& path = run->domainList[i];
    DomainStep& step = run->steps[i];
    bool earlierFailed = false;
    const MapLogWriter writeLog = [&](const std::vector<std::string>& lines,
                                      std::string* problem) {
      if (lines.empty()) {
        p->touchLog = true;
        return true;
      }
      // Misses end the run here, unless an earlier step ends it first.
      while (!queue.empty()) {
        if (!finishFront()) {
          earlierFailed = true;
          return true;
        }
      }
      return AppendMapLog(lines, problem, settings.mapLogPath);
    };
    p->loaded =
        LoadDomainTree(settings, path, static_cast<int>(i) + 1,
                       *run->speciesTree, &run->geneTrees,
                       &run->domainTrees[i], &step, p->out, &p->err,
                       run->memoryLimitBytes, &writeLog);
    if (earlierFailed) return false;
    const DomainStepSize size =
        p->loaded ? SizeOf(step, *run->speciesTree, 1) : DomainStepSize{};
    p->loaded = p->loaded &&
                StepFits(size, run->memoryLimitBytes, path, &p->err);
    std::vector<const GeneSpeciesResult*> geneSpecies;
    if (p->loaded) {
      // Checked now: the next load renumbers shared gene trees.
      p->loose = LooseDomainMatches(*step.domainTree, step.geneTrees, path);
      p->reconciled = GeneSpeciesOf(step, settings, run, &geneSpecies, &p->err);
    }
    if (p->reconciled) {
      p->bytes = EstimateDomainStepBytes(size);
      // Steps under way share the memory limit.
      while (!queue.empty() &&
             (queue.size() >= inFlight ||
              bytesUnderWay + p->bytes > run->memoryLimitBytes)) {
        if (!finishFront()) return false;
      }
      bytesUnderWay += p->bytes;
      RowProgress onRow;
      if (progress != nullptr) {
        const int nodes = step.domainTree->NodeCount();
        const size_t rows = step.domainTree->leaves.size() - 1;
        progress->Show(i + 1, count, nodes, 0, rows);
        onRow = [progress, i, count, nodes](size_t done, size_t total) {
          progress->Show(i + 1, count, nodes, done, total);
        };
      }
      auto runStep = [run, i, p, costs, &step, geneSpecies, onRow] {
        // The step threads are the workers here; rows are not split.
        const ParallelForInline inlineRows;
        return RunDomainStep(step, geneSpecies, run->speciesKeyTable, costs,
                             &run->domainResults[i], &p->err, nullptr, onRow);
      };
      if ((size.domainNodes / 2) * size.geneNodes < kCellsWorthAThread) {
        // Handing a small step to a thread costs more than the step.
        std::promise<bool> done;
        done.set_value(runStep());
        p->step = done.get_future();
      } else {
        const WorkerSignalMask mask;
        p->step = std::async(std::launch::async, runStep);
      }
    }
    queue.push_back(std::move(pending));
    // Nothing after a failed load is loaded or run: the queue drains up to
    // that load, which ends the run.
    if (!p->reconciled) {
      while (!queue.empty()) {
        if (!finishFront()) return false;
      }
    }
  }
  while (!queue.empty()) {
    if (!finishFront()) return false;
  }
  return true;
}

}  // namespace

bool ReconcileDomainTrees(const Settings& settings, RunState* run,
                          std::ostream& out, std::string* err,
                          ProgressLine* progress) {
  const size_t count = run->domainList.size();
  run->domainTrees.resize(count);
  run->steps.resize(count);
  run->domainResults.resize(count);
  const size_t threads = static_cast<size_t>(WorkerThreads());
  if (threads > 1 && count > 1) {
    return ReconcilePipelined(settings, run, threads - 1, out, err, progress);
  }
  const DomainCosts costs{settings.DTB, settings.DTA, settings.DD};
  for (size_t i = 0; i < count; ++i) {
    const std::string& path = run->domainList[i];
    DomainStep& step = run->steps[i];
    std::vector<const GeneSpeciesResult*> geneSpecies;
    if (!LoadDomainTree(settings, path, static_cast<int>(i) + 1,
                        *run->speciesTree, &run->geneTrees,
                        &run->domainTrees[i], &step, out, err,
                        run->memoryLimitBytes)) {
      return false;
    }
    // A step that fits only on one thread runs on one: threads never
    // change a result, and only they would make it too big.
    const DomainStepSize spread = SizeOf(step, *run->speciesTree, threads);
    const bool spreadFits =
        EstimateDomainStepBytes(spread) <= run->memoryLimitBytes;
    if (!StepFits(spreadFits ? spread : SizeOf(step, *run->speciesTree, 1),
                  run->memoryLimitBytes, path, err)) {
      return false;
    }
    // Checked now: a later step renumbers shared gene trees.
    std::string loose =
        LooseDomainMatches(*step.domainTree, step.geneTrees, path);
    if (!loose.empty()) run->warnings.push_back(std::move(loose));
    if (!GeneSpeciesOf(step, settings, run, &geneSpecies, err)) return false;
    RowProgress onRow;
    if (progress != nullptr) {
      const int nodes = step.domainTree->NodeCount();
      const size_t rows = step.domainTree->leaves.size() - 1;
      progress->Show(i + 1, count, nodes, 0, rows);
      onRow = [progress, i, count, nodes](size_t done, size_t total) {
        progress->Show(i + 1, count, nodes, done, total);
      };
    }
    std::string reason;
    std::optional<ParallelForInline> oneThread;
    if (!spreadFits) oneThread.emplace();
    if (!RunDomainStep(step, geneSpecies, run->speciesKeyTable, costs,
                       &run->domainResults[i], &reason, nullptr, onRow)) {
      *err = StepFailure(path, reason);
      return false;
    }
    if (!out.flush()) {
      *err = kOutputBrokenMessage;
      return false;
    }
  }
  return true;
}

RunView ApplyResults(const Settings& settings, RunState* run) {
  // The last commit to each gene tree, by the domain tree that made it.
  std::unordered_map<const tree*, const GeneTreeCommit*> lastCommit;
  for (size_t i = 0; i < run->steps.size(); ++i) {
    const DomainStep& step = run->steps[i];
    ApplyDomainPlacements(run->domainResults[i].placements,
                          run->domainTrees[i].get(), step.geneKeyTable);
    for (size_t j = 0; j < step.geneTrees.size(); ++j) {
      lastCommit[step.geneTrees[j]] = &run->domainResults[i].commits[j];
    }
  }

  RunRecords records;
  for (tree* gene : run->geneTrees.inReadOrder) {
    const GeneSpeciesResult& own = run->geneSpecies.at(gene);
    const GeneTreeCommit* commit = lastCommit.at(gene);
    ApplyGeneSpecies(Committed(own, *commit, run->speciesKeyTable), gene);
    records.geneTrees.push_back(gene);
    records.liftedByGene.push_back(commit->lift);
  }
  for (const auto& d : run->domainTrees) records.domainTrees.push_back(d.get());
  records.domainPaths = run->domainList;
  records.speciesTree = run->speciesTree.get();
  records.speciesKeyTable = &run->speciesKeyTable;
  const EventCosts costs{settings.DD, settings.DL, settings.DTA,
                         settings.GD, settings.GL, settings.DTB};
  const RunInputs inputs{settings.domainListPath, settings.geneFolder,
                         settings.speciesTreePath, settings.reportPath};
  return BuildRunView(records, costs, inputs);
}

}  // namespace trirec
