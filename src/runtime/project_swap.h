// The traces a checkout leaves in its project directory while it moves a
// new checkout into an existing one (checkout --overwrite) or swaps new
// bases in (checkout --refresh-base), the records those swaps keep, and the
// check every command that reads a project makes for an unfinished one.
//
// The new checkout is written into a staging directory inside the project,
// ".tarnvue-checkout-" followed by six characters. Before anything moves,
// the staging directory gets a swap journal naming the files that go aside
// into its ".previous" folder and the entries that come in from it; once
// the swap (or its undoing) is over the staging directory is renamed with
// "-over" appended and removed. So a staging directory with a journal is a
// swap that was interrupted: the next checkout puts the previous files back
// from the journal, and the other commands refuse to read the half-replaced
// project, saying how to bring it back. A refresh keeps its previous bases
// in ".tarnvue-refresh-backup" (checkout/refresh.h) the same way.
//
// A project folder may come from someone else (a repository, an archive),
// so these records are read as outside input: an entry is accepted only
// when it is one that a swap of that kind writes, no symbolic link is
// followed on the way to it, an entry that came in is taken out again only
// when it is still the very file that the swap moved in (its device and
// inode), and an ID is used only when it passes isRecordedID.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tv::runtime {

inline constexpr std::string_view kCheckoutStagingPrefix = ".tarnvue-checkout-";
inline constexpr std::string_view kCheckoutSwapJournal = ".swap-journal.json";
inline constexpr std::string_view kCheckoutSwapPrevious = ".previous";
inline constexpr std::string_view kCheckoutStagingOverSuffix = "-over";
// The bound of a journal read back.
inline constexpr int64_t kMaxCheckoutSwapJournalBytes = int64_t(4) << 20;
// The bound of the entries of a journal or recovery manifest.
inline constexpr size_t kMaxSwapEntries = 100000;

// The backup of a refresh's previous bases, its recovery manifest, and the
// marker written once the swap, rollback or recovery is over.
inline constexpr std::string_view kRefreshBackupDir = ".tarnvue-refresh-backup";
inline constexpr std::string_view kRefreshRecoveryManifest = "recovery-manifest.json";
inline constexpr std::string_view kRefreshFinishedMarker = ".refresh-finished";

// ".tarnvue-checkout-XXXXXX" (six letters or digits, as mkdtemp makes
// them), with "-over" appended when `over`.
bool isCheckoutStagingName(std::string_view name, bool over = false);

// The rule for a page or card ID a checkout records and a project reads
// back (a manifest, a journal): at most kMaxRecordedIDBytes bytes, one
// segment of a request path (clifetch::checkPathSegment: no "/", "\\", "?",
// "#", "%" or "..", not ".", no white space or control characters, valid
// UTF-8). So "c.v2" and "c销售" are IDs. Such an ID stays one plain name in
// every file name made from it, is printed without control characters, and
// goes into a suggested command only through shellWord; anything else is
// never used, nor printed.
inline constexpr size_t kMaxRecordedIDBytes = 128;
bool isRecordedID(std::string_view id);

// A text as one word of a command line the user may paste into a shell: as
// it is when it holds only letters, digits and "_-./:@%+=,", otherwise in
// single quotes (a quote inside as '\'').
std::string shellWord(std::string_view text);

// The identity of what stands at a path, its own (a link is not followed):
// "<device>:<inode>", or "" when nothing can be seen there.
std::string entryIdentity(const std::string& path);

// No error when every element of `rel` but the last, below `root`, is a
// real directory or not there at all: a symbolic link on the way (or a
// file) is refused, so that what is done at root/rel stays below root.
// `rel` is a cleaned relative path.
Error checkNoLinkOnTheWay(const std::string& root, std::string_view rel);

// The folders of a project that a checkout swap or refresh moves entries
// into and out of: .tarnvue, templates and charts. A symbolic link there
// would take those moves (and the files they put aside) outside the
// project, so it is refused before anything is fetched or moved: "<path> is
// a symbolic link; checkout moves files into and out of it only as a
// folder of the project: replace the link by a folder and run checkout
// again".
Error checkSwapFolders(const std::string& dir);

// The journal of an --overwrite swap: the entries that go aside into
// .previous and those that come in from the staging directory, relative to
// the project, with the identity of each entry that comes in.
struct CheckoutSwapJournal {
  std::string pageId;
  std::vector<std::string> replaced;
  std::vector<std::string> moves;
  std::vector<std::string> moveIds;  // entryIdentity of each move in the staging directory
};

// The names a checkout swap moves: .tarnvue, page.js, schema.js,
// dynamic-parameters.js, card_*.js, charts and templates, and one name
// directly below charts/ or templates/.
bool isCheckoutSwapEntry(std::string_view rel);

std::string encodeCheckoutSwapJournal(const CheckoutSwapJournal& journal);
// Reads the journal of a staging directory: a regular file (not a link) of
// at most kMaxCheckoutSwapJournalBytes, a JSON object whose page ID passes
// isRecordedID and whose lists hold only entries a checkout swap moves
// (isCheckoutSwapEntry), each once, with one identity per move, and whose
// paths pass checkCheckoutSwapPaths in the project that holds the staging
// directory. Errors name what is wrong, never the text found.
Result<CheckoutSwapJournal> readCheckoutSwapJournal(const std::string& staging);
// No symbolic link on the way to any path of the journal: in the project
// `dir`, in the staging directory and in its .previous folder (which may not
// be a link itself).
Error checkCheckoutSwapPaths(const std::string& dir, const std::string& staging, const CheckoutSwapJournal& journal);

// The message of an unfinished swap in `dir` left in `staging`: with a
// journal that reads back, the checkout command to run; without one, or
// with one that does not (the previous files in ".previous" but no usable
// record of what moved), what to compare by hand.
Error unfinishedCheckoutSwapError(const std::string& dir, const std::string& staging, bool journal);

// True when `dir` holds the backup of a refresh that did not finish (one
// that holds something and is not marked finished).
bool hasUnfinishedRefresh(const std::string& dir);

// The message of an interrupted refresh of `dir`: the --refresh-base run
// that puts the previous bases back, or, when the backup has no readable
// recovery manifest, what to compare by hand.
Error unfinishedRefreshError(const std::string& dir);

// The check of a command that reads the project `dir`: another run that
// holds the project lock (isDirLockBusy's message), or an unfinished swap
// (unfinishedCheckoutSwapError) or refresh (unfinishedRefreshError); no
// error otherwise.
Error checkNoUnfinishedCheckoutSwap(const std::string& dir);

}  // namespace tv::runtime
