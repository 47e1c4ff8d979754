// The card set-description run, and the printing of a description reply
// that page set-description shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "commands/common/request_deps.h"

namespace tv::commands {

struct CardSetDescriptionOptions {
  std::string cdId;                        // sent as given
  std::optional<std::string> description;  // --description, when given
  std::optional<std::string> file;         // --file, when given
  bool raw = false;                        // --raw
};

// The text comes from the flags before any client is made.
Error RunCardSetDescription(const CardSetDescriptionOptions& opts, const RequestDeps& deps);

// The outcome of a description request: a failed request, or a reply that
// reports a failure, fails as "<failPrefix>: <error>" (the reply still
// printed under --raw); otherwise --raw prints the trimmed reply and the
// rest `doneLine`.
Error reportDescriptionReply(const Streams& io, const Result<std::string>& reply, bool raw,
                             std::string_view failPrefix, const std::string& doneLine);

}  // namespace tv::commands
