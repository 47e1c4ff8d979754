// Checks of the edits of existing selectors that the script side never lets
// through (its normalisers drop such values first), and the periods the
// calendar default check reads from date texts.
#include "convert/attached/selector_edit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "convert/attached/family.h"
#include "convert/attached/selector_links.h"
#include "base/json/json.h"

namespace tv::convert {
namespace {

namespace chr = std::chrono;

// Counts days from 1970-01-01, so day(2024, 1, 1) is 19723. The date must exist, since nothing
// here checks it.
int64_t day(int y, unsigned m, unsigned d) {
  return chr::sys_days(chr::year(y) / chr::month(m) / chr::day(d)).time_since_epoch().count();
}

TEST(AttachedCalendarPeriod, PeriodsOfEachForm) {
  // The last nanosecond of a day, 86399999999999. The cast comes first because 86400 times
  // 1000000000 does not fit a 32-bit int.
  const int64_t lastNano = int64_t(86400) * 1000000000 - 1;
  struct Case {
    std::string text;
    // An instant is a day number followed by the nanoseconds within that day.
    AttachedCalendarInstant start;
    AttachedCalendarInstant end;
    std::string granularity;
  };
  // Year and day periods end at nanosecond 0 of their last day, the other forms at its last
  // nanosecond. Weeks follow ISO 8601, where week 1 holds the year's first Thursday: 1 January
  // 2026 is a Thursday, so 2026-W01 starts on Monday 29 December 2025. In the same way 2020-W53
  // runs into January 2021.
  const std::vector<Case> cases = {
      {"2024", {day(2024, 1, 1), 0}, {day(2024, 12, 31), 0}, "YEAR"},
      {"2024-Q4", {day(2024, 10, 1), 0}, {day(2024, 12, 31), lastNano}, "QUARTER"},
      {"2024-02", {day(2024, 2, 1), 0}, {day(2024, 2, 29), lastNano}, "MONTH"},
      {"2024-W01", {day(2024, 1, 1), 0}, {day(2024, 1, 7), lastNano}, "WEEK"},
      {"2026-W01", {day(2025, 12, 29), 0}, {day(2026, 1, 4), lastNano}, "WEEK"},
      {"2020-W53", {day(2020, 12, 28), 0}, {day(2021, 1, 3), lastNano}, "WEEK"},
      {"2024-03-05", {day(2024, 3, 5), 0}, {day(2024, 3, 5), 0}, "DAY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<AttachedCalendarPeriod> p = parseAttachedCalendarPeriod(c.text);
    // This has to stop the test, because the lines below dereference the result.
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->Start, c.start);
    EXPECT_EQ(p->End, c.end);
    EXPECT_EQ(p->Granularity, c.granularity);
  }
  // Apart from malformed texts these are well-formed ones that name nothing: 2024 and 2025 have 52
  // ISO weeks, 2023 has no 29 February and April has 30 days. Parts without a leading zero and
  // trailing characters are refused too.
  for (const std::string text : {"2024-W53", "2025-W53", "2024-Q0", "2024-Q5", "2024-QX", "2024-00", "2024-13",
                                 "2024-1-1", "2023-02-29", "2024-04-31", "24-03", "2024-03-05T", "abcd", ""}) {
    EXPECT_FALSE(parseAttachedCalendarPeriod(text).has_value()) << text;
  }
}

// An attached selector card of the given type code and meta text, edited by
// one recorded intent.
struct Edited {
  Error error;
  // Filled on failure as well, so a test can check that a refused edit left the card alone.
  payload::CardPayload payload;
};
// Puts the intent straight into the raw record under its key instead of decoding a whole record,
// which is how values that the script side would drop still reach the stage.
Edited edit(int64_t cdType, const std::string& meta, const std::string& key, const std::string& intent,
            AttachedFamilyStage stage) {
  runtime::AttachedCardResult result;
  result.CardID = "s1";
  // The parse result is used unchecked, so the intent must be valid JSON, however wrong its
  // content is for the stage.
  result.Raw.set(key, *json::parse(intent));
  payload::CardPayload payload;
  payload.Card.CdID = "s1";
  payload.Card.CdType = cdType;
  payload.Card.setText(payload.Card.Meta, meta);
  SchemaMap schemas;
  AttachedEdit e(result, "", schemas);
  // The stage edits the payload in place, so the copy returned next shows its state after the
  // call.
  Error err = stage(payload, e);
  return {err, payload};
}

TEST(AttachedSelectorEdits, ValuesTheScriptSideDropsAreRefusedWithTheCardUnchanged) {
  struct Case {
    std::string meta;
    std::string key;
    std::string intent;
    AttachedFamilyStage stage;
    std::string message;
  };
  // Each case holds one fault, and positions in the messages count from 0: in [["a",true]] the
  // true is paths[0][1]. The fault can also sit in the stored meta: the CALENDAR intent changes
  // only filterType, yet the stored default 7 is refused.
  const std::vector<Case> cases = {
      {R"({"selectorType":"PARAMETER"})", "selectorSetting", R"({"filterType":"BETWEEN"})",
       &applyAttachedSelectorSetting, "attached selector s1: setSelectorSetting().filterType \"BETWEEN\" is invalid"},
      {R"({"selectorType":"DS_ELEMENTS"})", "selectorSetting", R"({"canClear":true})", &applyAttachedSelectorSetting,
       "attached selector s1: setSelectorSetting().config has unknown field \"canClear\""},
      {R"({"selectorType":"TEXT_MATCH"})", "selectorSetting", R"({"defaultValue":{"type":"ALL"}})",
       &applyAttachedSelectorSetting,
       "attached selector s1: TEXT_MATCH setSelectorSetting().defaultValue has unknown field \"type\""},
      {R"({"selectorType":"TEXT_MATCH"})", "selectorSetting", R"({"defaultValue":{"values":[1]}})",
       &applyAttachedSelectorSetting, "attached selector s1: TEXT_MATCH default values must be strings"},
      {R"({"selectorType":"DS_ELEMENTS","display":[]})", "selectorSetting", R"({"display":{"showColumnName":true}})",
       &applyAttachedSelectorSetting, "attached selector s1: existing selector meta.display must be an object"},
      {R"({"selectorType":"CALENDAR","defaultValue":{"value":[7]}})", "selectorSetting", R"({"filterType":"EQ"})",
       &applyAttachedSelectorSetting, "attached selector s1: CALENDAR default value 7 must be a date string"},
      {R"({"selectorType":"PARAMETER"})", "selectorParameterBinding",
       R"({"parameter":{"dpId":"d","name":" ","valueType":"STRING"},"defaultValueType":"FIXED_VALUE"})",
       &applyAttachedSelectorParameterBinding,
       "attached selector s1: bindParameter() requires a parameter with dpId and name"},
      {R"({"selectorType":"PARAMETER"})", "selectorParameterBinding",
       R"({"parameter":{"dpId":"d","name":"n","valueType":"BOOLEAN"},"defaultValueType":"FIXED_VALUE"})",
       &applyAttachedSelectorParameterBinding, "attached selector s1: bindParameter() parameter valueType \"BOOLEAN\" is invalid"},
      {R"({"selectorType":"TREE"})", "treeSetting", R"({"defaultValue":{"paths":[[],["a"]]}})",
       &applyAttachedTreeSetting, "attached tree selector s1: defaultValue.paths[0] must be a non-empty array"},
      {R"({"selectorType":"TREE"})", "treeSetting", R"({"defaultValue":{"paths":[["a",true]]}})",
       &applyAttachedTreeSetting, "attached tree selector s1: defaultValue.paths[0][1] must be a string or number"},
      {R"({"selectorType":"COMBINATION"})", "combinationSetting", R"({"selection":{"canClear":1}})",
       &applyAttachedCombinationSetting,
       "attached combination selector s1: setSelectorSetting().selection.canClear must be boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.intent);
    // Tree selectors are type 8 here; the other selectors, the combination one included, are type
    // 6. The record key decides, so a new case for a tree needs the key "treeSetting".
    const int64_t cdType = c.key == "treeSetting" ? 8 : 6;
    Edited e = edit(cdType, c.meta, c.key, c.intent, c.stage);
    EXPECT_EQ(e.error.message(), c.message);
    // Compares the text itself, so even a rewrite with the same content would count as a change.
    EXPECT_EQ(*e.payload.Card.Meta, c.meta);
  }
}

TEST(AttachedSelectorEdits, ConditionNodesOfEveryKind) {
  // f1 is the one field the conditions can refer to. The object is copied out here, since the
  // parse result is gone after this line.
  json::Object meta = json::parse(R"({"source":{"fieldSeq":[{"fdId":"f1"}]}})")->asObject();
  struct Case {
    std::string conditions;
    std::string message;  // "" when accepted
  };
  // Spaces around a field ID are tolerated, but not around a filterType. A composition may hold a
  // single condition but not be empty, and a node without a type is reported with the type "".
  const std::vector<Case> cases = {
      {R"([{"type":"condition","value":{"fdId":" f1 ","filterType":"EQ","filterValue":[]}}])", ""},
      {R"([{"type":"condition","value":{"fdId":"f1","filterType":" EQ","filterValue":[]}}])",
       "condition.filterType is invalid"},
      {R"([{"type":"condition","value":{"fdId":"f1","filterType":"EQ","filterValue":"x"}}])",
       "condition.filterValue must be an array"},
      {R"([{"type":"condition","not":"yes","value":{"fdId":"f1","filterType":"EQ","filterValue":[]}}])",
       "condition.not must be boolean"},
      {R"([{"type":"composition","value":[]}])", "composition must alternate condition/composition nodes and operators"},
      {R"([{"type":"composition","value":[{"type":"condition","value":{"fdId":"f1","filterType":"EQ",)"
       R"("filterValue":[]}}]}])",
       ""},
      {R"([1])", "defaultValue.conditions must contain condition or composition objects"},
      {R"([{"value":1}])", "defaultValue.conditions has unsupported node type \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conditions);
    // The parsed conditions live until the end of this statement, long enough for the call.
    Error e = validateAttachedCombinationConditions(meta, json::parse(c.conditions)->asArray());
    // An accepted list has no error to ask for a message, so it is mapped to the empty text the
    // cases use.
    EXPECT_EQ(e ? e.message() : std::string(), c.message);
  }
}

TEST(AttachedSelectorLinks, TargetResolution) {
  // The blank second entry is a registered card without an ID, which must give a different error
  // from a position past the end.
  const std::vector<std::string> layout = {"c1", " "};
  EXPECT_EQ(*resolveAttachedSelectorLinkTargetID(0, "", layout), "c1");
  EXPECT_EQ(*resolveAttachedSelectorLinkTargetID(9, " c2 ", layout), "c2");  // an ID wins
  // Neither an index nor an ID is given, so there is nothing to look up.
  EXPECT_EQ(resolveAttachedSelectorLinkTargetID(std::nullopt, "", layout).error().message(),
            "attached selector link target is empty");
  EXPECT_EQ(resolveAttachedSelectorLinkTargetID(1, "", layout).error().message(),
            "attached selector link references card index 1 but that registered card has no ID");
  // Index 2 equals the number of entries, so it is the first position out of range.
  EXPECT_EQ(resolveAttachedSelectorLinkTargetID(2, "", layout).error().message(),
            "attached selector link references card index 2 but only 2 layout card(s) are registered (positions "
            "0-1); an attached selector counts every registered card, itself and the other selectors included, from "
            "0 in the order the scripts run");
}

}  // namespace
}  // namespace tv::convert
