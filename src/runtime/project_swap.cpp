// Unfinished checkout swaps in a project directory.
#include "runtime/project_swap.h"

#include <cctype>

#include "base/dir_lock.h"
#include "base/format.h"
#include "base/fsutil.h"
#include "base/json.h"
#include "base/json_helpers.h"

namespace tv::runtime {

bool isCheckoutStagingName(std::string_view name, bool over) {
  if (name.substr(0, kCheckoutStagingPrefix.size()) != kCheckoutStagingPrefix) return false;
  std::string_view rest = name.substr(kCheckoutStagingPrefix.size());
  if (over) {
    if (rest.size() < kCheckoutStagingOverSuffix.size() ||
        rest.substr(rest.size() - kCheckoutStagingOverSuffix.size()) != kCheckoutStagingOverSuffix) {
      return false;
    }
    rest.remove_suffix(kCheckoutStagingOverSuffix.size());
  }
  if (rest.size() != 6) return false;
  for (char c : rest) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string checkoutSwapJournalPage(const std::string& staging) {
  Result<std::string> text =
      files::readRegularFile(files::joinPath(staging, kCheckoutSwapJournal), kMaxCheckoutSwapJournalBytes);
  if (!text) return std::string();
  Result<json::Value> v = json::parse(*text);
  return v ? json::stringMember(*v, "pageId") : std::string();
}

Error unfinishedCheckoutSwapError(const std::string& dir, const std::string& staging, bool journal) {
  const std::string previous = files::joinPath(staging, kCheckoutSwapPrevious);
  if (journal) {
    std::string page = checkoutSwapJournalPage(staging);
    if (page.empty()) page = "<pageId>";
    return errorf(
        "%s holds an interrupted checkout --overwrite: the previous checkout files wait in %s and the new ones are "
        "only partly in place; run `tarnvue checkout %s -d %s --overwrite` (or with --refresh-base), which puts "
        "the previous files back first",
        dir, previous, page, dir);
  }
  return errorf(
      "%s holds an interrupted checkout --overwrite without a record of what moved: the previous checkout files "
      "are in %s; compare them with the project, move back what you need, then remove %s",
      dir, previous, staging);
}

Error checkNoUnfinishedCheckoutSwap(const std::string& dir) {
  Result<std::vector<files::DirEntry>> entries = files::readDir(dir);
  if (!entries) return Error();  // the listing's own error comes where the project is read
  for (const files::DirEntry& e : *entries) {
    if (!e.isDir || !isCheckoutStagingName(e.name)) continue;
    const std::string staging = files::joinPath(dir, e.name);
    const bool journal = files::fileExists(files::joinPath(staging, kCheckoutSwapJournal));
    if (!journal && !files::isDir(files::joinPath(staging, kCheckoutSwapPrevious))) continue;
    // A swap under way in another run is not an interrupted one.
    if (Result<files::DirLock> lock = files::lockDir(dir, false); !lock && files::isDirLockBusy(lock.error())) {
      return lock.error();
    }
    return unfinishedCheckoutSwapError(dir, staging, journal);
  }
  return Error();
}

}  // namespace tv::runtime
