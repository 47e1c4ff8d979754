// Process entry of the tool: one command run and its usage-statistics event,
// and the root command with its children.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"

namespace tv::climain {

// Runs the command line and returns the exit status: 1 when the command
// failed, 0 otherwise. Prints nothing itself.
int Main(const std::string& version, int argc, char** argv);

// The root command "tarnvue" with all children attached and every group given
// its default action.
std::unique_ptr<cli::Command> newRootCommand(const std::string& version);

// The command path reported in usage statistics: the names below the root,
// blank-separated; "tarnvue" for the root or when no command was found.
std::string usageStatsCommandPath(const cli::Command* cmd);

}  // namespace tv::climain
