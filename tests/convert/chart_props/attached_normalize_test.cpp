// Chart-property checks and normalisation of existing cards: the meta left
// byte for byte when nothing applies, the axis and option rules against the
// base's chart type and zones, icon defaults, linked table settings, axis
// formats of touched axes, and the dataset source type of mini charts.
#include "convert/chart_props/attached_normalize.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "convert/chart_props/json_text.h"
#include "payload/code_tables.h"
#include "base/json/json.h"

namespace tv::convert {
namespace {

using testing::obj;
using testing::parsed;

// Fills Raw alone and leaves the card id to the caller. Because obj() turns a text that is valid
// JSON but not an object into an empty object without failing the test, a mistyped record would
// read as "the script set nothing".
runtime::AttachedCardResult result(const std::string& record) {
  runtime::AttachedCardResult r;
  r.Raw = obj(record);
  return r;
}

// The meta after the normalisation, or "error: ...".
std::string normalized(int64_t cdType, std::string_view chartType, const std::string& meta,
                       const std::string& record, const SchemaMap& schemas = {}) {
  payload::CardPayload p;
  p.Card.CdID = "c1";
  p.Card.CdType = cdType;
  // An empty name leaves ChartType unset, as the text card case needs. Any other name has to be
  // known to chartTypeCodes(), since the looked-up code is dereferenced directly.
  if (!chartType.empty()) p.Card.ChartType = *payload::chartTypeCodes().code(chartType);
  // The meta goes in as text and is not parsed here. That lets a case hold text that is no JSON at
  // all, and it keeps blanks and number spelling for the byte-for-byte comparison later.
  p.Card.setText(p.Card.Meta, meta);
  runtime::AttachedCardResult r = result(record);
  // The record and the payload both carry the id c1, which the expected messages repeat as
  // "attached card c1".
  r.CardID = "c1";
  // Folding the error into the returned string lets one expected value per case cover both
  // outcomes. The "error: " prefix is what the "ok" cases look for afterwards.
  if (Error e = normalizeAttachedChartProperties(p, r, schemas)) return "error: " + e.message();
  return p.Card.Meta->str();
}

TEST(AttachedChartProperties, ChecksAndNormalisations) {
  // A template whose %s stands for the field list of metric_additional. The zone is plotted on the
  // secondary axis in either use, so the two variants differ just in whether a field sits there:
  // with no field, setAxis() for secondaryAxis fails while a secondary auxiliary line still
  // passes.
  const std::string secondaryMeta =
      R"({"chartMain":{"zoneInfo":[{"zoneId":"metric_additional","setting":{"plotOn":"secondary"}}],)"
      R"("zoneData":{"metric_additional":[%s]},"props":{}}})";
  // Works on a copy so that the template can be filled again for the next case. The 2 is the
  // length of the placeholder; an empty argument leaves "metric_additional":[].
  auto withAdditional = [&](const std::string& fields) {
    std::string m = secondaryMeta;
    m.replace(m.find("%s"), 2, fields);
    return m;
  };
  struct Case {
    const char* name;
    int64_t cdType;
    std::string chartType;
    std::string meta;
    std::string record;
    // Two more words are understood by the loop below: "ok" asks just for the absence of an error,
    // and "main only" checks which axes received a formatDefn.
    std::string want;  // the meta afterwards, "same" for unchanged, or "error: ..."
  };
  // The blanks around and inside this text would be lost if the meta were parsed and written
  // again, as the compact expected texts below show. Equality with it therefore proves that the
  // stored text was left alone.
  const std::string spaced = R"( {"chartMain": {"props": {"a": 1.50}}} )";
  // The record tells what the script touched; its values are not merged into the meta here. With
  // showLineNumber false in the record, the meta gains skipTotalRow false but no showLineNumber. A
  // rewritten meta comes out with sorted keys and a zoneData object, so "{}" for the pareto
  // becomes chartMain with empty props and zoneData. Icon defaults fill gaps without overwriting:
  // a stored size of 30 stays, while a missing one becomes null. The text card shows that the card
  // type is tested before the meta is parsed.
  const std::vector<Case> cases = {
      {"a text card passes untouched", 1, "", "{not json", R"({"props":{"axes":{"categoryAxis":{}}}})", "same"},
      {"nothing to normalise keeps the text", 0, "BASIC_LINE", spaced, R"({"props":{"chartTitle":{}}})", "same"},
      {"a bubble has no category axis", 0, "BASIC_BUBBLE", "{}", R"({"props":{"axes":{"categoryAxis":{}}}})",
       "error: attached card c1 setAxis() does not support categoryAxis for ChartType.BASIC_BUBBLE with the current "
       "field layout"},
      {"a butterfly has no navigator", 0, "BUTTERFLY", "{}", R"({"props":{"axes":{"navigator":{}}}})",
       "error: attached card c1 setAxis() does not support navigator for ChartType.BUTTERFLY with the current field "
       "layout"},
      {"a pareto has a secondary axis", 0, "PARETO", "{}", R"({"props":{"axes":{"secondaryAxis":{}}}})",
       R"({"chartMain":{"props":{},"zoneData":{}}})"},
      {"a secondary axis with a plotted field", 0, "GROUPED_COLUMN_WITH_LINE", withAdditional(R"({"fdId":"f"})"),
       R"({"props":{"axes":{"secondaryAxis":{}}}})", "ok"},
      {"a secondary axis without field", 0, "GROUPED_COLUMN_WITH_LINE", withAdditional(""),
       R"({"props":{"axes":{"secondaryAxis":{}}}})",
       "error: attached card c1 setAxis() does not support secondaryAxis for ChartType.GROUPED_COLUMN_WITH_LINE "
       "with the current field layout"},
      {"a secondary auxiliary line needs only the plot position", 0, "GROUPED_COLUMN_WITH_LINE", withAdditional(""),
       R"({"props":{"auxiliaryLine":{"secondaryAxis":[]}}})", "ok"},
      {"pie tooltips have no order", 0, "PIE", "{}", R"({"props":{"tooltip":{"order":"asc"}}})",
       "error: attached card c1 setTooltip().order is not supported for ChartType.PIE"},
      {"pie tooltips show numbers", 0, "PIE", spaced, R"({"props":{"tooltip":{"showNumber":true}}})", "same"},
      {"top alignment of a pivot table", 0, "PIVOT_TABLE", spaced,
       R"({"props":{"miscPivotTableSetting":{"vAlign":"TOP"}}})", "ok"},
      {"top alignment of a detail table", 0, "DETAIL_TABLE", spaced,
       R"({"props":{"miscPivotTableSetting":{"vAlign":"TOP"}}})",
       "error: attached card c1 setTableSetting().vAlign TOP is not supported for ChartType.DETAIL_TABLE"},
      {"a scroll table's fixed header", 0, "SCROLL_TABLE", spaced,
       R"({"props":{"miscPivotTableSetting":{"fixedHeaderInfo":{"X":false}}}})", "ok"},
      {"a scroll table's fixed header with more", 0, "SCROLL_TABLE", spaced,
       R"({"props":{"miscPivotTableSetting":{"fixedHeaderInfo":{"X":false,"Y":true}}}})",
       "error: attached card c1 setTableSetting().fixedHeaderInfo must be { X: false } for ChartType.SCROLL_TABLE"},
      {"a scroll table's fixed column", 0, "SCROLL_TABLE", spaced,
       R"({"props":{"miscPivotTableSetting":{"fixedHeaderInfo":{"X":true}}}})",
       "error: attached card c1 setTableSetting().fixedHeaderInfo must be { X: false } for ChartType.SCROLL_TABLE"},
      {"combo lines of a grouped column chart", 0, "GROUPED_COLUMN", "{}",
       R"({"props":{"miscBarSetting":{"pointSize":3}},"chartPropertyCalls":["setComboSetting"]})",
       "error: attached card c1 setComboSetting().line is not supported for ChartType.GROUPED_COLUMN"},
      {"world maps have no provinces", 0, "WORLD_MAP", "{}",
       R"({"props":{"highmapSetting":{"city":1}},"chartPropertyCalls":["setMapSetting"]})",
       "error: attached card c1 setMapSetting().city is not supported for ChartType.WORLD_MAP"},
      {"scroll table colours", 0, "SCROLL_TABLE", "{}", R"({"props":{"pivot_appearance":{"colorType":"red"}}})",
       "error: attached card c1 setTableSetting().appearance.colorType red is not supported for "
       "ChartType.SCROLL_TABLE"},
      {"hiding empty columns outside pivot tables", 0, "GROUPED_TABLE", "{}",
       R"({"props":{"specialValue":{"hideEmptyRow":true}}})",
       "error: attached card c1 setSpecialValue().hideEmptyRow is only supported for ChartType.PIVOT_TABLE"},
      {"a KPI icon switched on keeps the stored size", 0, "KPI_CARD",
       R"({"chartMain":{"props":{"mainKpiSetting":{"icon":{"show":true,"size":30}}}}})",
       R"({"props":{"mainKpiSetting":{"icon":{"show":true}}}})",
       R"({"chartMain":{"props":{"mainKpiSetting":{"icon":{"groupId":"default_line","iconId":"bar_chart",)"
       R"("margin":10,"position":"left","show":true,"size":30}}},"zoneData":{}}})"},
      {"a single-value icon without size", 0, "SINGLE_VALUE", R"({"chartMain":{"props":{}}})",
       R"({"props":{"singleValueSetting":{"icon":{"show":true}}}})",
       R"({"chartMain":{"props":{"singleValueSetting":{"icon":{"groupId":"default_line","iconId":"bar_chart",)"
       R"("margin":10,"position":"left","show":true,"size":null}}},"zoneData":{}}})"},
      {"an icon switched off adds nothing", 0, "KPI_CARD", spaced,
       R"({"props":{"mainKpiSetting":{"icon":{"show":false}}}})", "same"},
      {"no pagination, no accumulated line numbers", 0, "PIVOT_TABLE",
       R"({"chartMain":{"props":{"miscPivotTableSetting":{"pagination":false,"accumulatedLineNumber":true}}}})",
       R"({"props":{"miscPivotTableSetting":{"pagination":false,"accumulatedLineNumber":true}}})",
       R"({"chartMain":{"props":{"miscPivotTableSetting":{"accumulatedLineNumber":false,"pagination":false}},)"
       R"("zoneData":{}}})"},
      {"no line numbers, no skipped total row", 0, "PIVOT_TABLE", R"({"chartMain":{"props":{}}})",
       R"({"props":{"miscPivotTableSetting":{"showLineNumber":false}}})",
       R"({"chartMain":{"props":{"miscPivotTableSetting":{"skipTotalRow":false}},"zoneData":{}}})"},
      {"only touched axes get their number format", 0, "BASIC_COLUMN",
       R"({"chartMain":{"props":{"axes":{"mainAxis":{"format":{"formatType":"PERCENTAGE"}},)"
       R"("secondaryAxis":{"format":{"formatType":"NUMBER"}}}}}})",
       R"({"props":{"axes":{"mainAxis":{"visible":true}}}})", "main only"},
  };
  for (const Case& c : cases) {
    // Adds the case name to any failure reported in this round, including one raised inside the
    // helpers.
    SCOPED_TRACE(c.name);
    const std::string got = normalized(c.cdType, c.chartType, c.meta, c.record);
    if (c.want == "same") {
      EXPECT_EQ(got, c.meta);
    } else if (c.want == "ok") {
      // Searching backwards from position 0 can match at the very start and nowhere else, so this
      // is a prefix test. The resulting meta is not compared in these cases; it is printed if the
      // check fails.
      EXPECT_EQ(got.rfind("error: ", 0), std::string::npos) << got;
    } else if (c.want == "main only") {
      // The axes are copied out because parsed(got) is a temporary that dies at the end of this
      // statement; keeping the pointer returned by get() would leave it dangling.
      json::Value axes = *parsed(got).get("chartMain")->get("props")->get("axes");
      // The record names mainAxis alone. Both axes have a stored format, so the missing formatDefn
      // on secondaryAxis comes from its not being touched and not from a lack of input.
      EXPECT_NE(axes.get("mainAxis")->get("formatDefn"), nullptr) << got;
      EXPECT_EQ(axes.get("secondaryAxis")->get("formatDefn"), nullptr) << got;
    } else {
      // The remaining cases compare the whole string, either the full error message or the
      // complete rewritten meta, so key order and added defaults count too.
      EXPECT_EQ(got, c.want);
    }
  }
}

// An auxiliary line whose field left its axis through a zone edit alone is
// dropped; one the script set itself must still resolve.
TEST(AttachedChartProperties, AuxiliaryLinesAfterZoneEdits) {
  // The metric zone is empty, so the line's key "gone" cannot be found among the fields of the
  // main axis. Both halves of the test start from this same meta and differ in the record.
  const std::string meta =
      R"({"chartMain":{"zoneData":{"metric":[]},"props":{"auxiliaryLine":{"mainAxis":[)"
      R"({"valueType":"CALCULATED","chartFd":true,"key":"gone"}]}}}})";
  // This record carries a zone operation and no auxiliaryLine property, so the unresolved line
  // counts as a leftover of the zone edit and is removed instead of being reported.
  const std::string zoneOnly = normalized(0, "BASIC_COLUMN", meta, R"({"zoneOps":[{"op":"remove","zoneId":"metric"}]})");
  EXPECT_EQ(zoneOnly.find("gone"), std::string::npos) << zoneOnly;
  // Here the record itself sets the line, so the same unresolved key is an error. The index in the
  // message, mainAxis[0], is the line's position in its list.
  const std::string scripted = normalized(
      0, "BASIC_COLUMN", meta,
      R"({"props":{"auxiliaryLine":{"mainAxis":[{"valueType":"CALCULATED","chartFd":true,"key":"gone"}]}}})");
  EXPECT_EQ(scripted, "error: attached card c1 auxiliaryLine.mainAxis[0] references a chart field that is not present "
                      "on this axis");
}

TEST(AttachedChartProperties, MiniChartDatasetSourceTypes) {
  struct Case {
    const char* name;
    // An empty text means that the payload's DsInfo stays unset, which differs from an info object
    // without a source type.
    std::string dsInfo;  // the base's dataset info
    std::string sourceType, displayType;  // the schema's
    std::string want;
  };
  // The base and the schema are weighed against each other. When both are direct kinds the
  // schema's word wins, so WEB_SERVICE against DIRECT_SERVER_FILE gives DIRECT_SERVER_FILE. A
  // direct base against a schema showing EXCEL is a conflict. A schema with the display type MYSQL
  // and no source type stays unknown, even though the base says WEB_SERVICE.
  const Case cases[] = {
      {"two direct kinds", R"({"config":{"sourceType":"WEB_SERVICE"}})", "DIRECT_SERVER_FILE", "",
       "DIRECT_SERVER_FILE"},
      {"direct against a file", R"({"config":{"sourceType":"DIRECT_CONNECT_DATABASE"}})", "", "EXCEL",
       "CONFLICTING_DATASET_SOURCE_TYPE"},
      {"no base type", "", "WEB_SERVICE", "", "WEB_SERVICE"},
      {"an unknown database", R"({"config":{"sourceType":"WEB_SERVICE"}})", "", "MYSQL",
       "UNKNOWN_DATABASE_SOURCE_TYPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    payload::CardPayload p;
    // The padded id has to find the entry stored under "ds1", so the lookup must trim it first;
    // otherwise the schema would be missed and its word could not win.
    p.Card.DsID = " ds1 ";
    if (!c.dsInfo.empty()) p.Card.DsInfo = c.dsInfo;
    auto schema = std::make_shared<runtime::DatasetSchema>();
    schema->DsID = "ds1";
    schema->SourceType = c.sourceType;
    schema->DisplayType = c.displayType;
    SchemaMap schemas{{"ds1", schema}};
    EXPECT_EQ(attachedMiniChartDatasetSourceType(p, schemas), c.want);
  }
}

}  // namespace
}  // namespace tv::convert
