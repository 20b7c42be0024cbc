#pragma once
// Small helpers shared by the tests: trees from Newick text, files and
// folders (reading, writing, a copy of the examples, a snapshot of a
// folder), and a scoped temporary working directory for tests that write
// files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "trees/NewickReader.h"
#include "trees/Tree.h"

namespace trirec::testing {

// Whether this build runs under AddressSanitizer: runs there are several
// times slower, so the tests that time or size themselves scale down.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

inline std::unique_ptr<tree> Parse(const std::string& text, int isGene = 0,
                                   int isDomain = 0) {
  std::string err;
  auto t = ParseNewickText(text, "test.nwk", isGene, isDomain, &err);
  EXPECT_NE(t, nullptr) << text << ": " << err;
  return t;
}
inline std::unique_ptr<tree> ParseSpecies(const std::string& text) {
  return Parse(text, 0, 0);
}
inline std::unique_ptr<tree> ParseGene(const std::string& text) {
  return Parse(text, 1, 0);
}
inline std::unique_ptr<tree> ParseDomain(const std::string& text) {
  return Parse(text, 0, 1);
}

// prefix, n in decimal, then suffix; built by appending, which keeps GCC 12
// from a false -Wrestrict warning on "literal" + std::to_string(n).
inline std::string Numbered(const char* prefix, long long n,
                            const char* suffix = "") {
  std::string s(prefix);
  s += std::to_string(n);
  s += suffix;
  return s;
}

// "((...((L0,L1),L2)...),Ln-1);": every leaf one level above the previous
// one, so the first two leaves lie n - 1 levels deep.
inline std::string CaterpillarNewick(
    int leaves, const std::function<std::string(int)>& leafName) {
  std::string text(static_cast<size_t>(leaves - 1), '(');
  text += leafName(0);
  for (int i = 1; i < leaves; ++i) {
    text += ',';
    text += leafName(i);
    text += ')';
  }
  text += ';';
  return text;
}

// The lines of text, without their '\n'; no last empty line after a final
// '\n'.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The cells of line between the separators by: one more than there are
// separators, empty ones included.
inline std::vector<std::string> SplitCells(const std::string& line, char by) {
  std::vector<std::string> cells(1);
  for (const char c : line) {
    if (c == by) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void WriteFile(const std::filesystem::path& path,
                      const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// A copy of the source tree's examples/ at to.
inline void CopyExamples(const std::filesystem::path& to = "examples") {
  std::filesystem::copy(std::filesystem::path(TRIREC_SOURCE_DIR) / "examples",
                        to, std::filesystem::copy_options::recursive);
}

// A domain list at path naming the examples' sh3 domain tree lines times.
inline void WriteExampleList(const std::filesystem::path& path, int lines) {
  std::string list;
  for (int i = 0; i < lines; ++i) list += "examples/domains/sh3.tree\n";
  WriteFile(path, list);
}

// Every entry under folder, by its path as listed from there ("./a/b"):
// a file's bytes, "link to <target>", "folder", "device" or "other".
// Entries for which skip holds are left out, with everything under them.
using FileSnapshot = std::map<std::string, std::string>;
inline FileSnapshot Snapshot(
    const std::filesystem::path& folder = ".",
    const std::function<bool(const std::filesystem::path&)>& skip = {}) {
  FileSnapshot files;
  for (auto it = std::filesystem::recursive_directory_iterator(folder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::filesystem::path& path = it->path();
    if (skip && skip(path)) {
      it.disable_recursion_pending();
      continue;
    }
    std::string& entry = files[path.string()];
    if (it->is_symlink()) {
      entry = "link to " + std::filesystem::read_symlink(path).string();
    } else if (it->is_regular_file()) {
      entry = ReadFile(path);
    } else if (it->is_directory()) {
      entry = "folder";
    } else {
      entry = it->is_character_file() ? "device" : "other";
    }
  }
  return files;
}

// Makes a fresh directory, enters it, and on destruction goes back and
// removes it.
class ScopedTempDir {
 public:
  ScopedTempDir() : previous_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "trirec-test-XXXXXX")
            .string();
    path_ = mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
  }
  ~ScopedTempDir() {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace trirec::testing
