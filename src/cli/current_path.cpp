// The process-wide current command path.
#include "cli/current_path.h"

namespace tv::cli {

namespace {
std::string& storage() {
  static std::string path;
  return path;
}
}  // namespace

const std::string& currentCommandPath() { return storage(); }

void setCurrentCommandPath(std::string path) { storage() = std::move(path); }

}  // namespace tv::cli
