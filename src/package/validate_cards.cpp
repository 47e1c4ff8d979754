// Card payload checks. Which checks a card gets follows from its class (the
// table below, by cdType); the vocabularies are the payload-validation
// tables of payload/code_tables.h.
#include <iterator>
#include <optional>

#include "package/validate.h"
#include "convert/card/metric_groups.h"
#include "package/validate_internal.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/parallel.h"
#include "base/unicode.h"

namespace tv::package {

namespace {

// classOf derives the class from cdType and rulesOf turns it into a row of requirements.
// validateCards also uses the class directly, for the dataset exemption of selectors and for
// choosing the registry set.
enum class CardClass { Selector, Content, DuPontLayout, Custom, Metric, Chart };

// What the meta of a class must hold.
enum class MetaRule { ObjectOnly, DuPontLayout, CustomChart, ChartMeta };

// One row of requirements per card class. validateCards reads the flags and picks the meta check
// by `meta`; dsInfoIDKey is read in checkChartMeta alone, so it matters just for the rows with
// MetaRule::ChartMeta.
struct ClassRules {
  bool chartTypeRequired;   // chartType must be present
  bool datasetRequired;     // dsInfo (and, with dsIDRequired, dsId) must be set
  bool dsIDRequired;        // metric kinds name their metrics instead
  std::string_view dsInfoIDKey;  // the key naming the data in dsInfo
  MetaRule meta;
};

// The selector and metric tests run before the switch, so a code they accept never reaches it. A
// code that nothing here names becomes a Chart, the class with the strictest row: chart type,
// dsId, dsInfo and full chart meta are then required.
CardClass classOf(int64_t cdType) {
  using payload::CardType;
  if (payload::isSelectorCardType(cdType)) return CardClass::Selector;
  if (payload::isMetricCardType(cdType)) return CardClass::Metric;
  switch (CardType(cdType)) {
    case CardType::Text: case CardType::Iframe: case CardType::Picture: case CardType::Parameter:
    case CardType::Analysis: case CardType::IntelligentInsight: case CardType::SqlChart:
      return CardClass::Content;
    case CardType::Layout:
      return CardClass::DuPontLayout;
    case CardType::Custom:
      return CardClass::Custom;
    default:
      return CardClass::Chart;
  }
}

const ClassRules& rulesOf(CardClass cls) {
  // The values follow the member order of ClassRules: chart type, dataset, dsId, key in dsInfo,
  // meta rule. A new member must be placed in all six rows at the same position.
  static const ClassRules selector{false, true, true, "dsId", MetaRule::ObjectOnly};
  static const ClassRules content{false, false, false, "dsId", MetaRule::ObjectOnly};
  static const ClassRules layout{false, false, false, "dsId", MetaRule::DuPontLayout};
  static const ClassRules custom{false, false, false, "dsId", MetaRule::CustomChart};
  // A metric card needs dsInfo but no dsId, and its dsInfo is searched for "metricIds" instead of
  // "dsId".
  static const ClassRules metric{true, true, false, "metricIds", MetaRule::ChartMeta};
  static const ClassRules chart{true, true, true, "dsId", MetaRule::ChartMeta};
  switch (cls) {
    case CardClass::Selector: return selector;
    case CardClass::Content: return content;
    case CardClass::DuPontLayout: return layout;
    case CardClass::Custom: return custom;
    case CardClass::Metric: return metric;
    case CardClass::Chart: return chart;
  }
  return chart;
}

// Selectors that filter without a dataset of their own.
bool selectorWithoutDataset(const payload::CardMetaPayload& card) {
  // The card type alone settles this case; other selectors are judged by the selectorType text in
  // their meta. Unreadable meta gives "", which matches none of the names, so the dataset stays
  // required.
  if (card.CdType == payload::CardType::MergeSelector) return true;
  const std::string type = selectorTypeFromMeta(payload::textOr(card.Meta).view());
  return type == "PARAMETER" || type == "TIME_MACRO" || type == "MERGE_ZONE_ELEMENT";
}

const std::set<std::string_view>& kDuPontOperations() {
  // The empty text and "none" both count as valid operations; the two escapes are the
  // multiplication and division signs.
  static const std::set<std::string_view> ops = {"", "none", "+", "-", "\u00d7", "\u00f7"};
  return ops;
}

// The chart types that may carry METRIC_GROUP groups. For them a field's subZoneId is checked even
// when the chart defines no groups.
bool isTableLike(std::string_view chartType) {
  return chartType == "PIVOT_TABLE" || chartType == "GROUPED_TABLE" || chartType == "LAYER_TREE_TABLE";
}

// Group IDs and the fields' subZoneId both pass through this trimming, so they match even when one
// side carries stray blanks.
std::string trimmedMember(const json::Object& o, std::string_view key) {
  return std::string(unicode::trimSpace(json::stringMember(o, key)));
}

// Returns a pointer into `o`, valid only as long as `o` is, and null both for an absent member and
// for one that is not a list. Callers can thus tell a missing list from an empty one.
const json::Array* listMember(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->isArray() ? &v->asArray() : nullptr;
}

void checkZones(Messages& out, const payload::CardMetaPayload& card, const json::Object& zoneData) {
  const std::string& name = card.Name;
  // Detail chart codes are excused from naming an aggregation. ChartType is dereferenced only
  // after hasValue, since a missing chart type is reported by validateCards and does not stop this
  // check.
  const bool exempt = card.ChartType.hasValue() && payload::isPayloadDetailChartCode(*card.ChartType);
  for (const auto& [zone, value] : zoneData) {
    // An unknown zone is reported and its fields are still checked, so one run shows the problems
    // inside it as well.
    if (!payload::payloadZoneIDs().contains(zone)) add(out, "[%s] invalid zoneId '%s' in zoneData", name, zone);
    if (!value.isArray()) continue;
    const json::Array& fields = value.asArray();
    for (size_t j = 0; j < fields.size(); ++j) {
      if (!fields[j].isObject()) continue;
      const json::Object& f = fields[j].asObject();
      const std::string aggrType = json::stringMember(f, "aggrType");
      const std::string fdType = json::stringMember(f, "fdType");
      // A field may lack an fdId when it has a formula, sits in the "column" zone, or has the name
      // "度量名". A nameless, formula-free field in "row" is reported.
      if (json::stringMember(f, "fdId").empty() && json::stringMember(f, "formula").empty() && zone != "column" &&
          json::stringMember(f, "name") != "度量名") {
        add(out, "[%s] zone '%s' field[%d] has empty fdId", name, zone, j);
      }
      if (!fdType.empty() && !payload::payloadFieldTypes().contains(fdType)) {
        add(out, "[%s] zone '%s' field[%d] has invalid fdType '%s'", name, zone, j, fdType);
      }
      // The aggregation is demanded only in the zones of payloadAggregationZones, and a
      // calculationType of "aggregation" stands in for it. The next check judges a value that is
      // present, so one field never gets both messages.
      if (payload::payloadAggregationZones().contains(zone) && !exempt && aggrType.empty() &&
          json::stringMember(f, "calculationType") != "aggregation") {
        add(out, "[%s] zone '%s' field '%s' missing aggrType", name, zone, json::stringMember(f, "name"));
      }
      if (!aggrType.empty() && !payload::payloadAggrTypes().contains(aggrType)) {
        add(out, "[%s] zone '%s' field[%d] has invalid aggrType '%s'", name, zone, j, aggrType);
      }
      if (zone == "sorting") {
        const std::string ordering = json::stringMember(f, "ordering");
        if (!ordering.empty() && ordering != "ASC" && ordering != "DESC") {
          add(out, "[%s] sorting field[%d] has invalid ordering '%s' (must be ASC/DESC)", name, j, ordering);
        }
        // Only absence skips this check: a customSort of null is passed on and reported as not
        // being an object.
        if (const json::Value* sort = f.find("customSort")) validateCustomSort(out, name, j, *sort);
      }
      if (zone == "filters") {
        const std::string filterType = json::stringMember(f, "filterType");
        const std::string filterLevel = json::stringMember(f, "filterLevel");
        if (!filterType.empty() && !payload::payloadFilterTypes().contains(filterType)) {
          add(out, "[%s] filters field[%d] has invalid filterType '%s'", name, j, filterType);
        }
        if (!filterLevel.empty() && !payload::filterLevels().contains(filterLevel)) {
          add(out, "[%s] filters field[%d] has invalid filterLevel '%s'", name, j, filterLevel);
        }
      }
    }
  }
}

void checkChartMeta(Messages& out, const payload::CardMetaPayload& card, const ClassRules& rules) {
  const std::string& name = card.Name;
  // `meta` owns the parsed tree, and chartMain, zoneData and zoneInfo below are pointers into it,
  // so it must stay alive until the last check that uses them.
  ParsedObject meta = parseObjectText(card.Meta->whole().view());
  if (!meta.object) {
    add(out, "[%s] meta is not valid JSON: %v", name, meta.error);
    return;
  }
  const json::Object* chartMain = json::objectMember(*meta.object, "chartMain");
  if (chartMain == nullptr) {
    add(out, "[%s] meta missing 'chartMain'", name);
    return;
  }
  // A missing summary is reported and checking goes on, whereas a missing chartMain or zoneData
  // returns because the later steps read from them.
  if (!meta.object->contains("summary")) add(out, "[%s] meta missing 'summary'", name);
  const json::Object* zoneData = json::objectMember(*chartMain, "zoneData");
  if (zoneData == nullptr) {
    add(out, "[%s] chartMain missing 'zoneData'", name);
    return;
  }
  checkZones(out, card, *zoneData);
  // An empty list that outlives the call stands in for a missing zoneInfo, so the metric checks
  // still run and treat the chart as having no groups.
  static const json::Array kNoZones;
  const json::Array* zoneInfo = listMember(*chartMain, "zoneInfo");
  if (zoneInfo == nullptr) {
    add(out, "[%s] chartMain missing 'zoneInfo'", name);
  } else {
    for (const json::Value& info : *zoneInfo) {
      if (!info.isObject()) continue;
      const std::string zone = json::stringMember(info, "zoneId");
      if (!payload::payloadZoneIDs().contains(zone)) add(out, "[%s] invalid zoneId '%s' in zoneInfo", name, zone);
    }
  }
  // The name stays empty when the card has no chart type or the code has no name. The group checks
  // then treat the chart as none of the table types.
  std::string chartType;
  if (card.ChartType.hasValue()) {
    if (auto n = payload::chartTypeCodes().nameOf(*card.ChartType)) chartType = std::string(*n);
  }
  validatePayloadMetricGroups(out, sprintf("[%s]", name), chartType, *zoneData,
                              zoneInfo != nullptr ? *zoneInfo : kNoZones);
  const SharedText::Whole dsInfo = json::textOr(card.DsInfo);
  // validateCards already reports an empty dsInfo for the classes that come here, so a second
  // message is avoided by returning quietly.
  if (dsInfo.empty()) return;
  ParsedObject info = parseObjectText(dsInfo.view());
  if (!info.object) {
    add(out, "[%s] dsInfo is not valid JSON: %v", name, info.error);
    return;
  }
  if (!info.object->contains(rules.dsInfoIDKey)) add(out, "[%s] dsInfo missing '%s'", name, rules.dsInfoIDKey);
  if (!info.object->contains("columns")) add(out, "[%s] dsInfo missing 'columns'", name);
}

void checkOtherMeta(Messages& out, const payload::CardMetaPayload& card, const ClassRules& rules,
                    const std::vector<payload::CardPayload>& all) {
  const std::string& name = card.Name;
  ParsedObject parsed = parseObjectText(card.Meta->whole().view());
  if (!parsed.object) add(out, "[%s] meta is not valid JSON: %v", name, parsed.error);
  // After a parse failure the checks continue on an empty object, so the follow-on messages appear
  // too: a DuPont card with broken JSON gets three messages, for the JSON, the layoutType and the
  // missing layout.
  const json::Object meta = parsed.object ? *parsed.object : json::Object();
  if (rules.meta == MetaRule::DuPontLayout) {
    if (json::stringMember(meta, "layoutType") != "DU_PONT") {
      add(out, "[%s] DuPont layout card meta layoutType must be DU_PONT", name);
    }
    const json::Object* layout = json::objectMember(meta, "layout");
    if (layout == nullptr) {
      add(out, "[%s] DuPont layout card meta missing 'layout'", name);
      return;
    }
    // Its children: the chart cards of the build under it, and the node
    // cards of the stored tree that the build does not hold as cards of
    // its own (the server keeps them under the tree).
    std::set<std::string> children;
    // `built` holds the IDs of all cards in the build, whatever their parent. With stored children
    // A and B, where the build holds A under another parent, only B is added: the build's own
    // parent link decides for A.
    std::set<std::string> built;
    for (const payload::CardPayload& other : all) {
      built.insert(other.Card.CdID);
      if (other.Card.CdType == payload::CardType::Chart && other.Card.PID.hasValue() && *other.Card.PID == card.CdID) {
        children.insert(other.Card.CdID);
      }
    }
    for (const std::string& stored : card.StoredChildIDs) {
      if (built.count(stored) == 0) children.insert(stored);
    }
    validateDuPontLayout(out, sprintf("[%s] DuPont layout", name), *layout, children);
  } else if (rules.meta == MetaRule::CustomChart && !meta.contains("subType")) {
    add(out, "[%s] custom chart meta missing 'subType'", name);
  }
}

// The metric groups of one card: shared state of the group walk.
struct MetricGroupWalk {
  // The members are references and views into validatePayloadMetricGroups' arguments and locals,
  // so the walk must not outlive that call. `direct` has to be complete before the walk starts,
  // because the group sizes are read from it.
  Messages& out;
  std::string_view tag;
  std::string_view chartType;
  const std::map<std::string, int>& direct;  // trimmed subZoneId -> number of fields

