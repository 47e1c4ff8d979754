// The change summary of a build against its checkout bases: for every
// resource that edits a checked-out base (attached cards, complex reports
// and pages with a base path), the path-level changes of its payload.
//
// Comparing with checkout bases comes with the checkout commands; until then
// a build without bases has the empty summary and a build with bases fails
// clearly instead of reporting no change.
#pragma once

#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "payload/page_payload.h"
#include "runtime/run_results.h"

namespace tv::checkout {

// The list of per-resource entries, written into the preview output
// unchanged. Error: "change summary: comparing %s with its checkout base is
// not available yet" naming the first resource with a base.
Result<json::Array> buildChangeSummary(const runtime::RunResults& results,
                                                              const std::vector<payload::CardPayload>& cards,
                                                              const std::vector<payload::PagePayload>& pages,
                                                              const payload::PackagerConfig& config);

}  // namespace tv::checkout
