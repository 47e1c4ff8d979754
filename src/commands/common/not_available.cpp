// The action of a command whose behaviour is not built yet.
#include "commands/common/not_available.h"

namespace tv::commands {

cli::Action notAvailableYet() {
  return [](cli::Command& cmd, const std::vector<std::string>&) -> Error {
    return tv::errorf("%s: this command is not available yet in this build", cmd.commandPath());
  };
}

}  // namespace tv::commands
