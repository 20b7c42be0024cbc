// The worker pool, the ordered pipeline on it, and whole runs that must write the same bytes on one
// thread and on several.

#include "parallel/ParallelFor.h"

#include "parallel/EachInParallel.h"
#include "parallel/OrderedPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <new>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RandomFamily.h"
#include "RunSupport.h"
#include "TestSupport.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using reference::TreeShape;
using testing::Numbered;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

TEST(ParallelFor, CoversEveryIndexOnceWithinItsBudget) {
  for (int threads : {1, 2, 4, 7, 3}) {
    for (std::size_t count : {0, 1, 5, 1000, 4097}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " +
                   std::to_string(count) + " indices");
      std::vector<std::atomic<int>> hits(count);
      // Scratch by worker index: never two chunks at once.
      std::vector<std::atomic<int>> busy(static_cast<std::size_t>(threads));
      ParallelFor(threads, count, 16,
                  [&](std::size_t worker, std::size_t begin, std::size_t end) {
        ASSERT_LT(worker, static_cast<std::size_t>(threads));
        ASSERT_EQ(busy[worker]++, 0);
        ASSERT_LE(begin, end);
        // A call made from a body runs inline when this call holds the
        // pool; its worker indices are its own.
        ParallelFor(threads, end - begin, 1,
                    [&](std::size_t inner, std::size_t b, std::size_t e) {
          EXPECT_LT(inner, static_cast<std::size_t>(threads));
          for (std::size_t i = begin + b; i < begin + e; ++i) ++hits[i];
        });
        --busy[worker];
      });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1);
    }
  }
}

// Workers woken without a call spin, sleep again, and still take every
// later call, whatever its budget; the pool grows to a larger budget while
// its workers are still being made.
TEST(ParallelFor, WorkersWokenWithoutACallTakeTheNextOne) {
  for (int round = 0; round < 20; ++round) {
    const int threads = round % 3 + 2 + (round == 10 ? 10 : 0);
    WakeWorkers(threads);
    if (round % 2 == 0) {
      // Long enough for the woken workers to spin out and sleep again.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      WakeWorkers(threads);
    }
    std::vector<std::atomic<int>> hits(3000);
    ParallelFor(threads, hits.size(), 8,
                [&](std::size_t worker, std::size_t begin, std::size_t end) {
      ASSERT_LT(worker, static_cast<std::size_t>(threads));
      WakeWorkers(threads);  // from a body: no effect on the call
      for (std::size_t i = begin; i < end; ++i) ++hits[i];
    });
    for (const std::atomic<int>& h : hits) ASSERT_EQ(h.load(), 1);
  }
}

