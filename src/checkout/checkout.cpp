#include "checkout/checkout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "base/files/dir_lock.h"
#include "base/files/fsutil.h"
#include "base/files/kill_point.h"
#include "base/files/remove_on_exit.h"
#include "base/files/run_folder.h"
#include "base/format.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "base/json/json_growth.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "bridge/clifetch/api_error.h"
#include "bridge/clifetch/pathseg.h"
#include "checkout/card_script.h"
#include "checkout/custom_chart.h"
#include "checkout/dataset_snapshots.h"
#include "checkout/page_answer.h"
#include "checkout/page_script.h"
#include "checkout/refresh.h"
#include "checkout/report_checkout.h"
#include "checkout/snapshot_tree.h"
#include "convert/checkout_manifest.h"
#include "runtime/project_swap.h"
#include "runtime/project_lock.h"
#include "scripttext/script_text.h"
#include "snapshots/parameter_snapshot.h"

namespace tv::checkout {

using scripttext::scriptStringLiteral;

namespace {

// The folder inside the staging directory that a checkout into a new
// output directory writes and then moves into place.
constexpr std::string_view kNewCheckoutFolder = "checkout";

constexpr std::string_view kUnsupportedTail =
    " is not supported by checkout; only ordinary dashboards (pgType=PAGE) can be safely edited and republished";

// ---- the output directory -----------------------------------------------------------------

bool isCardScriptName(const std::string& n) {
  return n.size() > 8 && n.rfind("card_", 0) == 0 && n.compare(n.size() - 3, 3, ".js") == 0;
}

// What a checkout writes at the top of its directory.
bool isCheckoutScript(const files::DirEntry& e) {
  if (e.isDir) return false;
  const std::string& n = e.name;
  if (n == "page.js" || n == "schema.js" || n == "dynamic-parameters.js") return true;
  return isCardScriptName(n);
}

// Whether the code of a script, outside its comments and string literals,
// holds `call` (which may itself end in literals).
bool codeHolds(std::string_view text, std::string_view call) {
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote || c == '\n') {
        quote = 0;
      }
      continue;
    }
    if (text.compare(i, call.size(), call) == 0) return true;
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      i = text.find('\n', i);
      if (i == std::string_view::npos) return false;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      i = text.find("*/", i + 2);
      if (i == std::string_view::npos) return false;
      ++i;
    }
  }
  return false;
}

// Whether the code of a card script (not a comment) makes the attach call
// that a checkout writes for a base the manifest records for that card:
// only then did that checkout write it.
bool attachesRecordedBase(const std::string& text, const convert::checkoutManifest& manifest) {
  for (const auto& [rel, file] : manifest.Files) {
    if (file.Role != "base-card" || file.ResourceID.empty()) continue;
    const std::string call =
        "attachCard(" + scriptStringLiteral(file.ResourceID) + ", " + scriptStringLiteral(rel) + ")";
    if (codeHolds(text, call)) return true;
  }
  return false;
}

// Whether a content file of a card (a report's template, a custom chart's
// content under charts/) belongs to a card that the manifest records.
bool recordedContent(const std::string& rel, const convert::checkoutManifest& manifest) {
  for (const std::string& raw : manifest.Templates) {
    Result<std::string> t = convert::cleanCheckoutManifestRel(raw);
    if (t && *t == rel) return true;
  }
  if (files::dirName(rel) != "charts") return false;
  for (const auto& [path, file] : manifest.Files) {
    if (file.Role != "base-card" || file.ResourceID.empty()) continue;
    for (const char* ext : {".js", ".html", ".css", "_assets"}) {
      if (rel == "charts/" + file.ResourceID + ext) return true;
    }
  }
  return false;
}

struct outputDir {
  bool exists = false;
  // The manifest of the checkout the directory holds; without one nothing
  // in it counts as written by a checkout.
  std::optional<convert::checkoutManifest> previous;
  // Relative paths that --overwrite moves away (top-level checkout scripts,
  // files the previous manifest lists, .tarnvue).
  std::vector<std::string> replaced;
  // Files of checkout names that no previous checkout wrote: they stay, and
  // the new checkout may not write over them.
  std::vector<std::string> kept;
  // Other scripts at the top of the directory: no checkout writes them, so
  // they stay, and they run in every build of the project.
  std::vector<std::string> stray;
};

// Top-level scripts that stay under --overwrite without a word: the
// snapshots that other commands write into a project.
bool isOtherSnapshotScript(const std::string& name) { return name == "metrics.js" || name == "theme-colors.js"; }

Result<outputDir> inspectCheckoutDir(const std::string& dir, bool overwrite) {
  outputDir out;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    const int code = errno;
    if (code == ENOENT) return out;
    return errorf("stat %s: %w", dir, files::pathError("stat", dir, code));
  }
  if (!S_ISDIR(st.st_mode)) return errorf("%s exists and is not a directory", dir);
  out.exists = true;
  Result<std::vector<files::DirEntry>> entries = files::readDir(dir);
  if (!entries) return errorf("read %s: %w", dir, entries.error());
  if (entries->empty()) return out;
  if (Error e = runtime::checkSwapFolders(dir)) return e;
  // The records of the previous checkout: the manifest, a regular file
  // within its bound, that reads back, in a .tarnvue that is no link. One
  // that is there but cannot be read (a pipe, a device, a file past the
  // bound) stops the run before anything is fetched.
  if (!files::isSymlink(files::joinPath(dir, ".tarnvue"))) {
    Result<std::string> text = files::readFile(files::joinPath(dir, convert::kCheckoutManifestRel));
    if (!text && !files::isNotExist(text.error())) return errorf("read checkout manifest: %w", text.error());
    if (text) {
      if (Result<convert::checkoutManifest> m = convert::decodeCheckoutManifest(*text)) out.previous = std::move(*m);
    }
  }
  const convert::checkoutManifest* previous = out.previous ? &*out.previous : nullptr;
  std::set<std::string> seen;
  for (const files::DirEntry& e : *entries) {
    if (!e.isDir && e.name.ends_with(".js") && !isCheckoutScript(e) && !isOtherSnapshotScript(e.name)) {
      out.stray.push_back(e.name);
      continue;
    }
    if (!isCheckoutScript(e) || !seen.insert(e.name).second) continue;
    bool owned = previous != nullptr;
    if (owned && isCardScriptName(e.name)) {
      Result<std::string> script = files::readRegularFile(files::joinPath(dir, e.name));
      owned = script && attachesRecordedBase(*script, *previous);
    }
    (owned ? out.replaced : out.kept).push_back(e.name);
  }
  // The template workbooks the previous manifest lists (its snapshot files
  // all lie in .tarnvue); only files directly in a real templates/ folder.
  struct stat ls {};
  const std::string templates = files::joinPath(dir, "templates");
  const bool templatesDir = ::lstat(templates.c_str(), &ls) == 0 && S_ISDIR(ls.st_mode);
  if (templatesDir && previous != nullptr) {
    for (const std::string& raw : previous->Templates) {
      Result<std::string> rel = convert::cleanCheckoutManifestRel(raw);
      if (!rel || files::dirName(*rel) != "templates") continue;
      if (::lstat(files::joinPath(dir, *rel).c_str(), &ls) != 0 || S_ISDIR(ls.st_mode)) continue;
      if (seen.insert(*rel).second) out.replaced.push_back(*rel);
    }
  }
  if (::lstat(files::joinPath(dir, ".tarnvue").c_str(), &ls) == 0) {
    (previous != nullptr ? out.replaced : out.kept).push_back(".tarnvue");
  }
  // A folder that no checkout wrote and that holds scripts (a project of
  // the user's own) is one that --overwrite would refuse once everything
  // was fetched, or build the checkout with scripts it never wrote: said
  // now, with all that works instead. Without --overwrite, a folder that
  // holds more than those (notes.txt) is not empty once they are moved
  // away, so the one refusal asks for both.
  if (previous == nullptr && (!out.kept.empty() || !out.stray.empty())) {
    std::vector<std::string> held = out.kept;
    held.insert(held.end(), out.stray.begin(), out.stray.end());
    std::sort(held.begin(), held.end());
    std::string names;
    for (size_t i = 0; i < held.size(); ++i) names += (i == 0 ? "" : i + 1 == held.size() ? " and " : ", ") + held[i];
    if (!overwrite && entries->size() > held.size()) {
      return errorf("%s is not empty; pass --overwrite to replace checkout files, and first move away %s, which the "
                    "checkout would have to write over or build along with its own: the folder holds no previous "
                    "checkout (no readable .tarnvue/manifest.json), and --overwrite replaces only what an earlier "
                    "checkout wrote; or check out into another directory",
                    dir, names);
    }
    return errorf("%s holds no previous checkout (no readable .tarnvue/manifest.json) but holds %s, which the "
                  "checkout would have to write over or build along with its own; --overwrite replaces only what an "
                  "earlier checkout wrote: move %s away, or check out into another directory",
                  dir, names, held.size() == 1 ? "it" : "them");
  }
  if (!overwrite) return errorf("%s is not empty; pass --overwrite to replace checkout files", dir);
  return out;
}

