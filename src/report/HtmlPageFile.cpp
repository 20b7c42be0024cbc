/*
 * Tests whether a path can take the page, compares it with the run's inputs, and writes or deletes
 * the file. The check only queries the file system, so it can come before the work, but conditions
 * may change afterwards and WriteHtmlPage therefore reports its own failures. Both fill *err only
 * when they return false.
 */
#include "report/HtmlPageFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace trirec {
namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

bool CheckHtmlPageWritable(const std::string& path, std::string* err) {
  const std::string cannot = path + ": cannot write the page: ";
  struct stat status {};
  // stat follows symbolic links, so a link is judged by its target.
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      *err = cannot + "it is a directory";
      return false;
    }
    // A FIFO or socket could block the run at its very end.
    if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
      *err = cannot + "it is not a regular file";
      return false;
    }
    if (access(path.c_str(), W_OK) != 0) {
      *err = cannot + Reason(errno);
      return false;
    }
    return true;
  }
  // Only a missing path may continue to the folder test; other errors say nothing about whether
  // the file could be created.
  if (errno != ENOENT) {
    *err = cannot + Reason(errno);
    return false;
  }
  // A new file: its folder must exist and take new files.
  fs::path folder = fs::path(path).parent_path();
  // A bare name such as "page.html" has an empty parent path and means the current folder.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    *err = cannot + "folder " + folder.string() + " does not exist";
    return false;
  }
  // Creating an entry needs search permission on the folder as well as write permission.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    *err = cannot + Reason(errno);
    return false;
  }
  return true;
}

const RunInput* InputThatIsPage(const std::string& pagePath,
                                const std::vector<RunInput>& inputs) {
  return InputThatIsReport(pagePath, inputs);
}

std::string PageIsInputMessage(const std::string& pagePath,
                               const RunInput& input) {
  return "-html " + pagePath + " is the same file as " + input.what + " " +
         input.path + "; writing the page would replace it; give the page a "
         "path of its own";
}

bool WriteHtmlPage(const std::string& path, const std::string& page,
                   std::string* err) {
  std::ofstream out(path, std::ios::trunc | std::ios::binary);
  if (!out.is_open()) {
    *err = path + ": cannot open the page for writing: " + Reason(errno);
    return false;
  }
  out.write(page.data(), static_cast<std::streamsize>(page.size()));
  // Closing flushes the buffered data, so an error such as a full disk may show only here; the
  // state is tested afterwards.
  out.close();
  if (!out.fail()) return true;
  *err = path + ": writing the page failed: " + Reason(errno);
  RemoveHtmlPage(path);
  return false;
}

void RemoveHtmlPage(const std::string& path) {
  // The error_code overload keeps a failed removal from throwing, and a missing file is no error.
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace trirec
