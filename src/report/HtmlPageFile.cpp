#include "report/HtmlPageFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "report/ReportFile.h"

namespace trirec {

bool CheckHtmlPageWritable(const std::string& path, std::string* err) {
  return CheckFileWritable(path, "the page", err);
}

bool WriteHtmlPage(const std::string& path, const std::string& page,
                   std::string* err) {
  std::ofstream out(path, std::ios::trunc | std::ios::binary);
  if (!out.is_open()) {
    *err = path + ": cannot open the page for writing: " + std::strerror(errno);
    return false;
  }
  out.write(page.data(), static_cast<std::streamsize>(page.size()));
  out.close();
  if (!out.fail()) return true;
  *err = path + ": writing the page failed: " + std::strerror(errno);
  RemoveHtmlPage(path);
  return false;
}

void RemoveHtmlPage(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace trirec