// Why a file of a checkout name stays under --overwrite.
std::string keptReason(const outputDir& target) {
  return target.previous ? "the previous checkout did not write it (it attaches no base that its manifest records)"
                         : "the folder holds no previous checkout (no readable .tarnvue/manifest.json)";
}

// The staging folder of a checkout: a run folder (base/files/run_folder.h),
// locked and marked for the whole run, removed with everything in it when
// the run ends, SIGINT, SIGTERM and SIGHUP included, unless its records
// account for it; a killed run's is cleared by the next checkout there.
class stagingDir {
 public:
  Error create(const std::string& parent) {
    if (Error e = files::makeDirAll(parent)) return e;
    Result<std::unique_ptr<files::RunFolder>> made =
        files::makeUniqueRunFolder(parent, runtime::kCheckoutStagingPrefix, 0755);
    if (!made) return made.error();
    folder_ = std::move(*made);
    return Error();
  }
  std::string path() const { return folder_ ? folder_->path() : std::string(); }
  // The directory is no longer removed: it holds a swap that its journal
  // accounts for. It stays locked for the rest of the run.
  void release() {
    if (folder_) folder_->release();
  }
  // Removes the directory now.
  void remove() { folder_.reset(); }

 private:
  std::unique_ptr<files::RunFolder> folder_;
};

// Removes the staging directories beside a new output directory that
// checkouts left when they were killed (no signal handler ran): those that
// are surely a stopped run's own (the rule of files::removeIfLeftByStoppedRun) and hold no
// swap (that kind stands only inside a project, where
// clearInterruptedCheckouts sees to it). Each is said; a folder of such a
// name that no run of ours made stays.
Error clearStoppedStagingBeside(const std::string& parent, std::ostream& err) {
  Result<std::vector<std::string>> removed = files::removeRunFoldersLeftIn(parent, [&](std::string_view name) {
    if (!runtime::isCheckoutStagingName(name)) return false;
    const std::string staging = files::joinPath(parent, name);
    return !files::pathPresent(files::joinPath(staging, runtime::kCheckoutSwapJournal)) &&
           !files::pathPresent(files::joinPath(staging, runtime::kCheckoutSwapPrevious));
  });
  if (!removed) return errorf("remove a stopped checkout's staging folder in %s: %w", parent, removed.error());
  for (const std::string& staging : *removed) {
    err << sprintf("removed %s, left by a checkout that was stopped\n", strutil::escapeControls(staging));
  }
  return Error();
}

// ---- the swap of a checkout into an existing directory ----

using runtime::CheckoutSwapJournal;

// Marks the staging directory as done with (the swap or its undoing is
// over) and removes it.
Error retireStaging(const std::string& staging) {
  const std::string over = staging + std::string(runtime::kCheckoutStagingOverSuffix);
  if (Error e = files::renamePath(staging, over)) return e;
  files::killPoint("checkout staging retired");
  // A retired directory that stays behind holds nothing the project needs:
  // the next checkout clears it with the other leftovers of its kind.
  (void)files::removeAll(over);
  return Error();
}

// Undoes a swap from its journal: the entries that came in go back into the
// staging directory, the previous ones come back from .previous, last first;
// then the staging directory goes. An entry is taken out of the project only
// while it is still the one the swap moved in; what stands in the way of a
// file to put back stops the undo with the staging directory kept.
Error undoSwap(const std::string& dir, const std::string& staging, const CheckoutSwapJournal& journal) {
  // Every path it touches stays where it belongs.
  if (Error e = runtime::checkCheckoutSwapPaths(dir, staging, journal)) return e;
  const std::string previous = files::joinPath(staging, runtime::kCheckoutSwapPrevious);
  for (size_t i = journal.moves.size(); i-- > 0;) {
    const std::string& rel = journal.moves[i];
    const std::string staged = files::joinPath(staging, rel), final = files::joinPath(dir, rel);
    if (files::pathPresent(staged) || !files::pathPresent(final)) continue;
    if (runtime::entryIdentity(final) != journal.moveIds[i]) continue;
    if (Error e = files::makeDirAll(files::dirName(staged), 0700)) return e;
    if (Error e = files::renamePath(final, staged)) return e;
    files::killPoint("checkout swap undone: entry out");
  }
  for (auto it = journal.replaced.rbegin(); it != journal.replaced.rend(); ++it) {
    const std::string kept = files::joinPath(previous, *it), final = files::joinPath(dir, *it);
    if (!files::pathPresent(kept)) continue;
    if (files::pathPresent(final)) return errorf("put back %s: %s is in the way", final, final);
    if (Error e = files::makeDirAll(files::dirName(final), 0755)) return e;
    if (Error e = files::renamePath(kept, final)) return e;
    files::killPoint("checkout swap undone: previous entry back");
  }
  return retireStaging(staging);
}

