// The DuPont-chart converter.
#include "convert/card/dupont_chart.h"

#include <utility>

#include "convert/card/card_envelope.h"
#include "payload/code_tables.h"
#include "runtime/randutil.h"

namespace tv::convert {

namespace {
constexpr int64_t kDuPontCardType = payload::cardTypeCode(payload::CardType::Layout);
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
  Result<std::vector<payload::CardPayload>> children = childCardPayloads(
      result.ChildCards, cdID, "build DuPont child card",
      [](size_t, const runtime::CardResult& card) { return card.CardID.empty() ? runtime::GenerateResourceID() : card.CardID; },
      config, schemas);
  if (!children) return children.error();
  out.ChildPayloads = std::move(*children);
  return out;
}

}  // namespace tv::convert
