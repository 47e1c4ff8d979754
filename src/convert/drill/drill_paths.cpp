// Drill paths: the parent checks and settings, the drill child cards, the
// parent's drillPaths record, and the page check of the parents.
#include "convert/drill/drill_paths.h"

#include <map>
#include <set>

#include "convert/card/chart_card.h"
#include "convert/linkage/card_linkage.h"
#include "convert/linkage/linkage_fields.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_tree.h"
#include "base/timefmt.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

using payload::CardPayload;

// Names are in upper case because lookups convert the chart type first; a lower-case entry would
// never match.
const std::set<std::string, std::less<>> kNoDrillChartTypes = {
    "FUNNEL",      "HORIZONTAL_FUNNEL",       "DETAIL_TABLE",           "HEAT_MAP",   "BAIDU_HEAT_MAP",
    "BAIDU_MAP_WITH_SYMBOL", "BAIDU_MIGRATION_MAP", "MULTIDIMENSIONAL_SANKEY", "MULTI_DIMENSION_SANKEY",
    "SANKEY",      "BOX_PLOT",                "RISING_SUN",             "ITEM_VIEW",  "LAYER_TREE_TABLE",
};

// These types may drill without a row or column field. The same set decides which parents take the
// drillWithPageFilters setting.
const std::set<std::string, std::less<>> kNoColumnDrillChartTypes = {
    "SINGLE_VALUE", "SOLID_GAUGE", "PROGRESS_BAR", "PROGRESS_PIE", "KPI_CARD", "LIQUID_GAUGE",
};

std::string upperTrimmed(std::string_view s) { return unicode::toUpper(unicode::trimSpace(s)); }

Error conflict(std::string_view key) { return errorf("settings.%s conflicts with registerDrillPath config", key); }

// A path's own list wins whenever it is set, even if it is empty. The reference points into one of
// the two arguments and is valid only as long as they are.
const std::vector<std::string>& layoutIDsOf(const runtime::DrillPathResult& path, const runtime::RunResults& results) {
  return path.LayoutCardIDs ? *path.LayoutCardIDs : results.LayoutCardIDs;
}

// The parent ID of a path whose index is inside its layout card list.
std::optional<std::string> parentIDOf(const runtime::DrillPathResult& path, const runtime::RunResults& results) {
  const std::vector<std::string>& ids = layoutIDsOf(path, results);
  // With two layout cards the valid indexes are 0 and 1; both -1 and 2 give no parent.
  if (path.ParentCardIndex < 0 || static_cast<uint64_t>(path.ParentCardIndex) >= ids.size()) return std::nullopt;
  return ids[static_cast<size_t>(path.ParentCardIndex)];
}

}  // namespace

// ---- predicates ---------------------------------------------------------------------------------

std::string payloadChartTypeName(const CardPayload& card) {
  std::optional<int64_t> code;
  // A card without a chart type passes an empty code to the table, not a zero.
  if (card.Card.ChartType.hasValue()) code = *card.Card.ChartType;
  return std::string(payload::chartTypeNameOfCode(code));
}

// Works by exclusion: a name that the list does not know counts as drillable, and only a blank
// name is refused outright.
bool supportDrillChartType(std::string_view chartType) {
  const std::string name = upperTrimmed(chartType);
  return !name.empty() && kNoDrillChartTypes.count(name) == 0;
}

bool noColumnSupportDrillChartType(std::string_view chartType) {
  return kNoColumnDrillChartTypes.count(upperTrimmed(chartType)) != 0;
}

// A card without a data source has no fields to drill on, and a failure to read its zones is
// treated the same way.
bool hasRowOrColumnFields(const CardPayload& card) {
  const std::string dsID(unicode::trimSpace(card.Card.DsID.valueOr("")));
  if (dsID.empty()) return false;
  Result<linkageZoneFields> zones = sourceZoneFields(card, dsID);
  return zones && (!zones->Row.empty() || !zones->Column.empty());
}

bool hasFreeDrillEnabled(const CardPayload& card) {
  Result<json::Object> meta = theme::cardMetaMap(card);
  if (!meta) return false;
  std::optional<json::Value> enabled = json::getNestedValue(*meta, "chartMain.config.freeDrillConfig.enabled");
  return enabled && enabled->isBool() && enabled->asBool();
}

// Tests the chart type before the fields, so an excluded type is reported as such even when it
// also lacks fields.
Error validateDrillActionCapability(const CardPayload& card, std::string_view chartType) {
  if (!supportDrillChartType(chartType)) return errorf("chartType %s does not support fixed drill", chartType);
  if (noColumnSupportDrillChartType(chartType) || hasRowOrColumnFields(card)) return Error();
  return errorf("requires at least one row/column field for drill");
}

// ---- drill settings -----------------------------------------------------------------------------