// Clears what earlier checkouts left in the project directory `dir`, under
// the project lock: staging directories of runs that were stopped before
// their swap (removed), and swaps that were interrupted (undone from their
// journal). A staging directory with a .previous folder but no usable
// journal is left to the user, with the message of the project readers; so
// is a refresh that was interrupted, unless this run is the refresh that
// recovers it.
Error clearInterruptedCheckouts(const std::string& dir, bool refreshing, std::ostream& err) {
  Result<std::vector<files::DirEntry>> entries = files::readDir(dir);
  if (!entries) return errorf("read %s: %w", dir, entries.error());
  for (const files::DirEntry& e : *entries) {
    if (!e.isDir) continue;
    const std::string staging = files::joinPath(dir, e.name);
    if (runtime::isCheckoutStagingName(e.name, true)) {
      // A retired staging folder holds nothing the project needs.
      Result<bool> gone = files::removeIfLeftByStoppedRun(staging);
      if (!gone) return errorf("remove %s: %w", staging, gone.error());
      continue;
    }
    if (!runtime::isCheckoutStagingName(e.name)) continue;
    if (files::pathPresent(files::joinPath(staging, runtime::kCheckoutSwapJournal))) {
      Result<CheckoutSwapJournal> journal = runtime::readCheckoutSwapJournal(staging);
      if (!journal) return runtime::unfinishedCheckoutSwapError(dir, staging, true);
      err << sprintf("⚠ an interrupted checkout --overwrite left %s; putting the previous files back\n", staging);
      if (Error undo = undoSwap(dir, staging, *journal)) {
        return errorf("undo the interrupted checkout --overwrite: %w; %s stays, move its .previous files back by "
                      "hand, then remove it",
                      undo, staging);
      }
      err << "  put back: the project is as it was before that run\n";
    } else if (files::pathPresent(files::joinPath(staging, runtime::kCheckoutSwapPrevious))) {
      return runtime::unfinishedCheckoutSwapError(dir, staging, false);
    } else {
      // A run stopped before its swap: removed when it is surely ours.
      Result<bool> gone = files::removeIfLeftByStoppedRun(staging);
      if (!gone) return errorf("remove %s: %w", staging, gone.error());
      if (*gone) err << sprintf("removed %s, left by a checkout that was stopped\n", strutil::escapeControls(staging));
    }
  }
  if (!refreshing && runtime::hasUnfinishedRefresh(dir)) return runtime::unfinishedRefreshError(dir);
  return Error();
}

// Moves the staged project into the existing output directory. The journal
// goes in first; then the files that --overwrite replaces move into
// .previous in the staging directory, and the staged entries move in.
// Should a move fail, the journal undoes what was done; should the process
// die, the next checkout does (clearInterruptedCheckouts).
Error commitIntoExisting(stagingDir& stagingGuard, const std::string& dir, const outputDir& target,
                         const std::string& pageId, std::vector<std::string>& removed) {
  const std::string staging = stagingGuard.path();
  const std::string previous = files::joinPath(staging, runtime::kCheckoutSwapPrevious);
  Result<std::vector<files::DirEntry>> staged = files::readDir(staging);
  if (!staged) return staged.error();
  CheckoutSwapJournal journal;
  journal.pageId = pageId;
  journal.replaced = target.replaced;
  // Staged entries move in whole; charts/ and templates/ are merged into
  // existing ones entry by entry (their other files stay). A link in their
  // place is not written through: the move onto it fails.
  for (const files::DirEntry& entry : *staged) {
    if (entry.name == files::kRunFolderMark) continue;  // the staging folder's own
    struct stat merged {};
    if ((entry.name == "charts" || entry.name == "templates") && entry.isDir &&
        ::lstat(files::joinPath(dir, entry.name).c_str(), &merged) == 0 && S_ISDIR(merged.st_mode)) {
      Result<std::vector<files::DirEntry>> items = files::readDir(files::joinPath(staging, entry.name));
      if (!items) return items.error();
      for (const files::DirEntry& c : *items) journal.moves.push_back(entry.name + "/" + c.name);
      continue;
    }
    journal.moves.push_back(entry.name);
  }
  for (const std::string& rel : journal.moves) {
    journal.moveIds.push_back(runtime::entryIdentity(files::joinPath(staging, rel)));
  }
  // No link on the way to anything the swap moves, in the project or in
  // the staging directory, whatever appeared since the run began.
  if (Error e = runtime::checkCheckoutSwapPaths(dir, staging, journal)) return e;
  // A file that no previous checkout wrote is never written over.
  for (const std::string& rel : target.kept) {
    if (std::find(journal.moves.begin(), journal.moves.end(), rel) != journal.moves.end()) {
      if (!target.previous) {
        return errorf("%s holds no previous checkout (no readable .tarnvue/manifest.json) and the new checkout "
                      "writes %s, which is there already; --overwrite replaces only what an earlier checkout wrote: "
                      "move it away, or check out into another directory",
                      dir, files::joinPath(dir, rel));
      }
      return errorf(
          "%s was not written by the previous checkout (it attaches no base that its manifest records) and the new "
          "checkout writes a file of that name; move it away and run checkout again",
          files::joinPath(dir, rel));
    }
  }

  // From the journal on, the staging directory is accounted for and stays
  // whatever ends the process; the swap itself is not stopped half way by
  // SIGINT, SIGTERM or SIGHUP.
  files::InterruptsDeferred deferred;
  stagingGuard.release();
  if (Error e = files::atomicWriteFileSynced(files::joinPath(staging, runtime::kCheckoutSwapJournal),
                                          runtime::encodeCheckoutSwapJournal(journal), 0600)) {
    // Nothing has moved yet; the journal's failure is the one to report.
    (void)files::removeAll(staging);
    return errorf("write the swap journal: %w", e);
  }
  files::killPoint("checkout swap journal written");
  auto fail = [&](Error cause) -> Error {
    if (Error undo = undoSwap(dir, staging, journal)) {
      return errorf("%w; putting the previous files back failed too: %v; the next checkout of the page into %s "
                    "tries again",
                    cause, undo, dir);
    }
    return cause;
  };
  if (Error e = files::makeDirBelow(staging, runtime::kCheckoutSwapPrevious, 0700)) return fail(e);
  for (const std::string& rel : journal.replaced) {
    Error e = files::makeDirBelow(previous, files::dirName(rel), 0700);
    if (!e) e = files::renamePath(files::joinPath(dir, rel), files::joinPath(previous, rel));
    if (e) return fail(errorf("remove %s: %w", files::joinPath(dir, rel), e));
    files::killPoint("checkout swap: previous entry aside");
  }
  for (const std::string& rel : journal.moves) {
    if (Error e = files::renamePath(files::joinPath(staging, rel), files::joinPath(dir, rel))) return fail(e);
    files::killPoint("checkout swap: new entry in");
  }
  removed = journal.replaced;
  if (Error e = retireStaging(staging)) return errorf("remove %s: %w", staging, e);
  return Error();
}

