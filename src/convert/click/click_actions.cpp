// Click actions: the interaction code of each managed card.
#include "convert/click/click_actions.h"

#include <vector>

#include "convert/drill/drill_paths.h"
#include "convert/linkage/card_linkage.h"
#include "theme/card_theme.h"
#include "base/format.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// Chart types that can jump to a page although they cannot drill.
const std::set<std::string, std::less<>> kJumpChartTypes = {
    "CALENDAR_VIEW", "WORD_CLOUD",     "WORDCLOUD",      "LIST_VIEW",     "LISTVIEW",
    "BAIDU_MAP_WITH_SYMBOL", "PIVOT_TABLE", "GROUPED_TABLE", "DETAIL_TABLE", "SCROLL_TABLE",
    "PROGRESS_BAR",  "PROGRESS_PIE",   "KPI_CARD",       "SINGLE_VALUE",  "SOLID_GAUGE",
    "ACTIVITY_GAUGE", "LIQUID_GAUGE",  "BAIDU_HEAT_MAP", "LAYER_TREE_TABLE",
};

}  // namespace

bool isNonEmptySlice(const json::Value& value) { return value.isArray() && !value.asArray().empty(); }

// Case and surrounding blanks do not matter, and a blank name is refused. The drill test accepts
// all names outside its exclusion list, so the jump list mainly matters for types excluded there,
// such as DETAIL_TABLE.
bool supportJumpChartType(std::string_view chartType) {
  const std::string name = unicode::toUpper(unicode::trimSpace(chartType));
  return !name.empty() && (kJumpChartTypes.count(name) != 0 || supportDrillChartType(name));
}

// The null test must stay first, since the later tests read the card.
bool hasDrillClickAction(const payload::CardPayload* card, std::string_view chartType) {
  if (card == nullptr || !supportDrillChartType(chartType)) return false;
  if (!noColumnSupportDrillChartType(chartType) && !hasRowOrColumnFields(*card)) return false;
  return card->DrillPaths.hasValue() && !unicode::trimSpace(card->DrillPaths->Path).empty();
}

bool hasJumpClickAction(const json::Object& settings, std::string_view chartType) {
  if (!supportJumpChartType(chartType)) return false;
  const json::Value* links = settings.find("pageLinks");
  return links != nullptr && isNonEmptySlice(*links);
}

bool hasDataExplainClickAction(const payload::CardPayload& card, const json::Object& settings) {
  const json::Value* disabled = settings.find("disableDataExplain");
  // Only the boolean true switches the action off; a value of another kind is ignored.
  if (disabled != nullptr && disabled->isBool() && disabled->asBool()) return false;
  Result<json::Object> meta = theme::cardMetaMap(card);
  // Unreadable metadata counts as not enabled and raises no error.
  if (!meta) return false;
  std::optional<json::Value> enabled = json::getNestedValue(*meta, "chartMain.config.dataAnalysisConfig.enable");
  return enabled && enabled->isBool() && enabled->asBool();
}

// Collects one code for each action found. A card with only page links gets 3; one with asFilter
// and page links collects 1 and 3 and gets 8.
int64_t resolveClickAction(const ClickActionResolver& resolver, const payload::CardPayload& card,
                           const json::Object& settings) {
  const std::string chartType = payloadChartTypeName(card);
  std::vector<int64_t> codes;
  const json::Value* asFilter = settings.find("asFilter");
  if (asFilter != nullptr && !asFilter->isNull()) codes.push_back(1);
  // The ID set is needed beside the card's own record: an intermediate drill child can drill
  // further but carries no drillPaths record itself.
  if (resolver.DrillActionCards.count(card.Card.CdID) != 0 || hasDrillClickAction(&card, chartType)) {
    codes.push_back(2);
  }
  if (hasJumpClickAction(settings, chartType)) codes.push_back(3);
  if (hasDataExplainClickAction(card, settings)) codes.push_back(6);
  if (codes.empty()) return 0;
  return codes.size() == 1 ? codes.front() : 8;
}

// Changes the cards in place and stops at the first error, so cards handled before it keep their
// new code.
Error applyClickActions(const ClickActionResolver& resolver) {
  for (payload::CardPayload* card : resolver.Payloads) {
    if (card == nullptr || !isLinkablePayload(*card, resolver.ExtraLinkable)) continue;
    // Cards that are not managed keep the interaction they came with.
    if (resolver.Managed.count(card->Card.CdID) == 0) continue;
    const std::string label = linkageCardLabel(card);
    Result<json::Object> settings = theme::cardSettingsMap(*card);
    if (!settings) return errorf("[card:%s] parse settings: %w", label, settings.error());
    // The code 0 is written too, which clears an action left over from earlier settings.
    settings->set("interaction", resolveClickAction(resolver, *card, *settings));
    if (Error e = theme::setCardSettings(*card, *settings)) return errorf("[card:%s] write interaction: %w", label, e);
  }
  return Error();
}

}  // namespace tv::convert
