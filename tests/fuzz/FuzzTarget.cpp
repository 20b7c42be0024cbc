// One libFuzzer program per check; TRIREC_FUZZ_CHECK picks which (0 to 2:
// the Newick reader in that mode, 3: the option step, 4: a whole run).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzChecks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A whole run writes its files, Maplog.txt included, into a folder of
  // its own.
  std::string folder =
      (std::filesystem::temp_directory_path() / "trirec-fuzz-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) {
    std::perror("trirec fuzz: cannot make a working folder");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string why;
  bool ok = true;
  switch (TRIREC_FUZZ_CHECK) {
    case 3:
      ok = trirec::fuzz::CheckOptions(data, size, &why);
      break;
    case 4:
      ok = trirec::fuzz::CheckWholeRun(data, size, &why);
      break;
    default:
      ok = trirec::fuzz::CheckNewick(data, size, TRIREC_FUZZ_CHECK, &why);
      break;
  }
  if (!ok) {
    std::fprintf(stderr, "trirec fuzz: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
