// The refusal of a project that still holds generation placeholders
// (__NAME__ texts that an orchestrator fills in before publishing): a page
// published with them opens but does not work.
#pragma once

#include <string>

#include "base/error.h"
#include "runtime/project.h"

namespace tv::publish {

// Scans every .js, .json, .html and .css file under the project directory
// (any case of the extension, hidden directories included, links not
// followed) for __[A-Z][A-Z0-9_]*__ and fails listing the first six
// "<relative path>: <placeholder>" entries in byte order. A tree that
// cannot be walked refuses nothing.
Error refuseUnsubstitutedPlaceholders(const std::string& projectDir);
// The same over the command's description of the project (project.path()).
Error refuseUnsubstitutedPlaceholders(runtime::Project& project);

}  // namespace tv::publish
