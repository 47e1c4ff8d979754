// The runs of the live page and card commands: each checks its flags,
// layout and IDs before the client is made, edits the server through page
// drafts and prints one JSON object.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "commands/common/client.h"
#include "commands/common/streams.h"

namespace tv::commands {

// The client factory of the live commands (requests and the server's
// environment) and the streams of the run.
struct LiveDeps {
  ClientFactory<clifetch::IdentityDoer> newClient;
  Streams io;
};

// The real client (getAPIClient) and the streams of the running command.
LiveDeps apiLiveDeps(const cli::Command& cmd);

struct LivePageCreateOptions {
  std::string name;       // --name, sent untrimmed
  std::string parentDir;  // --parent-dir
};

struct LivePageApplyOptions {
  std::string pgId;
  std::string layout;      // --layout
  std::string layoutFile;  // --layout-file (wins over --layout)
};

struct LivePageRemoveCardOptions {
  std::string pgId;
  std::string cdId;
};

struct LiveCardCreateOptions {
  std::string pgId;       // --pg
  std::string dsId;       // --ds
  std::string chartType;  // --type
  std::string name;       // --name
  std::vector<std::string> metrics;     // --metric, in order
  std::vector<std::string> dimensions;  // --dimension, in order
};

struct LiveCardPatchOptions {
  std::string cdId;
  std::string name;  // --name
};

struct LiveCardDeleteOptions {
  std::string cdId;
};

Error RunLivePageCreate(const LivePageCreateOptions& opts, const LiveDeps& deps);
Error RunLivePageApply(const LivePageApplyOptions& opts, const LiveDeps& deps);
Error RunLivePageRemoveCard(const LivePageRemoveCardOptions& opts, const LiveDeps& deps);
Error RunLiveCardCreate(const LiveCardCreateOptions& opts, const LiveDeps& deps);
Error RunLiveCardPatch(const LiveCardPatchOptions& opts, const LiveDeps& deps);
Error RunLiveCardDelete(const LiveCardDeleteOptions& opts, const LiveDeps& deps);

}  // namespace tv::commands
