// Tests of the card payload checks: a table of rules, each broken once on a
// valid card (or a card of the kind the rule is about) with the messages it
// must give; the class exemptions; duplicate IDs across cards; the metric
// group and DuPont layout checks on their own inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "package/validate.h"
#include "package/validate_test_support.h"

namespace tv::package {
namespace {

using testing::cardPayload;
using testing::joinLines;
using testing::parsed;

using testing::kChart;

// The messages in want are compared in the order they are reported. An empty list means that the
// patched card must pass.
struct RuleCase {
  std::string rule;
  std::string patch;  // merge patch of the card record
  std::vector<std::string> want;
};

// Indexes in the messages count positions in the original array. In the row zone [7, {"name":
// "Region"}] the number is passed over without a message, yet the object after it is still called
// field[1]. An unknown zone such as rows is reported and its fields are checked all the same.
TEST(CardValidationTest, EachRuleFailsOnceWithItsMessage) {
  // In a merge patch, null removes a member of an object, but an array is replaced as a whole and
  // keeps the nulls inside it. So zoneInfo set to null is reported as missing, while customSort
  // set to null within the sorting list reaches the check and is reported as "got null". Members
  // set to null inside that list likewise give a message about their kind, and only left out
  // members are called required.
  const RuleCase cases[] = {
      {"valid card", "{}", {}},
      {"empty name", R"({"name": ""})", {"[unnamed card] card name is empty"}},
      {"TEXT and PICTURE cards may be unnamed", R"({"name": "", "cdType": 1, "chartType": null, "meta": {}})", {}},
      {"chart type", R"({"chartType": null})", {"[C] chartType is nil (unmapped ChartType name?)"}},
      {"dataset", R"({"dsId": "", "dsInfo": null})",
       {"[C] dsId is empty", "[C] dsInfo is empty (dataset schema missing?)"}},
      {"metric chart names metrics, not a dataset",
       R"({"cdType": 13, "dsId": null, "dsInfo": {"columns": []}})", {"[C] dsInfo missing 'metricIds'"}},
      {"merge selector has no dataset of its own",
       R"({"cdType": 12, "chartType": null, "dsId": null, "dsInfo": null, "meta": {}})", {}},
      {"parameter selector has no dataset of its own",
       R"({"cdType": 6, "chartType": null, "dsId": null, "dsInfo": null, "meta": {"selectorType": "PARAMETER"}})",
       {}},
      {"element selector needs its dataset",
       R"({"cdType": 6, "chartType": null, "dsId": null, "dsInfo": null, "meta": {"selectorType": "DS_ELEMENTS"}})",
       {"[C] dsId is empty", "[C] dsInfo is empty (dataset schema missing?)"}},
      {"resource ID", R"({"cdId": ""})", {"[C] cdId is empty"}},
      {"meta", R"({"meta": ""})", {"[C] meta is empty"}},
      {"meta that is a list", R"({"meta": []})", {"[C] meta is not valid JSON: cannot decode a JSON array into object"}},
      {"chartMain", R"({"meta": {"chartMain": null}})", {"[C] meta missing 'chartMain'"}},
      {"summary", R"({"meta": {"summary": null}})", {"[C] meta missing 'summary'"}},
      {"zoneData", R"({"meta": {"chartMain": {"zoneData": []}}})", {"[C] chartMain missing 'zoneData'"}},
      {"zoneInfo", R"({"meta": {"chartMain": {"zoneInfo": null}}})", {"[C] chartMain missing 'zoneInfo'"}},
      {"zoneInfo zone", R"({"meta": {"chartMain": {"zoneInfo": [{"zoneId": "rows"}, 3, {}]}}})",
       {"[C] invalid zoneId 'rows' in zoneInfo", "[C] invalid zoneId '' in zoneInfo"}},
      {"zoneData zone, fields still checked",
       R"({"meta": {"chartMain": {"zoneData": {"rows": [{"name": "x"}]}}}})",
       {"[C] invalid zoneId 'rows' in zoneData", "[C] zone 'rows' field[0] has empty fdId"}},
      {"empty fdId", R"({"meta": {"chartMain": {"zoneData": {"row": [7, {"name": "Region"}]}}}})",
       {"[C] zone 'row' field[1] has empty fdId"}},
      {"empty fdId passes in column, with a formula, and for 度量名",
       R"({"meta": {"chartMain": {"zoneData": {"column": [{"name": "x"}], "row": [{"name": "y", "formula": "1"},
           {"name": "度量名"}]}}}})",
       {}},
      {"field type", R"({"meta": {"chartMain": {"zoneData": {"row": [{"fdId": "f1", "fdType": "TEXT"}]}}}})",
       {"[C] zone 'row' field[0] has invalid fdType 'TEXT'"}},
      {"aggregation missing", R"({"meta": {"chartMain": {"zoneData": {"metric": [{"fdId": "f2", "name": "Sales"}]}}}})",
       {"[C] zone 'metric' field 'Sales' missing aggrType"}},
      {"detail tables need no aggregation",
       R"({"chartType": 66, "meta": {"chartMain": {"zoneData": {"metric": [{"fdId": "f2", "name": "Sales"}]}}}})", {}},
      {"aggregated calculation needs none",
       R"({"meta": {"chartMain": {"zoneData": {"target": [{"fdId": "f2", "calculationType": "aggregation"}]}}}})",
       {}},
      {"aggregation type in any zone",
       R"({"meta": {"chartMain": {"zoneData": {"row": [{"fdId": "f1", "aggrType": "MEDIAN"}]}}}})",
       {"[C] zone 'row' field[0] has invalid aggrType 'MEDIAN'"}},
      {"sort ordering", R"({"meta": {"chartMain": {"zoneData": {"sorting": [{"fdId": "f1", "ordering": "asc"}]}}}})",
       {"[C] sorting field[0] has invalid ordering 'asc' (must be ASC/DESC)"}},
      {"custom sort of another kind",
       R"({"meta": {"chartMain": {"zoneData": {"sorting": [{"fdId": "f1", "customSort": null}]}}}})",
       {"[C] sorting field[0] has invalid customSort (must be object {turnedOn, sortOrder}, got null)"}},
      {"custom sort members of other kinds",
       R"({"meta": {"chartMain": {"zoneData": {"sorting": [{"fdId": "f1",
           "customSort": {"turnedOn": null, "sortOrder": null}}]}}}})",
       {"[C] sorting field[0] customSort.turnedOn must be boolean",
        "[C] sorting field[0] customSort.sortOrder must be an array"}},
      {"custom sort members missing",
       R"({"meta": {"chartMain": {"zoneData": {"sorting": [{"fdId": "f1", "customSort": {}}]}}}})",
       {"[C] sorting field[0] customSort.turnedOn is required", "[C] sorting field[0] customSort.sortOrder is required"}},
      {"filter type and level",
       R"({"meta": {"chartMain": {"zoneData": {"filters": [{"fdId": "f1", "filterType": "LIKE",
           "filterLevel": "ROW"}]}}}})",
       {"[C] filters field[0] has invalid filterType 'LIKE'", "[C] filters field[0] has invalid filterLevel 'ROW'"}},
      {"dataset info of another kind", R"({"dsInfo": "[1]"})",
       {"[C] dsInfo is not valid JSON: cannot decode a JSON array into object"}},
      {"dataset info members", R"({"dsInfo": {"dsId": null, "columns": null}})",
       {"[C] dsInfo missing 'dsId'", "[C] dsInfo missing 'columns'"}},
      {"custom chart", R"({"cdType": 10, "chartType": null, "dsId": null, "dsInfo": null, "meta": {}})",
       {"[C] custom chart meta missing 'subType'"}},
      {"custom chart with unreadable meta",
       R"({"cdType": 10, "chartType": null, "dsId": null, "dsInfo": null, "meta": "[]"})",
       {"[C] meta is not valid JSON: cannot decode a JSON array into object", "[C] custom chart meta missing 'subType'"}},
      {"DuPont layout card with unreadable meta",
       R"({"cdType": 9, "chartType": null, "dsId": null, "dsInfo": null, "meta": "[]"})",
       {"[C] meta is not valid JSON: cannot decode a JSON array into object",
        "[C] DuPont layout card meta layoutType must be DU_PONT", "[C] DuPont layout card meta missing 'layout'"}},
      {"selector meta must be an object",
       R"({"cdType": 8, "chartType": null, "meta": "\"x\""})",
       {"[C] meta is not valid JSON: cannot decode a JSON string into object"}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.rule);
    // The second argument is the page list. It is empty, and the valid card still passes, so these
    // checks do not ask whether a card is placed on a page. Joining both lists into one text
    // compares number, order and wording at once.
    EXPECT_EQ(joinLines(ValidatePayloads({cardPayload(kChart, c.patch)}, {})), joinLines(c.want));
  }
}