// ---- what the two roads share ---------------------------------------------------------------

// The IDs a checkout records go into file names, requests, its manifest and
// the commands it suggests: each must be one that the project's readers
// accept back (runtime::isRecordedID), one plain name whatever letters it
// holds ("c.v2", "c销售").
Error checkRecordedID(std::string_view what, const std::string& id) {
  if (Error e = clifetch::checkPathSegment(what, id)) return e;
  if (!runtime::isRecordedID(id)) {
    return errorf("%s %q is longer than %d bytes, the most a checkout records", what, id, runtime::kMaxRecordedIDBytes);
  }
  return Error();
}

Error checkRecordedCardID(const std::string& id) { return checkRecordedID("card ID", id); }

void appendNew(std::vector<std::string>& list, std::set<std::string>& seen, const std::vector<std::string>& items) {
  for (const std::string& id : items) {
    if (seen.insert(id).second) list.push_back(id);
  }
}

// A refusal found in the answer (by the client, or here), told as the
// checkout's own; no error for any other.
Error refusedSnapshot(const std::string& what, const Error& e) {
  const clifetch::ServerRefusal* refusal = e.as<clifetch::ServerRefusal>();
  if (refusal == nullptr) return Error();
  return errorf("%s: the server refused it: %s; nothing was written", what,
                refusal->Message.empty() ? "result=" + refusal->Result : refusal->Message);
}

// An answer is kept byte for byte as a snapshot file that every later
// build reads back, so what the project could not read is refused here,
// before anything is written: an answer larger than files::kMaxNamedFileBytes,
// one whose texts the builds would write again larger than that (each <, >
// and & escaped as six bytes) and one that begins with a byte-order mark
// (no JSON reader of the project takes one). One in which the server refuses the request
// ({"result":"fail","message":...}) never gets here: the client's bridge
// makes it an error, which refusedSnapshot names.
Error checkSnapshotAnswer(const std::string& what, const std::string& answer) {
  if (static_cast<int64_t>(answer.size()) > files::kMaxNamedFileBytes) {
    return errorf("%s: the answer of %d bytes is larger than %d bytes, the most a project reads back from a snapshot "
                  "file; nothing was written",
                  what, answer.size(), files::kMaxNamedFileBytes);
  }
  if (Error e = json::checkRewrittenSize(answer, static_cast<size_t>(files::kMaxNamedFileBytes))) {
    return errorf("%s: %w; nothing was written", what, e);
  }
  if (answer.starts_with("\xEF\xBB\xBF")) {
    return errorf("%s: the answer begins with a byte-order mark, which the project cannot read back from its "
                  "snapshot; nothing was written",
                  what);
  }
  return Error();
}

// True when the card answer names a card where the base reader looks for
// one: in the answer itself or in a "response" or "data" member (not null)
// around it, a few levels deep.
bool namesACard(const json::Value& v, int depth) {
  if (!v.isObject() || depth > 8) return false;
  const json::Value* id = v.get("cdId");
  if (id != nullptr && id->isString() && !id->asString().empty()) return true;
  for (const char* key : {"response", "data"}) {
    const json::Value* inner = v.get(key);
    if (inner != nullptr && namesACard(*inner, depth + 1)) return true;
  }
  return false;
}

// A card answer that names no card ({"result":"ok","response":null}) could
// not be read back as the card's base: refused before anything is written,
// on both roads.
Error checkCardAnswer(const std::string& cardId, const std::string& answer) {
  Result<json::Value> doc = json::parse(answer);
  if (!doc) return errorf("card %s: decode the answer: %w; nothing was written", cardId, doc.error());
  if (namesACard(*doc, 0)) return Error();
  const json::Value* response = doc->isObject() ? doc->get("response") : nullptr;
  std::string what;
  if (response != nullptr) {
    what = response->isObject() ? std::string("its response holds no cdId")
                                : sprintf("its response is a JSON %s", json::kindName(*response));
  } else {
    what = doc->isObject() ? std::string("it holds no cdId and no response")
                           : sprintf("it is a JSON %s", json::kindName(*doc));
  }
  return errorf("card %s: the answer names no card (%s), so the project could not read it back as the card's base; "
                "nothing was written",
                cardId, what);
}

// What the client left at the path of a template download must still be a
// regular file, no larger than the project reads back; anything else is
// removed (a link itself, never what it leads to) before it can be kept.
Error checkDownloadedTemplate(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return files::pathError("lstat", path, errno);
  Error refused;
  if (!S_ISREG(st.st_mode)) {
    refused = errorf("%s is no longer the regular file the download was to fill", path);
  } else if (st.st_size > files::kMaxNamedFileBytes) {
    refused = errorf("the template of %d bytes is larger than %d bytes, the most a project reads back from a "
                     "template; nothing was kept",
                     static_cast<int64_t>(st.st_size), files::kMaxNamedFileBytes);
  }
  if (refused) (void)::unlink(path.c_str());  // the run fails with `refused` either way
  return refused;
}

// The page as the server gave it, byte for byte, and decoded.
struct fetchedPage {
  std::string answer;
  checkoutPage page;
};

// Fetches the page; only ordinary dashboards with cards are taken.
Result<fetchedPage> fetchCheckoutPage(const clifetch::Doer& doer, const std::string& pageId) {
  Result<std::string> answer = doer.Do("GET", "/api/page/" + pageId, "");
  if (!answer) {
    if (Error e = refusedSnapshot("page " + pageId, answer.error())) return e;
    return errorf("fetch page %s: %w", pageId, answer.error());
  }
  if (Error e = checkSnapshotAnswer("page " + pageId, *answer)) return e;
  Result<checkoutPage> page = decodeCheckoutPageResponse(*answer);
  if (!page) return errorf("decode page response: %w", page.error());
  if (page->PgID.empty()) return errorf("page response did not contain pgId");
  if (Error e = checkRecordedID("pgId", page->PgID)) return errorf("page response: %w", e);
  const std::string& pgId = page->PgID;
  if (Error e = rejectUnsupportedCheckoutPageType(page->PgType ? &*page->PgType : nullptr)) {
    return errorf("page %s: %w", pgId, e);
  }
  if (page->Cards.empty()) return errorf("page %s contains no cards", pgId);
  if (Error e = checkCheckoutLayoutSettingSize(*page)) return e;
  return fetchedPage{std::move(*answer), std::move(*page)};
}

