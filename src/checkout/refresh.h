// The refresh of a checkout's bases (checkout --refresh-base): the check
// that the directory is a checkout of the page, and the swap of the new
// snapshot tree, templates, schema.js and dynamic-parameters.js from the
// staging directory into the project, which never loses the previous files.
//
// The swap first moves the previous entries into a backup directory whose
// recovery manifest lists every entry of the swap, marks the stash as
// complete, then moves the new entries in. A failure inside the process puts
// everything back; a process that dies leaves the backup directory, and the
// next refresh restores the previous state from it before anything else.
//
// Beyond that:
// - the recovery manifest records each entry before it is put back, so a
//   rollback or recovery that stops part-way resumes without removing what
//   it already restored;
// - a finished swap, rollback or recovery marks the backup as finished
//   before removing it, so a leftover of that removal is only cleaned up,
//   never "recovered";
// - a put-back that fails keeps the backup directory and says so;
// - recovery accepts only the entries a swap can plan (.tarnvue,
//   templates/<name>, schema.js, dynamic-parameters.js), follows no
//   symbolic link on the way to them, and refuses a manifest naming
//   anything else before changing anything;
// - the recovery manifest records the identity of every entry that comes
//   in, and recovery removes a half-committed entry only while it is still
//   that very one.
// Scripts, page.js and charts/ are never part of a swap.
#pragma once

#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files/run_folder.h"
#include "checkout/dataset_snapshots.h"
#include "convert/checkout_manifest.h"
#include "runtime/project_swap.h"

namespace tv::checkout {

inline constexpr std::string_view kRefreshStagingDir = ".tarnvue-refresh-staging";
inline constexpr std::string_view kRefreshBackupDir = runtime::kRefreshBackupDir;
// The backup while it is made, before its recovery manifest is complete.
inline constexpr std::string_view kRefreshBackupPreparingDir = ".tarnvue-refresh-backup-new";
inline constexpr std::string_view kRefreshRecoveryManifest = runtime::kRefreshRecoveryManifest;
inline constexpr std::string_view kRefreshStashMarker = ".stash-complete";
// Written into the backup directory once a swap, rollback or recovery is
// over: what is left of the backup holds nothing to put back.
inline constexpr std::string_view kRefreshFinishedMarker = runtime::kRefreshFinishedMarker;

// Fault injection for tests; the command never sets any.
struct refreshSwapSeams {
  // Ordinals (from 1) of the renames that fail, counted over one commit
  // (stash, swap and rollback alike) or one recovery.
  std::set<int> failRenames;
  // Stop as if the process died right after this rename (0: never).
  int stopAfterRename = 0;
  // The stash marker cannot be written.
  bool failMarker = false;
  // Stop as if the process died right after the stash marker was written.
  bool stopAfterMarker = false;
};

// The error a seam's stop returns.
bool isRefreshSeamStop(const Error& e);

// recovery-manifest.json: the swap's entries, relative to the project, in
// plan order, and those whose put-back has begun.
struct refreshRecoveryManifest {
  std::vector<std::string> Entries;
  std::vector<std::string> Restored;  // left out when empty
  // The identity (runtime::entryIdentity) of each entry's staged file, ""
  // for an entry that is only removed; left out when empty.
  std::vector<std::string> StagedIds;
};
// Two blanks of indentation, no closing line feed.
std::string encodeRefreshRecoveryManifest(const refreshRecoveryManifest& m);
// Errors: not JSON, not an object, "entries" not a list of texts (the
// list is required), more entries than a swap can plan.
Result<refreshRecoveryManifest> decodeRefreshRecoveryManifest(std::string_view text);

// The manifest form of a recovery entry, which must be one that a swap
// plans: ".tarnvue", "templates/<name>", "schema.js" or
// "dynamic-parameters.js".
Result<std::string> checkRefreshRecoveryEntry(std::string_view entry);

// Puts back what an interrupted refresh left in the backup directory of
// `dir`; nothing to do without one. Notices go to `err`.
Error recoverRefreshBackup(const std::string& dir, std::ostream& err, const refreshSwapSeams& seams = {});

// The manifest of the checkout in `dir`, which must have been checked out
// from page `pgId` (or name no page).
Result<convert::checkoutManifest> validateRefreshBaseDir(const std::string& dir, const std::string& pgId);

// Clears and creates the staging directory of `dir`, a run folder
// (base/files/run_folder.h) that goes when the result does. What stands there is
// cleared only when it is the staging folder of a stopped run; anything
// else stays and fails the refresh: "clear refresh staging: <path> was not
// made by a tarnvue run, so it stays as it is; move it out of the project
// and run --refresh-base again". Errors otherwise: "clear refresh staging:
// %w", "create refresh staging: %w". The half-made backup
// (kRefreshBackupPreparingDir) of a commit is a run folder too, with the
// same rule and "create refresh backup: %w" around that message.
Result<std::unique_ptr<files::RunFolder>> prepareRefreshStaging(const std::string& dir);

// Swaps the staged bases into the project; `previous` is the project's
// manifest before the refresh. Warnings go to `err`.
Error commitRefreshBase(const std::string& dir, const std::string& staging, const convert::checkoutManifest& previous,
                        std::ostream& err, const refreshSwapSeams& seams = {});

// ---- the refresh road of a checkout run ----

// What a refresh keeps between its start and its commit; the staging
// directory is removed when this goes, however the run ends.
struct refreshBaseRun {
  std::string dir;
  std::string staging;
  convert::checkoutManifest previous;
  std::unique_ptr<files::RunFolder> cleanup;
};

// Recovers an interrupted refresh of `dir`, checks that it is a checkout
// of page `pgId` and prepares the staging directory.
Result<std::unique_ptr<refreshBaseRun>> startRefreshBase(const std::string& dir, const std::string& pgId,
                                                         std::ostream& err);

// The script a refresh renders for a card that is not a complex report:
// always the ordinary attachCard script (a custom chart's content stays as
// the user edited it), after the custom-chart recognition, whose error is
// "decode custom chart %s: %w". Nothing is written.
Result<std::string> renderRefreshCardScript(const std::string& cardId, const std::string& name,
                                            const std::string& basePath, std::string_view answer);

// Commits the staged bases and then tells what they are: the schema.js
// written (its field list on `out`), or the previous one kept when none
// could be made, and the refresh notice, which names schema.js only when it
// was replaced.
Error finishRefreshBase(refreshBaseRun& run, const std::string& pgId, const std::string& pageName,
                        const checkoutSchemaOutcome& schema, std::ostream& out, std::ostream& err);

}  // namespace tv::checkout
