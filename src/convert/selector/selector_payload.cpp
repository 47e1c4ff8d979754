// Selector card payloads: the envelope, the meta dispatch, the plain meta and
// the calendar granularity rules.
#include "convert/selector/selector_payload.h"

#include <set>
#include <utility>

#include "convert/card/display_type.h"
#include "convert/card/ds_info.h"
#include "convert/selector/selector_meta.h"
#include "convert/selector/selector_settings.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"
#include "base/timefmt.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// The complete set that cleanGranularity accepts, in upper case because the text is upper-cased
// before the comparison. A granularity added here is at once recognized as a field ID suffix too.
constexpr std::string_view kCalendarGranularities[] = {"DAY", "WEEK", "MONTH", "QUARTER", "YEAR"};

// Dereferences the lookup without a test, so the name must exist in the chart type table; pass
// only names known to be there.
int64_t chartTypeCode(std::string_view name) { return *payload::chartTypeCodes().code(name); }

// The chart type of a selector card; none for tree selectors.
std::optional<int64_t> selectorChartType(const SelectorRecord& s) {
  // The order matters only for the last line: every type not named before it, COMBINATION and
  // PARAMETER among them, is told apart by MultiSelect alone.
  const std::string& type = s.SelectorType;
  if (type == "TREE" || type == "LAYER_TREE") return std::nullopt;
  if (type == "CALENDAR") return chartTypeCode("TIME_SELECTOR");
  if (type == "TEXT_MATCH" || type == "DS_INTERVAL") return chartTypeCode("TEXT_INTERVAL_SELECTOR");
  if (type == "TIME_MACRO") return chartTypeCode("TIME_MACRO_SELECTOR");
  return chartTypeCode(s.MultiSelect ? "MULTI_SELECT" : "SELECT");
}

// An absent list becomes null here, not [], so "no default given" stays distinct from an empty
// default.
json::Value listOrNull(const std::optional<json::Array>& list) { return list ? json::Value(*list) : json::Value(); }

// Keeps out and seen in step: out holds the order of first appearance, seen refuses repeats. The
// empty text, which cleanGranularity returns for an unknown value, is dropped.
void appendOnce(std::vector<std::string>& out, std::set<std::string>& seen, const std::string& g) {
  if (!g.empty() && seen.insert(g).second) out.push_back(g);
}

