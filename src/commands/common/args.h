// Reading positional arguments and flags in a command's wiring.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"

namespace tv::commands {

// The argument at `index`, empty when there is none. The argument rule of a
// command sees to the count before its action runs; an action called
// directly (as the command tree tests do) must still not read past the end.
inline std::string argAt(const std::vector<std::string>& args, size_t index) {
  return index < args.size() ? args[index] : std::string();
}

// A string flag's value when it was given on the command line (even empty).
inline std::optional<std::string> givenString(const cli::Command& cmd, const std::string& name) {
  if (!cmd.changed(name)) return std::nullopt;
  return cmd.getString(name);
}

}  // namespace tv::commands