// An existing project directory is locked for the run as every writer
// locks it, but what interrupted checkouts left in it is cleared (put back)
// where the other writers refuse it; for a directory that is not there yet
// the lock holds nothing.
Result<files::DirLock> lockProject(const std::string& dir, bool refreshing, std::ostream& err) {
  return runtime::lockProjectForWriting(dir, err, [&] { return clearInterruptedCheckouts(dir, refreshing, err); });
}

// The page's cards as the server gave them.
struct fetchedCards {
  // The card IDs in page order without repeats, as the manifest lists them;
  // the data views of complex reports join as they are written.
  std::vector<std::string> ids;
  std::set<std::string> listed;
  std::map<std::string, std::string> answers;  // by card ID
};

// Fetches all cards of the page in one batch that stops at the first
// failure. Every card ID becomes part of a request path and of file names,
// so each must be one plain path segment before any request.
Result<fetchedCards> fetchCheckoutCards(const clifetch::BatchDoer& batch, const checkoutPage& page) {
  fetchedCards cards;
  std::vector<clifetch::BatchRequest> requests;
  for (const checkoutCard& card : page.Cards) {
    if (card.CdID.empty() || !cards.listed.insert(card.CdID).second) continue;
    if (Error e = checkRecordedCardID(card.CdID)) return errorf("page %s: %w", page.PgID, e);
    cards.ids.push_back(card.CdID);
    requests.push_back(clifetch::BatchRequest{"GET", "/api/card/" + card.CdID + "?showData=false", "", {}, ""});
  }
  Result<std::vector<clifetch::BatchResult>> fetched = batch.DoBatch(requests, true);
  if (!fetched) return errorf("fetch cards: %w", fetched.error());
  for (size_t i = 0; i < requests.size(); ++i) {
    if (i >= fetched->size()) return errorf("fetch card %s: missing batch response", cards.ids[i]);
    const clifetch::BatchResult& r = (*fetched)[i];
    if (Error e = refusedSnapshot("card " + cards.ids[i], r.Err)) return e;
    if (r.Err) return errorf("fetch card %s: %w", cards.ids[i], r.Err);
    if (Error e = checkSnapshotAnswer("card " + cards.ids[i], r.Body)) return e;
    if (Error e = checkCardAnswer(cards.ids[i], r.Body)) return e;
    cards.answers[cards.ids[i]] = r.Body;
  }
  return cards;
}

// What a road does with the script of each card entry.
struct cardScriptSteps {
  // The script of a card that is not a complex report.
  std::function<Result<checkoutCardScript>(const checkoutCard& card, const std::string& basePath,
                                           const std::string& answer)>
      render;
  // Takes every card's script, a complex report's included, with its file
  // name, in page order; left empty, no script is written.
  std::function<Error(const checkoutCardScript& script, const std::string& fileName)> place;
};

// The snapshot tree of one run, written into a staging directory (every
// file goes there first): the page and card snapshots, the complex reports'
// templates, schema.js and dynamic-parameters.js, and last the manifest
// that records them.
class snapshotTree {
 public:
  snapshotTree(std::string root, const CheckoutServer& server, const fetchedPage& page, fetchedCards& cards,
               const std::string& outDir)
      : root_(std::move(root)), server_(server), page_(page), cards_(cards), outDir_(outDir) {}
  snapshotTree(const snapshotTree&) = delete;
  snapshotTree& operator=(const snapshotTree&) = delete;

  const std::string& root() const { return root_; }
  // What the schema step made; a road prints it once schema.js is in place.
  const checkoutSchemaOutcome& schema() const { return schema_; }
  // The global parameters dynamic-parameters.js defines.
  size_t parameterCount() const { return parameterIds_.size(); }

  // Everything but the manifest, which follows what a road adds (page.js).
  Error write(const cardScriptSteps& steps, std::ostream& err) {
    for (const char* sub : {".tarnvue/raw/cards", ".tarnvue/base/cards"}) {
      if (Error e = files::makeDirBelow(root_, sub)) return errorf("create %s: %w", files::joinPath(outDir_, sub), e);
    }

    // The page snapshots, byte for byte.
    const std::string& pgId = page_.page.PgID;
    if (Error e = snapshot(".tarnvue/raw/page.response.json", page_.answer, "raw-page", "page", pgId,
                           "write page raw response", "record page raw response")) {
      return e;
    }
    if (Error e = snapshot(".tarnvue/base/page.json", page_.answer, "base-page", "page", pgId,
                           "write page base JSON", "record page base JSON")) {
      return e;
    }

    const int width = checkoutCardFileIndexWidth(page_.page.Cards.size());
    for (const checkoutCard& card : page_.page.Cards) {
      if (Error e = writeCard(card, width, steps, err)) return e;
    }
    if (Error e = downloadTemplates()) return e;

    // schema.js (best effort) and dynamic-parameters.js.
    Result<checkoutSchemaOutcome> schema =
        writeCheckoutSchemaJSBestEffort(*server_.batch, root_, outDir_, datasetIds_, err);
    if (!schema) return schema.error();
    schema_ = std::move(*schema);
    if (!parameterIds_.empty()) {
      // New in the staging folder like every file of it: an entry someone
      // put there is refused (the snapshot replaces its path whole, never
      // writing through a link that appears meanwhile).
      const std::string params = snapshots::dynamicParameterSnapshotPath(root_);
      if (files::pathPresent(params)) {
        return errorf("write parameter snapshot: %w", files::pathError("open", params, EEXIST));
      }
      if (Error e = snapshots::writeDynamicParameterSnapshotByIDs(*server_.doer, root_, parameterIds_)) return e;
    }
    return Error();
  }

  Error writeManifest() {
    convert::checkoutManifest manifest;
    manifest.Version = convert::kCheckoutManifestVersion;
    manifest.PageID = page_.page.PgID;
    manifest.Name = page_.page.Name;
    manifest.CardIDs = cards_.ids;
    manifest.Source = "tarnvue checkout";
    manifest.Templates = templates_;
    manifest.Files = files_;
    if (Error e = writeCheckoutManifest(root_, manifest)) return errorf("write manifest: %w", e);
    files::killPoint("checkout manifest written");
    return Error();
  }

 private:
  Error snapshot(const std::string& rel, std::string_view bytes, const std::string& role, const std::string& type,
                 const std::string& id, std::string_view writeWhat, std::string_view recordWhat) {
    const std::string path = files::joinPath(root_, rel);
    if (Error e = writeCheckoutSnapshotFile(path, bytes)) return errorf("%s: %w", writeWhat, e);
    if (Error e = addCheckoutManifestFile(files_, root_, path, role, type, id, bytes)) {
      return errorf("%s: %w", recordWhat, e);
    }
    files::killPoint("checkout snapshot written");
    return Error();
  }