// Serves every selector type that buildSelectorMeta does not send to a builder of its own. It has
// no failing path, so a field without an ID or name is written with null members instead of being
// refused.
json::Object plainSelectorMeta(const SelectorRecord& s, const SchemaMap& schemas, const LinkTargetList& linkTargets) {
  const bool element = s.isElementSelector();
  const bool calendar = s.SelectorType == "CALENDAR";
  const bool textMatch = s.SelectorType == "TEXT_MATCH";
  const runtime::DatasetSchema* schema = findSchema(schemas, s.DsID);
  json::Object normalized = normalizeSelectorSourceField(s, schemas);

  // The source field is rebuilt from chosen members, so anything else in the record's field stays
  // out of the meta.
  json::Object field;
  field.set("fdId", memberOrNull(normalized, "fdId"));
  field.set("name", memberOrNull(normalized, "name"));
  field.set("fdType", memberOrNull(normalized, "fdType"));
  field.set("metaType", "DIM");
  field.set("isAggregated", false);
  field.set("calculationType", "normal");
  field.set("level", "dataset");
  // These two are copied only when they hold something. For a calendar on a SUB_DATE field with a
  // granularity, the normalization has already removed them, and the source names the root date.
  for (std::string_view key : {"granularity", "parentFdName"}) {
    const json::Value* v = normalized.find(key);
    if (v != nullptr && !v->isNull() && !(v->isString() && v->asString().empty())) field.set(key, *v);
  }
  json::Object source =
      selectorSource(s.DsID, sourceDsName(schema, s.DsID), schema, "field", json::Value(std::move(field)));

  json::Object display;
  display.set("showColName", s.ShowColName);
  if (element) {
    display.set("type",
                !s.DisplayType.empty() ? s.DisplayType : std::string(s.MultiSelect ? "SearchBox" : "SearchList"));
    display.set("showSelectAll", s.ShowSelectAll);
  }

  std::string filterType = s.FilterType;
  // Without a filter type in the record, text matching gets CONTAINS, an element selector IN and
  // the remaining types BT.
  if (filterType.empty()) filterType = textMatch ? "CONTAINS" : (element ? "IN" : "BT");

  json::Object meta;
  meta.set("selectorType", s.SelectorType);
  meta.set("source", json::Value(std::move(source)));
  meta.set("display", json::Value(std::move(display)));
  meta.set("filterType", filterType);
  meta.set("filterLevel", s.FilterLevel.empty() ? std::string("DETAIL") : s.FilterLevel);
  if (element) meta.set("multiSelect", s.MultiSelect);

  std::vector<std::string> options;
  // The options must be settled before the default value is built, since
  // defaultCalendarGranularity chooses from this list.
  if (calendar) {
    options = calendarGranularityOptions(s, schemas, linkTargets);
    if (options.empty()) options = {"DAY"};
  }
  // A text match stores its default as a bare list or null; the other plain selectors wrap theirs
  // in an object with a value type.
  if (textMatch) {
    meta.set("defaultValue", listOrNull(s.DefaultValue));
  } else {
    json::Object dv;
    // ALL has no value type of its own in the meta: like an empty type it is written as
    // FIXED_VALUE. Any other type passes through as given.
    const bool fixed = s.DefaultValueType.empty() || s.DefaultValueType == "ALL";
    dv.set("valueType", fixed ? std::string("FIXED_VALUE") : s.DefaultValueType);
    dv.set("value", listOrNull(s.DefaultValue));
    dv.set("displayValue", listOrNull(s.DefaultDisplayValue));
    dv.set("expr", json::Value::array());
    if (s.DefaultValueType == "FIRST_PICK") dv.set("firstPickLink", s.FirstPickLink);
    if (calendar) dv.set("granularity", defaultCalendarGranularity(s, options));
    meta.set("defaultValue", json::Value(std::move(dv)));
  }
  if (calendar) meta.set("granularityOptions", json::stringList(options));
  json::Object props;
  props.set("canClear", s.CanClear);
  if (calendar) props.set("withTime", false);
  meta.set("props", json::Value(std::move(props)));
  return meta;
}

}  // namespace

// Falls back to the dataset ID when the schema is absent or has no name.
std::string sourceDsName(const runtime::DatasetSchema* schema, const std::string& dsID) {
  return schema != nullptr && !schema->Name.empty() ? schema->Name : dsID;
}

// A type missing from the data source table is replaced by CSV, as is the type of an unknown
// dataset.
std::string sourceDisplayType(const runtime::DatasetSchema* schema) {
  return schema != nullptr && payload::dataSourceTypeCodes().contains(schema->DisplayType) ? schema->DisplayType
                                                                                           : std::string("CSV");
}

// The key is "field" for selectors on one field and "fieldSeq" for TREE and COMBINATION, whose
// member is a list.
json::Object selectorSource(const std::string& dsID, const std::string& dsName, const runtime::DatasetSchema* schema,
                            std::string_view key, json::Value member) {
  json::Object source;
  source.set("dsId", dsID);
  source.set("dsName", dsName);
  source.set("displayType", sourceDisplayType(schema));
  source.set(key, std::move(member));
  return source;
}

// Trims and ignores case, so " week " gives "WEEK"; anything outside the known set gives the empty
// text, which callers use as "none".
std::string cleanGranularity(std::string_view granularity) {
  std::string g = strutil::upper(unicode::trimSpace(granularity));
  for (std::string_view known : kCalendarGranularities) {
    if (g == known) return g;
  }
  return "";
}

