// The action of a command whose behaviour is not built yet: it fails with a
// clear error naming the command.
#pragma once

#include "cli/command.h"

namespace tv::commands {

cli::Action notAvailableYet();

}  // namespace tv::commands
