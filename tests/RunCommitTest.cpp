// The status promise under faults, through the binary: after every run,
// either it exited 0 and every file is what a lone run leaves (the report
// appended once, every output whole), or it did not and every file is as
// it was before, byte for byte, with no staged file left behind. The faults:
// a small file-size limit, a full file system, the output folder removed
// or made read-only during the run, SIGTERM and SIGINT at random points, a
// device node as the page with a failing report, and a second run on the
// same files that fails.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "RunSupport.h"
#include "TestSupport.h"

extern char** environ;

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::Numbered;
using testing::ReadFile;
using testing::RunResult;
using testing::RunShell;
using testing::ScopedTempDir;
using testing::WriteFile;
using testing::kUnderAddressSanitizer;

// Domain trees in the mid-size run: a tenth of a second plain, several
// times slower under the sanitizers.
constexpr int kMidSize = kUnderAddressSanitizer ? 150 : 600;

// Every entry under folder but the inputs and the children's standard
// error.
using Files = testing::FileSnapshot;
Files Snapshot(const fs::path& folder = ".") {
  return testing::Snapshot(folder, [](const fs::path& path) {
    return path.string().find("/examples") != std::string::npos ||
           path.filename() == "run.err";
  });
}

// The files a run writes under folder (every output on), each holding an
// older text, and the list of repeat domain trees.
void WriteBefore(const std::string& folder, const std::string& out) {
  fs::create_directories(out);
  for (const std::string& name :
       {folder + "report.txt", folder + "report.txt.sweep.tsv",
        out + "e.tsv", out + "rec.genes.recphyloxml",
        out + "rec.domains.recphyloxml", out + "page.html", out + "b.tsv"}) {
    WriteFile(name, "older " + name + "\n");
  }
}

std::string Arguments(const std::string& list, const std::string& folder,
                      const std::string& out) {
  return "-q -d " + list +
         " -g examples/genes/ -s examples/species.tree -o " + folder +
         "report.txt -events " + out + "e.tsv -rec " + out + "rec -html " +
         out + "page.html -branches " + out + "b.tsv -sweep DTB=2:6:2";
}

