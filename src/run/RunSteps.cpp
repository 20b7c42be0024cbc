// A gene tree's gene-species placement does not depend on any domain tree,
// so it is computed once, when the first domain tree that names it is
// loaded, and every domain step starts from it. The domain steps return
// values, and the run keeps them to the end: the event view is made from
// them and the trees, and a gene tree shared by several domain trees shows
// its own placement with the commit of the last of them.

#include "run/RunSteps.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "parallel/BatchThreads.h"
#include "run/DomainReadAhead.h"
#include "trees/MappingChecks.h"
#include "run/PhaseMemory.h"
#include "reconcile/DomainGeneProgram.h"
#include "reconcile/DuplicationLoss.h"
#include "parallel/HeldException.h"
#include "parallel/ParallelFor.h"
#include "reconcile/StepMemory.h"
#include "outputs/MapLog.h"
#include "outputs/EventViewBuilder.h"
#include "parallel/EachInParallel.h"
#include "base/MemoryBudget.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

// Shows domain tree i of count at its first row and returns what reports
// its later rows; nothing without a progress line.
RowProgress StartStepProgress(ProgressLine* progress, const DomainStep& step,
                              size_t i, size_t count) {
  if (progress == nullptr) return {};
  const int nodes = step.domainTree->NodeCount();
  const size_t rows = step.domainTree->leaves.size() - 1;
  progress->Show(i + 1, count, nodes, 0, rows);
  return [progress, i, count, nodes](size_t done, size_t total) {
    progress->Show(i + 1, count, nodes, done, total);
  };
}

// The gene-species values of the step's gene trees, computing the missing
// ones (each on a worker: a gene tree's placement reads only it and the
// species tree); fails on the first gene tree in step order with no
// placement.
bool GeneSpeciesOf(const DomainStep& step, const Settings& settings,
                   RunState* run,
                   std::vector<const GeneSpeciesResult*>* values,
                   std::string* err) {
  std::vector<const tree*> missing;
  for (const tree* gene : step.geneTrees) {
    const auto ahead = run->geneTrees.placedAhead.find(gene);
    if (ahead != run->geneTrees.placedAhead.end()) {
      run->geneSpecies.emplace(gene, std::move(ahead->second));
      run->geneTrees.placedAhead.erase(ahead);
    }
    if (run->geneSpecies.count(gene) == 0 &&
        std::find(missing.begin(), missing.end(), gene) == missing.end()) {
      missing.push_back(gene);
    }
  }
  std::vector<GeneSpeciesResult> computed(missing.size());
  std::vector<char> placed(missing.size(), 0);
  std::vector<std::exception_ptr> thrown(missing.size());
  ParallelFor(missing.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      try {
        placed[i] = ReconcileGeneSpecies(*missing[i], *run->speciesTree,
                                         run->speciesKeyTable,
                                         settings.costs.GD, settings.costs.GL,
                                         &computed[i]);
      } catch (...) {
        thrown[i] = HeldException();  // rethrown here, in order
      }
    }
  });
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (thrown[i]) std::rethrow_exception(thrown[i]);
    if (!placed[i]) {
      *err = missing[i]->root->treeName +
             ": the gene tree has no placement on the species tree";
      return false;
    }
    run->geneSpecies.emplace(missing[i], std::move(computed[i]));
  }
  values->clear();
  for (const tree* gene : step.geneTrees) {
    values->push_back(&run->geneSpecies.at(gene));
  }
  return true;
}

// The step's size for the memory estimate, right after its load (the
// step still holds its domain leaves' gene leaves). copiesFamily: unless
// the family cache holds the step's copy of its gene trees already.
DomainStepSize SizeOf(const DomainStep& step, const tree& speciesTree,
                      std::uint64_t workers, bool copiesFamily = true) {
  return StepSizeOf(step.domainKeyTable, step.leafGenes, step.geneTrees,
                    static_cast<std::uint64_t>(speciesTree.NodeCount()),
                    workers, copiesFamily);
}