  // Returns the number of fields in the given groups and all groups below them. `depth` is 0 for
  // the top list and serves only to detect nested main/vice groups.
  int walk(const json::Array& groups, int depth) {
    int total = 0;
    for (const json::Value& g : groups) {
      if (!g.isObject()) continue;
      const json::Object& group = g.asObject();
      static const json::Array kNone;
      const json::Array* subZones = listMember(group, "subZones");
      // Children are walked first because the parent's emptiness depends on their count. This also
      // puts messages about a child ahead of those about its parent.
      const int nested = walk(subZones != nullptr ? *subZones : kNone, depth + 1);
      const std::string id = trimmedMember(group, "zoneId");
      auto found = direct.find(id);
      // `own` counts the fields that name this group directly. A group without an ID, or one that
      // no field names, counts 0.
      const int own = id.empty() || found == direct.end() ? 0 : found->second;
      const std::string type = trimmedMember(group, "zoneType");
      if (type == "MAIN_VICE") {
        if (chartType != "PIVOT_TABLE") add(out, "%s main/vice metric group %q is only supported by PIVOT_TABLE", tag, id);
        if (depth > 0) add(out, "%s main/vice metric group %q cannot be nested", tag, id);
        if (subZones != nullptr && !subZones->empty()) {
          add(out, "%s main/vice metric group %q cannot contain child groups", tag, id);
        }
        // Only direct fields count here, one main plus at least one vice: a group with 1 field is
        // reported and one with 2 passes, whatever its child groups hold.
        if (own < 2) add(out, "%s main/vice metric group %q requires one main metric and at least one vice metric", tag, id);
      } else if (type == "METRIC_GROUP") {
        if (!isTableLike(chartType)) add(out, "%s metric group %q is not supported by %s", tag, id, chartType);
        // Fields in child groups keep a group from being empty: with no field of its own and a
        // child holding 2, the sum is 2 and nothing is reported.
        if (own + nested == 0) add(out, "%s metric group %q is empty", tag, id);
      }
      total += own + nested;
    }
    return total;
  }
};

}  // namespace

std::string selectorTypeFromMeta(std::string_view meta) {
  // Blank text is answered before parsing, and a parse error is dropped here because
  // checkOtherMeta reports unreadable selector meta itself.
  if (unicode::trimSpace(meta).empty()) return "";
  ParsedObject parsed = parseObjectText(meta);
  return parsed.object ? json::stringMember(*parsed.object, "selectorType") : "";
}

// On success `object` points into `owned` and the error text is empty; on failure `object` is null
// and the text says why. Callers test `object` and must keep the result alive while they use it.
ParsedObject parseObjectText(std::string_view text) {
  Result<json::Value> v = json::parse(text);
  if (!v) return {nullptr, v.error().message(), json::Value()};
  if (!v->isObject()) return {nullptr, json::kindMismatchError(*v, "object").message(), json::Value()};
  // The object lives in the value's own storage, which moves with it.
  ParsedObject out{nullptr, "", std::move(*v)};
  out.object = &out.owned.asObject();
  return out;
}

// A value that is not an object ends the check with one message. Otherwise the two members are
// judged independently, so an empty object yields two messages, one for each required member.
void validateCustomSort(Messages& out, std::string_view cardName, size_t position, const json::Value& value) {
  if (!value.isObject()) {
    add(out, "[%s] sorting field[%d] has invalid customSort (must be object {turnedOn, sortOrder}, got %T)", cardName,
        position, value);
    return;
  }
  const json::Object& sort = value.asObject();
  if (const json::Value* on = sort.find("turnedOn"); on == nullptr) {
    add(out, "[%s] sorting field[%d] customSort.turnedOn is required", cardName, position);
  } else if (!on->isBool()) {
    add(out, "[%s] sorting field[%d] customSort.turnedOn must be boolean", cardName, position);
  }
  if (const json::Value* order = sort.find("sortOrder"); order == nullptr) {
    add(out, "[%s] sorting field[%d] customSort.sortOrder is required", cardName, position);
  } else if (!order->isArray()) {
    add(out, "[%s] sorting field[%d] customSort.sortOrder must be an array", cardName, position);
  }
}

// `ids` is shared by the whole recursion, so an ID repeated at another depth is a duplicate too. A
// group with a missing or repeated ID is still descended into, which keeps its children's IDs
// known to the field check.
void collectPayloadSubZoneIDs(Messages& out, std::string_view tag, const json::Array& groups,
                              std::set<std::string>& ids) {
  for (const json::Value& g : groups) {
    if (!g.isObject()) {
      add(out, "%s metric subZone must be an object", tag);
      continue;
    }
    const std::string id = trimmedMember(g.asObject(), "zoneId");
    if (id.empty()) {
      add(out, "%s metric subZone missing zoneId", tag);
    } else if (!ids.insert(id).second) {
      add(out, "%s duplicate metric subZone ID %q", tag, id);
    }
    if (const json::Array* children = listMember(g.asObject(), "subZones")) {
      collectPayloadSubZoneIDs(out, tag, *children, ids);
    }
  }
}

void validatePayloadMetricGroups(Messages& out, std::string_view tag, std::string_view chartType,
                                 const json::Object& zoneData, const json::Array& zoneInfo) {
  static const json::Array kNone;
  const json::Array* metricFields = listMember(zoneData, "metric");
  const json::Array& fields = metricFields != nullptr ? *metricFields : kNone;
  const json::Array* groupList = nullptr;
  // The first zoneInfo entry for "metric" decides; the loop stops there even when that entry has
  // no subZones list, and the chart then counts as ungrouped.
  for (const json::Value& info : zoneInfo) {
    if (info.isObject() && json::stringMember(info, "zoneId") == "metric") {
      groupList = listMember(info.asObject(), "subZones");
      break;
    }
  }
  const json::Array& groups = groupList != nullptr ? *groupList : kNone;
  const bool grouped = !groups.empty();

  std::set<std::string> ids;
  // The IDs must be collected before the field loop below, which reports any subZoneId not found
  // in this set.
  if (grouped) collectPayloadSubZoneIDs(out, tag, groups, ids);

  int measures = 0;
  std::set<std::string> keys;
  std::map<std::string, int> direct;
  for (size_t j = 0; j < fields.size(); ++j) {
    if (!fields[j].isObject()) continue;
    const json::Object& f = fields[j].asObject();
    // `measures` counts the metric fields that are not MPH, and only for grouped charts; the MPH
    // rule at the end depends on whether there are any.
    if (grouped && !convert::isMPHFieldMap(fields[j])) ++measures;
    const std::string key = trimmedMember(f, "key");
    if (grouped && !key.empty() && !keys.insert(key).second) {
      add(out, "%s metric field[%d] has duplicate key %q", tag, j, key);
    }
    const std::string subZone = trimmedMember(f, "subZoneId");
    if (subZone.empty()) continue;
    ++direct[subZone];
    // An ungrouped table chart has an empty `ids`, so any subZoneId in it is reported as unknown.
    // Other ungrouped chart types may carry one without a message.
    if ((grouped || isTableLike(chartType)) && ids.count(subZone) == 0) {
      add(out, "%s metric field[%d] references unknown subZoneId %q", tag, j, subZone);
    }
  }
  if (!grouped) return;

  MetricGroupWalk{out, tag, chartType, direct}.walk(groups, 0);

  // MPH fields are counted across all zones, including those where they are not allowed. One in
  // "row" and one in "metric" give a zone message and a count of 2, which is reported as well.
  int mph = 0;
  for (const auto& [zone, value] : zoneData) {
    if (!value.isArray()) continue;
    for (const json::Value& f : value.asArray()) {
      if (!f.isObject() || !convert::isMPHFieldMap(f)) continue;
      ++mph;
      if (zone != "row" && zone != "column") add(out, "%s MPH is only allowed in row or column, found in %s", tag, zone);
      if (!trimmedMember(f.asObject(), "subZoneId").empty()) add(out, "%s MPH must not have subZoneId", tag);
    }
  }
  // Exactly one MPH is required only for these two chart types when they have real metrics. In all
  // other grouped cases, including LAYER_TREE_TABLE and a pivot table without metrics, a single
  // MPH is already reported.
  if ((chartType == "PIVOT_TABLE" || chartType == "GROUPED_TABLE") && measures > 0) {
    if (mph != 1) add(out, "%s %s with metrics requires exactly one MPH in row or column, got %d", tag, chartType, mph);
  } else if (mph > 0) {
    add(out, "%s %s must not contain MPH, got %d", tag, chartType, mph);
  }
}

namespace {

// One walk over a layout tree. `nodeIDs` and `usedCards` start empty and are kept across all
// branches, so a repeat is found wherever in the tree it occurs.
struct DuPontWalk {
  Messages& out;
  std::string_view tag;
  const std::set<std::string>& childIDs;
  std::set<std::string> nodeIDs;
  std::set<std::string> usedCards;