// Bodies that throw on several workers at once: the call returns only once
// no thread is in the body (the body's state is gone right after, which the
// sanitizer build would catch), the earliest chunk's exception is the one
// rethrown, every chunk before it ran, and the pool takes the next call
// whole.
TEST(ParallelFor, AThrowingBodyStopsTheCallAndRethrowsTheEarliest) {
  std::mt19937 random(22);
  for (int round = 0; round < 300; ++round) {
    const int threads = 2 + round % 7;
    const std::size_t count = 16 + random() % 200;
    std::vector<char> throws(count, 0);
    for (int t = 0; t < 4; ++t) throws[random() % count] = 1;
    std::size_t earliest = 0;
    while (!throws[earliest]) ++earliest;
    const bool outOfMemory = round % 5 == 0;
    std::atomic<int> inBody{0};
    std::atomic<std::size_t> calls{0};
    std::vector<std::atomic<int>> ran(count);
    std::string caught;
    try {
      ParallelFor(threads, count, 1, [&, spin = std::vector<int>(64, 1)](
                                         std::size_t, std::size_t begin,
                                         std::size_t end) {
        ++inBody;
        ++calls;
        for (std::size_t i = begin; i < end; ++i) {
          ++ran[i];
          // Long enough for the other workers to be in a body too.
          volatile int sum = 0;
          for (int k = 0; k < 2000; ++k) sum = sum + spin[k % 64];
          if (throws[i]) {
            --inBody;
            if (outOfMemory) throw std::bad_alloc();
            throw std::runtime_error(std::to_string(i));
          }
        }
        --inBody;
      });
      FAIL() << "nothing was rethrown";
    } catch (const std::bad_alloc&) {
      caught = "out of memory";
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    ASSERT_EQ(inBody.load(), 0);
    const std::size_t callsAtReturn = calls.load();
    ASSERT_EQ(caught, outOfMemory ? "out of memory" : std::to_string(earliest));
    for (std::size_t i = 0; i <= earliest; ++i) ASSERT_EQ(ran[i].load(), 1);
    std::vector<std::atomic<int>> hits(count);
    ParallelFor(threads, count, 1,
                [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ++hits[i];
    });
    for (const std::atomic<int>& h : hits) ASSERT_EQ(h.load(), 1);
    ASSERT_EQ(calls.load(), callsAtReturn);
  }
}

// Pieces are made once each, in runs of consecutive pieces that weigh
// enough together; a call too light for a worker runs on the caller; the
// first piece in index order that throws is the one rethrown.
TEST(EachInParallel, MakesEachPieceOnceInRunsOfEnoughWeight) {
  constexpr int kThreads = 4;
  struct Case {
    std::size_t count;
    std::uint64_t minWeight;
    std::uint64_t weight;  // of every piece; 0 for i % 7
  };
  for (const Case& c : {Case{0, 10, 1}, Case{1, 10, 1}, Case{1000, 1, 1},
                        Case{1000, 64, 1}, Case{1000, 64, 0},
                        Case{1000, 5, 1000}, Case{37, 1000, 1}}) {
    SCOPED_TRACE(std::to_string(c.count) + " pieces of weight " +
                 std::to_string(c.weight) + ", runs of " +
                 std::to_string(c.minWeight));
    const auto weightOf = [&](std::size_t i) {
      return c.weight == 0 ? std::uint64_t{i % 7} : c.weight;
    };
    std::vector<std::atomic<int>> made(c.count);
    std::vector<std::thread::id> by(c.count);
    EachInParallelWeighed(kThreads, c.count, c.minWeight, weightOf,
                          [&](std::size_t i) {
      ++made[i];
      by[i] = std::this_thread::get_id();
    });
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(made[i].load(), 1);
      total += weightOf(i);
    }
    if (total < c.minWeight) {
      for (const std::thread::id& id : by) {
        EXPECT_EQ(id, std::this_thread::get_id());
      }
    }
  }
  std::vector<int> tried(200, 0);
  try {
    EachInParallelWeighed(kThreads, tried.size(), 8,
                          [](std::size_t) { return 1; }, [&](std::size_t i) {
                            tried[i] = 1;
                            if (i == 150 || i == 40) throw std::bad_alloc();
                            if (i == 90) throw std::runtime_error("90");
                          });
    FAIL() << "nothing was rethrown";
  } catch (const std::bad_alloc&) {
  }
  for (int t : tried) EXPECT_EQ(t, 1);
}

// What a pipeline run did, item by item, told from its stages.
struct PipelineTrace {
  std::mutex mutex;
  std::vector<std::size_t> taken;
  std::vector<std::size_t> finished;
  std::atomic<int> working{0};
  std::atomic<int> mostWorking{0};
};

// Stages that record into trace; an item's work spins for a while (longer
// for some) so that works overlap.
PipelineStages TracingStages(PipelineTrace* trace, std::uint64_t bytes) {
  PipelineStages stages;
  stages.take = [trace, bytes](std::size_t, std::size_t i) {
    const std::lock_guard<std::mutex> lock(trace->mutex);
    trace->taken.push_back(i);
    return PipelineTake{true, bytes};
  };
  stages.work = [trace](std::size_t, std::size_t i, std::uint64_t*) {
    const int now = ++trace->working;
    for (int most = trace->mostWorking.load();
         now > most && !trace->mostWorking.compare_exchange_weak(most, now);) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(i % 3 == 0 ? 300 : 50));
    --trace->working;
  };
  stages.finish = [trace](std::size_t i, const std::exception_ptr&) {
    const std::lock_guard<std::mutex> lock(trace->mutex);
    trace->finished.push_back(i);
    return true;
  };
  return stages;
}

std::vector<std::size_t> UpTo(std::size_t n) {
  std::vector<std::size_t> all(n);
  for (std::size_t i = 0; i < n; ++i) all[i] = i;
  return all;
}

