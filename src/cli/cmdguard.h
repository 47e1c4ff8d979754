// The default action of command groups: help without arguments, a refusal
// naming the unknown subcommand (with near names) otherwise.
#pragma once

#include "cli/command.h"

namespace tv::cmdguard {

// Walks `cmd` and everything below it and gives every command that has
// children but no action of its own the default group action.
void RejectUnknownSubcommands(cli::Command& cmd);

}  // namespace tv::cmdguard
