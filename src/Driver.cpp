#include "Driver.h"

#include <optional>
#include <ostream>

#include "Options.h"

namespace trirec {

int RunTrirec(int argc, const char* const* argv, std::ostream& out,
              std::ostream& err) {
  Settings settings;
  if (const std::optional<int> status =
          ReadOptions(argc, argv, &settings, out, err)) {
    return *status;
  }
  return kExitOk;
}

}  // namespace trirec
