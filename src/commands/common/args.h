// Reading positional arguments in a command's wiring.
#pragma once

#include <string>
#include <vector>

namespace tv::commands {

// The argument at `index`, empty when there is none. The argument rule of a
// command sees to the count before its action runs; an action called
// directly (as the command tree tests do) must still not read past the end.
inline std::string argAt(const std::vector<std::string>& args, size_t index) {
  return index < args.size() ? args[index] : std::string();
}

}  // namespace tv::commands
