// Folders that a run makes for its own files and removes when it ends: the
// staging folders of a checkout, the temporary folders of a publish (the
// package copy, compiled report templates) and of a live project. A run
// killed with SIGKILL runs no handler and leaves its folder behind; a later
// run removes such a folder only when it is surely one of ours, by the one
// rule below (removeIfLeftByStoppedRun), so that a user's folder that merely has a
// name alike ("mine/.tarnvue-refresh-staging", ".tarnvue-checkout-Zz99Yy")
// is never touched while it holds anything: an empty one whose lock is free
// goes with the leftovers (see the sweeps below).
//
// A run folder is made empty, then locked (base/files/dir_lock.h) for as long as
// its RunFolder lives, and only then given its mark: a file kRunFolderMark
// whose text names the very folder it stands in (its device and inode).
// So a folder is the leftover of a stopped run when all of this holds: it
// is a real folder (not a link) of this user, its mark is a regular file
// whose text is exactly the one written for this folder (a copy of a run
// folder, or one made by hand, names another folder or none), and its lock
// is free (no run, this one included, holds it). A folder being made has no
// mark until its maker holds the lock, so it is never taken for a leftover.
//
// A run folder is removed with its mark last, so that a removal cut short
// (SIGKILL) leaves it marked; cut between the mark and the folder itself, it
// leaves the folder empty. A sweep of the folders of a name
// (removeRunFoldersLeftIn, removeTempsLeftByStoppedRuns) therefore also
// removes an empty folder of this user whose lock is free: nothing can be
// lost with it, and a maker that had not yet taken the lock of a folder it
// had just made finds it gone and makes another under a free name.
#pragma once

#include <sys/types.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/dir_lock.h"
#include "base/error.h"
#include "base/files/remove_on_exit.h"

namespace tv::files {

// The name of the mark inside every run folder.
inline constexpr std::string_view kRunFolderMark = ".tarnvue-run-folder";

// A run folder is a path removed on exit (a holder of a RemoveOnExit may
// hold one) that also keeps the folder's lock.
class RunFolder : public RemoveOnExit {
 public:
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // The folder's path, also once released.
  const std::string& path() const { return path_; }
  // (release(): the folder is no longer removed at the end of the run nor
  // on a signal, since it was moved into place or records of its own
  // account for it; it stays locked while this lives.)

 private:
  friend Result<std::unique_ptr<RunFolder>> makeRunFolder(const std::string&, mode_t);
  explicit RunFolder(const std::string& path);
  std::string path_;
  DirLock lock_;
};

// Makes the folder `path` (its parent must exist), locked and marked, with
// the permission bits `mode` under the umask; it is removed with
// everything in it when the RunFolder goes (or an interrupting signal ends
// the process) unless released. Something at the path already fails as
// mkdir does ("mkdir <path>: file exists", isExist).
Result<std::unique_ptr<RunFolder>> makeRunFolder(const std::string& path, mode_t mode);
// The same in `parent` under a free name: `prefix` followed by six random
// letters and digits.
Result<std::unique_ptr<RunFolder>> makeUniqueRunFolder(const std::string& parent, std::string_view prefix,
                                                       mode_t mode);

// Takes the mark out of a run folder that has become something else (moved
// into place under another name, with rules of its own), so that it is
// never taken for a stopped run's leftover once its lock is given back. A
// missing mark is fine.
Error dropRunFolderMark(const RunFolder& folder, const std::string& pathNow);

// Removes the folder at `path` with everything in it when it is one that a
// run of ours made and that no run holds any more (the rule above; anything
// else, a missing path or one that cannot be looked at included, is not);
// true when it was removed. The folder is opened once, locked, and
// only then judged; what it holds is removed through that open folder, and
// the folder itself only while `path` still names it (a folder put in its
// place meanwhile stays, and the call gives false). A failed removal is
// returned.
Result<bool> removeIfLeftByStoppedRun(const std::string& path);
// Removes every folder directly in `parent` whose name passes `isName` and
// that a stopped run left (an empty one whose lock is free included, as
// above); gives their paths in name order. A missing parent holds none.
Result<std::vector<std::string>> removeRunFoldersLeftIn(const std::string& parent,
                                                        const std::function<bool(std::string_view)>& isName);

// ---- temporary files beside their target ----
//
// A file the tool writes in a folder of the user's goes first into a
// temporary file beside it ("<name>.tmp-<number>", ".page.png.download-
// XXXXXX"), which a killed run leaves behind. Such a name alone proves
// nothing (a user's own "page.js.tmp-123" or "schema.js.tmp-20261216" looks
// the same), so the temporary file is recorded before it is made: in the
// same folder, a run folder ".tarnvue-temp-XXXXXX" holds an empty file
// named after it, and both go once the file has been renamed into place or
// removed. A later run removes a temporary file only when a stopped run's
// folder records its name, by removeTempsLeftByStoppedRuns.

// The name prefix of those run folders.
inline constexpr std::string_view kTempRecordPrefix = ".tarnvue-temp-";

class RecordedTemp {
 public:
  ~RecordedTemp();
  RecordedTemp(const RecordedTemp&) = delete;
  RecordedTemp& operator=(const RecordedTemp&) = delete;

