// The icon list command's run: the icon groups the BI environment offers,
// with their icon IDs, as a table or as JSON.
#pragma once

#include <string>

#include "base/error.h"
#include "commands/common/client.h"
#include "commands/common/streams.h"

namespace tv::commands {

struct IconListOptions {
  std::string format = "text";  // --format: text or json (any case, blanks around ignored)
  std::string group;            // --group: only this icon group ID (blanks around ignored)
};

struct IconDeps {
  ClientFactory<clifetch::Doer> newClient;
  Streams io;
};

// Lists the icon groups (visible first, then built-in, by name and ID); the
// format is checked before a client is made.
Error RunIconList(const IconListOptions& opts, const IconDeps& deps);

}  // namespace tv::commands
