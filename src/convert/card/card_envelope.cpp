// The card record of cards without data of their own.
#include "convert/card/card_envelope.h"

#include <utility>

#include "base/json_helpers.h"
#include "base/timefmt.h"

namespace tv::convert {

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
  card.Meta = std::move(metaText);
  if (const json::Object* settings = json::objectMember(raw, "settings"); settings != nullptr && !settings->empty()) {
    card.Settings = json::writeCompact(json::Value(*settings));
  }
  return payload::newCardPayload(std::move(card), cardTimestamp());
}

}  // namespace tv::convert