std::pair<std::string, bool> drillPositionConfig(const runtime::DrillPathResult& path) {
  std::string position(unicode::trimSpace(path.Position));
  if (position.empty()) position = "bottom";
  // The flag tells whether the script chose the position. Blank and unset gives "bottom" and
  // false, "top" gives true in any case, and "bottom" gives true only when it was set.
  return {position, path.PositionSet || position != "bottom"};
}

// An absent or null setting takes the value, default or not. If "top" is already present, the
// default "bottom" leaves it alone, but an explicit "bottom" is a conflict.
Error setDrillSetting(json::Object& settings, std::string_view key, const std::string& value, bool explicitValue) {
  const json::Value* present = settings.find(key);
  if (present == nullptr || present->isNull()) {
    settings.set(key, value);
    return Error();
  }
  if (!present->isString()) return conflict(key);
  if (!explicitValue) return Error();
  if (present->asString() != value) return conflict(key);
  settings.set(key, value);
  return Error();
}

// Unlike the function above, this one does not write a default: an absent key stays absent unless
// the script gave a value.
Error setOptionalDrillSetting(json::Object& settings, std::string_view key, bool value, bool explicitValue) {
  const json::Value* present = settings.find(key);
  if (present == nullptr || present->isNull()) {
    if (explicitValue) settings.set(key, value);
    return Error();
  }
  if (!present->isBool()) return conflict(key);
  if (explicitValue && present->asBool() != value) return conflict(key);
  return Error();
}

Error setDrillWithPageFiltersSetting(json::Object& settings, std::string_view chartType,
                                     const runtime::DrillPathResult& path) {
  // For other chart types the option is dropped without an error.
  if (!noColumnSupportDrillChartType(chartType)) return Error();
  // A true value counts as given by the script even when its flag is not set.
  return setOptionalDrillSetting(settings, "drillWithPageFilters", path.DrillWithPageFilters,
                                 path.DrillWithPageFiltersSet || path.DrillWithPageFilters);
}

// ---- the paths ----------------------------------------------------------------------------------

