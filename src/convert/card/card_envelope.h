// The card record shared by the card kinds that hold no data of their own
// (text and image cards, the parents of custom and DuPont charts): no chart
// type, dataset, display type or dataset info; and the chart cards such a
// parent stores as its children.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/card/display_type.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "runtime/run_results.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// The payload of such a card: cdId, the configuration's domain and user
// IDs, the card type, the name, the registered object's description
// (omitted when empty) and settings (JSON text, omitted when empty), the
// meta text, both time stamps now and the fixed members of every card.
payload::CardPayload contentCardPayload(int64_t cdType, std::string_view cdID, const payload::PackagerConfig& config,
                                        const std::string& name, const json::Object& raw, std::string metaText);

// The payloads of a card stored with child chart cards.
struct ParentChildPayloads {
  payload::CardPayload ParentPayload;
  std::vector<payload::CardPayload> ChildPayloads;  // one per child card, in order
};

class DsInfoCache;

// The child ID of the card at a position.
using ChildCardID = std::function<std::string(size_t index, const runtime::CardResult& card)>;

// Converts the child cards in order as chart cards (their zones change in
// place), each with the ID `idOf` gives and pId = parentID. The first
// failure stops it: "<label>[<i>]: <cause>"; an absent entry fails as
// "<label>[<i>]: not a card result". With `dsInfos`, the children hold the
// dataset info of the conversion's other cards (CardResultToPayload).
Result<std::vector<payload::CardPayload>> childCardPayloads(std::vector<runtime::CardResultPtr>& cards,
                                                            std::string_view parentID, std::string_view label,
                                                            const ChildCardID& idOf,
                                                            const payload::PackagerConfig& config,
                                                            const SchemaMap& schemas, DsInfoCache* dsInfos = nullptr);

}  // namespace tv::convert