// Unknown values and repeats drop out and the first appearance sets the order: "month", "DAY",
// "Month" gives MONTH, DAY.
std::vector<std::string> cleanGranularities(const std::vector<std::string>& granularities) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& g : granularities) appendOnce(out, seen, cleanGranularity(g));
  return out;
}

// Strips the granularity suffix from a derived date field's ID. The given granularity is tried
// first, in lower case: "d1_month" with MONTH gives "d1". Failing that, the text after the last
// underscore is tested: "d1_day" with MONTH also gives "d1", while "a_b" stays whole because "b"
// is no granularity.
std::string rootDateFdID(std::string_view fdID, std::string_view granularity) {
  if (fdID.empty()) return "";
  const std::string g = cleanGranularity(granularity);
  if (!g.empty()) {
    const std::string suffix = "_" + strutil::lower(g);
    if (fdID.size() >= suffix.size() && fdID.substr(fdID.size() - suffix.size()) == suffix) {
      return std::string(fdID.substr(0, fdID.size() - suffix.size()));
    }
  }
  const size_t at = fdID.rfind('_');
  // An underscore at the very start leaves nothing before it, so such an ID is returned unchanged.
  if (at == std::string_view::npos || at == 0) return std::string(fdID);
  if (!cleanGranularity(fdID.substr(at + 1)).empty()) return std::string(fdID.substr(0, at));
  return std::string(fdID);
}

// Turns a calendar's derived date field into the date it comes from and returns all other fields
// as a plain copy. For example, "d1_month" with granularity MONTH becomes "d1" without a
// granularity; the name and type are then taken from column "d1" of the schema.
json::Object normalizeSelectorSourceField(const SelectorRecord& s, const SchemaMap& schemas) {
  json::Object field = json::cloneInterfaceMapDeep(s.Field);
  const std::string granularity = textOf(field, "granularity");
  if (s.SelectorType != "CALENDAR" || textOf(field, "fdType") != "SUB_DATE" || granularity.empty()) return field;
  const std::string root = rootDateFdID(textOf(field, "fdId"), granularity);
  if (!root.empty()) field.set("fdId", root);
  const std::string parent = textOf(field, "parentFdName");
  // The parent name is a provisional choice: a matching schema column overrides it below, and
  // without one it stands, with the type set to DATE.
  if (!parent.empty()) field.set("name", parent);
  field.erase("granularity");
  field.erase("parentFdName");
  if (const runtime::DatasetSchema* schema = findSchema(schemas, s.DsID)) {
    for (const auto& column : schema->Columns) {
      if (column.FdID != root) continue;
      field.set("name", column.Name);
      field.set("fdType", column.FdType);
      return field;
    }
  }
  field.set("fdType", "DATE");
  return field;
}

// Scans every zone of the card's chart for fields derived from the given date. Unreadable meta or
// a missing zoneData gives an empty list, not an error. Repeats are kept; the caller removes them.
std::vector<std::string> granularitiesUsedByCard(std::string_view metaText, std::string_view rootFdID,
                                                 std::string_view fieldName) {
  std::vector<std::string> out;
  Result<json::Value> meta = json::parse(metaText);
  if (!meta) return out;
  const json::Value* chartMain = meta->get("chartMain");
  const json::Value* zoneData = chartMain != nullptr ? chartMain->get("zoneData") : nullptr;
  if (zoneData == nullptr || !zoneData->isObject()) return out;
  for (const auto& [zone, fields] : zoneData->asObject()) {
    if (!fields.isArray()) continue;
    for (const json::Value& f : fields.asArray()) {
      if (!f.isObject()) continue;
      const json::Object& field = f.asObject();
      const std::string g = cleanGranularity(textOf(field, "granularity"));
      // DAY is not reported, so a card that uses the date only by day adds nothing, and a calendar
      // for which no other granularity turns up falls back to DAY later.
      if (g.empty() || g == "DAY") continue;
      // Either match is enough: the same root ID, or the same parent field name, which also finds
      // the date in a card whose field IDs differ. Empty search terms never match, otherwise
      // fields without an ID or parent would.
      const bool byRoot = !rootFdID.empty() && rootFdID == rootDateFdID(textOf(field, "fdId"), g);
      const bool byName = !fieldName.empty() && fieldName == textOf(field, "parentFdName");
      if (byRoot || byName) out.push_back(g);
    }
  }
  return out;
}