// The step's tables are allocated only when they fit in the room the
// limit leaves beside what the run holds for good (its trees and the
// results so far).
bool StepFits(const DomainStepSize& size, std::uint64_t room,
              const std::string& path, std::string* err) {
  const std::uint64_t needed = EstimateDomainStepBytes(size);
  if (needed <= room) return true;
  MemoryBudget& budget = RunMemoryBudget();
  const std::uint64_t limit = budget.Limit();
  const std::uint64_t held = limit - std::min(limit, room);
  *err = budget.Refuse(
      budget.NeedsMessage(path + ": reconciling this domain tree (" +
                              std::to_string(size.domainNodes) +
                              " domain nodes against " +
                              std::to_string(size.geneNodes) + " gene nodes, " +
                              std::to_string(size.speciesNodes) +
                              " species nodes)",
                          needed, held) +
      "; raise the limit with -maxmem MiB or split the domain tree");
  return false;
}

// The room for one step beside what the run holds for good: what is held
// now, less what the other steps in flight have reserved (their tables are
// part of what is held, and at most their reservation); own is this step's
// reservation, already made.
std::uint64_t RoomBesideHeld(const MemoryBudget& budget,
                             std::uint64_t own = 0) {
  const std::uint64_t limit = budget.Limit();
  if (limit == kNoSizeLimit) return limit;
  const std::uint64_t all = budget.Reserved();
  const std::uint64_t reserved = all - std::min(all, own);
  const std::uint64_t held = budget.Held();
  const std::uint64_t lasting = held - std::min(held, reserved);
  return limit - std::min(limit, lasting);
}

}  // namespace