Result<drillResolveResult> resolveDrillPaths(const runtime::RunResults& results,
                                             const payload::PackagerConfig& config,
                                             const std::vector<CardPayload*>& payloads, DsInfoCache* dsInfos,
                                             const std::shared_ptr<files::ParkFile>& parkIn) {
  // Parents are updated in place, path by path, so an error leaves the parents of earlier paths
  // already changed. The children are returned in the result and are not added to payloads.
  drillResolveResult out;
  if (results.DrillPaths.empty()) return out;

  std::map<std::string, CardPayload*> index;
  std::set<std::string> used;
  for (CardPayload* p : payloads) {
    if (p == nullptr || p->Card.CdID.empty()) continue;
    // The index holds only cards that existed before any child was made. A child is later added to
    // the used IDs but not to the index, so it cannot become the parent of another path.
    if (!index.emplace(p->Card.CdID, p).second) return errorf("duplicate resource ID %s", p->Card.CdID);
    used.insert(p->Card.CdID);
  }

  const std::string now = cardTimestamp(stampClock());
  std::set<std::string> parents;
  for (const auto& pathPtr : results.DrillPaths) {
    if (!pathPtr) continue;
    const runtime::DrillPathResult& path = *pathPtr;
    const int64_t P = path.ParentCardIndex;
    std::optional<std::string> parentID = parentIDOf(path, results);
    if (!parentID) {
      return errorf("registerDrillPath(%d) parentCardIndex references %d layout card(s)", P,
                    layoutIDsOf(path, results).size());
    }
    // Compares card IDs and not indexes, because paths with different layout lists can reach the
    // same parent through different numbers.
    if (!parents.insert(*parentID).second) {
      return errorf("registerDrillPath(%d) is duplicated; one parent can only own one drill path", P);
    }
    if (path.Cards.empty()) return errorf("registerDrillPath(%d) drill path is empty", P);

    auto found = index.find(*parentID);
    CardPayload* parent = found == index.end() ? nullptr : found->second;
    // A chart with a non-empty PID already belongs to another card and cannot own a path.
    if (parent == nullptr || parent->Card.CdType != payload::CardType::Chart || !parent->Card.PID.valueOr("").empty()) {
      return errorf("registerDrillPath(%d) parent must be a visible ordinary chart card, got %s", P,
                    linkagePayloadKind(parent));
    }
    const std::string label = linkageCardLabel(parent);
    const std::string parentType = payloadChartTypeName(*parent);
    if (Error e = validateDrillActionCapability(*parent, parentType)) {
      return errorf("[card:%s] drill parent: %w", label, e);
    }
    if (hasFreeDrillEnabled(*parent)) {
      return errorf("[card:%s] fixed drill path cannot be combined with freeDrillConfig.enabled", label);
    }
    // Both drill settings are applied to a decoded copy and stored only after neither of them
    // conflicts.
    Result<json::Object> settings = theme::cardSettingsMap(*parent);
    if (!settings) return errorf("[card:%s] parse settings: %w", label, settings.error());
    auto [position, explicitPosition] = drillPositionConfig(path);
    if (position != "top" && position != "bottom") {
      return errorf("registerDrillPath(%d) position must be %q or %q", P, "top", "bottom");
    }
    if (Error e = setDrillSetting(*settings, "drillPathPosition", position, explicitPosition)) {
      return errorf("[card:%s] %w", label, e);
    }
    if (Error e = setDrillWithPageFiltersSetting(*settings, parentType, path)) return errorf("[card:%s] %w", label, e);
    if (Error e = theme::setCardSettings(*parent, *settings)) {
      return errorf("[card:%s] write drill settings: %w", label, e);
    }

    json::Array pathIDs;
    for (size_t j = 0; j < path.Cards.size(); ++j) {
      runtime::CardResult* card = path.Cards[j].get();
      if (card == nullptr) return errorf("registerDrillPath(%d) child[%d] is nil", P, j);
      if (unicode::trimSpace(card->CardID).empty()) {
        return errorf("registerDrillPath(%d) child[%d] %s must call .setId()", P, j, card->Name);
      }
      // The set spans the given payloads and the children of all paths so far, so a child cannot
      // be shared between paths or listed twice in one.
      if (!used.insert(card->CardID).second) {
        return errorf("registerDrillPath(%d) child[%d] resource ID %s is already used", P, j, card->CardID);
      }
      Result<CardPayload> child = CardResultToPayload(*card, card->CardID, config, results.Schemas, dsInfos);
      if (!child) return errorf("convert drill child %d (%s): %w", j, card->Name, child.error());
      const std::string childLabel = linkageCardLabel(&*child);
      if (hasFreeDrillEnabled(*child)) {
        return errorf("[card:%s] fixed drill child cannot enable freeDrillConfig.enabled", childLabel);
      }
      // Each child except the last must be able to drill further. With three children, 0 and 1 are
      // checked and added to the drill cards, while child 2 ends the path and may be of any chart
      // type.
      if (j + 1 < path.Cards.size()) {
        if (Error e = validateDrillActionCapability(*child, payloadChartTypeName(*child))) {
          return errorf("[card:%s] intermediate drill child: %w", childLabel, e);
        }
        out.DrillActionCards.insert(card->CardID);
      }
      child->Card.CdType = payload::cardTypeCode(payload::CardType::Drill);
      // Every child points at the path's parent, not at the child before it; the order of the
      // levels is kept only in the path list. The page ID is cleared as well.
      child->Card.PID = *parentID;
      child->Card.PgID.reset();
      child->Card.parkTexts(parkIn);
      out.ChildPayloads.push_back(std::move(*child));
      // The source keeps a pointer to the payload just stored, so ChildPayloads must be a
      // container whose elements stay in place as more are appended.
      out.LinkageSources.push_back({path.Cards[j], &out.ChildPayloads.back()});
      pathIDs.emplace_back(card->CardID);
    }

    payload::DrillPathPayload record;
    record.DomID = config.DomID;
    record.CdID = *parentID;
    // The path is stored as the text of a JSON list in drill order: children "d1" and "d2" give
    // ["d1","d2"]. The parent's own ID is not part of it.
    record.Path = json::write(json::Value(std::move(pathIDs)));
    record.Ctime = now;
    record.Utime = now;
    parent->DrillPaths = std::move(record);
    // The parent joins the drill cards only after its whole path has been converted.
    out.DrillActionCards.insert(*parentID);
  }
  return out;
}

Error validateDrillPageMembership(const runtime::RunResults& results,
                                  const std::vector<theme::pageLayoutResolution>& pages) {
  for (const auto& path : results.DrillPaths) {
    if (!path) continue;
    std::optional<std::string> parentID = parentIDOf(*path, results);
    // An index outside the layout list is passed over here, as resolving the paths already reports
    // it as an error.
    if (!parentID) continue;
    size_t placed = 0;
    // Adds up the pages that hold the parent. Exactly one is accepted: 0 means it is not placed,
    // and 2 means that two pages share it.
    for (const theme::pageLayoutResolution& page : pages) placed += page.CardIDSet.count(*parentID);
    if (placed == 0) {
      return errorf("registerDrillPath(%d) parent card %s is not placed in any page layout", path->ParentCardIndex,
                    *parentID);
    }
    if (placed > 1) {
      return errorf("registerDrillPath(%d) parent card %s is used by multiple pages; drill parent must be page-unique",
                    path->ParentCardIndex, *parentID);
    }
  }
  return Error();
}

}  // namespace tv::convert
