// The text-card converter: a registered text card (its rich-text body of
// blocks and entity map) becomes a card payload of card type 1.
#pragma once

#include <string_view>

#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "runtime/run_results.h"
#include "base/error.h"

namespace tv::convert {

// The payload of one text card with the resource ID `cdID`: meta is the
// JSON text of {"body": the result's body}. Of the configuration only DomID
// and UID are used. Writing the meta and settings texts cannot fail, so no
// error comes back today.
Result<payload::CardPayload> TextCardResultToPayload(const runtime::TextCardResult& result, std::string_view cdID,
                                                     const payload::PackagerConfig& config);

}  // namespace tv::convert
