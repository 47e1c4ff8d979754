// What the switch checks (check-dataset-switch, check-metric-switch) share:
// the help text on their modes and findings, and their flags.
#pragma once

#include <string>
#include <string_view>

#include <vector>

#include "refcheck/report.h"
#include "cli/command.h"

namespace tv::commands {

// The long help of a switch check: the intro line, the modes (`fullMode`
// describes the full mode; the selected mode reads --cards and --<other>s)
// and what OK / HIGH / MEDIUM / INFO mean.
std::string switchCheckHelp(std::string_view intro, std::string_view fullMode, std::string_view other);

// The flags of a switch check of `idName` IDs (dsId, metricId): --from, --to,
// --mode, --format, --strict, and the lists of cards and of the `other` kind
// (selector, metric) for the selected and linked modes.
void addSwitchCheckFlags(cli::Command& cmd, std::string_view idName, std::string_view other);

// The options both switch checks read: the directory argument, --from,
// --to, --mode, --format, --strict, --cards and --changed-cards.
refcheck::lintOptions switchCheckOptions(const cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace tv::commands