// Gathers the granularities of the linked cards in the order they are met, each once. Nothing
// found gives an empty list, and the caller decides on the fallback.
std::vector<std::string> inferCalendarGranularities(const SelectorRecord& s, const SchemaMap& schemas,
                                                    const LinkTargetList& linkTargets) {
  std::vector<std::string> out;
  if (linkTargets.empty()) return out;
  std::set<std::string> seen;
  const std::string root = rootDateFdID(textOf(s.Field, "fdId"), textOf(s.Field, "granularity"));
  const std::string parent = textOf(s.Field, "parentFdName");
  const std::string fieldName = !parent.empty() ? parent : textOf(s.Field, "name");
  // Reads the card's meta without testing for it, so a card must pass usable first; both branches
  // below keep to that.
  auto collect = [&](const payload::CardPayload& card, const std::string& rootFdID, const std::string& name) {
    for (const auto& g : granularitiesUsedByCard(card.Card.Meta->whole().view(), rootFdID, name)) appendOnce(out, seen, g);
  };
  auto usable = [](const payload::CardPayload* card) {
    return card != nullptr && card->Card.Meta.hasValue() && isSelectorLinkTargetKind(*card);
  };
  // Linking to all searches every usable card with the selector's own field and ignores
  // TargetCards.
  if (s.LinkToAll) {
    for (const payload::CardPayload* card : linkTargets) {
      if (usable(card)) collect(*card, root, fieldName);
    }
    return out;
  }
  for (const SelectorTarget& entry : s.TargetCards) {
    // An index outside the target list is skipped silently. The range test has to precede the
    // cast, as a negative index would turn into a huge size_t.
    if (entry.CardIndex < 0 || entry.CardIndex >= static_cast<int64_t>(linkTargets.size())) continue;
    const payload::CardPayload* card = linkTargets[static_cast<size_t>(entry.CardIndex)];
    if (!usable(card)) continue;
    // A target may name its own field; otherwise the selector's field name is looked for.
    const std::string wanted = !entry.TargetFieldName.empty() ? entry.TargetFieldName : fieldName;
    SelectorTargetField found = findSelectorTargetField(*card, wanted, root, s.SelectorType, schemas);
    // A field found on the target card supplies its own ID and name, which may differ from the
    // selector's. Without one, the selector's root ID and the wanted name are still tried.
    if (!found.FdID.empty()) {
      collect(*card, found.FdID, found.Name);
    } else {
      collect(*card, root, wanted);
    }
  }
  return out;
}

// The first source that yields something wins: the explicit options, the default granularity, the
// field's granularity, the linked cards, and finally DAY. The result is therefore never empty, and
// options such as "HOUR" alone count as not given.
std::vector<std::string> calendarGranularityOptions(const SelectorRecord& s, const SchemaMap& schemas,
                                                    const LinkTargetList& linkTargets) {
  std::vector<std::string> options = cleanGranularities(s.GranularityOptions);
  if (!options.empty()) return options;
  if (std::string g = cleanGranularity(s.DefaultGranularity); !g.empty()) return {g};
  if (std::string g = cleanGranularity(textOf(s.Field, "granularity")); !g.empty()) return {g};
  options = inferCalendarGranularities(s, schemas, linkTargets);
  if (!options.empty()) return options;
  return {"DAY"};
}