// Takes and finishes come in list order on any number of threads, works
// side by side but never more than the threads; a take that says it is the
// last, a finish that fails and a stage that throws each end the run where
// one thread would end it.
TEST(OrderedPipeline, TakesAndFinishesInListOrderAndStopsWhereOneThreadWould) {
  MemoryBudget unlimited(UINT64_MAX);
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    {
      PipelineTrace trace;
      EXPECT_TRUE(RunOrderedPipeline(threads, 60, TracingStages(&trace, 0),
                                     &unlimited));
      EXPECT_EQ(trace.taken, UpTo(60));
      EXPECT_EQ(trace.finished, UpTo(60));
      EXPECT_LE(trace.mostWorking.load(), threads);
      if (threads > 1) {
        EXPECT_GT(trace.mostWorking.load(), 1);
      }
    }
    {
      // Item 20's take is the last.
      PipelineTrace trace;
      PipelineStages stages = TracingStages(&trace, 0);
      const auto take = stages.take;
      stages.take = [take](std::size_t worker, std::size_t i) {
        PipelineTake t = take(worker, i);
        t.more = i != 20;
        return t;
      };
      EXPECT_TRUE(RunOrderedPipeline(threads, 60, stages, &unlimited));
      EXPECT_EQ(trace.taken, UpTo(21));
      EXPECT_EQ(trace.finished, UpTo(21));
    }
    {
      PipelineTrace trace;
      PipelineStages stages = TracingStages(&trace, 0);
      const auto finish = stages.finish;
      stages.finish = [finish](std::size_t i, const std::exception_ptr& e) {
        return finish(i, e) && i != 30;
      };
      EXPECT_FALSE(RunOrderedPipeline(threads, 60, stages, &unlimited));
      EXPECT_EQ(trace.finished, UpTo(31));
    }
    // Item 12's work throws, item 40's take throws: the first in list
    // order is rethrown once every item before it is finished, unless an
    // earlier finish failed.
    for (const std::size_t failing : {std::size_t{60}, std::size_t{5}}) {
      PipelineTrace trace;
      PipelineStages stages = TracingStages(&trace, 0);
      const auto work = stages.work;
      stages.work = [work](std::size_t worker, std::size_t i,
                           std::uint64_t* reserved) {
        work(worker, i, reserved);
        if (i == 12) throw std::runtime_error("12");
      };
      const auto take = stages.take;
      stages.take = [take](std::size_t worker, std::size_t i) {
        if (i == 40) throw std::runtime_error("40");
        return take(worker, i);
      };
      std::vector<std::size_t> toldThrown;
      const auto finish = stages.finish;
      stages.finish = [&, finish](std::size_t i, const std::exception_ptr& e) {
        if (e) toldThrown.push_back(i);
        return finish(i, e) && i != failing;
      };
      if (failing == 60) {
        EXPECT_THROW(RunOrderedPipeline(threads, 60, stages, &unlimited),
                     std::runtime_error);
        EXPECT_EQ(trace.finished, UpTo(13));
        EXPECT_EQ(toldThrown, std::vector<std::size_t>{12});
      } else {
        EXPECT_FALSE(RunOrderedPipeline(threads, 60, stages, &unlimited));
        EXPECT_EQ(trace.finished, UpTo(6));
        EXPECT_TRUE(toldThrown.empty());
      }
      for (std::size_t i : trace.taken) EXPECT_LT(i, 40u);
    }
  }
}

// Works reserve their bytes first: with room for two at once beside what
// is held, no more than two run side by side on six threads and the
// budget's peak stays within the limit; an item too big even alone runs
// all the same, with no other work beside it.
TEST(OrderedPipeline, WorkWaitsForTheBudgetAndThePeakStaysWithin) {
  constexpr std::uint64_t kHeld = 100;
  constexpr std::uint64_t kLimit = 1000;
  MemoryBudget budget(kLimit, [] { return kHeld; });
  PipelineTrace trace;
  PipelineStages stages = TracingStages(&trace, 400);
  const auto take = stages.take;
  std::atomic<int> besideTheBigOne{0};
  stages.take = [take](std::size_t worker, std::size_t i) {
    PipelineTake t = take(worker, i);
    if (i == 17) t.bytes = 5000;
    return t;
  };
  const auto work = stages.work;
  stages.work = [&, work](std::size_t worker, std::size_t i,
                          std::uint64_t* reserved) {
    if (i == 17) besideTheBigOne = trace.working.load();
    work(worker, i, reserved);
  };
  EXPECT_TRUE(RunOrderedPipeline(6, 40, stages, &budget));
  EXPECT_EQ(trace.finished, UpTo(40));
  EXPECT_EQ(trace.mostWorking.load(), 2);
  EXPECT_EQ(besideTheBigOne.load(), 0);
  EXPECT_LE(budget.PeakCommitted(), kLimit);
  EXPECT_EQ(budget.Reserved(), 0u);
}

