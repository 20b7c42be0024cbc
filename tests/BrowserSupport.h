#pragma once
// Headless Chromium for the page's tests: found through TRIREC_CHROMIUM or
// on PATH, started with a fresh profile and no network chatter, and asked
// for the DOM after the page's scripts ran, or for a screenshot.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "RunSupport.h"
#include "TestSupport.h"

namespace trirec::testing {

inline constexpr const char* kChromiumPackage = "chromium";

// The browser to run: TRIREC_CHROMIUM when set, else the first of chromium
// and chromium-browser on PATH; empty when there is none.
inline std::string FindChromium() {
  if (const char* setting = std::getenv("TRIREC_CHROMIUM")) {
    if (*setting != '\0') return setting;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::istringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
      if (dir.empty()) continue;
      const std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return {};
}

struct BrowserResult {
  int status;       // the browser's exit status
  std::string out;  // standard output: the DOM for --dump-dom
  std::string log;  // standard error, with the page's console lines
};

// Runs chromium headless on the page file with the extra flags given. A new
// empty profile each time, so nothing carries over between runs; the
// sandbox is left on unless we run as root, where Chromium refuses it.
inline BrowserResult RunChromium(const std::string& chromium,
                                 const std::filesystem::path& page,
                                 const std::string& flags) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "trirec-chromium-XXXXXX")
          .string();
  const std::string profile = mkdtemp(pattern.data());
  const std::string command =
      "timeout 120 '" + chromium +
      "' --headless --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update"
      " --disable-sync --enable-logging=stderr --user-data-dir='" +
      profile + "'" + (geteuid() == 0 ? " --no-sandbox" : "") + " " + flags +
      " 'file://" + std::filesystem::absolute(page).string() + "'";
  const RunResult r = RunShell(command);
  std::error_code ec;
  std::filesystem::remove_all(profile, ec);
  return {r.status, r.out, r.err};
}

// The lines of the browser's log that come from the page's console: any
// message, warning, error or uncaught exception of its script.
inline std::string ConsoleLines(const std::string& log) {
  std::istringstream lines(log);
  std::string line;
  std::string found;
  while (std::getline(lines, line)) {
    if (line.find(":CONSOLE") != std::string::npos) found += line + '\n';
  }
  return found;
}

}  // namespace trirec::testing

// Skips the test when no browser is there, naming the package to install.
#define TRIREC_REQUIRE_CHROMIUM(variable)                                   \
  const std::string variable = ::trirec::testing::FindChromium();           \
  if (variable.empty()) {                                                   \
    GTEST_SKIP() << "chromium not found (install the Debian package "      \
                 << ::trirec::testing::kChromiumPackage                     \
                 << ", or set TRIREC_CHROMIUM)";                            \
  }