  const std::string& path() const { return path_; }
  // The file, open for reading and writing, until closeFile().
  int fd() const { return fd_; }
  // Closes the file; the close's failure as errno (0 when it went well).
  int closeFile();
  // The file is no longer at its path (it was renamed into place): only its
  // record goes.
  void renamedIntoPlace();

 private:
  friend Result<std::unique_ptr<RecordedTemp>> makeRecordedTemp(const std::string&,
                                                                 const std::function<std::string()>&);
  RecordedTemp() = default;
  std::unique_ptr<RunFolder> record_;
  std::unique_ptr<RemoveOnExit> onSignal_;
  std::string path_;
  int fd_ = -1;
  bool fileAtPath_ = false;  // the file is there to remove when this goes
};

// Makes a new empty file (mode 0600) in the folder `dir` under the first
// free name that `drawName` gives (a name, no slash; a name in use is never
// recorded), recorded as above. The file is removed, then its record, when
// the RecordedTemp goes, unless renamedIntoPlace(); an interrupting signal removes the
// file and leaves the record, which then names nothing and goes with the
// next sweep. A failure is a PathError with the error number of the step
// that failed.
Result<std::unique_ptr<RecordedTemp>> makeRecordedTemp(const std::string& dir,
                                                       const std::function<std::string()>& drawName);
// Removes, directly in `dir`, every temporary file that a stopped run's
// record names (a regular file of this user with one link; anything else of
// that name stays), and the records; gives the paths of the files removed,
// in name order. A missing folder holds none.
Result<std::vector<std::string>> removeTempsLeftByStoppedRuns(const std::string& dir);

// ---- run folders in the temporary folder ----
//
// The kinds of run folders the tool makes in the temporary folder, by the
// prefix of their names (each followed by six random letters and digits):
// the archive a build writes, the package copy an upload sends, the
// compiled templates of complex reports, a live project, the build a
// snapshot writer measures. Only names of these kinds are ever swept there,
// so that a folder of another name (a user's, a test's) is never judged.
inline constexpr std::array<std::string_view, 5> kTempRunFolderKinds = {
    "tarnvue-zip-", "tarnvue-pkg-", "tarnvue-complex-report-", "tarnvue-live-project-", "tarnvue-snapshot-build-"};

// A new run folder (mode 0700) in tempDir() (made first with its parents,
// readyTempDir) named `prefix`, which gets "tarnvue-" in front unless it
// starts so, followed by six random letters and digits. The tool's own
// prefixes are those of kTempRunFolderKinds: a folder of another is never
// swept.
Result<std::unique_ptr<RunFolder>> makeTempRunFolder(std::string_view prefix);

// Removes every folder of a listed kind in tempDir() that a stopped run
// left, whatever kind of command made it (the rule above, an empty one
// whose lock is free included); gives their paths in name order. Every
// command calls this as it starts: one listing of the folder, and nothing
// more where no name there is of a listed kind. A missing folder holds
// none; one that cannot be listed is the error, a leftover that cannot be
// removed stays for a later run.
Result<std::vector<std::string>> removeTempRunFoldersLeftByStoppedRuns();

}  // namespace tv::files
