// The text-card converter.
#include "convert/card/text_card.h"

#include "convert/card/card_envelope.h"

namespace tv::convert {

// Wraps the registered body, or JSON null when there is none, in a one-key meta object and hands
// its compact text to contentCardPayload as a card of type 1.
Result<payload::CardPayload> TextCardResultToPayload(const runtime::TextCardResult& result, std::string_view cdID,
                                                     const payload::PackagerConfig& config) {
  json::Object meta;
  const json::Value* body = result.Raw.find("body");
  meta.set("body", body != nullptr ? *body : json::Value());
  return contentCardPayload(1, cdID, config, result.Name, result.Raw, json::writeCompact(json::Value(std::move(meta))));
}

}  // namespace tv::convert
