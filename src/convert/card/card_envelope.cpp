// The card record of cards without data of their own.
#include "convert/card/card_envelope.h"

#include <utility>

#include "convert/card/chart_card.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/timefmt.h"

namespace tv::convert {

// Members not set here, such as the chart type, dataset and display type, keep the defaults of
// CardMetaPayload. metaText is stored exactly as given, so the caller must pass finished JSON
// text.
payload::CardPayload contentCardPayload(int64_t cdType, std::string_view cdID, const payload::PackagerConfig& config,
                                        const std::string& name, const json::Object& raw, std::string metaText) {
  payload::CardMetaPayload card;
  card.CdID = std::string(cdID);
  card.DomID = config.DomID;
  card.UID = config.UID;
  card.CdType = cdType;
  card.Name = name;
  if (std::string description = json::stringMember(raw, "description"); !description.empty()) {
    card.Description = std::move(description);
  }
  card.setText(card.Meta, std::move(metaText));
  // An empty settings object counts as none, so no "{}" text is stored for it.
  if (const json::Object* settings = json::objectMember(raw, "settings"); settings != nullptr && !settings->empty()) {
    card.setText(card.Settings, json::writeCompact(json::Value(*settings)));
  }
  return payload::newCardPayload(std::move(card), cardTimestamp());
}

// The list is not const because converting a child renames its zones and assigns IDs to its
// calculated fields. Payloads built before a failure are discarded with it.
Result<std::vector<payload::CardPayload>> childCardPayloads(std::vector<runtime::CardResultPtr>& cards,
                                                            std::string_view parentID, std::string_view label,
                                                            const ChildCardID& idOf,
                                                            const payload::PackagerConfig& config,
                                                            const SchemaMap& schemas, DsInfoCache* dsInfos) {
  std::vector<payload::CardPayload> out;
  for (size_t i = 0; i < cards.size(); ++i) {
    runtime::CardResult* card = cards[i].get();
    if (card == nullptr) return errorf("%s[%d]: not a card result", label, i);
    // idOf sees the card before its conversion, thus with its zones still as the script left them.
    Result<payload::CardPayload> child = CardResultToPayload(*card, idOf(i, *card), config, schemas, dsInfos);
    if (!child) return errorf("%s[%d]: %w", label, i, child.error());
    // The conversion takes no parent ID, so the link to the parent is set on the finished payload.
    child->Card.PID = std::string(parentID);
    out.push_back(std::move(*child));
  }
  return out;
}

}  // namespace tv::convert
