// The dependencies of a run that sends single server requests: the factory
// of its client and the streams it writes to.
#pragma once

#include "commands/common/client.h"
#include "commands/common/streams.h"

namespace tv::commands {

struct RequestDeps {
  ClientFactory<clifetch::Doer> newClient;
  Streams io;
};

// The real client (getAPIClient) and the streams of the running command.
inline RequestDeps apiRequestDeps(const cli::Command& cmd) {
  return RequestDeps{apiClientFactory<clifetch::Doer>(), streamsOf(cmd)};
}

}  // namespace tv::commands