  // One card entry: its snapshot pair, then its script, handed to the road.
  Error writeCard(const checkoutCard& card, int width, const cardScriptSteps& steps, std::ostream& err) {
    const std::string& cdId = card.CdID;
    if (!handled_.insert(cdId).second) {
      err << sprintf(
          "⚠ card %s already handled (duplicate page entry or complex report data view); kept the first "
          "occurrence\n",
          cdId);
      return Error();
    }
    auto answer = cards_.answers.find(cdId);
    if (cdId.empty() || answer == cards_.answers.end()) return errorf("fetch card %s: missing batch response", cdId);
    const std::string& bytes = answer->second;

    appendNew(datasetIds_, datasetSeen_, collectCheckoutDatasetIDs(bytes));
    Result<std::vector<std::string>> params = collectCheckoutDynamicParameterIDs(bytes);
    if (!params) return errorf("collect global parameters of card %s: %w", cdId, params.error());
    appendNew(parameterIds_, parameterSeen_, *params);

    if (Error e = snapshot(".tarnvue/raw/cards/" + cdId + ".response.json", bytes, "raw-card", "card", cdId,
                           sprintf("write card raw response %s", cdId), sprintf("record card raw response %s", cdId))) {
      return e;
    }
    const std::string basePath = checkoutCardBasePath(cdId);
    if (Error e = snapshot(basePath, bytes, "base-card", "card", cdId, sprintf("write card base JSON %s", cdId),
                           sprintf("record card base JSON %s", cdId))) {
      return e;
    }

    Result<std::optional<checkoutComplexReportPro>> report = decodeCheckoutComplexReportPro(bytes);
    if (!report) return errorf("decode %s %s: %w", checkoutCardKindForMessages(bytes), cdId, report.error());
    Result<checkoutCardScript> script =
        *report ? writeComplexReport(cdId, **report) : steps.render(card, basePath, bytes);
    if (!script) return script.error();

    ++index_;
    if (!steps.place) return Error();
    return steps.place(*script, checkoutCardFileName(width, index_, card.Name, cdId));
  }

  // A complex report: the template to download, the data views' snapshots
  // and the report's script.
  Result<checkoutCardScript> writeComplexReport(const std::string& cdId, const checkoutComplexReportPro& report) {
    if (Error e = files::makeDirBelow(root_, "templates")) {
      return errorf("create template directory: %w", e);
    }
    const std::string templateRel = "templates/" + cdId + ".xlsx";
    downloads_.push_back({cdId, files::joinPath(root_, templateRel)});
    templates_.push_back(templateRel);
    checkoutCardScript script;
    script.ContentPaths.push_back(templateRel);
    std::map<std::string, std::string> childBases;
    for (const std::string& element : report.Children) {
      Result<checkoutComplexReportChild> child = decodeCheckoutComplexReportChild(element);
      if (!child) return errorf("decode complex report child of %s: %w", cdId, child.error());
      const std::string childId = strutil::trimAsciiSpace(child->CdID);
      if (childId.empty() || strutil::trimAsciiSpace(child->Name).empty()) {
        return errorf("complex report %s contains a child without cdId/name", cdId);
      }
      if (Error e = checkRecordedCardID(child->CdID)) {
        return errorf("page %s: %w", page_.page.PgID, e);
      }
      handled_.insert(child->CdID);
      appendNew(datasetIds_, datasetSeen_, collectCheckoutDatasetIDs(element));
      if (Error e = snapshot(".tarnvue/raw/cards/" + child->CdID + ".response.json", element, "raw-card", "card",
                             child->CdID, sprintf("write child raw response %s", child->CdID),
                             sprintf("record child raw response %s", child->CdID))) {
        return e;
      }
      const std::string childBase = checkoutCardBasePath(child->CdID);
      if (Error e = snapshot(childBase, element, "base-card", "card", child->CdID,
                             sprintf("write child base JSON %s", child->CdID),
                             sprintf("record child base JSON %s", child->CdID))) {
        return e;
      }
      childBases[child->Name] = childBase;
      if (cards_.listed.insert(child->CdID).second) cards_.ids.push_back(child->CdID);
    }
    Result<std::string> rendered = renderCheckedOutComplexReportProJS(childBases, templateRel, report);
    if (!rendered) return rendered.error();
    script.Text = std::move(*rendered);
    return script;
  }

  // The templates of the reports, in one batch that stops at the first
  // failure; each goes into templates/ of the tree.
  Error downloadTemplates() {
    if (downloads_.empty()) return Error();
    std::vector<clifetch::BatchRequest> requests;
    for (const auto& [id, file] : downloads_) {
      // The client writes into a file made here, new: an entry that someone
      // put at the path first is refused, never written through.
      if (Error e = files::createFileExclusive(file, "", files::underUmask(0644))) {
        return errorf("download complex report template %s: %w", id, e);
      }
      requests.push_back(clifetch::BatchRequest{
          "GET", "/api/export/template/complexReport/" + id + "?version=COMPLEX_REPORT_PRO", "", {}, file});
    }
    Result<std::vector<clifetch::BatchResult>> got = server_.batch->DoBatch(requests, true);
    if (!got) return errorf("download complex report templates: %w", got.error());
    for (size_t i = 0; i < downloads_.size(); ++i) {
      if (i >= got->size()) {
        return errorf("download complex report template %s: %w", downloads_[i].first,
                      Error::New("missing batch response"));
      }
      if ((*got)[i].Err) {
        return errorf("download complex report template %s: %w", downloads_[i].first, (*got)[i].Err);
      }
      if (Error e = checkDownloadedTemplate(downloads_[i].second)) {
        return errorf("download complex report template %s: %w", downloads_[i].first, e);
      }
    }
    return Error();
  }

  std::string root_;
  const CheckoutServer& server_;
  const fetchedPage& page_;
  fetchedCards& cards_;
  const std::string& outDir_;
  checkoutManifestFiles files_;
  std::set<std::string> handled_, datasetSeen_, parameterSeen_;
  std::vector<std::string> datasetIds_, parameterIds_;
  std::vector<std::pair<std::string, std::string>> downloads_;  // report card ID, target file
  std::vector<std::string> templates_;                          // relative paths, for the manifest
  checkoutSchemaOutcome schema_;
  int index_ = 0;
};

// The move of a checkout into a folder that was not there when the run
// began failed. A folder that another run made meanwhile, which still holds
// its lock, gets the lock's message; one that is there otherwise is told as
// such; anything else is the move's own failure.
Error newFolderTaken(const std::string& dir, const Error& moveFailure) {
  if (!files::isExist(moveFailure)) return errorf("move checkout into %s: %w", dir, moveFailure);
  Result<files::DirLock> lock = files::lockDir(dir, false);
  if (!lock && files::isDirLockBusy(lock.error())) return lock.error();
  return errorf("%s was made by another run while this checkout ran, so nothing was written into it; run the "
                "checkout again with --overwrite to replace what that run wrote, or check out into another folder",
                dir);
}

