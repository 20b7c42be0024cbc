/*
 * Runs raw fuzz bytes through the tree reader, the option step or a whole run, and turns a broken
 * promise into false plus a reason in *why. Bytes become text, which Split cuts into words or file
 * contents where a check needs several. The whole-run check works through fixed relative file
 * names, so it overwrites files in the current directory, and two such runs must not share one.
 */
#include "FuzzChecks.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "run/Driver.h"
#include "cli/Options.h"
#include "trees/NewickReader.h"
#include "trees/NewickWriter.h"
#include "trees/Numbering.h"

namespace trirec::fuzz {
namespace {

// The last part keeps the rest of the text, separators included: "a|b|c" with maxParts 2 gives "a"
// and "b|c". Empty text gives one empty part, so the result is never empty.
std::vector<std::string> Split(std::string_view text, char separator,
                               std::size_t maxParts) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < maxParts) {
    const std::size_t cut = text.find(separator);
    if (cut == std::string_view::npos) break;
    parts.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut + 1);
  }
  parts.emplace_back(text);
  return parts;
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Compares the whole name before '=', so "-DD=2" passes and "-DDx=2" does not. Without '=', find
// returns npos and substr keeps the full word.
bool IsCostWord(std::string_view word) {
  const std::string_view name = word.substr(0, word.find('='));
  for (const char* allowed :
       {"-DD", "-DL", "-DTA", "-GD", "-GL", "-DTB", "-maxmem"}) {
    if (name == allowed) return true;
  }
  return false;
}

// The leading newline makes the search match only at the start of a line that follows another one.
constexpr std::string_view kSummaryStart = "\nMinimal DGS reconciliation cost: ";

}  // namespace

bool CheckNewick(const std::uint8_t* data, std::size_t size, int mode,
                 std::string* why) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string err;
  std::unique_ptr<tree> t =
      ParseNewickText(text, "fuzz.nwk", mode == 1 ? 1 : 0, mode == 2 ? 1 : 0, &err);
  if (t == nullptr) {
    if (err.empty()) *why = "a refused text without a message";
    return !err.empty();
  }
  const std::size_t leaves = t->leaves.size();
  if (leaves < 2 || t->root == nullptr) {
    *why = "an accepted tree with fewer than two leaves";
    return false;
  }
  const KeyTable keys = NumberTree(t.get());
  // A rooted binary tree with L leaves has L - 1 inner nodes, so 3 leaves need 5 keys.
  if (keys.size() != 2 * leaves - 1) {
    *why = "an accepted tree whose numbering does not cover 2L - 1 nodes";
    return false;
  }
  for (const node* n : keys) {
    if (n == nullptr) {
      *why = "a key with no node";
      return false;
    }
  }
  std::ostringstream written;
  WritIntoFile(t->root, written);
  if (written.str().empty() || written.str().back() != '\n') {
    *why = "an accepted tree that writes no whole line";
    return false;
  }
  return true;
}

bool CheckOptions(const std::uint8_t* data, std::size_t size,
                  std::string* why) {
  std::vector<std::string> words = Split(
      std::string_view(reinterpret_cast<const char*>(data), size), '\0', 64);
  words.insert(words.begin(), "trirec");
  std::vector<const char*> argv;
  // The pointers refer into words, which must not change from here on. A 64th word that still
  // holds NUL bytes reads as ending at the first.
  for (const std::string& w : words) argv.push_back(w.c_str());
  Settings settings;
  std::ostringstream out;
  std::ostringstream err;
  const std::optional<int> status = ReadOptions(
      static_cast<int>(argv.size()), argv.data(), &settings, out, err);
  // No status means the options were accepted and the program would go on.
  if (!status) return true;
  if (*status != 0 && *status != 2) {
    *why = "the option step ended with status " + std::to_string(*status);
    return false;
  }
  if (*status == 2 && out.str().empty() && err.str().empty()) {
    *why = "a usage error without a message";
    return false;
  }
  return true;
}

bool CheckWholeRun(const std::uint8_t* data, std::size_t size,
                   std::string* why) {
  const std::vector<std::string> parts = Split(
      std::string_view(reinterpret_cast<const char*>(data), size), '|', 5);
  std::filesystem::create_directories("genes");
  const char* files[] = {"species.tree", "genes/A.tree", "genes/B.tree",
                         "domain.tree"};
  for (std::size_t i = 0; i < 4; ++i) {
    // Missing parts become empty files, so no text from an earlier input stays behind.
    Write(files[i], i < parts.size() ? parts[i] : std::string());
  }
  Write("list.txt", "domain.tree\n");
  // Any report found after the run must then come from this run, which both report checks below
  // rely on.
  std::filesystem::remove("report.txt");
  std::vector<std::string> words{"trirec", "-d", "list.txt", "-g",
                                 "genes/", "-s", "species.tree", "-o",
                                 "report.txt"};
  if (parts.size() == 5) {
    for (std::string& w : Split(parts[4], ' ', 16)) {
      // Only costs and the memory limit: other options name paths, which
      // would let an input write outside the folder.
      if (!w.empty() && w[0] == '-' && !IsCostWord(w)) continue;
      words.push_back(std::move(w));
    }
  }
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const int status =
      RunTrirec(static_cast<int>(argv.size()), argv.data(), out, err);
  std::ifstream reportFile("report.txt", std::ios::binary);
  std::ostringstream report;
  // If the file was not created, nothing is copied and the text stays empty.
  report << reportFile.rdbuf();
  if (status == 0) {
    const std::string& r = report.str();
    // The order matters: back() needs a non-empty string, and size() - 5 would wrap around on
    // shorter output.
    if (r.empty() || r.find(kSummaryStart) == std::string::npos ||
        r.back() != '\n' ||
        out.str().size() < 5 ||
        out.str().compare(out.str().size() - 5, 5, "Done\n") != 0) {
      *why = "status 0 without a whole report and \"Done\"";
      return false;
    }
    return true;
  }
  if (status != 1 && status != 2) {
    *why = "the run ended with status " + std::to_string(status);
    return false;
  }
  if (err.str().empty() && out.str().find("No Input") == std::string::npos) {
    *why = "a failed run without a message";
    return false;
  }
  if (!report.str().empty()) {
    *why = "a failed run appended to the report";
    return false;
  }
  return true;
}

}  // namespace trirec::fuzz
