// The zone, metric-group and grand-total families of existing cards where
// the binary cannot reach them alone: untouched metas, the order of the
// grand-total checks, metric-group operations the script side never
// records, and the rebase of one inherited header.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "convert/attached/family.h"
#include "convert/attached/family_stage.h"
#include "convert/attached/metric_group_ops.h"
#include "base/json/json.h"

namespace tv::convert {
namespace {

// The stage on a card of the chart type and meta: the meta afterwards, or the error.
std::string applied(AttachedFamilyStage stage, const std::string& record, std::optional<int64_t> chartType,
                    const std::optional<std::string>& meta) {
  payload::CardPayload p;
  p.Card.CdID = "c1";
  // A card without a chart type is a case of its own: the grand-total refusal then ends after "got
  // " with no name.
  if (chartType) p.Card.ChartType = *chartType;
  if (meta) p.Card.setText(p.Card.Meta, *meta);
  if (Error e = testing::runStage(stage, record, p)) return "error: " + e.message();
  // As an unset meta has no text, a dash stands in for it.
  return p.Card.Meta.valueOr(payload::CardText("-")).str();
}

TEST(AttachedZoneFamilies, StagesOnTheirOwn) {
  // The extra spaces and the line break matter: the case without edits expects this exact text
  // back, so decoding and rewriting the meta for nothing would make it fail.
  const std::string meta = R"({ "chartMain": {"zoneInfo": [{"zoneId": "metric", "subZones": [{"zoneId": "g1"}]}]},
                               "n": 1.50 })";
  struct Case {
    const char* name;
    AttachedFamilyStage stage;
    const char* record;
    std::optional<int64_t> chartType;
    std::optional<std::string> meta;
    std::string want;
  };
  // Several cases pin the order of the checks. The column chart has no meta either, yet the error
  // names the chart type; an unknown operation on the absent group g2 reports the group. Once an
  // edit is applied the meta is rewritten with sorted keys and an added empty zoneData, while 1.50
  // keeps its zero.
  const std::vector<Case> cases = {
      {"no zone edit leaves the text as it is", &applyAttachedZoneOps, R"({"zoneOps": [], "clearMetricGroups": false})",
       14, meta, meta},
      {"an unknown metric-group operation", &applyAttachedZoneOps,
       R"({"metricGroupOps": [{"op": "hide", "zoneId": "g1"}]})", 14, meta,
       R"(error: attached card c1 has unknown metric group op "hide")"},
      {"the group is looked up before the operation", &applyAttachedZoneOps,
       R"({"metricGroupOps": [{"op": "hide", "zoneId": "g2"}]})", 14, meta,
       R"(error: attached card c1 metric group "g2" not found)"},
      {"an unknown zone operation", &applyAttachedZoneOps, R"({"zoneOps": [{"op": "swap", "zoneId": "row"}]})", 14,
       meta, R"(error: attached card c1 has unknown zone op "swap")"},
      {"a rename keeps exact numbers", &applyAttachedZoneOps,
       R"({"metricGroupOps": [{"op": "rename", "zoneId": "g1", "title": "T"}]})", 14, meta,
       R"({"chartMain":{"zoneData":{},"zoneInfo":[{"subZones":[{"title":"T","zoneId":"g1"}],"zoneId":"metric"}]},"n":1.50})"},
      {"grand totals of a column chart, before the meta is looked at", &applyAttachedGrandTotal,
       R"({"grandTotal": {"rowTotal": {"show": true}}})", 0, std::nullopt,
       "error: attached card c1 grand total only supports PIVOT_TABLE and GROUPED_TABLE, got BASIC_COLUMN"},
      {"grand totals of a card without chart type", &applyAttachedGrandTotal,
       R"({"grandTotal": {}})", std::nullopt, meta,
       "error: attached card c1 grand total only supports PIVOT_TABLE and GROUPED_TABLE, got "},
      {"grand totals without meta", &applyAttachedGrandTotal, R"({"grandTotal": {}})", 14, std::string(" "),
       "error: attached card c1 has no card.meta for grand total updates"},
      {"grand totals on a null meta", &applyAttachedGrandTotal, R"({"grandTotal": {}})", 14, std::string("null"),
       "error: decode attached card meta: the JSON text is null, not an object"},
      {"a total with neither switch nor position writes nothing", &applyAttachedGrandTotal,
       R"({"grandTotal": {"rowTotal": {}}})", 14, std::string("{}"), R"({"chartMain":{"props":{"grandTotal":{}},"zoneData":{}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Changed metas, untouched ones and errors all come back as one text, so a single comparison
    // covers them.
    EXPECT_EQ(applied(c.stage, c.record, c.chartType, c.meta), c.want);
  }
}

// A header value that equals the old inherited one counts as followed and takes the new inherited
// value; one that differs is the header's own and stays. Nested objects are compared key by key.
TEST(AttachedZoneFamilies, RebaseOfOneHeader) {
  struct Case {
    const char* name;
    const char* own;
    const char* oldInherited;
    const char* newInherited;
    const char* want;
  };
  // In the first case the color #111 matches the old header and becomes #f00, while x is unknown
  // to both headers and stays. If the new header has no such key, the followed value is dropped.
  // 12.0 equals 12 and so becomes 14, although the texts differ.
  const std::vector<Case> cases = {
      {"followed values follow, overrides stay", R"({"font":{"color":"#111","size":12},"x":1})",
       R"({"font":{"color":"#111","size":12}})", R"({"font":{"color":"#f00","size":12}})",
       R"({"font":{"color":"#f00","size":12},"x":1})"},
      {"a followed value the new header lacks goes", R"({"bold":true,"x":2})", R"({"bold":true})", "{}",
       R"({"x":2})"},
      {"numbers compare by value", R"({"size":12.0})", R"({"size":12})", R"({"size":14})", R"({"size":14})"},
      {"an own object over a non-object inherited value is kept", R"({"font":{"a":1}})", R"({"font":1})",
       R"({"font":2})", R"({"font":{"a":1}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three values need names because the call below takes pointers to the objects inside
    // them.
    json::Value own = *json::parse(c.own), oldH = *json::parse(c.oldInherited), newH = *json::parse(c.newInherited);
    // Compact writing gives one fixed text for the result, so it can be compared with the expected
    // string directly.
    EXPECT_EQ(json::writeCompact(json::Value(
                  rebaseAttachedInheritedHeader(&own.asObject(), &oldH.asObject(), &newH.asObject()))),
              c.want);
  }
}

}  // namespace
}  // namespace tv::convert
