// The link operations of an existing plain selector (addLink, removeLink,
// clearLinks): applied to the selector's settings (asFilter) once every card
// payload of the build exists, since a link reads its target's payload.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "convert/card/display_type.h"
#include "payload/card_payload.h"
#include "runtime/run_results.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// Applies the result's link operations to the payload: first a clear, then
// every remove, then every add, in call order. `layoutCardIDs` resolves a
// target given by index; `payloads` holds the converted cards by ID. A
// result without link operations leaves the payload alone; on failure the
// settings stay as they were. An add that changes nothing (the selector
// filters that card by that field already) is told in `warnings`, when given.
Error ApplyAttachedSelectorLinkOps(payload::CardPayload& payload, const runtime::AttachedCardResult& result,
                                   const std::vector<std::string>& layoutCardIDs,
                                   const std::map<std::string, payload::CardPayload*>& payloads,
                                   const SchemaMap& schemas, std::vector<std::string>* warnings = nullptr);

// The card ID a link target names: a non-blank ID wins, else the layout
// entry at the index.
Result<std::string> resolveAttachedSelectorLinkTargetID(std::optional<int64_t> targetIndex,
                                                        const std::string& targetID,
                                                        const std::vector<std::string>& layoutCardIDs);

}  // namespace tv::convert
