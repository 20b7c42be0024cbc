// trirec_measure: runs one command and prints its wall time, its peak
// resident memory and how it ended, as the operating system reports them:
//
//   trirec_measure [-timeout SECONDS] -- COMMAND [ARGUMENTS...]
//   0.612345 75120 0        (seconds, KiB, exit status)
//
// The command's standard output goes to /dev/null; its standard error is
// kept. The last word is the exit status, "signal N", or "timeout" when
// the command was stopped after SECONDS. The command is forked from this
// small process rather than from a script's interpreter, so its maximum
// resident size does not count pages shared with an interpreter before the
// exec, and the wall time holds no interpreter start-up.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExecFailed = 127;  // the shell's status for a missing command

int Usage() {
  std::fprintf(stderr,
               "usage: trirec_measure [-timeout SECONDS] -- COMMAND [ARGS...]\n");
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  double timeoutSeconds = 0;  // 0: no limit
  int first = 1;
  for (; first < argc && std::strcmp(argv[first], "--") != 0; ++first) {
    std::string word = argv[first];
    std::string value;
    if (word.rfind("-timeout=", 0) == 0) {
      value = word.substr(9);
    } else if (word == "-timeout" && first + 1 < argc) {
      value = argv[++first];
    } else {
      return Usage();
    }
    char* end = nullptr;
    timeoutSeconds = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !(timeoutSeconds > 0)) return Usage();
  }
  if (first + 1 >= argc) return Usage();
  char** command = argv + first + 1;

  // SIGCHLD stays blocked so that sigtimedwait can wait for it with a limit.
  sigset_t childSignal;
  sigemptyset(&childSignal);
  sigaddset(&childSignal, SIGCHLD);
  sigprocmask(SIG_BLOCK, &childSignal, nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("trirec_measure: fork");
    return kExitFailure;
  }
  if (child == 0) {
    sigprocmask(SIG_UNBLOCK, &childSignal, nullptr);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(command[0], command);
    std::fprintf(stderr, "trirec_measure: %s: %s\n", command[0],
                 std::strerror(errno));
    _exit(kExecFailed);
  }

  bool timedOut = false;
  if (timeoutSeconds > 0) {
    const auto deadline =
        start + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds(0)) {
        timedOut = true;
        break;
      }
      const auto ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timespec wait{static_cast<time_t>(ns / 1'000'000'000),
                    static_cast<long>(ns % 1'000'000'000)};
      if (sigtimedwait(&childSignal, nullptr, &wait) == SIGCHLD) break;
      if (errno == EAGAIN) {
        timedOut = true;
        break;
      }
      // EINTR: wait again for what is left.
    }
    if (timedOut) kill(child, SIGKILL);
  }

  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("trirec_measure: wait4");
      return kExitFailure;
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();

  std::string ending;
  if (timedOut) {
    ending = "timeout";
  } else if (WIFEXITED(status)) {
    ending = std::to_string(WEXITSTATUS(status));
  } else {
    ending = "signal " + std::to_string(WTERMSIG(status));
  }
  // ru_maxrss is in KiB on Linux.
  std::printf("%.6f %ld %s\n", wall, usage.ru_maxrss, ending.c_str());
  return kExitOk;
}
