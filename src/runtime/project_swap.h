// The traces a checkout leaves in its project directory while it moves a
// new checkout into an existing one (checkout --overwrite), and the check
// every command that reads a project makes for an unfinished one.
//
// The new checkout is written into a staging directory inside the project,
// ".tarnvue-checkout-" followed by six characters. Before anything moves,
// the staging directory gets a swap journal naming the files that go aside
// into its ".previous" folder and the entries that come in from it; once
// the swap (or its undoing) is over the staging directory is renamed with
// "-over" appended and removed. So a staging directory with a journal is a
// swap that was interrupted: the next checkout puts the previous files back
// from the journal, and the other commands refuse to read the half-replaced
// project, saying how to bring it back.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tv::runtime {

inline constexpr std::string_view kCheckoutStagingPrefix = ".tarnvue-checkout-";
inline constexpr std::string_view kCheckoutSwapJournal = ".swap-journal.json";
inline constexpr std::string_view kCheckoutSwapPrevious = ".previous";
inline constexpr std::string_view kCheckoutStagingOverSuffix = "-over";
// The bound of a journal read back.
inline constexpr int64_t kMaxCheckoutSwapJournalBytes = int64_t(4) << 20;

// ".tarnvue-checkout-XXXXXX" (six letters or digits, as mkdtemp makes
// them), with "-over" appended when `over`.
bool isCheckoutStagingName(std::string_view name, bool over = false);

// The page ID the journal of a staging directory names ("" when it cannot
// be read).
std::string checkoutSwapJournalPage(const std::string& staging);

// The message of an unfinished swap in `dir` left in `staging`: with a
// journal, the checkout command to run; without one (the previous files in
// ".previous" but no record of what moved), what to compare by hand.
Error unfinishedCheckoutSwapError(const std::string& dir, const std::string& staging, bool journal);

// The check of a command that reads the project `dir`: another run that
// holds the project lock (isDirLockBusy's message), or an unfinished swap
// (unfinishedCheckoutSwapError); no error otherwise.
Error checkNoUnfinishedCheckoutSwap(const std::string& dir);

}  // namespace tv::runtime
