// The remedy commands' server side: replacing the description of a card or
// a page already published, the description text taken from the flags or a
// file, and the check of a reply that reports a failure inside a successful
// request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "bridge/clifetch/client.h"

namespace tv::live {

// The narrow view of the server client the description commands and page
// save-as use.
using descriptionAPIClient = clifetch::Doer;

// The description from --description or --file, each present when it was
// given on the command line (even empty): exactly one must be; the file is
// read byte for byte.
Result<std::string> descriptionFromFlags(const std::optional<std::string>& description,
                                         const std::optional<std::string>& file);

// POST /api/card/<cdId>/modify-show-info {"description": text}; the ID is sent
// as given (blanks around it allowed, the rest checked as a path segment).
Result<std::string> modifyCardDescription(const descriptionAPIClient& client, std::string_view cdId,
                                          std::string_view text);

// POST /api/page/description/edit {"description", "descriptionVisible", "pgId"}.
Result<std::string> modifyPageDescription(const descriptionAPIClient& client, std::string_view pgId,
                                          std::string_view text, bool visible);

// The failure a description reply reports although the request succeeded:
// a JSON object with a non-blank "error.message", a "result" other than
// "ok", or a non-zero "status" with a non-blank "message". Anything else
// (non-JSON replies included) is no failure.
Error descriptionReplyFailure(std::string_view reply);

}  // namespace tv::live
