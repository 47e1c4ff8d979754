// Stages 5 and 11: edits of existing cards (attachCard) and the selector
// links they add or remove.
#include "convert/stages.h"

#include "convert/attached/attached_driver.h"

namespace tv::convert {

Result<payload::CardPayload> convertAttachedCardStage(runtime::AttachedCardResult& result,
                                                      const payload::PackagerConfig& config,
                                                      const std::string& scriptDir, const SchemaMap& schemas) {
  return AttachedCardResultToPayloadWithSchemas(&result, config, scriptDir, &schemas);
}

Error applyAttachedSelectorLinkOpsStage(payload::CardPayload&, const runtime::AttachedCardResult& result,
                                        const std::vector<std::string>&, const PayloadIndex&, const SchemaMap&) {
  auto nonEmptyList = [&](std::string_view key) {
    const json::Value* v = result.Raw.find(key);
    return v != nullptr && v->isArray() && !v->asArray().empty();
  };
  const json::Value* clear = result.Raw.find("clearSelectorLinks");
  const bool clears = clear != nullptr && clear->isBool() && clear->asBool();
  if (!clears && !nonEmptyList("selectorLinkAdds") && !nonEmptyList("selectorLinkRemoves")) return Error();
  return stageNotAvailable("editing the links of existing selectors (addLink/removeLink/clearLinks)");
}

}  // namespace tv::convert
