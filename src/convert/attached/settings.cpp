// Attached-card edit family: the settings patch (setRawSettings,
// setShowTitle, setLimit, setConditionalFormat and the chart-property
// methods that write settings) deep-merged into card.settings; a split
// setting among them goes into the meta's props instead.
#include "convert/attached/family.h"

#include "base/json/json_tree.h"

namespace tv::convert {

Error applyAttachedSettings(payload::CardPayload& payload, AttachedEdit& edit) {
  const json::Object* settings = intentObject(edit.result(), "settings");
  if (settings == nullptr || settings->empty()) return Error();
  json::Object patch = *settings;
  if (Error e = takeAttachedSplitSetting(payload, patch)) return e;
  if (patch.empty()) return Error();
  json::Object base;
  if (!isBlankText(payload.Card.Settings)) {
    Result<json::Object> decoded = decodeEditedText(payload.Card.Settings, "decode attached card settings");
    if (!decoded) return decoded.error();
    base = std::move(*decoded);
  }
  json::deepMergeMap(base, patch);
  payload.Card.setText(payload.Card.Settings, encodeEditedText(base));
  return Error();
}

}  // namespace tv::convert