// The default is used only if it is among the options. With WEEK, MONTH a default of "month" gives
// MONTH, while "DAY" gives WEEK, the first option.
std::string defaultCalendarGranularity(const SelectorRecord& s, const std::vector<std::string>& options) {
  const std::string g = cleanGranularity(s.DefaultGranularity);
  for (const auto& option : options) {
    if (!g.empty() && option == g) return g;
  }
  return options.empty() ? std::string("DAY") : options.front();
}

// Types without a branch here, such as CALENDAR, TEXT_MATCH and DS_INTERVAL, fall through to the
// plain meta, as would an unknown type. Only that path uses linkTargets, for the calendar
// granularities.
Result<json::Object> buildSelectorMeta(const SelectorRecord& selector, const SchemaMap& schemas,
                                       const LinkTargetList& linkTargets) {
  const std::string& type = selector.SelectorType;
  if (type == "TIME_MACRO") return buildTimeMacroMeta(selector);
  if (type == "PARAMETER") return buildParameterSelectorMeta(selector);
  if (type == "TREE") return buildTreeSelectorMeta(selector, schemas);
  if (type == "LAYER_TREE") return buildLayerTreeSelectorMeta(selector, schemas);
  if (type == "COMBINATION") return buildCombinationSelectorMeta(selector, schemas);
  return plainSelectorMeta(selector, schemas, linkTargets);
}

// Reads the result into a record, builds meta and settings from it, and stops at the first that
// fails, naming the stage in the error. The card is filled only after both succeeded, so no
// half-built payload is returned.
Result<payload::CardPayload> SelectorResultToPayloadWithSelectorTargets(
    const runtime::SelectorResult& result, const std::string& cardID, const std::string& /*serverVersion*/,
    const std::string& /*minServerVersion*/, const std::string& domID, const std::string& uID,
    const std::string& /*sourceDomID*/, const std::string& /*sourceUID*/, const SchemaMap& schemas,
    const LinkTargetList& linkTargets, const SelectorsByID& selectors, const ConversionClock& clock,
    std::vector<std::string>* warnings) {
  const SelectorRecord s = readSelectorRecord(result);
  Result<json::Object> meta = buildSelectorMeta(s, schemas, linkTargets);
  if (!meta) return errorf("build selector meta: %w", meta.error());
  const std::string metaText = json::writeCompact(json::Value(std::move(*meta)));
  Result<json::Object> settings = buildSelectorSettings(s, cardID, linkTargets, selectors, schemas, warnings);
  if (!settings) return errorf("build selector settings: %w", settings.error());
  const std::string settingsText = json::writeCompact(json::Value(std::move(*settings)));

  // A supplied clock makes the timestamp reproducible; an empty one falls back to the system time.
  const std::string timestamp = cardTimestamp(clock ? clock() : std::chrono::system_clock::now());
  const bool tree = s.SelectorType == "TREE" || s.SelectorType == "LAYER_TREE";
  payload::CardMetaPayload card;
  card.CdID = cardID;
  card.DomID = domID;
  // Dataset ID and description are assigned only when not empty, so that the payload leaves them
  // unset instead of holding an empty text.
  if (!s.DsID.empty()) card.DsID = s.DsID;
  card.UID = uID;
  card.CdType = payload::cardTypeCode(tree ? payload::CardType::TreeSelector : payload::CardType::Selector);
  // Both tree types have no chart type, so the member stays unset for them.
  if (auto chartType = selectorChartType(s)) card.ChartType = *chartType;
  card.Name = s.Name;
  if (!s.Description.empty()) card.Description = s.Description;
  card.setText(card.Meta, metaText);
  card.setText(card.Settings, settingsText);
  card.DisplayType = resolveDisplayTypeInt(schemas, s.DsID);
  // The dataset description needs a dataset and its schema; a selector without either still
  // becomes a card, with DsInfo unset.
  if (!s.DsID.empty()) {
    if (const runtime::DatasetSchema* schema = findSchema(schemas, s.DsID)) card.DsInfo = buildDsInfoJSON(*schema, {});
  }
  return payload::newCardPayload(std::move(card), timestamp);
}

}  // namespace tv::convert
