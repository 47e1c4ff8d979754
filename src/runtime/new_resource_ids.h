// The check of the IDs that scripts give to newly created resources: any
// non-empty ID of a new card, selector, page or report must be one
// lower-case letter followed by 23 lower-case letters or digits.
#pragma once

#include <string_view>

#include "runtime/run_results.h"

namespace tv::runtime {

// True for an ID of the form ^[a-z][a-z0-9]{23}$.
bool isValidNewResourceID(std::string_view id);

// Appends one error per malformed ID of a new resource to ValidationErrors,
// kind by kind in the order of RunResults, each record followed by its
// nested cards. The result kinds say whose own ID is looked at: not attached
// cards, nor checked-out pages and reports (those with a basePath); empty
// IDs are never checked.
void validateNewResourceIDs(RunResults& results);

}  // namespace tv::runtime
