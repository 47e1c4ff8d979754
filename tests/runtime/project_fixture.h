// Test fixtures for the script runner: throw-away project directories
// written file by file, and a guard that runs a test in another working
// directory.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tv::runtime::testing {

// schema.js of one MySQL dataset "ds1" with a text field Region (f1) and a
// number field Sales (f2).
inline constexpr const char* kRegionSalesSchema =
    "defineDataset('ds1', [{fdId: 'f1', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f2', name: 'Sales', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n";

// Script-side messages as a run gives them: each after the file name of the
// script that reported it.
inline std::vector<std::string> fromScript(const std::string& script, const std::vector<std::string>& messages) {
  std::vector<std::string> out;
  for (const std::string& m : messages) out.push_back(script + ": " + m);
  return out;
}

class TempProject {
 public:
  TempProject() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tv-runner-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char* made = ::mkdtemp(buf.data());
    root_ = made ? made : "";
  }
  ~TempProject() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempProject(const TempProject&) = delete;
  TempProject& operator=(const TempProject&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  // Writes a file (creating its folders) and returns its path.
  std::string write(const std::string& rel, const std::string& content) const {
    std::filesystem::path p = path(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }

 private:
  std::string root_;
};

// Changes the working directory for the life of the guard.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

}  // namespace tv::runtime::testing