struct RunFiles {
  std::string stdoutText;
  std::string stderrText;
  std::string report;
  std::string maplog;
  int status;
};

RunFiles RunWithThreads(const std::string& arguments, int threads,
                        bool keepMapLog = false) {
  fs::remove("report.txt");
  if (!keepMapLog) fs::remove("Maplog.txt");
  const testing::RunResult r = testing::RunTrirecBinary(
      arguments + " -o report.txt -t " + std::to_string(threads));
  return {r.out, r.err, ReadFile("report.txt"), ReadFile("Maplog.txt"),
          r.status};
}

void ExpectSameOnOneAndFourThreads(const std::string& arguments,
                                   int status = 0) {
  SCOPED_TRACE("trirec " + arguments);
  const RunFiles one = RunWithThreads(arguments, 1);
  const RunFiles four = RunWithThreads(arguments, 4);
  EXPECT_EQ(one.status, status) << one.stderrText;
  EXPECT_EQ(one.status, four.status);
  EXPECT_EQ(one.stdoutText, four.stdoutText);
  EXPECT_EQ(one.stderrText, four.stderrText);
  EXPECT_EQ(one.report, four.report);
  EXPECT_EQ(one.maplog, four.maplog);
}

const fs::path kSource = TRIREC_SOURCE_DIR;

TEST(Threads, ExamplesAndRealFamiliesWriteTheSameBytes) {
  ScopedTempDir dir;
  testing::CopyExamples();
  ExpectSameOnOneAndFourThreads(
      "-d examples/domains.txt -g examples/genes/ -s examples/species.tree");
  fs::copy(kSource / "tests/data/fungi16", ".", fs::copy_options::recursive);
  ExpectSameOnOneAndFourThreads(
      "-d list_copies.txt -g genes/ -s species.tree");
  ExpectSameOnOneAndFourThreads("-d list_evol.txt -g genes/ -s species.tree");
}

// A run that stops at a domain tree in the middle of the list: the lines
// of the trees before it, its own and nothing after, whether the trees
// after it would load or not.
TEST(Threads, StopAtTheSameDomainTree) {
  ScopedTempDir dir;
  fs::create_directories("genes");
  WriteFile("species.tree", "((A,B),(C,D));\n");
  WriteFile("genes/P.tree", "((a_A,b_B),c_C);\n");
  WriteFile("genes/Q.tree", "((d_D,e_C),f_A);\n");
  WriteFile("genes/R.tree", "((ab_A,b2_B),c2_C);\n");
  WriteFile("ok1.tree", "((x_a_P,y_b_P),z_d_Q);\n");
  WriteFile("ok2.tree", "(x_e_Q,(y_c_P,z_f_Q));\n");
  WriteFile("unmatched.tree", "((x_a_P,y_nope_P),z_d_Q);\n");
  WriteFile("missing.tree", "(x_a_P,y_g_S);\n");
  // New gene trees are read side by side; the first broken one in the
  // domain tree's order is the one reported, after the others' lines.
  WriteFile("genes/U.tree", "((u_A,v_B),w_C);\n");
  WriteFile("genes/V.tree", "((u_D,v_C),w_A);\n");
  WriteFile("genes/W.tree", "((u_A,v_B),w_C;\n");
  WriteFile("genes/X.tree", "(u_A,v_B;\n");
  WriteFile("broken.tree", "((x_u_U,y_u_W),(z_u_V,t_u_X));\n");
  // x_a_R lands on ab: a warning, kept in list order too.
  WriteFile("loose.tree", "((x_a_R,y_b2_R),z_d_Q);\n");
  struct Case {
    const char* list;
  };
  const Case cases[] = {
      {"ok1.tree\nloose.tree\nok2.tree\nunmatched.tree\nloose.tree\n"},
      {"ok1.tree\nok2.tree\nok1.tree\nmissing.tree\nunmatched.tree\n"},
      {"unmatched.tree\nok1.tree\n"},
      {"ok1.tree\nbroken.tree\nok2.tree\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    WriteFile("list.txt", c.list);
    ExpectSameOnOneAndFourThreads("-d list.txt -g genes/ -s species.tree", 1);
  }
}

// Random runs large enough that rows are split among workers: several
// domain trees over shared gene trees of up to 300 leaves; in the last
// round big enough (over a million cells each) that each domain tree's
// step runs on its own thread while the next one loads.
TEST(Threads, RandomRunsWriteTheSameBytes) {
  ScopedTempDir dir;
  std::mt19937 rng(31);
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    const bool big = round == kRounds - 1;
    fs::remove_all("run");
    testing::DrawFamily(
        {.species = {5, 40},
         .geneTrees = big ? testing::Span{4, 4} : testing::Span{2, 8},
         .geneLeaves = big ? testing::Span{1000, 1500} : testing::Span{2, 300},
         .domainTrees = {3, 3},
         .domainLeaves = big ? testing::Span{300, 400} : testing::Span{2, 200},
         .geneShape = TreeShape::Mixed,
         .domainShape = TreeShape::Mixed},
        &rng)
        .Write("run");
    ExpectSameOnOneAndFourThreads(
        "-d run/list.txt -g run/genes/ -s run/species.tree");
    if (::testing::Test::HasFailure()) break;
  }
}

