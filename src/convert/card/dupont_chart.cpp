// The DuPont-chart converter.
#include "convert/card/dupont_chart.h"

#include <utility>

#include "convert/card/card_envelope.h"
#include "convert/card/chart_card.h"
#include "runtime/randutil.h"
#include "base/format.h"

namespace tv::convert {

namespace {
constexpr int64_t kDuPontCardType = 9;
}

Result<DuPontPayloadResult> DuPontResultToPayload(runtime::DuPontResult& result, std::string_view cdID,
                                                  const payload::PackagerConfig& config, const SchemaMap& schemas) {
  json::Object meta;
  const json::Value* layout = result.Raw.find("layout");
  meta.set("layout", layout != nullptr && !layout->isNull() ? *layout : json::Value::object());
  meta.set("layoutType", "DU_PONT");
  DuPontPayloadResult out{contentCardPayload(kDuPontCardType, cdID, config, result.Name, result.Raw,
                                             json::writeCompact(json::Value(std::move(meta)))),
                          {}};
  for (size_t i = 0; i < result.ChildCards.size(); ++i) {
    runtime::CardResult* card = result.ChildCards[i].get();
    if (card == nullptr) return errorf("build DuPont child card[%d]: the child is not a card", i);
    const std::string id = card->CardID.empty() ? runtime::GenerateUUID() : card->CardID;
    Result<payload::CardPayload> child = CardResultToPayload(*card, id, config, schemas);
    if (!child) return errorf("build DuPont child card[%d]: %w", i, child.error());
    child->Card.PID = std::string(cdID);
    out.ChildPayloads.push_back(std::move(*child));
  }
  return out;
}

}  // namespace tv::convert
