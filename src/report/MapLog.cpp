#include "report/MapLog.h"

#include <fstream>

namespace trirec {

void AppendMapLog(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  std::ofstream log(kMapLogName, std::ios::app | std::ios::binary);
  log.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace trirec
