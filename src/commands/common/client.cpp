// The command layer's server client constructor.
#include "commands/common/client.h"

#include "cli/current_path.h"

namespace tv::commands {

Result<clifetch::Client> getAPIClient() {
  return clifetch::New({clifetch::WithRequestMetadata("tarnvue", cli::currentCommandPath())});
}

}  // namespace tv::commands
