#include "report/ReportFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace trirec {
namespace {

namespace fs = std::filesystem;

std::string SystemReason() { return std::strerror(errno); }

}  // namespace

bool CheckReportWritable(const std::string& path, std::string* err) {
  if (path.empty()) {
    *err = "the report path is empty; give one with -o";
    return false;
  }
  return CheckFileWritable(path, "the report", err);
}

bool CheckFileWritable(const std::string& path, const std::string& what,
                       std::string* err) {
  const std::string cannot = path + ": cannot write " + what + ": ";
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_directory(status)) {
    *err = cannot + "it is a directory";
    return false;
  }
  if (fs::exists(status)) {
    if (access(path.c_str(), W_OK) != 0) {
      *err = cannot + SystemReason();
      return false;
    }
    return true;
  }
  // A new file: its folder must exist and take new files.
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, ec)) {
    *err = cannot + "folder " + folder.string() + " does not exist";
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    *err = cannot + SystemReason();
    return false;
  }
  return true;
}

bool AppendReport(const std::string& path, const std::string& text,
                  std::string* err) {
  std::error_code ec;
  const bool existed = fs::exists(path, ec);
  const std::uintmax_t oldSize = existed ? fs::file_size(path, ec) : 0;
  std::ofstream out(path, std::ios::app | std::ios::binary);
  if (!out.is_open()) {
    *err = path + ": cannot open the report for appending: " + SystemReason();
    return false;
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out.fail()) return true;
  *err = path + ": writing the report failed: " + SystemReason();
  if (existed) {
    fs::resize_file(path, oldSize, ec);
  } else {
    fs::remove(path, ec);
  }
  return false;
}

}  // namespace trirec
