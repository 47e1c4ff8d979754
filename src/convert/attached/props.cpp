// Attached-card edit family: the props patch of the chart-property
// methods (and setMainViceStyle) merged into the meta's chartMain.props. A
// split setting goes first to its own merge; a theme colour replaces the
// stored one whole; everything else is deep-merged.
#include "convert/attached/family.h"

#include "convert/chart_props/number_format.h"
#include "base/format.h"
#include "base/json/json_tree.h"

namespace tv::convert {

Error applyAttachedProps(payload::CardPayload& payload, AttachedEdit& edit) {
  const json::Object* props = intentObject(edit.result(), "props");
  if (props == nullptr || props->empty()) return Error();
  // A copy of the top level; nested objects stay the result's own, so the
  // axis formats added below are seen by the later stages too.
  json::Object patch = *props;
  if (Error e = takeAttachedSplitSetting(payload, patch)) return e;
  if (patch.empty()) return Error();
  normalizeChartAxisFormats(patch);
  if (isBlankText(payload.Card.Meta)) {
    return errorf("attached card %s has no card.meta for props updates", payload.Card.CdID);
  }
  Result<json::Object> meta = decodeEditedText(payload.Card.Meta, "decode attached card meta");
  if (!meta) return meta.error();
  json::Object& metaProps = json::objectAt(json::objectAt(*meta, "chartMain"), "props");
  if (const json::Value* themeColor = patch.find("themeColor")) {
    metaProps.set("themeColor", json::cloneInterfaceDeep(*themeColor));
    patch.erase("themeColor");
  }
  json::deepMergeMap(metaProps, patch);
  payload.Card.setText(payload.Card.Meta, encodeEditedText(*meta));
  return Error();
}

}  // namespace tv::convert
