// Stage 2: the checkout manifest check. Until the check of checked-out
// snapshots exists, a build whose project directories hold a checkout
// manifest is refused; directories without one pass, as they always will.
#include <set>

#include "convert/stages.h"
#include "base/format.h"
#include "base/fsutil.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

std::string ownOr(const std::string& own, const std::string& fallback) {
  return fs::cleanPath(strutil::trimSpace(own).empty() ? fallback : own);
}

}  // namespace

Error validateCheckoutManifestStage(const runtime::RunResults& results) {
  if (strutil::trimSpace(results.ScriptDir).empty()) return Error();
  std::set<std::string> dirs = {fs::cleanPath(results.ScriptDir)};
  for (const auto& card : results.AttachedCards) {
    if (card) dirs.insert(ownOr(card->ScriptDir, results.ScriptDir));
  }
  for (const auto& page : results.Pages) {
    if (page && !strutil::trimSpace(page->BasePath).empty()) dirs.insert(ownOr(page->ScriptDir, results.ScriptDir));
  }
  for (const std::string& dir : dirs) {
    if (fs::fileExists(fs::joinPath(dir, ".tarnvue/manifest.json"))) {
      return errorf("checkout project %s: %w", dir, stageNotAvailable("checking checked-out snapshots"));
    }
  }
  return Error();
}

}  // namespace tv::convert
