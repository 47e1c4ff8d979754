// Helpers every server-facing command shares: the one way a command gets
// its server client, and the factory through which a run asks for it (the
// real one here; tests hand in their own).
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "base/error.h"
#include "base/format.h"
#include "bridge/clifetch/client.h"

namespace tv::commands {

// The run's server client, sending "tarnvue" and the current command path as
// request metadata. Errors come back unwrapped; callers add their context
// (most as "auth: %w").
Result<clifetch::Client> getAPIClient();

// Makes the run's server client, seen through the narrow view the command
// uses (clifetch::Doer, BatchDoer, DownloadDoer ...). A run calls it at the
// point where it first needs the server, so checks before that point never
// build a client.
template <typename View>
using ClientFactory = std::function<Result<std::shared_ptr<const View>>()>;

// The factory of the real client: getAPIClient() behind the view.
template <typename View>
ClientFactory<View> apiClientFactory() {
  return []() -> Result<std::shared_ptr<const View>> {
    Result<clifetch::Client> client = getAPIClient();
    if (!client) return client.error();
    return std::shared_ptr<const View>(std::make_shared<const clifetch::Client>(std::move(*client)));
  };
}

// Makes the client through `factory` (its failure as "auth: %w") and hands
// it to `run`, whose error is the result.
template <typename View, typename Run>
Error withAuthClient(const ClientFactory<View>& factory, Run&& run) {
  Result<std::shared_ptr<const View>> client = factory();
  if (!client) return errorf("auth: %w", client.error());
  return run(**client);
}

}  // namespace tv::commands
