// Edits of existing cards (attachCard) and the selector
// links they add or remove.
#include "convert/stages.h"

#include "convert/attached/attached_driver.h"
#include "convert/attached/selector_links.h"

namespace tv::convert {

// Hands an attached card's result to its converter, then lets the selector link operations be
// applied to the payload that came out. The second step needs the first one's payload and changes
// it in place. Both pass the converter's error back as it is.
Result<payload::CardPayload> convertAttachedCardStage(runtime::AttachedCardResult& result,
                                                      const payload::PackagerConfig& config,
                                                      const std::string& scriptDir, const SchemaMap& schemas) {
  return attachedCardResultToPayload(&result, config, scriptDir, &schemas);
}

// The payload index and layout card IDs span more than this card, so both must be filled before
// the call.
Error applyAttachedSelectorLinkOpsStage(payload::CardPayload& payload, const runtime::AttachedCardResult& result,
                                        const std::vector<std::string>& layoutCardIDs, const PayloadIndex& index,
                                        const SchemaMap& schemas, std::vector<std::string>& warnings) {
  return ApplyAttachedSelectorLinkOps(payload, result, layoutCardIDs, index, schemas, &warnings);
}

}  // namespace tv::convert
