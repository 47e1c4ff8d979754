// Unfinished checkout swaps in a project directory.
#include "runtime/project_swap.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <set>

#include "base/files/dir_lock.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "bridge/clifetch/pathseg.h"

namespace tv::runtime {

namespace {

// Recognises what an interrupted checkout or refresh leaves in a project and turns it into an
// error for commands that read the project. The check lists the project, picks out staging
// directories by name and looks inside for a journal or a folder of previous files; the refresh
// backup is looked at only when no staging directory counts. Either trace leads first to a try at
// the project lock, then to a message that depends on whether the record can be read. Reading a
// journal checks its page ID, its lists and then the paths on disk. No state is kept between
// calls.
bool isCardScriptName(std::string_view n) {
  return n.size() > 8 && n.substr(0, 5) == "card_" && n.substr(n.size() - 3) == ".js";
}

// A name of one path element that is not "." or "..".
bool isPlainName(std::string_view n) {
  // A NUL is refused as well as a slash, because system calls take C strings and would stop at it,
  // acting on a shorter name than the one checked.
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
         n.find('\0') == std::string_view::npos;
}

// The page ID that the project's manifest records, when it passes the ID
// rule: the manifest of the project, or the one a refresh moved aside.
std::string recordedPageId(const std::string& dir) {
  // The project's own manifest is tried first. Each failure, be it a link, an unreadable file, bad
  // JSON or an ID that breaks the rule, moves on to the next path, and an empty result means
  // neither gave an ID.
  for (const std::string& path : {files::joinPath(dir, ".tarnvue/manifest.json"),
                                  files::joinPath({dir, kRefreshBackupDir, ".tarnvue/manifest.json"})}) {
    if (files::isSymlink(path)) continue;
    Result<std::string> text = files::readRegularFile(path, kMaxCheckoutSwapJournalBytes);
    if (!text) continue;
    Result<json::Value> v = json::parse(*text);
    if (!v) continue;
    const std::string page = json::stringMember(*v, "pageId");
    if (isRecordedID(page)) return page;
  }
  return std::string();
}

// Another run that holds the project lock is under way, not interrupted.
Error lockHolder(const std::string& dir) {
  // Only a busy lock is reported. When the lock is free, or fails for another reason, the result
  // is no error and the caller goes on to describe the unfinished swap.
  if (Result<files::DirLock> lock = files::lockDir(dir, false); !lock && files::isDirLockBusy(lock.error())) {
    return lock.error();
  }
  return Error();
}

}  // namespace

bool isCheckoutStagingName(std::string_view name, bool over) {
  if (name.substr(0, kCheckoutStagingPrefix.size()) != kCheckoutStagingPrefix) return false;
  std::string_view rest = name.substr(kCheckoutStagingPrefix.size());
  // With `over`, the suffix is required and then cut off, so ".tarnvue-checkout-Ab12Cd-over"
  // leaves "Ab12Cd" for the test below. Without it, the same name leaves eleven characters and is
  // refused, which keeps directories of finished swaps out of the search for unfinished ones.
  if (over) {
    if (rest.size() < kCheckoutStagingOverSuffix.size() ||
        rest.substr(rest.size() - kCheckoutStagingOverSuffix.size()) != kCheckoutStagingOverSuffix) {
      return false;
    }
    rest.remove_suffix(kCheckoutStagingOverSuffix.size());
  }
  if (rest.size() != 6) return false;
  for (char c : rest) {
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool isRecordedID(std::string_view id) {
  // checkPathSegment returns an error for a bad segment, so the negation means that it found
  // nothing wrong.
  return id.size() <= kMaxRecordedIDBytes && !clifetch::checkPathSegment("ID", id);
}

std::string shellWord(std::string_view text) {
  // An empty text starts as not plain and comes out as '', since an unquoted empty word would
  // vanish from the command line.
  bool plain = !text.empty();
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("_-./:@%+=,").find(c) == std::string_view::npos) {
      plain = false;
    }
  }
  if (plain) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the quoting is closed, an
      // escaped quote added and the quoting opened again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string entryIdentity(const std::string& path) {
  struct stat st {};
  // Any lstat failure gives the empty text, not just a missing entry, so an empty identity does
  // not prove that the path is free.
  if (::lstat(path.c_str(), &st) != 0) return std::string();
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

Error checkNoLinkOnTheWay(const std::string& root, std::string_view rel) {
  std::string at = root;
  size_t start = 0;
  // Each pass handles one element that is followed by a slash, so the last element is never looked
  // at. For "charts/a.js" only root/charts is tested, and for "page.js" nothing is.
  for (size_t slash = rel.find('/'); slash != std::string_view::npos; slash = rel.find('/', start)) {
    at = files::joinPath(at, rel.substr(start, slash - start));
    start = slash + 1;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      // Once an element is missing nothing can stand below it, so the rest of the path needs no
      // look. Other failures are returned, because they leave open what is there.
      if (errno == ENOENT) return Error();
      return files::pathError("lstat", at, errno);
    }
    // lstat reports the link itself, so a link to a real directory is refused here too. Testing
    // for it before the directory test gives the more exact message.
    if (S_ISLNK(st.st_mode)) return errorf("%s is a symbolic link", at);
    if (!S_ISDIR(st.st_mode)) return errorf("%s is not a directory", at);
  }
  return Error();
}

Error checkSwapFolders(const std::string& dir) {
  // A folder that is missing passes, as does one that is not a link; only links are refused here.
  for (const char* folder : {".tarnvue", "templates", "charts"}) {
    const std::string path = files::joinPath(dir, folder);
    if (files::isSymlink(path)) {
      return errorf("%s is a symbolic link; checkout moves files into and out of it only as a folder of the "
                    "project: replace the link by a folder and run checkout again",
                    path);
    }
  }
  return Error();
}

bool isCheckoutSwapEntry(std::string_view rel) {
  if (rel == ".tarnvue" || rel == "page.js" || rel == "schema.js" || rel == "dynamic-parameters.js" ||
      rel == "charts" || rel == "templates") {
    return true;
  }
  const size_t slash = rel.find('/');
  // Without a slash, the only names left to accept are card scripts, such as "card_a.js";
  // "card_.js" has nothing between prefix and ending and is refused.
  if (slash == std::string_view::npos) return isCardScriptName(rel);
  const std::string_view folder = rel.substr(0, slash);
  // The split is at the first slash, so a deeper path such as "charts/a/b.js" leaves "a/b.js",
  // which isPlainName refuses. "charts/" and "charts/.." fail there too.
  return (folder == "charts" || folder == "templates") && isPlainName(rel.substr(slash + 1));
}

std::string encodeCheckoutSwapJournal(const CheckoutSwapJournal& j) {
  json::Value v = json::Value::record();
  json::Object& o = v.asObject();
  o.set("pageId", json::Value(j.pageId));
  o.set("replaced", json::stringList(j.replaced));
  o.set("moves", json::stringList(j.moves));
  // Identities pair with moves by position, so both lists must be filled in the same order; the
  // reader can check only that their lengths agree.
  o.set("moveIds", json::stringList(j.moveIds));
  return json::writeIndented(v);
}

Result<CheckoutSwapJournal> readCheckoutSwapJournal(const std::string& staging) {
  const std::string path = files::joinPath(staging, kCheckoutSwapJournal);
  if (files::isSymlink(path)) return errorf("%s is a symbolic link", path);
  Result<std::string> text = files::readRegularFile(path, kMaxCheckoutSwapJournalBytes);
  if (!text) return text.error();
  Result<json::Value> v = json::parse(*text);
  if (!v) return errorf("%s: %w", path, v.error());
  if (!v->isObject()) return errorf("%s is not a JSON object", path);
  CheckoutSwapJournal j;
  j.pageId = json::stringMember(*v, "pageId");
  if (!isRecordedID(j.pageId)) return errorf("%s: \"pageId\" is not a page ID", path);
  // Reads one list into `out`. With `entries` set the texts must also be swap paths without
  // repeats; identities are read without it, since they are not paths.
  auto list = [&](const char* key, std::vector<std::string>& out, bool entries) -> Error {
    const json::Value* items = v->get(key);
    if (items == nullptr || !items->isArray() || items->asArray().size() > kMaxSwapEntries) {
      return errorf("%s: %q is not a list of at most %d texts", path, key, kMaxSwapEntries);
    }
    // The set belongs to one list, so the same path may stand in both "replaced" and "moves", as
    // when an old page.js goes aside and a new one comes in.
    std::set<std::string> seen;
    for (const json::Value& item : items->asArray()) {
      if (!item.isString()) return errorf("%s: %q holds something other than a text", path, key);
      const std::string& text = item.asString();
      // Requiring the cleaned spelling first lets the set find repeats by comparing text alone: a
      // second spelling of the same path is refused before it gets there.
      if (entries && (files::cleanPath(text) != text || !isCheckoutSwapEntry(text) || !seen.insert(text).second)) {
        return errorf("%s: %q holds a path that a checkout swap never moves", path, key);
      }
      out.push_back(text);
    }
    return Error();
  };
  if (Error e = list("replaced", j.replaced, true)) return e;
  if (Error e = list("moves", j.moves, true)) return e;
  if (Error e = list("moveIds", j.moveIds, false)) return e;
  if (j.moveIds.size() != j.moves.size()) return errorf("%s: \"moveIds\" does not match \"moves\"", path);
  // The project is taken to be the parent of the staging directory. This step comes last because
  // it looks up on disk the paths that the lists have just been checked for.
  if (Error e = checkCheckoutSwapPaths(files::dirName(staging), staging, j)) return e;
  return j;
}

Error checkCheckoutSwapPaths(const std::string& dir, const std::string& staging, const CheckoutSwapJournal& journal) {
  const std::string previous = files::joinPath(staging, kCheckoutSwapPrevious);
  // checkNoLinkOnTheWay starts below its root and never tests the root itself, so the .previous
  // folder needs its own test before it serves as one.
  if (files::isSymlink(previous)) return errorf("%s is a symbolic link", previous);
  // Entries that come in are checked at both ends of the move, staging directory and project; the
  // replaced ones below are checked in the project and in .previous.
  for (const std::string& rel : journal.moves) {
    if (Error e = checkNoLinkOnTheWay(dir, rel)) return e;
    if (Error e = checkNoLinkOnTheWay(staging, rel)) return e;
  }
  for (const std::string& rel : journal.replaced) {
    if (Error e = checkNoLinkOnTheWay(dir, rel)) return e;
    if (Error e = checkNoLinkOnTheWay(previous, rel)) return e;
  }
  return Error();
}

Error unfinishedCheckoutSwapError(const std::string& dir, const std::string& staging, bool journal) {
  const std::string previous = files::joinPath(staging, kCheckoutSwapPrevious);
  Error unusable;
  // `journal` says only that the file is present. It is read again here, and a failure is kept so
  // that the second message can give the reason.
  if (journal) {
    Result<CheckoutSwapJournal> read = readCheckoutSwapJournal(staging);
    if (read) {
      // The command quotes the page ID and directory through shellWord because it is meant to be
      // pasted; the paths in the prose stay as they are.
      return errorf(
          "%s holds an interrupted checkout --overwrite: the previous checkout files wait in %s and the new ones "
          "are only partly in place; run `tarnvue checkout %s -d %s --overwrite` (or with --refresh-base), which "
          "puts the previous files back first",
          dir, previous, shellWord(read->pageId), shellWord(dir));
    }
    unusable = read.error();
  }
  if (unusable) {
    return errorf(
        "%s holds an interrupted checkout --overwrite whose swap journal cannot be used (%v), so nothing was "
        "changed: the previous checkout files are in %s; compare them with the project, move back what you need, "
        "then remove %s",
        dir, unusable, previous, staging);
  }
  return errorf(
      "%s holds an interrupted checkout --overwrite without a record of what moved: the previous checkout files "
      "are in %s; compare them with the project, move back what you need, then remove %s",
      dir, previous, staging);
}

bool hasUnfinishedRefresh(const std::string& dir) {
  const std::string backup = files::joinPath(dir, kRefreshBackupDir);
  struct stat st {};
  if (::lstat(backup.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // The marker outranks the contents: a backup that is marked finished but not yet removed does
  // not block the project.
  if (files::pathPresent(files::joinPath(backup, kRefreshFinishedMarker))) return false;
  Result<std::vector<files::DirEntry>> held = files::readDir(backup);
  // A backup that cannot be listed counts as unfinished, since it may still hold the only copy of
  // the previous bases. An empty one holds nothing to put back.
  return !held || !held->empty();
}

Error unfinishedRefreshError(const std::string& dir) {
  const std::string backup = files::joinPath(dir, kRefreshBackupDir);
  const std::string manifest = files::joinPath(backup, kRefreshRecoveryManifest);
  // The manifest is only tested for being a regular file of bounded size; its text is not parsed
  // here, so the command may be suggested for a manifest with unusable contents.
  if (files::isSymlink(manifest) || !files::readRegularFile(manifest, kMaxCheckoutSwapJournalBytes)) {
    return errorf(
        "%s holds an interrupted checkout --refresh-base without a readable record of what moved: the previous "
        "bases are in %s; compare them with the project, move back what you need, then remove %s",
        dir, backup, backup);
  }
  std::string page = recordedPageId(dir);
  // Without a recorded ID the command shows a placeholder for the user to fill in, left unquoted
  // so that it reads as one.
  page = page.empty() ? "<pageId>" : shellWord(page);
  return errorf(
      "%s holds an interrupted checkout --refresh-base: the previous bases wait in %s and the new ones are only "
      "partly in place; run `tarnvue checkout %s -d %s --refresh-base`, which puts the previous bases back first",
      dir, backup, page, shellWord(dir));
}

Error checkNoUnfinishedCheckoutSwap(const std::string& dir) {
  Result<std::vector<files::DirEntry>> entries = files::readDir(dir);
  if (!entries) return Error();  // the listing's own error comes where the project is read
  for (const files::DirEntry& e : *entries) {
    if (!e.isDir || !isCheckoutStagingName(e.name)) continue;
    const std::string staging = files::joinPath(dir, e.name);
    const bool journal = files::pathPresent(files::joinPath(staging, kCheckoutSwapJournal));
    // A staging directory with neither a journal nor a .previous folder shows no sign that files
    // were moved, so it does not block reading.
    if (!journal && !files::isDir(files::joinPath(staging, kCheckoutSwapPrevious))) continue;
    // A swap in progress leaves the same traces as an interrupted one, and only the lock tells
    // them apart. The lock is tried only once a trace is found, so a holder that left none is not
    // reported here.
    if (Error busy = lockHolder(dir)) return busy;
    return unfinishedCheckoutSwapError(dir, staging, journal);
  }
  if (hasUnfinishedRefresh(dir)) {
    if (Error busy = lockHolder(dir)) return busy;
    return unfinishedRefreshError(dir);
  }
  return Error();
}

}  // namespace tv::runtime
