// Runs on a pseudo-terminal: what the screen shows at the end, once the
// carriage returns and erase-line sequences are applied, is exactly what
// the same run writes to files, however the progress line came and went
// and however the run ended.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "RunSupport.h"
#include "TestSupport.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::Numbered;
using testing::ReadFile;
using testing::RunTrirecBinary;
using testing::ScopedTempDir;
using testing::WriteFile;

struct TerminalRun {
  int status = -1;  // exit status, or -1 when a signal ended the run
  int signal = 0;   // the signal that ended it, or 0
  std::string raw;  // every byte the terminal received
};

// Runs trirec with its standard streams on a new pseudo-terminal. When
// interruptAt is given, SIGINT is sent once the terminal has shown it.
TerminalRun RunOnTerminal(const std::vector<std::string>& arguments,
                          const std::string& interruptAt = "") {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  const std::string slaveName = ptsname(master);
  std::vector<std::string> words = {TRIREC_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(127);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(slave);
    close(master);
    execv(argv[0], argv.data());
    _exit(127);
  }
  bool interrupted = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd wait{master, POLLIN, 0};
    if (poll(&wait, 1, 100) < 0) break;
    char buffer[4096];
    const ssize_t n = (wait.revents & (POLLIN | POLLHUP)) != 0
                          ? read(master, buffer, sizeof buffer)
                          : 0;
    if (n > 0) run.raw.append(buffer, static_cast<size_t>(n));
    if (n < 0) break;  // EIO: the run closed the terminal
    if (!interrupted && !interruptAt.empty() &&
        run.raw.find(interruptAt) != std::string::npos) {
      kill(pid, SIGINT);
      interrupted = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the run did not end";
      break;
    }
  }
  close(master);
  int raw = 0;
  waitpid(pid, &raw, 0);
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
  return run;
}

// The screen after the bytes: a carriage return goes back to the start of
// the row, a line feed down one row, ESC [ K erases to the end of the row,
// and anything else is written over what the row holds.
std::string Screen(const std::string& raw) {
  std::vector<std::string> rows(1);
  size_t row = 0;
  size_t column = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      if (++row == rows.size()) rows.emplace_back();
    } else if (c == '\x1b') {
      if (raw.compare(i, 3, "\x1b[K") != 0) {
        ADD_FAILURE() << "an escape sequence other than erase-line at " << i;
        return "";
      }
      if (rows[row].size() > column) rows[row].resize(column);
      i += 2;
    } else {
      if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
      rows[row][column++] = c;
    }
  }
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) {
    text += rows[i];
    if (i + 1 < rows.size()) text += '\n';
  }
  return text;
}

// True when the screen holds the lines of out and of err, each stream's in
// its order, and nothing else, and ends on an empty row.
::testing::AssertionResult ShowsExactly(const std::string& screen,
                                        const std::string& out,
                                        const std::string& err) {
  if (screen.empty() || screen.back() != '\n') {
    return ::testing::AssertionFailure()
           << "the last row is not empty:\n" << screen;
  }
  const std::vector<std::string> shown = Lines(screen);
  const std::vector<std::string> outLines = Lines(out);
  const std::vector<std::string> errLines = Lines(err);
  size_t o = 0;
  size_t e = 0;
  for (const std::string& line : shown) {
    if (o < outLines.size() && line == outLines[o]) {
      ++o;
    } else if (e < errLines.size() && line == errLines[e]) {
      ++e;
    } else {
      return ::testing::AssertionFailure()
             << "the screen shows '" << line << "', which no file holds "
             << "there:\n" << screen;
    }
  }
  if (o < outLines.size() || e < errLines.size()) {
    return ::testing::AssertionFailure() << "lines are missing:\n" << screen;
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

constexpr const char* kExampleArguments =
    "-d examples/domains.txt -g examples/genes/ -s examples/species.tree -o "
    "report.txt";

TEST(Terminal, ScreenShowsWhatFilesHold) {
  struct Case {
    const char* what;
    const char* threads;
    const char* extraTree;  // a fourth domain tree, or null
    int status;
    bool progressShown;  // surely drawn before the run ends
  };
  const Case cases[] = {
      {"whole run", "1", nullptr, 0, true},
      {"whole run on threads", "4", nullptr, 0, true},
      // The fourth domain tree names a gene tree that is missing, so the
      // run fails once the first three have been reconciled.
      {"error after three steps", "1", "(d1_x1_famZ,d2_x2_famZ);\n", 1, true},
      {"error on threads", "4", "(d1_x1_famZ,d2_x2_famZ);\n", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    testing::CopyExamples();
    if (c.extraTree != nullptr) {
      WriteFile("examples/domains/bad.tree", c.extraTree);
      WriteFile("examples/domains.txt",
                ReadFile("examples/domains.txt") + "examples/domains/bad.tree\n");
    }
    const std::string arguments =
        std::string(kExampleArguments) + " -t " + c.threads;
    const TerminalRun shown = RunOnTerminal(Words(arguments));
    ASSERT_EQ(shown.status, c.status) << shown.raw;
    if (c.progressShown) {
      EXPECT_NE(shown.raw.find("\r\x1b[Ktrirec: domain tree "),
                std::string::npos)
          << shown.raw;
    }
    fs::remove("report.txt");
    const testing::RunResult files = RunTrirecBinary(arguments);
    ASSERT_EQ(files.status, c.status) << files.err;
    EXPECT_TRUE(ShowsExactly(Screen(shown.raw), files.out, files.err));
  }
}

// SIGINT while the progress line is up: the line is erased and the run
// still ends by the signal, with no report appended.
TEST(Terminal, InterruptErasesTheLine) {
  const char* species[] = {"human", "chimp", "mouse", "rat", "chicken"};
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    ScopedTempDir dir;
    testing::CopyExamples();
    fs::create_directory("big");
    WriteFile("big/fam.tree",
              testing::CaterpillarNewick(1500, [&](int i) {
                return Numbered("a", i, "_") + species[i % 5];
              }));
    WriteFile("dom.tree", testing::CaterpillarNewick(500, [](int i) {
                return Numbered("d", i, "_") + Numbered("a", i, "_fam");
              }));
    WriteFile("list.txt", "dom.tree\n");
    const TerminalRun shown = RunOnTerminal(
        Words(std::string("-d list.txt -g big/ -s examples/species.tree -o "
                          "report.txt -t ") +
              threads),
        "trirec: domain tree 1 of 1");
    EXPECT_EQ(shown.signal, SIGINT) << shown.status << shown.raw;
    EXPECT_EQ(Screen(shown.raw),
              "Output file is: report.txt\n"
              "Input Domain file is: list.txt\n"
              "list.txt\t1\n"
              "Species Tree built, size: 15\n"
              "Parsing dom.tree\n"
              "Mapped Gene Trees Number: 1\n");
    EXPECT_FALSE(fs::exists("report.txt"));
  }
}

}  // namespace
}  // namespace trirec
