// The identifier generator commands: genid, gen-alpha-id and gen-layout-id.
#pragma once

#include <cstdint>
#include <string>

#include "commands/commands.h"

namespace tv::commands {

// "genid [count]": resource IDs. The root builds it in place through this.
CommandPtr GenIDCmd();

// The count argument of the generators: absent gives 1; otherwise a decimal
// integer (optional sign) above zero within 64 bits, else
// "count must be a positive integer, got %q".
Result<int64_t> parseCount(const std::vector<std::string>& args, size_t index);

}  // namespace tv::commands