namespace {

std::string StepFailure(const std::string& path, const std::string& reason) {
  return path + ": the domain tree cannot be reconciled with its gene trees: " +
         reason;
}

// Small steps go to a worker in batches: a batch is handed over once its
// steps hold this many cells (internal domain nodes times gene nodes)
// together, about a millisecond of work, so that starting a thread costs
// little beside it. A step at least this big makes a batch of its own.
constexpr std::uint64_t kCellsPerBatch = std::uint64_t{1} << 18;

// One domain tree of a pipelined run: what its load printed, held back
// until every earlier step has succeeded, the part of its load made on a
// worker, and its step.
struct PendingStep {
  std::ostringstream out;
  int lineNumber = 0;
  bool taken = false;       // its domain and gene trees were had
  bool keyedHere = false;   // the step's keys and leaf mapping were made here
  bool loggedHere = false;  // and its misses logged, in its turn
  MapFailures geneMisses;   // found as its gene trees were taken
  bool placed = false;      // and its gene trees have placements
  std::string err;  // the load's failure, or the gene trees' placement's
  std::vector<const GeneSpeciesResult*> geneSpecies;
  // Made by the work, read once its value is set:
  MapFailures domainMisses;
  bool fits = false;        // the step's tables fit in the memory limit
  std::string fitsErr;
  std::string loose;        // its loose-match warning, if any
  std::string reason;       // why the step failed
  std::exception_ptr thrown;
  std::uint64_t bytes = 0;  // the share of the memory budget it holds
  std::uint64_t room = 0;   // the limit less what the run held at its load
  // The rest of the load and the step, until its batch is handed over.
  std::function<bool(GeneLeafIndexCache*)> work;
  bool handedOver = false;  // its batch went to a worker
  bool endsBatch = false;   // the last step of its batch
  std::promise<bool> done;
  std::future<bool> step;
};

// Runs one step's work and sets its value.
void RunPending(PendingStep* p, GeneLeafIndexCache* leafIndex) {
  // Taken out first: once its value is set, p may be gone.
  const std::function<bool(GeneLeafIndexCache*)> work = std::move(p->work);
  bool stepped = false;
  // Whatever escapes the step's own handling (an allocation on the way in,
  // out of memory) is rethrown in its turn, not left to end a worker.
  try {
    stepped = work(leafIndex);
  } catch (...) {
    if (!p->thrown) p->thrown = HeldException();
  }
  p->done.set_value(stepped);
}

// Runs a batch's steps one after the other, in list order; domain trees
// naming the same gene trees as the one before share its leaf index.
void RunBatch(const std::vector<PendingStep*>& batch) {
  GeneLeafIndexCache leafIndex;
  for (PendingStep* p : batch) RunPending(p, &leafIndex);
}

// True when the first step of the queue has finished.
bool FrontDone(const std::deque<std::unique_ptr<PendingStep>>& queue) {
  return !queue.empty() && queue.front()->handedOver &&
         queue.front()->step.wait_for(std::chrono::seconds(0)) ==
             std::future_status::ready;
}

// With several threads, batches of steps run on worker threads while this
// one takes the domain trees after them; when all threads - 1 of them are
// busy, this one runs the next batch itself. Free threads read the next
// domain trees ahead (DomainReadAhead: a few chunks of them at most,
// whatever the list's length).
// Here, in list order, a load takes only what must be taken in turn: the
// domain tree's output, its gene trees (each read once, its messages in
// the load of the first domain tree naming it) and their gene-species
// placements. The rest of the load (the step's keys, the domain leaves'
// mapping, the memory estimate, the loose-match check) runs with the step
// on a worker: it reads the shared gene trees and writes only its own
// step and domain tree. Each batch runs its steps one at a time, so at
// most `threads` steps hold their tables at once; a load reserves a share
// of the memory limit from its tree sizes alone (every cell stored), and
// its work gives back what its estimate does not need: threads and memory
// grow with the thread count, not with the list. A load's progress lines
// are written, its misses logged and its failure reported once every
// earlier step has succeeded, so output, log and the first failure in list
// order are a one-thread run's; the log is created at the first load, as
// on one thread.
bool ReconcilePipelined(const Settings& settings, RunState* run,
                        size_t inFlight, std::ostream& out, std::string* err,
                        ProgressLine* progress) {
  const size_t count = run->domainList.size();
  const EventCosts costs = settings.costs;  // for the steps' workers
  const std::uint64_t limit = run->memoryLimitBytes;
  MemoryBudget& budget = RunMemoryBudget();
  std::deque<std::unique_ptr<PendingStep>> queue;
  size_t front = 0;  // list index of queue.front()
  std::vector<PendingStep*> batch;  // steps not yet handed over
  std::uint64_t batchCells = 0;
  size_t batchesUnderWay = 0;
  // The domain trees after the one being loaded are read on a thread that
  // no batch holds: batchesUnderWay also counts finished batches whose
  // steps are not yet taken, batchesRunning only those still running.
  std::atomic<size_t> batchesRunning{0};
  DomainReadAhead ahead(settings, run->domainList, limit, *run->speciesTree);
  // Steps still running read the run's trees: they finish before it ends.
  BatchThreads workers(inFlight);
  auto threadsBusy = [&]() {
    return batchesUnderWay + ahead.Busy();
  };
  // Hands the batch to a worker; it runs here when the system gives no
  // thread.
  auto handOver = [&]() {
    if (batch.empty()) return;
    for (PendingStep* p : batch) p->handedOver = true;
    batch.back()->endsBatch = true;
    ++batchesUnderWay;
    batchesRunning.fetch_add(1);
    const bool given = workers.Give([batch, &batchesRunning] {
      RunBatch(batch);
      batchesRunning.fetch_sub(1);
    });
    if (!given) {
      batchesRunning.fetch_sub(1);
      RunBatch(batch);
    }
    batch.clear();
    batchCells = 0;
  };
  // Runs the batch on this thread, when nothing is left to overlap with.
  auto runHere = [&]() {
    for (PendingStep* p : batch) p->handedOver = true;
    RunBatch(batch);
    batch.clear();
    batchCells = 0;
  };
  // While every worker is busy: runs the batch's steps here one at a time
  // and hands the rest over as soon as a worker is free, so that this
  // thread is back to loading (which only it does) without keeping a
  // worker idle for a whole batch.
  auto runSomeHere = [&]() {
    GeneLeafIndexCache leafIndex;
    size_t ran = 0;
    while (ran < batch.size()) {
      batch[ran]->handedOver = true;
      RunPending(batch[ran], &leafIndex);
      ++ran;
      if (batchesRunning.load() < inFlight) break;
    }
    batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(ran));
    if (batch.empty()) {
      batchCells = 0;
    } else {
      handOver();
    }
  };
  auto finishFront = [&]() {
    PendingStep& p = *queue.front();
    const std::string& path = run->domainList[front];
    out << p.out.str();
    if (!p.taken) {
      *err = p.err;
      return false;
    }
    // Every earlier step is finished: nothing is left to overlap with.
    if (!p.handedOver) runHere();
    const bool stepped = p.step.get();
    budget.Release(p.bytes);
    if (p.endsBatch) --batchesUnderWay;
    if (p.thrown) std::rethrow_exception(p.thrown);
    if (!p.loggedHere &&
        !LogLeafMisses(settings, path, p.lineNumber, run->steps[front],
                       *run->speciesTree, p.geneMisses, p.domainMisses, err)) {
      return false;
    }
    if (!p.fits) {
      *err = p.fitsErr;
      return false;
    }
    if (!p.loose.empty()) run->warnings.push_back(std::move(p.loose));
    if (!p.placed) {
      *err = p.err;
      return false;
    }
    if (!stepped) {
      *err = StepFailure(path, p.reason);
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
  auto drain = [&]() {
    while (!queue.empty()) {
      if (!finishFront()) return false;
    }
    return true;
  };
  std::vector<tree*> indexedHere;  // the gene trees of the last load keyed here
  for (size_t i = 0; i < count; ++i) {
    auto pending = std::make_unique<PendingStep>();
    PendingStep* p = pending.get();
    const std::string& path = run->domainList[i];
    DomainStep& step = run->steps[i];
    std::unique_ptr<tree>& domainTree = run->domainTrees[i];
    DomainTreeRead read = ahead.Take(i);
    const size_t running = batchesRunning.load();
    if (running < inFlight) ahead.StartAfter(i + 1, inFlight - running);
    p->lineNumber = read.lineNumber;
    p->taken = TakeDomainFamily(settings, path, std::move(read),
                                *run->speciesTree, &run->geneTrees,
                                &domainTree, &step, p->out, &p->err, limit,
                                &p->geneMisses);
    // With no earlier step pending, the load ends here, as on one thread:
    // the first one creates the log, which a later load may read. A load
    // naming the gene trees the last one here named maps its leaves here
    // too, with the gene-leaf index already built.
    if (p->taken && (queue.empty() || step.geneTrees == indexedHere)) {
      p->domainMisses =
          KeyDomainFamily(domainTree.get(), &step, &run->geneTrees.leafIndex);
      p->keyedHere = true;
      indexedHere = step.geneTrees;
    }
    if (p->taken && queue.empty()) {
      p->loggedHere = true;
      p->taken = LogLeafMisses(settings, path, p->lineNumber, step,
                               *run->speciesTree, p->geneMisses,
                               p->domainMisses, &p->err);
    }
    // A gene tree with a leaf that names no species has no placement to
    // make: the load fails.
    if (p->taken && p->geneMisses.count == 0) {
      p->placed = GeneSpeciesOf(step, settings, run, &p->geneSpecies, &p->err);
    }
    if (p->taken) {
      // Every cell stored: no more than the estimate the work makes.
      const DomainStepSize bound{
          static_cast<std::uint64_t>(domainTree->NodeCount()),
          static_cast<std::uint64_t>(step.geneNodeTotal),
          static_cast<std::uint64_t>(run->speciesTree->NodeCount()), 0, 1};
      const std::uint64_t reserved =
          p->placed ? EstimateDomainStepBytes(bound) : 0;
      // Steps loaded and not finished share the memory budget; one that
      // would not fit even alone is reserved anyway, and its work decides
      // from the estimate it makes whether it fits.
      budget.GiveBackFreedNear(reserved);
      while (budget.TryReserve(reserved) != MemoryBudget::Fit::Now) {
        if (queue.empty()) {
          budget.ForceReserve(reserved);
          break;
        }
        if (!finishFront()) return false;
      }
      p->room = RoomBesideHeld(budget, reserved);
      const RowProgress onRow =
          p->placed ? StartStepProgress(progress, step, i, count)
                    : RowProgress{};
      p->work = [run, i, p, costs, reserved, &step, &path, &domainTree,
                 &budget, onRow](GeneLeafIndexCache* leafIndex) {
        // Gives back all of its share but what the estimate needs.
        std::uint64_t kept = 0;
        struct GiveBack {
          MemoryBudget* budget;
          std::uint64_t reserved;
          const std::uint64_t* kept;
          PendingStep* p;
          ~GiveBack() {
            budget->Release(reserved - *kept);
            p->bytes = *kept;
          }
        } giveBack{&budget, reserved, &kept, p};
        try {
          if (!p->keyedHere) {
            p->domainMisses =
                KeyDomainFamily(domainTree.get(), &step, leafIndex);
          }
          if (p->geneMisses.count != 0 || p->domainMisses.count != 0) {
            return false;
          }
          const DomainStepSize size = SizeOf(step, *run->speciesTree, 1);
          p->fits = StepFits(size, p->room, path, &p->fitsErr);
          if (!p->fits) return false;
          p->loose = LooseDomainMatches(*step.domainTree, step.geneTrees,
                                        step.leafGenes, path);
          if (!p->placed) return false;
          kept = std::min(reserved, EstimateDomainStepBytes(size));
          // The batch threads are the workers here; rows are not split.
          const ParallelForInline inlineRows;
          const bool done = RunDomainStep(
              step, p->geneSpecies, run->speciesKeyTable, costs,
              &run->domainResults[i], &p->reason, nullptr, onRow,
              run->stepFamilies.get());
          // Placements are resolved through the gene trees at the end.
          KeyTable().swap(step.leafGenes);
          return done;
        } catch (...) {
          p->thrown = HeldException();  // rethrown in its turn
          return false;
        }
      };
      p->step = p->done.get_future();
      batch.push_back(p);
      batchCells += (bound.domainNodes / 2) * bound.geneNodes;
      if (batchCells >= kCellsPerBatch) {
        while (threadsBusy() >= inFlight && FrontDone(queue)) {
          if (!finishFront()) return false;
        }
        // With every worker busy this thread takes the batch, rather than
        // wait for one; a chunk of reads holds its thread only briefly.
        if (batchesUnderWay < inFlight) {
          handOver();
        } else {
          runSomeHere();
        }
      }
    }
    queue.push_back(std::move(pending));
    // Nothing after a load known to fail is loaded or run: the queue
    // drains up to that load, which ends the run.
    if (!p->taken || !p->placed) return drain();
  }
  return drain();
}

// One domain tree after the other, each step spread over the threads.
bool ReconcileInOrder(const Settings& settings, RunState* run, size_t threads,
                      std::ostream& out, std::string* err,
                      ProgressLine* progress) {
  const size_t count = run->domainList.size();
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
    RunMemoryBudget().GiveBackFreedNear(0);
    const std::uint64_t room = RoomBesideHeld(RunMemoryBudget());
    // Steps run one at a time here, so a family kept now is the one the
    // step reads: it is held already, and not made again.
    const bool copies =
        !run->stepFamilies->Holds(step, run->speciesKeyTable);
    const DomainStepSize spread =
        SizeOf(step, *run->speciesTree, threads, copies);
    const bool spreadFits = EstimateDomainStepBytes(spread) <= room;
    if (!StepFits(spreadFits ? spread
                             : SizeOf(step, *run->speciesTree, 1, copies),
                  room, path, err)) {
      return false;
    }
    std::string loose =
        LooseDomainMatches(*step.domainTree, step.geneTrees,
                           step.leafGenes, path);
    if (!loose.empty()) run->warnings.push_back(std::move(loose));
    if (!GeneSpeciesOf(step, settings, run, &geneSpecies, err)) return false;
    const RowProgress onRow = StartStepProgress(progress, step, i, count);
    std::string reason;
    std::optional<ParallelForInline> oneThread;
    if (!spreadFits) oneThread.emplace();
    const DomainStepAlone alone;
    if (!RunDomainStep(step, geneSpecies, run->speciesKeyTable,
                       settings.costs, &run->domainResults[i], &reason,
                       nullptr, onRow, run->stepFamilies.get())) {
      *err = StepFailure(path, reason);
      return false;
    }
    // Placements are resolved through the gene trees at the end.
    KeyTable().swap(step.leafGenes);
    if (!out.flush()) {
      *err = kOutputBrokenMessage;
      return false;
    }
  }
  return true;
}

// Where each gene tree, in read order, was last named: the domain step and
// the tree's place among its gene trees. Its keys, labels and commit at
// the end of the run are that step's.
struct LastNamed {
  size_t step = 0;
  size_t position = 0;
};

std::vector<LastNamed> LastNamingSteps(const RunState& run) {
  std::unordered_map<const tree*, LastNamed> last;
  for (size_t i = 0; i < run.steps.size(); ++i) {
    const DomainStep& step = run.steps[i];
    for (size_t j = 0; j < step.geneTrees.size(); ++j) {
      last[step.geneTrees[j]] = {i, j};
    }
  }
  std::vector<LastNamed> inReadOrder;
  inReadOrder.reserve(run.geneTrees.inReadOrder.size());
  for (const tree* gene : run.geneTrees.inReadOrder) {
    inReadOrder.push_back(last.at(gene));
  }
  return inReadOrder;
}

// The weight of gene tree i, for pieces made per gene tree.
auto GeneNodes(const std::vector<tree*>& genes) {
  return [&genes](size_t i) { return genes[i]->NodeCount(); };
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
  const bool reconciled =
      threads > 1 && count > 1
          ? ReconcilePipelined(settings, run, threads - 1, out, err, progress)
          : ReconcileInOrder(settings, run, threads, out, err, progress);
  run->stepFamilies->Clear();
  if (!reconciled) return false;
  // The view is made from what the run holds now, and only when it fits.
  return NextPartFits("making the event view of the results",
                      ViewBytesEstimate(RunMemoryBudget().Held()), err);
}

RunValues ValuesOf(const RunState& run,
                   const std::vector<DomainStepResult>& results,
                   std::vector<GeneSpeciesResult>* shown) {
  const std::vector<tree*>& genes = run.geneTrees.inReadOrder;
  const std::vector<LastNamed> last = LastNamingSteps(run);
  RunValues values;
  values.speciesTree = run.speciesTree.get();
  values.speciesKeyTable = &run.speciesKeyTable;
  values.genes.resize(genes.size());
  shown->assign(genes.size(), GeneSpeciesResult());
  std::unordered_map<const tree*, int> indexOf;
  indexOf.reserve(genes.size());
  for (size_t i = 0; i < genes.size(); ++i) {
    indexOf[genes[i]] = static_cast<int>(i);
  }
  // Each gene tree's values are made by one worker only.
  EachInParallelWeighed(genes.size(), kTreeNodesPerRun, GeneNodes(genes),
                        [&](size_t i) {
    const GeneTreeCommit& commit =
        results[last[i].step].commits[last[i].position];
    const GeneSpeciesResult& own = run.geneSpecies.at(genes[i]);
    GeneValues& gene = values.genes[i];
    gene.geneTree = genes[i];
    gene.keyOffset = run.steps[last[i].step].keyOffsets[last[i].position];
    gene.shown = &own;
    if (commit.lift.empty()) return;
    (*shown)[i] = Committed(own, commit, run.speciesKeyTable);
    gene.shown = &(*shown)[i];
    gene.lifted = &commit.lift;
    // A speciation of the gene tree's own placement that the commit made a
    // duplication.
    gene.turned.assign(commit.toDuplication.size(), 0);
    for (size_t k = 0; k < gene.turned.size() && k < own.event.size(); ++k) {
      gene.turned[k] = commit.toDuplication[k] != 0 &&
                       own.event[k] == static_cast<int>(GeneEvent::Speciation);
    }
  });
  values.domains.resize(run.steps.size());
  for (size_t i = 0; i < run.steps.size(); ++i) {
    const DomainStep& step = run.steps[i];
    DomainValues& domain = values.domains[i];
    domain.domainTree = run.domainTrees[i].get();
    if (i < run.domainList.size()) domain.path = run.domainList[i];
    domain.placements = &results[i].placements;
    domain.keyOffsets = &step.keyOffsets;
    domain.geneTrees.reserve(step.geneTrees.size());
    for (const tree* gene : step.geneTrees) {
      domain.geneTrees.push_back(indexOf.at(gene));
    }
  }
  return values;
}

RunView MakeRunView(const Settings& settings, const RunState& run) {
  std::vector<GeneSpeciesResult> shown;
  const RunValues values = ValuesOf(run, run.domainResults, &shown);
  const RunInputs inputs{settings.domainListPath, settings.geneFolder,
                         settings.speciesTreePath, settings.reportPath};
  return BuildRunView(values, settings.costs, inputs);
}

}  // namespace trirec