// The meta text breaks off after a colon. For a plain chart this gives a single message, since
// there is nothing left to look for chartMain or summary in. Custom charts and DuPont layout cards
// differ: in the table above they also report their missing members after unreadable meta.
TEST(CardValidationTest, UnreadableMetaQuotesTheReader) {
  std::vector<std::string> got = ValidatePayloads({cardPayload(kChart, R"({"meta": "{\"chartMain\":"})")}, {});
  ASSERT_EQ(got.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests the prefix. The rest is the
  // parser's own wording and is left open.
  EXPECT_EQ(got[0].rfind("[C] meta is not valid JSON: ", 0), 0u) << got[0];
  // The prefix alone would satisfy the check above. The longer size makes sure that a reason
  // follows it.
  EXPECT_GT(got[0].size(), std::string("[C] meta is not valid JSON: ").size());
}

// An unnamed card's later messages carry the empty tag; every card with a
// used ID names the card that held it last.
TEST(CardValidationTest, DuplicateIDsNameTheEarlierCard) {
  // The three cards keep the cdId c1 of the base chart. The third is reported as sharing it with
  // Second, not First, because each card replaces the previous holder of the ID. Its dataset
  // message comes before the duplicate message, so the ID is compared after the card's other
  // checks.
  std::vector<payload::CardPayload> cards = {cardPayload(kChart, R"({"name": "First"})"),
                                             cardPayload(kChart, R"({"name": "Second"})"),
                                             cardPayload(kChart, R"({"name": "", "dsId": ""})")};
  EXPECT_EQ(joinLines(ValidatePayloads(cards, {})),
            "[Second] duplicate resource ID 'c1' (also used by First)\n"
            "[unnamed card] card name is empty\n"
            "[] dsId is empty\n"
            "[] duplicate resource ID 'c1' (also used by Second)\n");
}

TEST(CardValidationTest, SelectorTypeFromMeta) {
  EXPECT_EQ(selectorTypeFromMeta(R"({"selectorType": "TREE"})"), "TREE");
  // Empty, blank, broken and non-object texts give the same empty answer as a missing or
  // non-string selectorType. A caller cannot tell from the result which of them it was.
  for (const char* meta : {"", "  \n", "{", "[]", R"({"selectorType": 3})", "{}"}) {
    EXPECT_EQ(selectorTypeFromMeta(meta), "") << meta;
  }
}

// These cases call the group check directly, with the chart type given by name and not by number,
// and with JSON text for the zones.
struct GroupCase {
  std::string rule;
  std::string chartType;
  std::string zoneData;
  std::string groups;  // the subZones of the metric zone description
  std::vector<std::string> want;
};

// A single metric in group g1 with the key k1. It has no aggrType and no name, which the group
// check ignores but the full card path reports.
const char* const kMeasure = R"({"fdId": "f2", "key": "k1", "subZoneId": "g1"})";
// The type is written in lower case with blanks around it and must still count as MPH. If it did
// not, the pivot cases that use this row would also report "got 0".
const char* const kMPHRow = R"([{"name": "度量名", "metaType": " mph "}])";

TEST(CardValidationTest, MetricGroupRules) {
  // IDs and keys are trimmed before they are compared. In the group IDs case " g1 " is taken
  // first, so the later g1 and its child g1 give two duplicate messages. In the placement case "
  // k1 " repeats k1, and the MPH count is 2: one in column and one in metric, which is counted
  // although it is not allowed there. An unknown subZoneId matters only for chart types that have
  // groups, so gx passes on BASIC_COLUMN. Without metrics no MPH is required, as the last case
  // shows.
  const GroupCase cases[] = {
      {"no groups on a plain chart", "BASIC_COLUMN", R"({"metric": [{"subZoneId": "gx"}]})", "[]", {}},
      {"table-like charts know their groups", "PIVOT_TABLE", R"({"metric": [{"subZoneId": "gx"}]})", "[]",
       {"[C] metric field[0] references unknown subZoneId \"gx\""}},
      {"pivot with metrics needs one MPH", "PIVOT_TABLE", std::string(R"({"metric": [)") + kMeasure + "]}",
       R"([{"zoneId": "g1", "zoneType": "METRIC_GROUP"}])",
       {"[C] PIVOT_TABLE with metrics requires exactly one MPH in row or column, got 0"}},
      {"grouping on a chart that has none", "BASIC_COLUMN",
       std::string(R"({"row": )") + kMPHRow + R"(, "metric": [)" + kMeasure + "]}",
       R"([{"zoneId": "g1", "zoneType": "METRIC_GROUP"}])",
       {"[C] metric group \"g1\" is not supported by BASIC_COLUMN", "[C] BASIC_COLUMN must not contain MPH, got 1"}},
      {"group IDs", "PIVOT_TABLE", std::string(R"({"row": )") + kMPHRow + R"(, "metric": [)" + kMeasure + "]}",
       R"([{"zoneId": " g1 ", "zoneType": "METRIC_GROUP"}, 5, {"zoneId": " "},
           {"zoneId": "g1", "subZones": [{"zoneId": "g1"}]}])",
       {"[C] metric subZone must be an object", "[C] metric subZone missing zoneId",
        "[C] duplicate metric subZone ID \"g1\"", "[C] duplicate metric subZone ID \"g1\""}},
      {"keys and MPH placement", "PIVOT_TABLE",
       std::string(R"({"column": )") + kMPHRow + R"(, "metric": [)" + kMeasure + R"(, {"fdId": "f3", "key": " k1 "},
           {"name": "度量名", "metaType": "MPH", "subZoneId": "g1"}]})",
       R"([{"zoneId": "g1", "zoneType": "METRIC_GROUP"}])",
       {"[C] metric field[1] has duplicate key \"k1\"", "[C] MPH is only allowed in row or column, found in metric",
        "[C] MPH must not have subZoneId",
        "[C] PIVOT_TABLE with metrics requires exactly one MPH in row or column, got 2"}},
      {"main/vice needs a vice metric", "PIVOT_TABLE",
       std::string(R"({"row": )") + kMPHRow + R"(, "metric": [)" + kMeasure + "]}",
       R"([{"zoneId": "g1", "zoneType": "MAIN_VICE"}])",
       {"[C] main/vice metric group \"g1\" requires one main metric and at least one vice metric"}},
      {"main/vice nested, child messages first", "GROUPED_TABLE",
       std::string(R"({"row": )") + kMPHRow + R"(, "metric": [)" + kMeasure + "]}",
       R"([{"zoneId": "outer", "zoneType": "METRIC_GROUP", "subZones": [
            {"zoneId": "g1", "zoneType": "MAIN_VICE", "subZones": [{"zoneId": "inner"}]}]}])",
       {"[C] main/vice metric group \"g1\" is only supported by PIVOT_TABLE",
        "[C] main/vice metric group \"g1\" cannot be nested",
        "[C] main/vice metric group \"g1\" cannot contain child groups",
        "[C] main/vice metric group \"g1\" requires one main metric and at least one vice metric"}},
      {"empty metric group", "LAYER_TREE_TABLE", R"({"row": [], "metric": []})",
       R"([{"zoneId": "g9", "zoneType": "METRIC_GROUP"}])", {"[C] metric group \"g9\" is empty"}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.rule);
    // The check appends to the list it is given, so each case starts with a new one.
    std::vector<std::string> got;
    // The metric zone stands second, so its groups have to be found by zoneId and not by position.
    json::Array zoneInfo = {json::Value(json::Object::fromItems({{"zoneId", "row"}})),
                            json::Value(json::Object::fromItems({{"zoneId", "metric"}, {"subZones", parsed(c.groups)}}))};
    // The object parsed from zoneData is a temporary that lives until this call returns, which is
    // long enough for a reference to it.
    validatePayloadMetricGroups(got, "[C]", c.chartType, parsed(c.zoneData).asObject(), zoneInfo);
    EXPECT_EQ(joinLines(got), joinLines(c.want));
  }
}