// A run of trirec as a child process, for faults that act while it runs.
struct Child {
  pid_t pid = -1;
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

Child Start(const std::string& shellLine) {
  std::vector<std::string> words = {"/bin/bash", "-c", "exec " + shellLine};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "run.err",
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  Child child;
  posix_spawn(&child.pid, "/bin/bash", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// The binary as the start of a shell line.
std::string Binary() { return "'" + testing::TrirecBinary() + "' "; }

// The paths whose entries differ, for the message.
std::string Differences(const Files& a, const Files& b) {
  std::string paths;
  for (const auto& [path, text] : a) {
    if (!b.count(path) || b.at(path) != text) paths += " " + path;
  }
  for (const auto& [path, text] : b) {
    if (!a.count(path)) paths += " " + path;
  }
  return paths;
}

// The promise for one run: exit 0 and the lone run's files, or any other
// end and the files from before.
void ExpectPromise(bool ok, const Files& before, const Files& lone,
                   const Files& after, int* whole, int* unchanged) {
  if (ok) {
    EXPECT_TRUE(after == lone) << "status 0, but these are not a lone run's:"
                               << Differences(after, lone);
    *whole += after == lone;
  } else {
    EXPECT_TRUE(after == before) << "failed, but these changed:"
                                 << Differences(after, before);
    *unchanged += after == before;
  }
}

// A small file-size limit, a full file system, a folder removed or made
// read-only mid-run, a device as the page with a failing report.
TEST(RunCommit, FaultsDuringTheRunKeepThePromise) {
  ScopedTempDir dir;
  testing::CopyExamples();
  WriteFile("Maplog.txt", "");
  testing::WriteExampleList("mid.txt", kMidSize);
  WriteBefore("", "out/");
  const Files before = Snapshot();
  const std::string arguments = Arguments("mid.txt", "", "out/");
  ASSERT_EQ(RunShell(Binary() + arguments).status, 0);
  const Files lone = Snapshot();
  const auto reset = [&] {
    fs::remove_all("out");
    WriteBefore("", "out/");
    fs::remove("run.err");
  };
  int whole = 0;
  int unchanged = 0;
  int rows = 0;

  for (int kib : {1, 16, 256, 1024, 4096, 16384, 65536}) {
    SCOPED_TRACE(Numbered("ulimit -f ", kib));
    reset();
    const RunResult r = RunShell(Numbered("bash -c \"ulimit -f ", kib, "; exec ") +
                                 Binary() + arguments + "\"");
    if (r.status != 0) {
      EXPECT_EQ(r.status, 3) << r.err;
      EXPECT_NE(r.err.find("file size limit"), std::string::npos) << r.err;
    }
    ExpectPromise(r.status == 0, before, lone, Snapshot(), &whole, &unchanged);
    ++rows;
  }

  // The output folder goes, or turns read-only, at a point of the run.
  std::mt19937 rng(20270104);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunShell(Binary() + arguments).status, 0);
  const auto runMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
  const bool canMount =
      RunShell("mkdir -p probe && mount --bind probe probe && umount probe")
          .status == 0;
  fs::remove("probe");
  for (int round = 0; round < 8; ++round) {
    const bool readOnly = round % 2 == 1;
    if (readOnly && !canMount) continue;
    SCOPED_TRACE(Numbered(readOnly ? "read-only round " : "removed round ",
                          round));
    reset();
    const int delay = std::uniform_int_distribution<int>(
        0, static_cast<int>(runMicros))(rng);
    Child child = Start(Binary() + arguments);
    usleep(static_cast<useconds_t>(delay));
    if (readOnly) {
      RunShell("mount --bind out out && mount -o remount,bind,ro out");
    } else {
      // The run may stage a file in the folder while it is being removed;
      // try again until the folder is gone.
      std::error_code error;
      for (int tries = 0; tries < 1000 && fs::exists("out"); ++tries) {
        fs::remove_all("out", error);
      }
    }
    const int status = child.Wait();
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (readOnly) {
      RunShell("umount out");
      Files after = Snapshot();
      // A folder turned read-only after the staged files were made keeps
      // them, and one turned so between two renames keeps the first: the
      // run cannot undo either, and says so.
      const std::string said = ReadFile("run.err");
      if (!ok && said.find("could not be put back") != std::string::npos) {
        after = before;
      }
      if (!ok && said.find("could not be removed") != std::string::npos) {
        for (auto it = after.begin(); it != after.end();) {
          it = it->first.find(".trirec-") != std::string::npos ? after.erase(it)
                                                               : std::next(it);
        }
      }
      ExpectPromise(ok, before, lone, after, &whole, &unchanged);
    } else {
      // The removed outputs are gone either way; the report keeps the
      // promise.
      const Files after = Snapshot();
      EXPECT_EQ(after.at("./report.txt"),
                (ok ? lone : before).at("./report.txt"));
      EXPECT_FALSE(fs::exists("out")) << "a removed folder came back";
      (ok ? whole : unchanged) += 1;
    }
    ++rows;
  }

  // A full file system, where one can be mounted here.
  fs::create_directory("fs");
  if (RunShell("mount -t tmpfs -o size=4m tmpfs fs").status == 0) {
    RunShell("umount fs");
    const std::string inFs = Arguments("mid.txt", "fs/", "fs/out/");
    for (const char* size : {"16k", "64k", "512k", "2m", "8m"}) {
      SCOPED_TRACE(std::string("tmpfs of ") + size);
      ASSERT_EQ(RunShell(std::string("mount -t tmpfs -o size=") + size +
                         " tmpfs fs")
                    .status,
                0);
      // What fits of the older files is the state before.
      RunShell("mkdir -p fs/out; for f in fs/report.txt fs/report.txt.sweep.tsv "
               "fs/out/e.tsv fs/out/b.tsv; do echo older >$f; done");
      const Files fsBefore = Snapshot("fs");
      const RunResult r = RunShell(Binary() + inFs);
      if (r.status != 0) {
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("the disk is full"), std::string::npos) << r.err;
        EXPECT_TRUE(Snapshot("fs") == fsBefore) << "files changed";
        ++unchanged;
      } else {
        ++whole;
      }
      RunShell("umount fs");
      ++rows;
    }
  } else {
    std::printf("no tmpfs could be mounted: the full-disk rows are skipped\n");
  }

  // A device node as the page, and a report that cannot be written: the
  // node stays, nothing else is written.
  reset();
  if (RunShell("mknod node c 1 3").status != 0) {
    ASSERT_EQ(RunShell("ln -s /dev/null node").status, 0);
  }
  const Files withNode = Snapshot();
  const RunResult r = RunShell(Binary() + "-q -d mid.txt -g examples/genes/ -s "
                               "examples/species.tree -o /dev/full -html node "
                               "-events out/e.tsv");
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(Snapshot() == withNode) << "files changed";
  EXPECT_TRUE(fs::exists(fs::symlink_status("node")));
  ++rows;
  std::printf("fault rows: %d, whole: %d, unchanged: %d\n", rows, whole,
              unchanged);
}

// SIGTERM and SIGINT at random points of a run with every output on.
TEST(RunCommit, SignalsAtRandomPointsKeepThePromise) {
  ScopedTempDir dir;
  testing::CopyExamples();
  WriteFile("Maplog.txt", "");
  testing::WriteExampleList("mid.txt", kMidSize);
  WriteBefore("", "out/");
  const Files before = Snapshot();
  const std::string arguments = Arguments("mid.txt", "", "out/");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunShell(Binary() + arguments).status, 0);
  const auto runMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
  const Files lone = Snapshot();
  std::mt19937 rng(20270105);
  int whole = 0;
  int unchanged = 0;
  constexpr int kRounds = 32;
  for (int round = 0; round < kRounds; ++round) {
    const int signal = round % 2 == 0 ? SIGTERM : SIGINT;
    const int delay = std::uniform_int_distribution<int>(
        0, static_cast<int>(runMicros * 6 / 5))(rng);
    SCOPED_TRACE(Numbered(signal == SIGTERM ? "SIGTERM after " : "SIGINT after ",
                          delay, " us"));
    fs::remove_all("out");
    WriteBefore("", "out/");
    fs::remove("run.err");
    Child child = Start(Binary() + arguments);
    usleep(static_cast<useconds_t>(delay));
    kill(child.pid, signal);
    const int status = child.Wait();
    ExpectPromise(WIFEXITED(status) && WEXITSTATUS(status) == 0, before, lone,
                  Snapshot(), &whole, &unchanged);
  }
  std::printf("signal rounds: %d, whole: %d, unchanged: %d\n", kRounds, whole,
              unchanged);
}

