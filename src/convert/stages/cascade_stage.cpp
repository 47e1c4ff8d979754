// Stage 12: selector cascades (linkToSelector).
#include "convert/stages.h"
#include "base/format.h"
#include "base/json_helpers.h"
#include "base/strutil.h"

namespace tv::convert {

Error prepareSelectorCascadeTargetsStage(const std::vector<std::shared_ptr<runtime::SelectorResult>>& selectors,
                                         const SelectorsByID&) {
  for (const auto& selector : selectors) {
    if (!selector) continue;
    const json::Value* targets = selector->Raw.find("targetCards");
    if (targets == nullptr || !targets->isArray()) continue;
    for (const json::Value& target : targets->asArray()) {
      const std::string id = strutil::trimSpace(json::stringMember(target, "cardId"));
      if (id.empty()) continue;
      return errorf("selector %s linkToSelector(%q): %w", selector->Name, id, stageNotAvailable("cascading between selectors"));
    }
  }
  return Error();
}

}  // namespace tv::convert