// The whole card path reaches the group checks with the chart type's name.
TEST(CardValidationTest, MetricGroupsThroughTheCard) {
  // Chart type 14 must be turned into the name PIVOT_TABLE, or the group check would neither apply
  // its pivot rule nor print that name. The zoneInfo array in the patch replaces the one of the
  // base chart completely.
  payload::CardPayload card = cardPayload(kChart, std::string(R"({"chartType": 14, "meta": {"chartMain": {
      "zoneData": {"metric": [)") + kMeasure + R"(]},
      "zoneInfo": [{"zoneId": "metric", "subZones": [{"zoneId": "g1", "zoneType": "METRIC_GROUP"}]}]}}})");
  // The aggregation message comes first because the fields are checked before the groups. Its
  // quotes are empty since the metric has no name.
  EXPECT_EQ(joinLines(ValidatePayloads({card}, {})),
            "[C] zone 'metric' field '' missing aggrType\n"
            "[C] PIVOT_TABLE with metrics requires exactly one MPH in row or column, got 0\n");
}

// The layout is JSON text for the root node. As above, the messages are listed in the order in
// which the check reports them.
struct LayoutCase {
  std::string rule;
  std::string layout;
  std::vector<std::string> want;
};

TEST(CardValidationTest, DuPontLayoutRules) {
  // The card IDs that a node may refer to. The match is on the whole ID, so k2x is refused
  // although it starts with k2.
  const std::set<std::string> children = {"k1", "k2"};
  // Operations must be absent, null, empty, or as many as the children. Two operations fit two
  // children in the valid tree, whose only message is about k2 being used twice. Three operations
  // for two children give the length message, and "*" is refused because the multiplication sign
  // is ×. The number 3 gets no message of its own. Nested nodes are named by path, as in
  // root.children[0], while a child that is no object is reported on its parent.
  const LayoutCase cases[] = {
      {"empty layout", "{}", {}},
      {"valid tree", R"({"id": "n1", "cardId": "k1", "operations": ["×", "÷"], "style": {"kpiLayout": "tile"},
           "children": [{"id": "n2", "cardId": "k2"}, {"id": "n3", "cardId": "k2", "operations": null}]})",
       {"[D] duplicate cardId 'k2'"}},
      {"node identity", R"({"cardId": "k9", "children": [{"id": "n1"}, 4, {"id": "n1", "cardId": "k1"}]})",
       {"[D] root missing id", "[D] root references unknown or non-child cardId 'k9'",
        "[D] root.children[0] missing cardId", "[D] root children[1] must be an object",
        "[D] duplicate node id 'n1'"}},
      {"operations", R"({"id": "n", "cardId": "k1", "operations": ["+", "*", 3], "children": [{"id": "a",
           "cardId": "k2"}, {"id": "b", "cardId": "k2x"}]})",
       {"[D] root operations length must be 0 or match children length",
        "[D] root operations[1] has invalid value '*'",
        "[D] root.children[1] references unknown or non-child cardId 'k2x'"}},
      {"kinds", R"({"id": "n", "cardId": "k1", "operations": "+", "style": [], "children": {}})",
       {"[D] root operations must be an array", "[D] root style must be an object",
        "[D] root children must be an array"}},
      {"KPI layout", R"({"id": "n", "cardId": "k1", "style": {"kpiLayout": "grid"}})",
       {"[D] root style.kpiLayout has invalid value 'grid'"}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.rule);
    std::vector<std::string> got;
    // The check is called directly with the bare tag "[D]". The card path below adds "DuPont
    // layout" to it, so the same rule reads differently there.
    validateDuPontLayout(got, "[D]", parsed(c.layout).asObject(), children);
    EXPECT_EQ(joinLines(got), joinLines(c.want));
  }
}

