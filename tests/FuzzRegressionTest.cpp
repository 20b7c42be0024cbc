// Every fuzz seed and every input that once broke a fuzz check, replayed in
// the normal build: the checks of tests/fuzz/FuzzChecks.h must hold on all
// of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "fuzz/FuzzChecks.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;

const fs::path kFuzzFolder = fs::path(TRIREC_SOURCE_DIR) / "tests/fuzz";

// The seed corpus and the regression cases of one fuzz program.
std::vector<fs::path> InputsOf(const std::string& name) {
  std::vector<fs::path> inputs;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path folder = kFuzzFolder / kind / name;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file() &&
          entry.path().filename().string()[0] != '.') {
        inputs.push_back(entry.path());
      }
    }
  }
  return inputs;
}

template <typename Check>
void Replay(const std::string& name, const Check& check) {
  const std::vector<fs::path> inputs = InputsOf(name);
  EXPECT_FALSE(inputs.empty()) << "no seeds for " << name;
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.string());
    const std::string data = testing::ReadFile(input);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    std::string why;
    EXPECT_TRUE(check(bytes, data.size(), &why)) << why;
  }
}

TEST(FuzzRegression, NewickReaderInEachMode) {
  const char* names[] = {"newick_species", "newick_gene", "newick_domain"};
  for (int mode = 0; mode < 3; ++mode) {
    Replay(names[mode], [&](const std::uint8_t* d, std::size_t n,
                            std::string* why) {
      return fuzz::CheckNewick(d, n, mode, why);
    });
  }
}

TEST(FuzzRegression, OptionStep) { Replay("options", fuzz::CheckOptions); }

TEST(FuzzRegression, WholeRun) {
  testing::ScopedTempDir dir;
  Replay("run", fuzz::CheckWholeRun);
}

}  // namespace
}  // namespace trirec
