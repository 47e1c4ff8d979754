// The card record shared by the card kinds that hold no data of their own
// (text and image cards, the parents of custom and DuPont charts): no chart
// type, dataset, display type or dataset info.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "base/json.h"

namespace tv::convert {

// The payload of such a card: cdId, the configuration's domain and user
// IDs, the card type, the name, the registered object's description
// (omitted when empty) and settings (JSON text, omitted when empty), the
// meta text, both time stamps now and the fixed members of every card.
payload::CardPayload contentCardPayload(int64_t cdType, std::string_view cdID, const payload::PackagerConfig& config,
                                        const std::string& name, const json::Object& raw, std::string metaText);

}  // namespace tv::convert