// The self-check: the new project through the build road.
Error selfCheckProject(const CheckoutDeps& deps, const std::string& dir) {
  if (Error e = deps.selfCheck(dir, deps.err)) {
    return errorf("checkout 工程已写入 %s，但自检未通过（修复后才能 preview/publish）: %w", dir, e);
  }
  return Error();
}

// The script a failure of the build road names first ("card_02_x.js: convert
// attached card 1 (...): ..."): the build stops at the first script that
// fails. Empty when it names none.
std::string failingScript(const std::string& message) {
  for (size_t at = message.find(".js: "); at != std::string::npos; at = message.find(".js: ", at + 1)) {
    size_t start = at;
    while (start > 0 && message[start - 1] != ' ' && message[start - 1] != '/') --start;
    if (start < at) return message.substr(start, at + 3 - start);
  }
  return "";
}

// The self-check after a refresh. The swap is complete by then, so a
// failure keeps the new bases (nothing is rolled back); the message says
// so and names the script that no longer fits them.
Error selfCheckRefreshed(const CheckoutDeps& deps, const std::string& dir) {
  Error e = deps.selfCheck(dir, deps.err);
  if (!e) return Error();
  const std::string script = failingScript(e.message());
  if (script.empty()) {
    return errorf("--refresh-base 已完成，新基底已保留在 %s（不会回滚），但自检未通过（修复后才能 preview/publish）: %w", dir,
                  e);
  }
  return errorf("--refresh-base 已完成，新基底已保留在 %s（不会回滚），但自检未通过：脚本 %s 与新基底不再相符，"
                "请按新基底修改它（修复后才能 preview/publish）: %w",
                dir, script, e);
}

// The snapshot scripts of a project, in the order its build runs them.
constexpr const char* kProjectSnapshots[] = {"schema.js", "metrics.js", "dynamic-parameters.js", "theme-colors.js"};

// The staged checkout's snapshots through the measured road before anything
// moves into place: the project as it will be holds those staged in `root`,
// and of the others those in `outDir` that the move does not take away
// (`goes`). Refused, with nothing written, when its build fails or passes
// its share of the bound. `letGo` lets go of what the checkout still holds
// of the page once the snapshots stand in the measured project.
Error measureStagedSnapshots(const CheckoutDeps& deps, const std::string& root, const std::string& outDir,
                             const std::vector<std::string>& goes, const snapshotTree& tree,
                             const std::function<void()>& letGo) {
  snapshots::MeasuredSnapshotWrite write;
  write.dir = outDir;
  for (const char* name : kProjectSnapshots) {
    const std::string staged = files::joinPath(root, name);
    if (files::fileExists(staged)) {
      if (write.name.empty()) {
        write.name = name;
      } else {
        write.others[name] = staged;
      }
      continue;
    }
    const bool taken = std::find(goes.begin(), goes.end(), name) != goes.end();
    write.others[name] = taken ? std::string() : files::joinPath(outDir, name);
  }
  if (write.name.empty()) return Error();
  if (!deps.measure) return errorf("measure the build of %s: no measured road", write.name);
  const std::string staged = files::joinPath(root, write.name);
  write.text = [&](const PieceSink& sink) { return files::readRegularFileInPieces(staged, sink); };
  write.letGo = letGo;
  write.subject = write.name == "schema.js" ? tree.schema().subject
                                            : sprintf("%s would define %d global parameter(s)",
                                                      snapshots::kDynamicParametersFile, tree.parameterCount());
  // The file stays staged: the checkout's move puts it into place.
  write.place = [&](const PieceWriter&) -> Result<std::string> { return files::joinPath(outDir, write.name); };
  return deps.measure(write).error();
}

// ---- the two roads --------------------------------------------------------------------------

// Once the project is written, what was fetched goes (the page's answer and
// trees, the cards' answers) before the self-check reads the project back,
// so that one large page is never held by both at once.
void letGoOfFetched(fetchedPage& page, fetchedCards& cards) {
  page = fetchedPage();
  cards = fetchedCards();
}

// The plain checkout, into a new or empty directory, or with --overwrite
// over an earlier checkout: snapshots, card scripts and page.js are all
// written anew into a staging directory that then moves into place.
// `target` is the output directory as it was found before the page was
// fetched.
Error checkoutRoad(outputDir target, const CheckoutDeps& deps, const CheckoutServer& server, fetchedPage& fetched,
                   const std::string& outDir) {
  std::ostream& err = deps.err;
  const checkoutPage& page = fetched.page;
  // What is told of the page once it is in place, kept when the answers go.
  const std::string pgId = page.PgID;
  const std::string pageName = page.Name;
  const size_t cardCount = page.Cards.size();
  Result<fetchedCards> cards = fetchCheckoutCards(*server.batch, page);
  if (!cards) return cards.error();

  // The staging directory: beside a missing output directory, inside an
  // existing one, so that the final moves stay on one file system.
  // Beside a new one, the project is written into a folder inside the
  // staging directory that moves into place whole, so that the staging
  // directory's mark never becomes part of the project.
  stagingDir staging;
  if (!target.exists) {
    if (Error e = clearStoppedStagingBeside(files::dirName(outDir), err)) return e;
  }
  if (Error e = staging.create(target.exists ? outDir : files::dirName(outDir))) {
    return errorf("create checkout staging directory: %w", e);
  }
  std::string root = staging.path();
  if (!target.exists) {
    if (Error e = files::makeDirBelow(root, kNewCheckoutFolder, 0755)) {
      return errorf("create checkout staging directory: %w", e);
    }
    root = files::joinPath(root, kNewCheckoutFolder);
  }
  snapshotTree tree(root, server, fetched, *cards, outDir);
  cardScriptSteps steps;
  // A custom chart's content goes to charts/ and its script loads it.
  steps.render = [&tree](const checkoutCard& card, const std::string& basePath, const std::string& answer) {
    return renderCheckoutCardScript(tree.root(), card.CdID, card.Name, basePath, answer);
  };
  steps.place = [&](const checkoutCardScript& script, const std::string& fileName) -> Error {
    // Files from an earlier checkout that these replace (a report's
    // template, a custom chart's content) are backed up first; files of
    // those names that no earlier checkout wrote stay and are not written
    // over.
    for (const std::string& rel : script.ContentPaths) {
      struct stat ls {};
      if (!target.exists || ::lstat(files::joinPath(outDir, rel).c_str(), &ls) != 0) continue;
      const bool owned = target.previous && recordedContent(rel, *target.previous);
      std::vector<std::string>& list = owned ? target.replaced : target.kept;
      if (std::find(list.begin(), list.end(), rel) == list.end()) list.push_back(rel);
    }
    if (Error e = writeStagedFile(tree.root(), fileName, script.Text)) return errorf("write %s: %w", fileName, e);
    files::killPoint("checkout card script written");
    return Error();
  };
  if (Error e = tree.write(steps, err)) return e;
  // A schema.js that was wanted but could not be made does not take the
  // previous one away: every f() of the scripts would fail without it.
  const bool keepPreviousSchema = tree.schema().wanted && !tree.schema().written() &&
                                  std::erase(target.replaced, std::string("schema.js")) > 0;

  Result<std::string> pageJS = renderCheckoutPageJS(page);
  if (!pageJS) return pageJS.error();
  if (Error e = writeStagedFile(tree.root(), "page.js", *pageJS)) return errorf("write page.js: %w", e);
  files::killPoint("checkout page.js written");

  if (Error e = tree.writeManifest()) return e;

  // Everything is written: the build of its snapshots is measured, and what
  // was fetched goes before that build runs.
  if (Error e = measureStagedSnapshots(deps, tree.root(), outDir, target.replaced, tree,
                                       [&] { letGoOfFetched(fetched, *cards); })) {
    return e;
  }

  // Move it into place. A new folder is locked
  // before it moves there, for the rest of the run.
  Result<files::DirLock> newFolderLock = files::DirLock();
  if (!target.exists) {
    newFolderLock = files::lockDir(tree.root(), false);
    if (!newFolderLock) return errorf("lock %s: %w", tree.root(), newFolderLock.error());
    if (Error e = files::renamePath(tree.root(), outDir)) return newFolderTaken(outDir, e);
    files::killPoint("checkout moved into place");
    staging.remove();
  } else {
    std::vector<std::string> removed;
    if (Error e = commitIntoExisting(staging, outDir, target, pgId, removed)) {
      return errorf("move checkout into %s: %w", outDir, e);
    }
    for (const std::string& rel : removed) err << sprintf("--overwrite removed %s\n", files::joinPath(outDir, rel));
    for (const std::string& rel : target.kept) {
      err << sprintf("⚠ --overwrite kept %s: %s\n", files::joinPath(outDir, rel), keptReason(target));
    }
    for (const std::string& rel : target.stray) {
      err << sprintf(
          "⚠ --overwrite kept %s: a checkout writes no script of that name; it runs in every build of the "
          "project, so remove it unless it is yours\n",
          files::joinPath(outDir, rel));
    }
  }
  // What was written is told once it is in place.
  printCheckoutSchemaWritten(tree.schema(), outDir, deps.out, err);
  if (keepPreviousSchema) warnPreviousSchemaKept(files::joinPath(outDir, "schema.js"), err);
  // The page name is the server's text: one line, whatever it holds.
  err << sprintf("Checked out page %s (%s) to %s with %d card(s)\n", pgId, strutil::escapeControls(pageName), outDir,
                 cardCount);
  letGoOfFetched(fetched, *cards);
  return selfCheckProject(deps, outDir);
}