// The children of a layout card are the chart cards of the build whose pId
// is the layout card's ID.
TEST(CardValidationTest, DuPontLayoutCardFindsItsChildren) {
  // The base chart is turned into a layout card by removing its chart type and dataset and adding
  // a tree to its meta. The tree's root names the card k1, which has to be found among the other
  // cards of the build.
  payload::CardPayload parent = cardPayload(kChart, R"({"cdId": "d1", "name": "D", "cdType": 9, "chartType": null,
      "dsId": null, "dsInfo": null, "meta": {"layoutType": "DU_PONT", "layout": {"id": "n", "cardId": "k1"}}})");
  payload::CardPayload child = cardPayload(kChart, R"({"cdId": "k1", "name": "K", "pId": "d1"})");
  EXPECT_EQ(joinLines(ValidatePayloads({parent, child}, {})), "");
  // Only the parent link changes, and k1 is still in the build. The message therefore shows that
  // being present is not enough and that pId decides.
  child.Card.PID = std::string("other");
  EXPECT_EQ(joinLines(ValidatePayloads({parent, child}, {})),
            "[D] DuPont layout root references unknown or non-child cardId 'k1'\n");
}

// A tree read from a stored record also knows the node cards the server
// holds under it, unless the build holds that ID as a card of its own.
TEST(CardValidationTest, DuPontLayoutCardKnowsItsStoredChildren) {
  payload::CardPayload parent = cardPayload(kChart, R"({"cdId": "d1", "name": "D", "cdType": 9, "chartType": null,
      "dsId": null, "dsInfo": null, "meta": {"layoutType": "DU_PONT", "layout": {"id": "n", "cardId": "k1",
      "children": [{"id": "m", "cardId": "k2"}]}}})");
  // The stored IDs are set on the record after the patch. Neither k1 nor k2 is a card of this
  // build, so the empty result below rests on this list alone.
  parent.Card.StoredChildIDs = {"k1", "k2"};
  EXPECT_EQ(joinLines(ValidatePayloads({parent}, {})), "");
  // Two ways for the build itself to hold k2: as a chart card under another parent, and as a text
  // card without a parent link to this layout. In both cases the build's card overrides the stored
  // child ID.
  payload::CardPayload elsewhere = cardPayload(kChart, R"({"cdId": "k2", "name": "K", "pId": "other"})");
  payload::CardPayload text = cardPayload(kChart, R"({"cdId": "k2", "name": "T", "cdType": 1, "chartType": null,
      "dsId": null, "dsInfo": null, "meta": {}})");
  for (const payload::CardPayload& holder : {elsewhere, text}) {
    SCOPED_TRACE(holder.Card.Name);
    const std::vector<std::string> got = ValidatePayloads({parent, holder}, {});
    // The one message is searched for instead of comparing the whole output, so other messages
    // caused by the added card do not matter here.
    EXPECT_NE(std::find(got.begin(), got.end(),
                        "[D] DuPont layout root.children[0] references unknown or non-child cardId 'k2'"),
              got.end())
        << joinLines(got);
  }
  // A node the stored tree does not name is judged as before.
  parent.Card.StoredChildIDs = {"k1"};
  EXPECT_EQ(joinLines(ValidatePayloads({parent}, {})),
            "[D] DuPont layout root.children[0] references unknown or non-child cardId 'k2'\n");
}

}  // namespace
}  // namespace tv::package
