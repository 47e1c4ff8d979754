// The data-label switches of existing cards: the defaults switched on and
// the display keys switched off, by group and chart type.
#include "convert/attached/data_label_switches.h"

#include <initializer_list>
#include <vector>

#include "base/format.h"
#include "base/json/json_tree.h"

namespace tv::convert {

namespace {

// Compares exactly and case-sensitively, so the empty chart type name that attachedChartTypeName
// gives for a card without a known code matches none of the lists and reaches offKeys' final
// return.
bool among(std::string_view chartType, std::initializer_list<std::string_view> types) {
  for (std::string_view t : types) {
    if (t == chartType) return true;
  }
  return false;
}

// The keys set to false when a group is switched off.
std::vector<std::string_view> offKeys(std::string_view chartType, bool additional) {
  // Tested before any chart type, so the additional group gets these three keys even on a PIE,
  // whose metric group would get showConnector and showPercentage as well.
  if (additional) return {"showSeries", "showCategory", "showNumber"};
  if (chartType == "PIE") return {"showConnector", "showCategory", "showNumber", "showPercentage"};
  // showSeries is not in this list, so a showSeries value already stored for these chart types
  // stays as it is.
  if (among(chartType, {"BASIC_MAP", "WORLD_MAP", "BUTTERFLY", "BASIC_BUBBLE", "BASIC_SCATTER_PLOT"})) {
    return {"showCategory", "showNumber"};
  }
  if (among(chartType, {"STACKED_BAR", "STACKED_COLUMN", "STACKED_SPLIT_BAR", "STACKED_SPLIT_COLUMN",
                        "STACKED_COLUMN_WITH_LINE", "STACKED_COLUMN_WITH_SYMBOL"})) {
    return {"showSeries", "showCategory", "showNumber", "showPercentage", "showTotal"};
  }
  if (among(chartType, {"PERCENT_STACKED_BAR", "PERCENT_STACKED_COLUMN"})) {
    return {"showSeries", "showCategory", "showNumber", "showPercentage"};
  }
  return {"showSeries", "showCategory", "showNumber"};
}

// The switch of a group: present only when it is a boolean.
std::optional<bool> switchOf(const json::Object* switches, std::string_view group) {
  // An absent switch and a false one must stay distinct: the caller compares the result with its
  // phase, and an empty optional equals neither true nor false, so a missing or non-boolean switch
  // is skipped in both phases.
  const json::Value* v = switches != nullptr ? switches->find(group) : nullptr;
  if (v == nullptr || !v->isBool()) return std::nullopt;
  return v->asBool();
}

}  // namespace

json::Object attachedDataLabelDefaults(std::string_view chartType, bool additional) {
  json::Object keys;
  if (additional) {
    keys.set("showNumber", true);
  } else if (chartType == "PIE") {
    keys.set("showConnector", true);
    keys.set("showCategory", true);
    keys.set("showPercentage", true);
    keys.set("separator", "colon");
  } else if (chartType == "BUTTERFLY") {
    keys.set("showNumber", true);
    keys.set("position", "top");
  } else if (chartType == "RISING_SUN") {
    keys.set("showCategory", true);
    keys.set("separator", "colon");
  } else if (chartType == "BASIC_BUBBLE") {
    // showNumber is written as false rather than left out, because the caller merges these keys
    // over the stored group and a stored true would otherwise survive.
    keys.set("showCategory", true);
    keys.set("showNumber", false);
  } else if (chartType == "PERCENT_STACKED_COLUMN") {
    keys.set("showPercentage", true);
  } else {
    keys.set("showNumber", true);
  }
  return keys;
}

Error applyAttachedDataLabelSwitches(payload::CardPayload& payload, const runtime::AttachedCardResult& result,
                                     bool phase) {
  const json::Object* switches = intentObject(result, "dataLabelSwitches");
  std::vector<std::pair<std::string_view, bool>> groups;  // group, additional
  for (auto [group, additional] : {std::pair{std::string_view("metric"), false},
                                   std::pair{std::string_view("metricAdditional"), true}}) {
    // With metric true and metricAdditional false, the phase true run collects only metric and the
    // phase false run only metricAdditional.
    if (switchOf(switches, group) == phase) groups.emplace_back(group, additional);
  }
  // Returns before the meta is looked at, so a card without meta fails only when there is a switch
  // to apply.
  if (groups.empty()) return Error();
  if (isBlankText(payload.Card.Meta)) {
    return errorf("attached card %s has no card.meta for data-label updates", payload.Card.CdID);
  }
  Result<json::Object> meta = decodeEditedText(payload.Card.Meta, "decode attached card meta for data labels");
  if (!meta) return meta.error();
  // A reference into the decoded tree, so the edits below land in the meta that is encoded at the
  // end.
  json::Object& labels = json::objectAt(json::objectAt(json::objectAt(*meta, "chartMain"), "props"), "dataLabels");
  const std::string_view chartType = attachedChartTypeName(payload);
  for (auto [group, additional] : groups) {
    json::Object& target = json::objectAt(labels, group);
    if (phase) {
      // Sets key by key, so keys of the group that the defaults do not name keep their stored
      // values.
      for (const auto& [key, value] : attachedDataLabelDefaults(chartType, additional)) target.set(key, value);
    } else {
      for (std::string_view key : offKeys(chartType, additional)) target.set(key, false);
    }
  }
  payload.Card.setText(payload.Card.Meta, encodeEditedText(*meta));
  return Error();
}

}  // namespace tv::convert