// The refresh of an existing checkout's bases (--refresh-base): after an
// interrupted refresh is put back and the directory is found to be a
// checkout of the page, the snapshot tree, templates, schema.js and
// dynamic-parameters.js are written into the refresh staging directory and
// swapped in (checkout/refresh.h). Card scripts and page.js stay as they
// are; each card's script is rendered only for its errors.
Error refreshBaseRoad(const CheckoutDeps& deps, const CheckoutServer& server, fetchedPage& fetched,
                      const std::string& outDir) {
  const std::string pgId = fetched.page.PgID;
  Result<std::unique_ptr<refreshBaseRun>> refresh = startRefreshBase(outDir, pgId, deps.err);
  if (!refresh) return refresh.error();
  Result<fetchedCards> cards = fetchCheckoutCards(*server.batch, fetched.page);
  if (!cards) return cards.error();

  snapshotTree tree((*refresh)->staging, server, fetched, *cards, outDir);
  cardScriptSteps steps;
  steps.render = [](const checkoutCard& card, const std::string& basePath,
                    const std::string& answer) -> Result<checkoutCardScript> {
    Result<std::string> text = renderRefreshCardScript(card.CdID, card.Name, basePath, answer);
    if (!text) return text.error();
    return checkoutCardScript{std::move(*text), {}};
  };
  if (Error e = tree.write(steps, deps.err)) return e;
  if (Error e = tree.writeManifest()) return e;
  // A refresh keeps the project's schema.js when it stages none, and takes
  // away a dynamic-parameters.js it stages none for.
  const std::string pageName = fetched.page.Name;
  if (Error e = measureStagedSnapshots(deps, (*refresh)->staging, outDir, {"dynamic-parameters.js"}, tree,
                                       [&] { letGoOfFetched(fetched, *cards); })) {
    return e;
  }

  if (Error e = finishRefreshBase(**refresh, pgId, pageName, tree.schema(), deps.out, deps.err)) return e;
  letGoOfFetched(fetched, *cards);
  return selfCheckRefreshed(deps, outDir);
}

}  // namespace

Error rejectUnsupportedCheckoutPageType(const json::Value* pgType) {
  if (pgType == nullptr || pgType->isNull()) return Error();
  if (pgType->isNumber()) {
    const double v = pgType->asDouble();
    if (std::trunc(v) == 0) return Error();
    return errorf("page type %g%s", v, kUnsupportedTail);
  }
  if (pgType->isString()) {
    const std::string t = strutil::upper(strutil::trimAsciiSpace(pgType->asString()));
    if (t.empty() || t == "PAGE" || t == "0") return Error();
    return errorf("page type %q%s", pgType->asString(), kUnsupportedTail);
  }
  return errorf("page type %v (%T)%s", *pgType, *pgType, kUnsupportedTail);
}

// Picks the road once the page is fetched and an existing output directory
// is locked and cleared, before anything else is fetched or written.
Error runCheckout(const CheckoutOptions& opts, const CheckoutDeps& deps) {
  // The page ID and the output directory.
  const std::string pageId = strutil::trimAsciiSpace(opts.pageId);
  if (pageId.empty()) return errorf("pageId is required");
  if (Error e = clifetch::checkPathSegment("page ID", pageId)) return e;
  const std::string outDir = opts.dir.empty() ? pageId : opts.dir;

  // The client, the output directory (locked, cleared of what stopped
  // runs left, and, for a plain checkout, found fit to take it) and the
  // page: a directory that cannot take the checkout is told before anything
  // is fetched.
  Result<CheckoutServer> server = deps.newServer();
  if (!server) return errorf("auth: %w", server.error());
  Result<files::DirLock> lock = lockProject(outDir, opts.refreshBase, deps.err);
  if (!lock) return lock.error();
  Result<outputDir> target = outputDir();
  if (!opts.refreshBase) target = inspectCheckoutDir(outDir, opts.overwrite);
  if (!target) return target.error();
  Result<fetchedPage> fetched = fetchCheckoutPage(*server->doer, pageId);
  if (!fetched) return fetched.error();

  if (opts.refreshBase) return refreshBaseRoad(deps, *server, *fetched, outDir);
  return checkoutRoad(std::move(*target), deps, *server, *fetched, outDir);
}

}  // namespace tv::checkout