  // Checks a node before its children. `path` locates it in the messages: the third child of the
  // root's first child is "root.children[0].children[2]".
  void visit(const json::Object& node, const std::string& path) {
    const std::string id = json::stringMember(node, "id");
    if (id.empty()) {
      add(out, "%s %s missing id", tag, path);
    } else if (!nodeIDs.insert(id).second) {
      add(out, "%s duplicate node id '%s'", tag, id);
    }
    const std::string cardID = json::stringMember(node, "cardId");
    if (cardID.empty()) {
      add(out, "%s %s missing cardId", tag, path);
    } else {
      // The child test comes first, so an unknown card used twice gives two "unknown" messages,
      // while a known child used twice gives one "duplicate" message at its second use.
      if (childIDs.count(cardID) == 0) {
        add(out, "%s %s references unknown or non-child cardId '%s'", tag, path, cardID);
      } else if (usedCards.count(cardID) != 0) {
        add(out, "%s duplicate cardId '%s'", tag, cardID);
      }
      usedCards.insert(cardID);
    }
    // Looked up ahead of the operations check, which compares the two lengths; the children
    // themselves are visited last.
    const json::Value* children = node.find("children");
    if (const json::Value* ops = node.find("operations"); ops != nullptr && !ops->isNull()) {
      if (!ops->isArray()) {
        add(out, "%s %s operations must be an array", tag, path);
      } else {
        const json::Array& list = ops->asArray();
        // With three children, a list of 0 or 3 operations passes and one of 2 is reported.
        // Without a children list the length is not compared.
        if (children != nullptr && children->isArray() && !list.empty() && list.size() != children->asArray().size()) {
          add(out, "%s %s operations length must be 0 or match children length", tag, path);
        }
        for (size_t k = 0; k < list.size(); ++k) {
          if (list[k].isString() && kDuPontOperations().count(list[k].asString()) == 0) {
            add(out, "%s %s operations[%d] has invalid value '%s'", tag, path, k, list[k].asString());
          }
        }
      }
    }
    if (const json::Value* style = node.find("style"); style != nullptr && !style->isNull()) {
      if (!style->isObject()) {
        add(out, "%s %s style must be an object", tag, path);
      } else {
        const std::string layout = json::stringMember(*style, "kpiLayout");
        if (!layout.empty() && layout != "tile" && layout != "compact") {
          add(out, "%s %s style.kpiLayout has invalid value '%s'", tag, path, layout);
        }
      }
    }
    // An absent or null children member marks a leaf and ends this branch.
    if (children == nullptr || children->isNull()) return;
    if (!children->isArray()) {
      add(out, "%s %s children must be an array", tag, path);
      return;
    }
    const json::Array& list = children->asArray();
    for (size_t k = 0; k < list.size(); ++k) {
      if (list[k].isObject()) {
        visit(list[k].asObject(), sprintf("%s.children[%d]", path, k));
      } else {
        add(out, "%s %s children[%d] must be an object", tag, path, k);
      }
    }
  }
};

}  // namespace

void validateDuPontLayout(Messages& out, std::string_view tag, const json::Object& layout,
                          const std::set<std::string>& childIDs) {
  // An empty layout object is accepted without a message; visiting it would report a root without
  // id and cardId.
  if (layout.empty()) return;
  DuPontWalk{out, tag, childIDs, {}, {}}.visit(layout, "root");
}

void validateCards(Messages& out, const std::vector<payload::CardPayload>& cards, CardRegistry& registry) {
  // Each card's meta (the bulk of the work) is checked on the workers; the
  // messages are put together in order below.
  std::vector<Messages> metaMessages(cards.size());
  // Workers only read `cards`, and each writes to its own slot of `metaMessages`, so no lock is
  // needed. `out` and `registry` are left to the serial loop below; touching them here would be a
  // data race and would make the message order vary.
  parallel::forEachIndex(cards.size(), [&](size_t i) {
    const payload::CardMetaPayload& card = cards[i].Card;
    // Nothing is recorded for a missing or empty meta, because the serial loop reports that case.
    if (!card.Meta.hasValue() || card.Meta->empty()) return;
    const ClassRules& rules = rulesOf(classOf(card.CdType));
    if (rules.meta == MetaRule::ChartMeta) {
      checkChartMeta(metaMessages[i], card, rules);
    } else {
      checkOtherMeta(metaMessages[i], card, rules, cards);
    }
  });
  for (size_t i = 0; i < cards.size(); ++i) {
    const payload::CardMetaPayload& card = cards[i].Card;
    const std::string& name = card.Name;
    const CardClass cls = classOf(card.CdType);
    const ClassRules& rules = rulesOf(cls);
    // Text and picture cards may go without a name.
    if (name.empty() && card.CdType != payload::CardType::Text && card.CdType != payload::CardType::Picture) {
      add(out, "[unnamed card] card name is empty");
    }
    if (rules.chartTypeRequired && !card.ChartType.hasValue()) {
      add(out, "[%s] chartType is nil (unmapped ChartType name?)", name);
    }
    // The exemption is limited to the Selector class, and the class test comes first so that the
    // meta of other cards is not parsed again for it.
    if (rules.datasetRequired && !(cls == CardClass::Selector && selectorWithoutDataset(card))) {
      if (rules.dsIDRequired && card.DsID.valueOr("").empty()) add(out, "[%s] dsId is empty", name);
      if (!card.DsInfo.hasValue() || card.DsInfo->empty()) add(out, "[%s] dsInfo is empty (dataset schema missing?)", name);
    }
    if (card.CdID.empty()) {
      add(out, "[%s] cdId is empty", name);
    } else {
      // The newest card takes over the ID, so when cards A, B and C share one, B's message names A
      // and C's names B.
      if (auto it = registry.names.find(card.CdID); it != registry.names.end()) {
        add(out, "[%s] duplicate resource ID '%s' (also used by %s)", name, card.CdID, it->second);
      }
      registry.names[card.CdID] = name;
      // The page checks use these sets. A non-selector card with a parent ID goes into neither and
      // is known by `names` alone.
      if (cls == CardClass::Selector) {
        registry.selectors.insert(card.CdID);
      } else if (card.PID.valueOr("").empty()) {
        registry.topLevel.insert(card.CdID);
      }
    }
    // This test stands after the registration above, so a card without meta is still known to the
    // page checks.
    if (!card.Meta.hasValue() || card.Meta->empty()) {
      add(out, "[%s] meta is empty", name);
      continue;
    }
    // A card's meta messages follow its own field messages, and the cards keep their input order
    // whichever worker finished first.
    out.insert(out.end(), std::make_move_iterator(metaMessages[i].begin()),
               std::make_move_iterator(metaMessages[i].end()));
  }
}

}  // namespace tv::package