// Hundreds of small domain trees: their steps go to the workers in
// batches, and with every worker busy the loading thread runs one itself.
// Output stays in list order and a run stops at the first failing domain
// tree (a leaf that matches nothing, a missing file, bad Newick, in the
// domain tree or in a gene tree it is the first to name), early, in a
// middle batch or in the last, on 2 threads as on 4 and 15 (domain trees
// read ahead in several chunks at once).
TEST(Threads, BatchesOfSmallDomainTreesKeepListOrder) {
  ScopedTempDir dir;
  std::mt19937 rng(47);
  constexpr int kDomainTrees = 400;
  const std::vector<std::string> paths =
      testing::DrawFamily({.species = {20, 20},
                           .geneTrees = {6, 6},
                           .geneLeaves = {150, 300},
                           .domainTrees = {kDomainTrees, kDomainTrees},
                           .domainLeaves = {2, 30},
                           .geneShape = TreeShape::Mixed,
                           .domainShape = TreeShape::Mixed},
                          &rng)
          .Write();
  WriteFile("unmatched.tree", "(x_nope_F0,y_g0q_F0);\n");
  WriteFile("bad.tree", "(x_g0q_F0,(y_g1q_F0);\n");
  // Failures of the gene trees a domain tree is the first to name: a leaf
  // of no species, a missing file, bad Newick.
  WriteFile("genes/famS.tree", "((s1_S0,s2_nospecies),s3_S1);\n");
  WriteFile("nospecies.tree", "(x_s1_famS,y_s3_famS);\n");
  WriteFile("nogene.tree", "(x_g0q_F0,y_z_famNone);\n");
  WriteFile("genes/famBad.tree", "((b1_S0,b2_S1);\n");
  WriteFile("badgene.tree", "(x_b1_famBad,y_g0q_F0);\n");
  // g1q lies in F0, not in F1: a loose-match warning.
  WriteFile("loose.tree", "(x_g1q_F1,y_g2q_F0);\n");
  // Domain trees are read ahead of their turn: a file that is missing, or
  // that is the map log, which every load before it may create or append
  // to, must read as it reads in its turn.
  const std::string logTree = "(x_g0q_F0,y_g1q_F0);\n";
  struct Case {
    std::vector<std::pair<int, std::string>> entries;  // list index, path
    int status;
    const char* mapLog = nullptr;  // the log's text before the run
  };
  const Case cases[] = {
      {{}, 0},
      {{{150, "unmatched.tree"}}, 1},
      {{{kDomainTrees - 1, "unmatched.tree"}}, 1},
      {{{5, "missing.tree"}}, 1},
      {{{kDomainTrees - 1, "missing.tree"}}, 1},
      {{{40, "bad.tree"}}, 1},
      {{{3, "Maplog.txt"}}, 1},
      {{{3, "Maplog.txt"}}, 0, logTree.c_str()},
      {{{0, "nospecies.tree"}}, 1},
      {{{120, "nospecies.tree"}}, 1},
      {{{200, "nogene.tree"}}, 1},
      {{{kDomainTrees - 1, "badgene.tree"}}, 1},
      // The first failure in list order ends the run, whichever kind of
      // failure comes after it.
      {{{100, "unmatched.tree"}, {101, "nospecies.tree"}}, 1},
      {{{100, "nogene.tree"}, {130, "unmatched.tree"}}, 1},
      {{{60, "loose.tree"}, {61, "loose.tree"}, {300, "badgene.tree"}}, 1},
      {{{2, "loose.tree"}, {250, "loose.tree"}, {kDomainTrees - 1,
                                                 "loose.tree"}},
       0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> entries = paths;
    std::string trace;
    for (const auto& [at, path] : c.entries) {
      entries[static_cast<size_t>(at)] = path;
      trace += path + " at " + std::to_string(at) + "; ";
    }
    SCOPED_TRACE(trace);
    std::string list;
    for (const std::string& path : entries) list += path + "\n";
    WriteFile("list.txt", list);
    const std::string arguments = "-d list.txt -g genes/ -s species.tree";
    auto run = [&](int threads) {
      if (c.mapLog != nullptr) WriteFile("Maplog.txt", c.mapLog);
      return RunWithThreads(arguments, threads, c.mapLog != nullptr);
    };
    const RunFiles one = run(1);
    EXPECT_EQ(one.status, c.status) << one.stderrText;
    for (int threads : {2, 4, 15}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const RunFiles many = run(threads);
      EXPECT_EQ(one.status, many.status);
      EXPECT_EQ(one.stdoutText, many.stdoutText);
      EXPECT_EQ(one.stderrText, many.stderrText);
      EXPECT_EQ(one.report, many.report);
      EXPECT_EQ(one.maplog, many.maplog);
    }
  }
}

// A list of one domain tree: its gene trees are read while it is parsed,
// from names found by a first look at its text. Output, log and the first
// failure are a one-thread run's whether the tree, its gene trees or their
// leaves are at fault.
TEST(Threads, ALoneDomainTreeReadsItsGeneTreesBesideIt) {
  ScopedTempDir dir;
  fs::create_directories("genes");
  WriteFile("species.tree", "((A,B),(C,D));\n");
  WriteFile("genes/P.tree", "((a_A,b_B),c_C);\n");
  WriteFile("genes/Q.tree", "((d_D,e_C),f_A);\n");
  WriteFile("genes/U.tree", "((u_A,v_B),w_C);\n");
  WriteFile("genes/V.tree", "((u_D,v_C),w_A);\n");
  WriteFile("genes/W.tree", "((u_A,v_B),w_C;\n");
  WriteFile("genes/X.tree", "(u_A,v_B;\n");
  WriteFile("genes/Y.tree", "((a_A,b_Z),c_C);\n");
  struct Case {
    const char* domainTree;
    int status;
  };
  const Case cases[] = {
      {"(((x_a_P,y_b_P),z_d_Q),(w_u_U,v_u_V));", 0},
      // Blanks, a carriage return, branch lengths and internal names.
      {"((x_a_P:1, y_b _P)n:2,\r\n z_d_Q:0.5)r;", 0},
      {"(x_a_P,(y_g_S,z_u_U));", 1},
      {"((x_u_U,y_u_W),(z_u_V,t_u_X));", 1},
      {"((x_a_P,y_nope_P),z_d_Q);", 1},
      {"(x_a_Y,y_c_Y);", 1},
      {"((x_a_P,y_b_P),z_d_Q;", 1},
      {"(x_a_P,y_b_P)(z_d_Q,w_e_Q);", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domainTree);
    WriteFile("dom.tree", std::string(c.domainTree) + "\n");
    WriteFile("list.txt", "dom.tree\n");
    // Gene trees are placed on the species tree as they are read, with the
    // run's costs.
    for (const char* costs : {"", " -GD 4 -GL 0"}) {
      const std::string arguments =
          std::string("-d list.txt -g genes/ -s species.tree") + costs;
      ExpectSameOnOneAndFourThreads(arguments, c.status);
      const RunFiles two = RunWithThreads(arguments, 2);
      const RunFiles one = RunWithThreads(arguments, 1);
      EXPECT_EQ(one.stdoutText, two.stdoutText);
      EXPECT_EQ(one.stderrText, two.stderrText);
      EXPECT_EQ(one.report, two.report);
      EXPECT_EQ(one.maplog, two.maplog);
    }
  }
}

}  // namespace
}  // namespace trirec
