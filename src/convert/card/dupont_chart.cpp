// The DuPont-chart converter.
#include "convert/card/dupont_chart.h"

#include <set>
#include <utility>

#include "convert/card/card_envelope.h"
#include "payload/code_tables.h"
#include "base/json/json_helpers.h"
#include "runtime/randutil.h"

namespace tv::convert {

namespace {
// Converts a DuPont chart into a parent payload with its child payloads, and reads the node card
// IDs back from a stored parent's meta. The reader looks for the same "layout" member that the
// converter writes, so the two must change together. The parent is built first, but it is
// discarded when a child fails, so callers get the whole set or an error.
constexpr int64_t kDuPontCardType = payload::cardTypeCode(payload::CardType::Layout);

// Records a node before its children, with `seen` shared by the whole recursion. A repeated ID is
// not listed again, but the children below it are still visited. A node that is not an object is
// skipped.
void collectNodeCardIDs(const json::Value& node, std::set<std::string>& seen, std::vector<std::string>& out) {
  if (!node.isObject()) return;
  const std::string id = json::stringMember(node, "cardId");
  if (!id.empty() && seen.insert(id).second) out.push_back(id);
  const json::Value* children = node.get("children");
  if (children == nullptr || !children->isArray()) return;
  for (const json::Value& child : children->asArray()) collectNodeCardIDs(child, seen, out);
}
}  // namespace

Result<DuPontPayloadResult> DuPontResultToPayload(runtime::DuPontResult& result, std::string_view cdID,
                                                  const payload::PackagerConfig& config, const SchemaMap& schemas,
                                                  DsInfoCache* dsInfos) {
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
      config, schemas, dsInfos);
  if (!children) return children.error();
  out.ChildPayloads = std::move(*children);
  return out;
}

std::vector<std::string> storedDuPontNodeCardIDs(std::string_view meta) {
  std::vector<std::string> out;
  Result<json::Value> parsed = json::parse(meta);
  // Unreadable text and a meta that is not an object give the same empty list as a tree without
  // cards, so callers cannot tell these cases apart.
  if (!parsed || !parsed->isObject()) return out;
  const json::Value* layout = parsed->get("layout");
  if (layout == nullptr) return out;
  std::set<std::string> seen;
  collectNodeCardIDs(*layout, seen, out);
  return out;
}

}  // namespace tv::convert
