#pragma once
// Runs the built trirec binary as a process in the working directory.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace trirec::testing {

struct RunResult {
  int status;       // exit status, -1 when the process did not exit
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a shell command line and collects what it printed.
inline RunResult RunShell(const std::string& command) {
  const std::string redirected = command + " >run.stdout 2>run.stderr";
  const int raw = std::system(redirected.c_str());
  RunResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                   ReadFile("run.stdout"), ReadFile("run.stderr")};
  std::filesystem::remove("run.stdout");
  std::filesystem::remove("run.stderr");
  return result;
}

// The trirec binary the tests run as a process: TRIREC_TEST_BINARY when
// set (another build, to count what it loses), else this build's.
inline std::string TrirecBinary() {
  const char* other = std::getenv("TRIREC_TEST_BINARY");
  return other != nullptr ? other : TRIREC_BINARY;
}

// TrirecBinary with the given argument text and a time limit, so that a run
// that blocks fails the test instead of hanging it.
inline RunResult RunTrirecWithTimeout(const std::string& arguments) {
  return RunShell("timeout 20 '" + TrirecBinary() + "' " + arguments);
}

// trirec with the given argument text.
inline RunResult RunTrirecBinary(const std::string& arguments) {
  return RunShell(std::string("'") + TRIREC_BINARY + "' " + arguments);
}

// The same, with files limited to maxKiB: a write past the limit fails
// instead of killing the process.
inline RunResult RunTrirecBinaryWithFileLimit(const std::string& arguments,
                                              int maxKiB) {
  return RunShell("bash -c \"trap '' XFSZ; ulimit -f " +
                  std::to_string(maxKiB) + "; exec '" + TRIREC_BINARY + "' " +
                  arguments + "\"");
}

}  // namespace trirec::testing