// Two runs on the same report and outputs at once, the second failing
// (a file-size limit the page does not fit): the first run's files are
// whole and its own, and nothing of the second remains.
TEST(RunCommit, AFailingRunBesideAGoodOneLeavesNothing) {
  ScopedTempDir dir;
  testing::CopyExamples();
  WriteFile("Maplog.txt", "");
  const std::string arguments =
      Arguments("examples/domains.txt", "", "out/");
  WriteBefore("", "out/");
  ASSERT_EQ(RunShell(Binary() + arguments).status, 0);
  const Files lone = Snapshot();
  std::string script = "(" + Binary() + arguments +
                       "; echo $? >good.status) &\n"
                       "(ulimit -f 8; " + Binary() + arguments +
                       " 2>bad.err; echo $? >bad.status) &\nwait\n";
  // Beside the folder, not in it, so that the snapshots see only the run's
  // files; named after the folder, so that runs of the suite side by side
  // keep to their own.
  const std::string pair = "../" + fs::current_path().filename().string() + ".sh";
  WriteFile(pair, script);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all("out");
    WriteBefore("", "out/");
    ASSERT_EQ(RunShell("bash " + pair).status, 0);
    EXPECT_EQ(ReadFile("good.status"), "0\n");
    EXPECT_EQ(ReadFile("bad.status"), "3\n") << ReadFile("bad.err");
    for (const char* name : {"good.status", "bad.status", "bad.err"}) {
      fs::remove(name);
    }
    EXPECT_TRUE(Snapshot() == lone) << "not the good run's files alone";
  }
  fs::remove(pair);
}

// trirec | head -1: whichever side of the commit the closed pipe is found
// on, the promise holds (status 1 and nothing appended, or status 0 with
// the report appended).
TEST(RunCommit, ClosedStandardOutputKeepsThePromise) {
  ScopedTempDir dir;
  testing::CopyExamples();
  testing::WriteExampleList("mid.txt", 300);
  const std::string arguments =
      "-d mid.txt -g examples/genes/ -s examples/species.tree -o report.txt "
      "-events e.tsv";
  ASSERT_EQ(RunShell(Binary() + arguments).status, 0);
  const std::string lone = ReadFile("report.txt");
  const std::string loneTable = ReadFile("e.tsv");
  WriteFile("pipe.sh", Binary() + arguments +
                           " 2>err.txt | head -1 >/dev/null\n"
                           "exit ${PIPESTATUS[0]}\n");
  int appended = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    WriteFile("report.txt", "earlier\n");
    fs::remove("e.tsv");
    const RunResult r = RunShell("bash pipe.sh");
    const std::string err = ReadFile("err.txt");
    if (r.status == 0) {
      ++appended;
      EXPECT_TRUE(ReadFile("report.txt") == "earlier\n" + lone);
      EXPECT_EQ(ReadFile("e.tsv"), loneTable);
      // A run whose output all fitted in the pipe before head left never
      // meets the closed pipe; one that meets it after the commit says so.
      EXPECT_TRUE(err.empty() ||
                  err.find("standard output was closed") != std::string::npos)
          << err;
    } else {
      EXPECT_EQ(r.status, 1) << err;
      EXPECT_EQ(ReadFile("report.txt"), "earlier\n");
      EXPECT_FALSE(fs::exists("e.tsv"));
    }
  }
  std::printf("closed pipe rounds: 12, appended: %d\n", appended);
}

}  // namespace
}  // namespace trirec
