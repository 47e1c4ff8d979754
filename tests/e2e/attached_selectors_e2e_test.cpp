// End-to-end tests of edits of existing selectors through the real binary:
// the selector settings accepted or refused by each stored selector type,
// the calendar default check under two time zones, parameter binding, tree,
// layer-tree and combination settings at their limits, and the links added,
// removed and cleared once every card payload exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/fixture.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;

// This ID goes into the base file, the script and the expected error texts alike, so those stay in
// step when it changes. The expected link texts further down spell the chart card's ID out as a
// literal, so a new kChart value has to be copied into them by hand.
constexpr const char* kSel = "a00000000000000000000009";
constexpr const char* kChart = "c00000000000000000000001";

std::vector<std::string> envWithTZ(const std::string& tz) {
  return fixedRunEnv(tz);
}

// A card payload base; meta and settings are JSON texts ("" leaves them out).
std::string cardBase(const std::string& id, int cdType, const std::string& meta, const std::string& settings = "") {
  // The meta and settings arguments are stored as string members, not as nested objects, so the
  // card holds JSON text inside JSON. That is why the checks below read them back with asString()
  // and compare text.
  json::Object card = json::Object::record();
  card.set("cdId", id);
  card.set("cdType", cdType);
  // The base chart type is 1 for a chart card and 46 for the other card types. The tests rely on
  // 46 as the starting value: a selector that becomes multiple is expected to move to 47, and one
  // left single stays at 46.
  card.set("chartType", cdType == 0 ? 1 : 46);
  card.set("name", "Base");
  card.set("dsId", "ds1");
  if (!meta.empty()) card.set("meta", meta);
  if (!settings.empty()) card.set("settings", settings);
  // The card's own dataset info lists f1 alone, while schema.js declares both f1 and f2. An
  // expected link to f2 therefore cannot take that column from this text.
  card.set("dsInfo", R"({"columns":[{"fdId":"f1","name":"Region"}],"dsId":"ds1","storageId":"st1"})");
  json::Object payload = json::Object::record();
  payload.set("payLoadType", "CardPayload");
  payload.set("card", json::Value(std::move(card)));
  return json::writeCompact(json::Value(std::move(payload)));
}

// A project whose first card is the attached selector kSel and whose second
// (when asked) is the attached chart card kChart, on a page of one card.
class SelectorProject {
 public:
  // The project sits in a subdirectory of the temporary directory, which leaves room beside it for
  // output such as the zip of the pack test. The directory has to exist before the first write(),
  // because opening a file stream does not create parent directories.
  SelectorProject() : root_(tmp_.path() + "/proj") {
    stdfs::create_directories(root_);
    // The dataset has one STRING column and one DATE column. The date column f2 is what the
    // calendar and time macro link cases expect as their target, so removing it or changing its
    // type would alter those results.
    write("schema.js", "defineDataset('ds1', [{fdId: 'f1', name: 'Region', fdType: 'STRING'}, "
          "{fdId: 'f2', name: 'Day', fdType: 'DATE'}], {displayType: 'MYSQL'});\n");
    write("page.js", "registerPage(createPage('P').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
  }

  // Binary mode keeps the text byte for byte. The stream is a temporary that closes at the end of
  // the statement, so the file is complete before the binary is started. Writing the same name
  // again replaces the earlier content.
  void write(const std::string& rel, const std::string& text) const {
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }
  // The selector's base (card type, meta, settings) and its script's calls.
  void selector(int cdType, const std::string& meta, const std::string& calls,
                const std::string& settings = "") const {
    // The calls text is pasted between attachCard(...) and .build(), so it is either empty or a
    // chain that starts with a dot, such as ".addLink(1)". The file name begins with card_01,
    // which places the selector ahead of the chart in card_02 and makes it card 0, the index the
    // expected errors carry.
    write("sel.json", cardBase(kSel, cdType, meta, settings));
    write("card_01_sel.js", "registerCard(attachCard('" + std::string(kSel) + "', 'sel.json')" + calls +
                                ".build());\n");
  }
  // Adds the second registered card, which link calls reach as index 1 or by kChart. Tests that do
  // not call this have a project with the selector as its single card.
  void chart(const std::string& calls = "") const {
    write("chart.json", cardBase(kChart, 0, R"({"chartMain":{"zoneData":{},"zoneInfo":[]},"summary":{}})"));
    write("card_02_chart.js", "registerCard(attachCard('" + std::string(kChart) + "', 'chart.json')" + calls +
                                  ".build());\n");
  }
  const std::string& root() const { return root_; }
  // Runs the binary on the files written so far and hands back the exit code and both output
  // streams unchecked, so a test can expect success or failure. The zone matters to the calendar
  // test; the others keep UTC.
  RunOutput payloads(const std::string& tz = "UTC") const {
    return runProgram(RUN_PROJECT_BIN, {"--payloads", root_}, envWithTZ(tz));
  }

 private:
  TempDir tmp_;
  std::string root_;
};

// The payload card of an ID in run-project's output (null when missing).
json::Value cardOf(const RunOutput& r, const std::string& id) {
  // The card is returned by value because the parsed document is local to this function; a pointer
  // into it would dangle after the return.
  json::Value out = testsupport::parseOrderedJSON(r.out);
  if (!out.isObject()) return json::Value();
  // Reached when the output is an object, which is then taken to have a cards array whose entries
  // have a card with a cdId. Callers check the exit code first, so a failed run is reported with
  // its error text before its output is searched.
  for (const json::Value& p : out.get("cards")->asArray()) {
    if (p.get("card")->get("cdId")->asString() == id) return *p.get("card");
  }
  return json::Value();
}

// Gives an empty string both for a missing card and for a card without meta, so a search for a
// non-empty text fails cleanly instead of following a null pointer.
std::string metaOf(const RunOutput& r) {
  json::Value card = cardOf(r, kSel);
  return card.isObject() && card.get("meta") != nullptr ? card.get("meta")->asString() : std::string();
}

// Builds the entire error output, including the final newline. Tests compare it for equality, so
// an extra warning on that stream fails them too. Card 0 is fixed because the selector is the
// first card registered in every project that uses this text.
std::string convertError(const std::string& message) {
  return std::string("Error: card_01_sel.js: convert attached card 0 (") + kSel + "): " + message + "\n";
}

// ---- selector settings ------------------------------------------------------------------

// The base meta of each selector type the matrix covers.
const std::map<std::string, std::string>& typeMetas() {
  // Some types need more than their name for the matrix to reach its accepted cells. CALENDAR
  // stores EQ so that the single default '2024' passes, since a missing operator counts as BT and
  // wants two values, and it lists MONTH so that MONTH can be the default granularity. TIME_MACRO
  // stores an option named 本月 for defaultName to find. Keys are in alphabetical order, as in the
  // metas the tests expect to be written, because the type row compares this text whole.
  static const std::map<std::string, std::string> metas = {
      {"DS_ELEMENTS", R"({"selectorType":"DS_ELEMENTS"})"},
      {"TEXT_MATCH", R"({"selectorType":"TEXT_MATCH"})"},
      {"CALENDAR", R"({"filterType":"EQ","granularityOptions":["YEAR","MONTH"],"selectorType":"CALENDAR"})"},
      {"DS_INTERVAL", R"({"selectorType":"DS_INTERVAL"})"},
      {"TIME_MACRO", R"({"options":[{"expr":["{{{this month}}}"],"name":"本月"}],"selectorType":"TIME_MACRO"})"},
      {"PARAMETER", R"({"selectorType":"PARAMETER"})"},
  };
  return metas;
}

// One row per setting: the call, the types that accept it with what their
// meta then holds, and the refusal each other type gives.
TEST(AttachedSelectorsE2E, SelectorSettingAcceptanceMatrix) {
  // A row has to place each type of typeMetas() in one of the two maps; the assertion in the loop
  // stops the test at a type found in neither. A type listed in both would be treated as accepted.
  struct Row {
    std::string name;
    std::string config;  // {T} stands for the selector type
    std::map<std::string, std::string> accepted;  // type -> text the meta holds
    std::map<std::string, std::string> refused;   // type -> message after "attached selector <id>: "
  };
  // TIME_MACRO and PARAMETER give this refusal for default values, for calendar settings and for
  // firstPickLink. It takes the place of the "only valid for CALENDAR selectors" text that the
  // remaining types give, so the order of the binary's checks shows in these rows.
  const std::string notDefault = "defaultValue/calendar settings are not supported by ";
  // The accepted texts are fragments of compact JSON, so spacing and key order count. Some show a
  // change on the way in: granularities MONTH, YEAR, MONTH become MONTH, YEAR, dropping the repeat
  // and keeping first-seen order; showColumnName is stored as showColName; a time macro option
  // given no value gains an empty value list. A default of '2024' is a plain array on TEXT_MATCH
  // but an object with value, displayValue and valueType on the other accepting types.
  const std::vector<Row> rows = {
      {"type",
       "{type: '{T}'}",
       {{"DS_ELEMENTS", ""}, {"TEXT_MATCH", ""}, {"CALENDAR", ""}, {"DS_INTERVAL", ""}, {"TIME_MACRO", ""},
        {"PARAMETER", ""}},
       {}},
      {"filterType",
       "{filterType: 'EQ'}",
       {{"DS_ELEMENTS", R"("filterType":"EQ")"}, {"TEXT_MATCH", R"("filterType":"EQ")"},
        {"CALENDAR", R"("filterType":"EQ")"}, {"DS_INTERVAL", R"("filterType":"EQ")"}},
       {{"TIME_MACRO", "filterType is not supported by TIME_MACRO selectors"},
        {"PARAMETER", "filterType is not supported by PARAMETER selectors"}}},
      {"filterLevel",
       "{filterLevel: 'RESULT'}",
       {{"DS_ELEMENTS", R"("filterLevel":"RESULT")"}, {"TEXT_MATCH", R"("filterLevel":"RESULT")"},
        {"CALENDAR", R"("filterLevel":"RESULT")"}, {"DS_INTERVAL", R"("filterLevel":"RESULT")"},
        {"TIME_MACRO", R"("filterLevel":"RESULT")"}},
       {{"PARAMETER", "filterLevel is not supported by PARAMETER selectors"}}},
      {"selection.multiple",
       "{selection: {multiple: true}}",
       {{"DS_ELEMENTS", R"("multiSelect":true)"}},
       {{"TEXT_MATCH", "selection.multiple is only valid for DS_ELEMENTS selectors"},
        {"CALENDAR", "selection.multiple is only valid for DS_ELEMENTS selectors"},
        {"DS_INTERVAL", "selection.multiple is only valid for DS_ELEMENTS selectors"},
        {"TIME_MACRO", "selection.multiple is only valid for DS_ELEMENTS selectors"},
        {"PARAMETER", "selection.multiple is only valid for DS_ELEMENTS selectors"}}},
      {"selection.showSelectAll",
       "{selection: {showSelectAll: true}}",
       {{"DS_ELEMENTS", R"("display":{"showSelectAll":true})"}},
       {{"TEXT_MATCH", "selection.showSelectAll is only valid for DS_ELEMENTS selectors"},
        {"CALENDAR", "selection.showSelectAll is only valid for DS_ELEMENTS selectors"},
        {"DS_INTERVAL", "selection.showSelectAll is only valid for DS_ELEMENTS selectors"},
        {"TIME_MACRO", "selection.showSelectAll is only valid for DS_ELEMENTS selectors"},
        {"PARAMETER", "selection.showSelectAll is only valid for DS_ELEMENTS selectors"}}},
      {"selection.canClear",
       "{selection: {canClear: true}}",
       {{"DS_ELEMENTS", R"("props":{"canClear":true})"}, {"TEXT_MATCH", R"("props":{"canClear":true})"},
        {"CALENDAR", R"("props":{"canClear":true})"}, {"DS_INTERVAL", R"("props":{"canClear":true})"},
        {"TIME_MACRO", R"("props":{"canClear":true})"}, {"PARAMETER", R"("props":{"canClear":true})"}},
       {}},
      {"selection.firstPickLink",
       "{selection: {firstPickLink: false}}",
       {{"DS_ELEMENTS", R"("defaultValue":{})"}, {"CALENDAR", R"("defaultValue":{})"},
        {"DS_INTERVAL", R"("defaultValue":{})"}},
       {{"TEXT_MATCH", "selection.firstPickLink is not supported by TEXT_MATCH selectors"},
        {"TIME_MACRO", notDefault + "TIME_MACRO selectors"},
        {"PARAMETER", notDefault + "PARAMETER selectors"}}},
      {"display.type",
       "{display: {type: 'Radio'}}",
       {{"DS_ELEMENTS", R"("display":{"type":"Radio"})"}},
       {{"TEXT_MATCH", "display.type is only valid for DS_ELEMENTS selectors"},
        {"CALENDAR", "display.type is only valid for DS_ELEMENTS selectors"},
        {"DS_INTERVAL", "display.type is only valid for DS_ELEMENTS selectors"},
        {"TIME_MACRO", "display.type is only valid for DS_ELEMENTS selectors"},
        {"PARAMETER", "display.type is only valid for DS_ELEMENTS selectors"}}},
      {"display.showColumnName",
       "{display: {showColumnName: true}}",
       {{"DS_ELEMENTS", R"("display":{"showColName":true})"}, {"TEXT_MATCH", R"("display":{"showColName":true})"},
        {"CALENDAR", R"("display":{"showColName":true})"}, {"DS_INTERVAL", R"("display":{"showColName":true})"},
        {"TIME_MACRO", R"("display":{"showColName":true})"}, {"PARAMETER", R"("display":{"showColName":true})"}},
       {}},
      {"defaultValue",
       "{defaultValue: {values: ['2024']}}",
       {{"DS_ELEMENTS", R"("defaultValue":{"displayValue":["2024"],"value":["2024"],"valueType":"FIXED_VALUE"})"},
        {"TEXT_MATCH", R"("defaultValue":["2024"])"},
        {"CALENDAR", R"("defaultValue":{"displayValue":["2024"],"value":["2024"],"valueType":"FIXED_VALUE"})"},
        {"DS_INTERVAL", R"("defaultValue":{"displayValue":["2024"],"value":["2024"],"valueType":"FIXED_VALUE"})"}},
       {{"TIME_MACRO", notDefault + "TIME_MACRO selectors"}, {"PARAMETER", notDefault + "PARAMETER selectors"}}},
      {"calendar.granularities",
       "{calendar: {granularities: ['MONTH', 'YEAR', 'MONTH']}}",
       {{"CALENDAR", R"("granularityOptions":["MONTH","YEAR"])"}},
       {{"DS_ELEMENTS", "calendar settings are only valid for CALENDAR selectors"},
        {"TEXT_MATCH", "calendar settings are only valid for CALENDAR selectors"},
        {"DS_INTERVAL", "calendar settings are only valid for CALENDAR selectors"},
        {"TIME_MACRO", notDefault + "TIME_MACRO selectors"},
        {"PARAMETER", notDefault + "PARAMETER selectors"}}},
      {"calendar.defaultGranularity",
       "{calendar: {defaultGranularity: 'MONTH'}}",
       {{"CALENDAR", R"("defaultValue":{"granularity":"MONTH"})"}},
       {{"DS_ELEMENTS", "calendar settings are only valid for CALENDAR selectors"},
        {"TEXT_MATCH", "calendar settings are only valid for CALENDAR selectors"},
        {"DS_INTERVAL", "calendar settings are only valid for CALENDAR selectors"},
        {"TIME_MACRO", notDefault + "TIME_MACRO selectors"},
        {"PARAMETER", notDefault + "PARAMETER selectors"}}},
      {"timeMacro.options",
       "{timeMacro: {options: [{name: '上月', expr: ['{{{last month}}}']}]}}",
       {{"TIME_MACRO", R"("options":[{"expr":["{{{last month}}}"],"name":"上月","value":[]}])"}},
       {{"DS_ELEMENTS", "timeMacro settings are only valid for TIME_MACRO selectors"},
        {"TEXT_MATCH", "timeMacro settings are only valid for TIME_MACRO selectors"},
        {"CALENDAR", "timeMacro settings are only valid for TIME_MACRO selectors"},
        {"DS_INTERVAL", "timeMacro settings are only valid for TIME_MACRO selectors"},
        {"PARAMETER", "timeMacro settings are only valid for TIME_MACRO selectors"}}},
      {"timeMacro.defaultName",
       "{timeMacro: {defaultName: '本月'}}",
       {{"TIME_MACRO", R"("defaultValue":"本月")"}},
       {{"DS_ELEMENTS", "timeMacro settings are only valid for TIME_MACRO selectors"},
        {"TEXT_MATCH", "timeMacro settings are only valid for TIME_MACRO selectors"},
        {"CALENDAR", "timeMacro settings are only valid for TIME_MACRO selectors"},
        {"DS_INTERVAL", "timeMacro settings are only valid for TIME_MACRO selectors"},
        {"PARAMETER", "timeMacro settings are only valid for TIME_MACRO selectors"}}},
  };
  for (const Row& row : rows) {
    // Runs the binary once for each pair of setting and type, with a new project each time, so no
    // stored file carries over from one cell to the next. The trace names the pair when a check
    // fails.
    for (const auto& [type, baseMeta] : typeMetas()) {
      SCOPED_TRACE(row.name + " on " + type);
      const bool accepted = row.accepted.count(type) != 0;
      // Guards against an incomplete row: without it, a type missing from both maps would make
      // at() throw below instead of failing with the trace of the row.
      ASSERT_TRUE(accepted || row.refused.count(type) != 0);
      std::string config = row.config;
      // Replaces the three characters of the placeholder with the type name. In the type row it is
      // found at position 8, so for CALENDAR the text becomes {type: 'CALENDAR'}. Rows without the
      // placeholder pass through unchanged.
      if (size_t at = config.find("{T}"); at != std::string::npos) config.replace(at, 3, type);
      SelectorProject p;
      p.selector(6, baseMeta, ".setSelectorSetting(" + config + ")");
      RunOutput r = p.payloads();
      if (accepted) {
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string meta = metaOf(r);
        // An empty expected text is found at position 0 of whatever the meta holds, so this check
        // proves nothing for the type row. The whole-text comparison that follows is what tests
        // that row.
        EXPECT_NE(meta.find(row.accepted.at(type)), std::string::npos) << meta;
        if (row.name == "type") {
          EXPECT_EQ(meta, baseMeta);  // naming the type writes nothing
        }
      } else {
        EXPECT_EQ(r.exitCode, 1);
        // A refusal must leave standard output empty: the error appears before a partial payload
        // document is printed.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, convertError(std::string("attached selector ") + kSel + ": " + row.refused.at(type)));
      }
    }
  }
  // A combination selector takes none of them.
  SelectorProject p;
  // A combination selector is refused before the setting itself is looked at: showColumnName is
  // accepted by every type in the matrix, and the message names the method to use instead. The
  // error also says "attached combination selector" where the others say "attached selector".
  p.selector(6, R"({"selectorType":"COMBINATION"})", ".setSelectorSetting({display: {showColumnName: true}})");
  RunOutput r = p.payloads();
  EXPECT_EQ(r.err, convertError(std::string("attached combination selector ") + kSel +
                                ": setSelectorSetting() is not supported; use setCombinationSetting()"));
}

// What the matrix does not show: the card and type checks, the chart type of
// a multiple selection and the default-value rules.
TEST(AttachedSelectorsE2E, SelectorSettingRules) {
  // Prefix of the errors about a setting. The wrong card type and the missing meta are reported in
  // other forms, without this colon, so those rows write their message out in full.
  const std::string sel = std::string("attached selector ") + kSel + ": ";
  // An empty error selects the success branch, where holds and chartType are read. Failing rows
  // leave those two at "" and 0, and the values are not looked at.
  struct Case {
    std::string name;
    int cdType;
    std::string meta;
    std::string calls;
    std::string error;    // "" when the build succeeds
    std::string holds;    // text the meta then holds
    int64_t chartType;    // expected chart type on success
  };
  // Stored and new values are judged together. The stored default 本月 makes a new option list that
  // lacks it fail, and firstPickLink passes when the same call also sets FIRST_PICK. One display
  // value for two values is refused, yet an empty list is accepted and kept empty. ALL is written
  // as FIXED_VALUE with empty lists, and the stored firstPickLink disappears. Switching multiple
  // on moves the chart type from 46 to 47.
  const std::vector<Case> cases = {
      {"a chart card", 0, R"({"chartMain":{}})", ".setSelectorSetting({filterType: 'EQ'})",
       std::string("attached card ") + kSel + " setSelectorSetting() requires a SELECTOR card (cdType=6), got cdType=0",
       "", 0},
      {"no selectorType reads as DS_ELEMENTS", 6, R"({"name":"x"})", ".setSelectorSetting({type: 'CALENDAR'})",
       sel + "setSelectorSetting() cannot change selector type from DS_ELEMENTS to CALENDAR; edit in place without "
             "rebinding, or create a new selector",
       "", 0},
      {"no meta", 6, "", ".setSelectorSetting({filterType: 'EQ'})",
       std::string("attached selector ") + kSel + " has no card.meta", "", 0},
      {"IN on TEXT_MATCH", 6, R"({"selectorType":"TEXT_MATCH"})", ".setSelectorSetting({filterType: 'IN'})",
       sel + "TEXT_MATCH only supports EQ, NE, CONTAINS, NOT_CONTAINS, STARTSWITH, ENDSWITH, NOT_STARTSWITH, or "
             "NOT_ENDSWITH; got IN",
       "", 0},
      {"single selection", 6, R"({"selectorType":"DS_ELEMENTS","multiSelect":true})",
       ".setSelectorSetting({selection: {multiple: false}})", "", R"("multiSelect":false)", 46},
      {"multiple selection", 6, R"({"selectorType":"DS_ELEMENTS"})",
       ".setSelectorSetting({selection: {multiple: true}})", "", R"("multiSelect":true)", 47},
      {"first pick link without a first pick", 6, R"({"selectorType":"DS_ELEMENTS"})",
       ".setSelectorSetting({selection: {firstPickLink: true}})",
       sel + "selection.firstPickLink=true requires defaultValue.type FIRST_PICK", "", 0},
      {"first pick link with a first pick", 6, R"({"selectorType":"DS_ELEMENTS"})",
       ".setSelectorSetting({selection: {firstPickLink: true}, defaultValue: {type: 'FIRST_PICK'}})", "",
       R"("defaultValue":{"displayValue":[],"expr":[],"firstPickLink":true,"value":[],"valueType":"FIRST_PICK"})", 46},
      {"ALL", 6, R"({"selectorType":"DS_ELEMENTS","defaultValue":{"firstPickLink":true,"value":["a"]}})",
       ".setSelectorSetting({defaultValue: {type: 'ALL'}})", "",
       R"("defaultValue":{"displayValue":[],"expr":[],"value":[],"valueType":"FIXED_VALUE"})", 46},
      {"display values of another count", 6, R"({"selectorType":"DS_ELEMENTS"})",
       ".setSelectorSetting({defaultValue: {type: 'FIXED_VALUE', values: ['a', 'b'], displayValues: ['A']}})",
       sel + "defaultValue.displayValues count (1) must match values count (2)", "", 0},
      {"empty display values", 6, R"({"selectorType":"DS_ELEMENTS"})",
       ".setSelectorSetting({defaultValue: {type: 'FIXED_VALUE', values: ['a', 'b'], displayValues: []}})", "",
       R"("defaultValue":{"displayValue":[],"value":["a","b"],"valueType":"FIXED_VALUE"})", 46},
      {"a default granularity outside the options", 6,
       R"({"selectorType":"CALENDAR","granularityOptions":["DAY"]})",
       ".setSelectorSetting({calendar: {defaultGranularity: 'WEEK'}})",
       sel + "calendar.defaultGranularity WEEK must be included in calendar.granularities", "", 0},
      {"options without the stored default name", 6,
       R"({"selectorType":"TIME_MACRO","defaultValue":"本月","options":[{"expr":[],"name":"本月"}]})",
       ".setSelectorSetting({timeMacro: {options: [{name: '上月', expr: []}]}})",
       sel + "timeMacro.defaultName \"本月\" is not present in timeMacro.options", "", 0},
      {"a default name without options", 6, R"({"selectorType":"TIME_MACRO"})",
       ".setSelectorSetting({timeMacro: {defaultName: 'x'}})",
       sel + "setSelectorSetting().timeMacro.options must be a non-empty array", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectorProject p;
    p.selector(c.cdType, c.meta, c.calls);
    RunOutput r = p.payloads();
    if (c.error.empty()) {
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(metaOf(r).find(c.holds), std::string::npos) << metaOf(r);
      // Checked on each success, not just for the multiple selection, so a default-value edit that
      // changed the chart type by accident would fail as well.
      EXPECT_EQ(cardOf(r, kSel).get("chartType")->asDouble(), c.chartType);
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, convertError(c.error));
    }
  }
}

// ---- calendar defaults --------------------------------------------------------------------

// The calendar default check gives the same answers in any time zone.
TEST(AttachedSelectorsE2E, CalendarDefaultsUnderTwoTimeZones) {
  const std::string sel = std::string("attached selector ") + kSel + ": ";
  // The last two members have defaults, so most rows stop after the error. The type has to be
  // written out for the ALL row, and extra has to be given there as "" because the values are
  // positional.
  struct Case {
    std::string filterType;  // "" leaves the stored operator out (BT)
    std::string values;      // the script's list
    std::string error;       // "" when accepted
    std::string extra = "";  // more meta members
    std::string type = "FIXED_VALUE";
  };
  // Ending shared by the messages for a value that does not parse. Values that parse but break a
  // rule on count, order or granularity get a message of their own without it.
  const std::string help = "; use YYYY-MM-DD, YYYY-MM, YYYY-Qn, YYYY-Wnn, or YYYY";
  // The operator sets the count: BT takes two values, EQ one, IS_NULL none, IN at least one. Type
  // ALL passes under IN without a value. A range may start and end on the same period and may
  // cross a year, as 2025-W52 to 2026-W01 does. Week 53 is accepted for 2020 and 2026, which have
  // 53 ISO weeks, and refused for 2024 and 2025, which have 52. Likewise 29 February 2024 exists
  // and 30 February does not.
  const std::vector<Case> cases = {
      {"", "['2024-03']", "CALENDAR default with BT filter requires exactly 2 values, got 1"},
      {"EQ", "['2024-03', '2024-04']", "CALENDAR default with EQ filter requires exactly 1 values, got 2"},
      {"IN", "[]", "CALENDAR default with IN filter requires at least 1 value"},
      {"IS_NULL", "[]", ""},
      {"IS_NULL", "['2024']", "CALENDAR default with IS_NULL filter requires exactly 0 values, got 1"},
      {"IN", "[]", "", "", "ALL"},
      {"BT", "['2024-05', '2024-03']", "CALENDAR default range start \"2024-05\" must be before or equal to end "
                                       "\"2024-03\""},
      {"BT", "['2024-03', '2024-03']", ""},
      {"BT", "['2024-03-05', '2024-03-05']", ""},
      {"BT", "['2024', '2024']", ""},
      {"BT", "['2025-W52', '2026-W01']", ""},
      {"BT", "['2024-W01', '2023-W52']", "CALENDAR default range start \"2024-W01\" must be before or equal to end "
                                         "\"2023-W52\""},
      {"BT", "['2024-Q2', '2024-Q1']", "CALENDAR default range start \"2024-Q2\" must be before or equal to end "
                                       "\"2024-Q1\""},
      {"IN", "['2024-03', '2024-Q1']", "CALENDAR default values must use the same granularity, got MONTH and QUARTER"},
      {"EQ", "['2020-W53']", ""},
      {"EQ", "['2026-W53']", ""},
      {"EQ", "['2024-W53']", "invalid CALENDAR default value \"2024-W53\"" + help},
      {"EQ", "['2025-W53']", "invalid CALENDAR default value \"2025-W53\"" + help},
      {"EQ", "['2024-W00']", "invalid CALENDAR default value \"2024-W00\"" + help},
      {"EQ", "['2024-Q5']", "invalid CALENDAR default value \"2024-Q5\"" + help},
      {"EQ", "['2024-13']", "invalid CALENDAR default value \"2024-13\"" + help},
      {"EQ", "['2024-02-30']", "invalid CALENDAR default value \"2024-02-30\"" + help},
      {"EQ", "['2024-02-29']", ""},
      {"EQ", "['2024-03-01']", "CALENDAR default value granularity DAY does not match default granularity MONTH",
       R"(,"defaultValue":{"granularity":"MONTH"})"},
      {"EQ", "['2024-03-01']", "CALENDAR default value granularity DAY must be included in calendar.granularities",
       R"(,"granularityOptions":["YEAR","MONTH"])"},
  };
  // The zones lie far on either side of UTC, at plus 14 and at minus 8 or minus 7 hours, so a mix
  // of local and UTC dates would show. Midnight of 2024-03-01 in Kiritimati is still 29 February
  // in UTC, and midnight UTC of that day is still 29 February in Los Angeles. Either slip would
  // move a value into another day and month.
  for (const std::string tz : {"Pacific/Kiritimati", "America/Los_Angeles"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(tz + ": " + c.filterType + " " + c.values + " " + c.extra);
      SelectorProject p;
      // The object is left open here and closed after the optional parts, so the operator and the
      // extra text each begin with a comma. With EQ and no extra the result is
      // {"selectorType":"CALENDAR","filterType":"EQ"}.
      std::string meta = R"({"selectorType":"CALENDAR")";
      if (!c.filterType.empty()) meta += R"(,"filterType":")" + c.filterType + "\"";
      meta += c.extra + "}";
      // The ALL row sends no values member, so its list in the table serves the trace alone. The
      // other rows send theirs even when it is empty, since an empty list is what some of them
      // test.
      p.selector(6, meta,
                 ".setSelectorSetting({defaultValue: {type: '" + c.type + "'" +
                     (c.type == "ALL" ? std::string() : ", values: " + c.values) + "}})");
      RunOutput r = p.payloads(tz);
      if (c.error.empty()) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
      } else {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, convertError(sel + c.error));
      }
    }
  }
  // A new operator alone on a meta without a default passes and adds an
  // empty default.
  SelectorProject p;
  p.selector(6, R"({"selectorType":"CALENDAR"})", ".setSelectorSetting({filterType: 'IN'})");
  RunOutput r = p.payloads("Pacific/Kiritimati");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The same operator with an explicit empty list is refused in the table above. Here the script
  // names no default, so the count rule does not apply and the default is written as an empty
  // object rather than as a list.
  EXPECT_EQ(metaOf(r), R"({"defaultValue":{},"filterType":"IN","selectorType":"CALENDAR"})");
}

// ---- parameter binding -----------------------------------------------------------------

TEST(AttachedSelectorsE2E, ParameterBinding) {
  // The two parameters differ in what decides the result. The first is multiple and keeps its
  // defaults in one comma-separated string; the second is a single date whose default is a macro
  // and which has no options.
  const std::string params =
      "defineGlobalParameters([\n"
      "  {dpId: 'dpRegion0000000000000001', name: '地区', valueType: 'STRING', defaultValue: '华东,华北', customize: false,\n"
      "   multiple: true, optionValue: ['华东', '华北', '华南']},\n"
      "  {dpId: 'dpDay0000000000000000002', name: '日期', valueType: 'DATE', defaultValue: '{{{today}}}', customize: true,\n"
      "   multiple: false, optionValue: []}\n"
      "]);\n";
  // The stored meta holds leftovers from an earlier binding so the test can show what a new one
  // keeps. The description survives, the old dpId is replaced, and displayValue, firstPickLink,
  // granularity and the SearchList display type are gone from both expected results.
  const std::string stored =
      R"({"selectorType":"PARAMETER","parameter":{"description":"kept","dpId":"old"},)"
      R"("defaultValue":{"displayValue":["x"],"firstPickLink":true,"granularity":"DAY","value":["x"]},)"
      R"("display":{"type":"SearchList"}})";
  {
    SCOPED_TRACE("a multiple STRING parameter");
    SelectorProject p;
    p.write("dynamic-parameters.js", params);
    p.selector(6, stored, ".bindParameter(param('dpRegion0000000000000001'))");
    RunOutput r = p.payloads();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The default string "华东,华北" is split into the two entries of defaultValue.value, while the
    // copy under parameter keeps the joined string. The option values also appear as the
    // selector's options. The script passes no second argument, and inheritParent is then written
    // as true.
    EXPECT_EQ(metaOf(r),
              R"({"defaultValue":{"expr":[],"value":["华东","华北"],"valueType":"FIXED_VALUE"},)"
              R"("display":{"type":"SearchBox"},"options":["华东","华北","华南"],)"
              R"("parameter":{"customize":false,"defaultValue":"华东,华北","description":"kept","dpId":"dpRegion0000000000000001",)"
              R"("inheritParent":true,"multiple":true,"name":"地区","optionValue":["华东","华北","华南"],)"
              R"("valueType":"STRING"},"selectorType":"PARAMETER"})");
    // The parameter is multiple, so the single-selection type 46 of the base becomes 47. The date
    // parameter in the next block is not multiple and stays at 46.
    EXPECT_EQ(cardOf(r, kSel).get("chartType")->asDouble(), 47);
  }
  {
    SCOPED_TRACE("a DATE parameter with a macro default");
    SelectorProject p;
    p.write("dynamic-parameters.js", params);
    p.selector(6, stored, ".bindParameter(param('dpDay0000000000000000002'), {inheritParent: false})");
    RunOutput r = p.payloads();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A macro default goes into expr with an empty value list, and valueType becomes TIME_MACRO
    // instead of FIXED_VALUE. The false passed for inheritParent is written as given, and the
    // display object stays in place once its type has been removed.
    EXPECT_EQ(metaOf(r),
              R"({"defaultValue":{"expr":["{{{today}}}"],"value":[],"valueType":"TIME_MACRO"},"display":{},)"
              R"("options":[],"parameter":{"customize":true,"defaultValue":"{{{today}}}","description":"kept",)"
              R"("dpId":"dpDay0000000000000000002","inheritParent":false,"multiple":false,"name":"日期","optionValue":[],)"
              R"("valueType":"DATE"},"selectorType":"PARAMETER"})");
    EXPECT_EQ(cardOf(r, kSel).get("chartType")->asDouble(), 46);
  }
  // Both rows fail on the card, not on the parameter. A meta without selectorType counts as
  // DS_ELEMENTS and is named that way in the error. The chart card stores the text "null" as its
  // meta, and the card type is what gets reported.
  for (const auto& [name, cdType, meta, message] :
       std::vector<std::tuple<std::string, int, std::string, std::string>>{
           {"an element selector", 6, R"({"name":"x"})",
            std::string("attached selector ") + kSel + ": bindParameter() requires a PARAMETER selector, got DS_ELEMENTS"},
           {"a chart card", 0, "null",
            std::string("attached card ") + kSel + " bindParameter() requires a SELECTOR card (cdType=6), got cdType=0"},
       }) {
    SCOPED_TRACE(name);
    SelectorProject p;
    // The parameter is defined here too, so that an unknown parameter cannot be the cause of the
    // failure.
    p.write("dynamic-parameters.js", params);
    p.selector(cdType, meta, ".bindParameter(param('dpRegion0000000000000001'))");
    RunOutput r = p.payloads();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, convertError(message));
  }
}

// ---- tree, layer-tree and combination settings --------------------------------------------

TEST(AttachedSelectorsE2E, TreeAndLayerTreeSettings) {
  // The tree prefix carries its colon, the layer-tree one does not, because the message about a
  // missing layerTreeId continues straight after the card ID.
  const std::string tree = std::string("attached tree selector ") + kSel + ": ";
  const std::string layer = std::string("attached layer tree selector ") + kSel;
  // The result holds an error or a complete meta, so an empty string cannot mark success as it
  // does in the other tables; the fails flag makes that choice.
  struct Case {
    std::string name;
    int cdType;
    std::string meta;
    std::string calls;
    std::string result;  // the error, or the whole meta written
    bool fails;
  };
  // Limits are judged on the stored and new values combined: a stored anyPathEnabled makes
  // switching multiple on fail. A base that already breaks a limit still passes when the call sets
  // canClear alone. Display paths default to a copy of the paths; when given, they need the same
  // lengths, so ['c'] against ['C', 'D'] fails. Layer-tree values get the tree ID and a level
  // counted from 0, as in East$lt$0 and Shanghai$lt$1, while the display paths keep the plain
  // names.
  const std::vector<Case> cases = {
      {"a chart card", 0, R"({"chartMain":{}})", ".setTreeSetting({selection: {multiple: true}})",
       std::string("attached card ") + kSel + " setTreeSetting() requires a TREE_SELECTOR card (cdType=8), got cdType=0",
       true},
      {"a layer tree given tree settings", 8, R"({"selectorType":"LAYER_TREE"})",
       ".setTreeSetting({selection: {multiple: true}})",
       tree + "setTreeSetting() requires selectorType TREE, got LAYER_TREE", true},
      {"no selectorType", 8, R"({"name":"t"})", ".setTreeSetting({selection: {multiple: true}})",
       tree + "setTreeSetting() requires selectorType TREE, got ", true},
      {"multiple selection with any path", 8, R"({"anyPathEnabled":true,"selectorType":"TREE","withPath":true})",
       ".setTreeSetting({selection: {multiple: true}})",
       tree + "path.anyPathEnabled requires single selection with path.withPath=true", true},
      {"null values with a path", 8, R"({"selectorType":"TREE","withPath":true})",
       ".setTreeSetting({path: {excludeNullValue: true}})",
       tree + "path.excludeNullValue is only supported when path.withPath=false", true},
      {"null values without a path", 8, R"({"selectorType":"TREE"})",
       ".setTreeSetting({path: {excludeNullValue: true}})", R"({"excludeNullValue":true,"selectorType":"TREE"})",
       false},
      {"merged paths without multi selection", 8, R"({"selectorType":"TREE"})",
       ".setTreeSetting({path: {withPath: true, autoMergePath: true}})",
       tree + "path.autoMergePath requires multi selection with path.withPath=true", true},
      {"a confirm button without multi selection", 8, R"({"selectorType":"TREE"})",
       ".setTreeSetting({display: {showConfirm: true}})", tree + "display.showConfirm requires multi selection", true},
      {"an exclude button switched off", 8, R"({"selectorType":"TREE"})",
       ".setTreeSetting({display: {showExclude: false, type: 'flat'}})",
       R"({"display":{"showExclude":false,"type":"flat"},"selectorType":"TREE"})", false},
      {"a broken base untouched by the setting", 8, R"({"anyPathEnabled":true,"multiSelect":true,"selectorType":"TREE"})",
       ".setTreeSetting({selection: {canClear: true}})",
       R"({"anyPathEnabled":true,"multiSelect":true,"props":{"canClear":true},"selectorType":"TREE"})", false},
      {"first pick", 8, R"({"defaultValue":[["a"]],"selectorType":"TREE"})",
       ".setTreeSetting({defaultValue: {type: 'FIRST_PICK'}})",
       R"({"defaultDisplayValue":[],"defaultValue":[],"selectorType":"TREE","valueType":"FIRST_PICK"})", false},
      {"paths without display paths", 8, R"({"selectorType":"TREE"})",
       ".setTreeSetting({defaultValue: {paths: [['华东', 1]]}})",
       R"({"defaultDisplayValue":[["华东",1]],"defaultValue":[["华东",1]],"selectorType":"TREE",)"
       R"("valueType":"FIXED_VALUE"})",
       false},
      {"display paths of another shape", 8, R"({"selectorType":"TREE"})",
       ".setTreeSetting({defaultValue: {paths: [['a', 'b'], ['c']], displayPaths: [['A', 'B'], ['C', 'D']]}})",
       tree + "defaultValue.displayPaths must match paths shape", true},
      {"a layer tree without layerTreeId", 8, R"({"selectorType":"LAYER_TREE","source":{"field":{}}})",
       ".setLayerTreeSetting({selection: {multiple: true}})", layer + " source.field has no layerTreeId", true},
      {"a tree given layer-tree settings", 8, R"({"selectorType":"TREE"})",
       ".setLayerTreeSetting({selection: {multiple: true}})",
       layer + ": setLayerTreeSetting() requires selectorType LAYER_TREE, got TREE", true},
      {"layer-tree paths", 8, R"({"selectorType":"LAYER_TREE","source":{"field":{"layerTreeId":"lt1"}}})",
       ".setLayerTreeSetting({selection: {canClear: false}, defaultValue: {paths: [['East', 'Shanghai']]}})",
       R"({"defaultDisplayValue":[["East","Shanghai"]],"defaultValue":[["East$lt$0","Shanghai$lt$1"]],)"
       R"("props":{"canClear":false},"selectorType":"LAYER_TREE","source":{"field":{"layerTreeId":"lt1"}},)"
       R"("valueType":"FIXED_VALUE"})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectorProject p;
    p.selector(c.cdType, c.meta, c.calls);
    RunOutput r = p.payloads();
    if (c.fails) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, convertError(c.result));
    } else {
      ASSERT_EQ(r.exitCode, 0) << r.err;
      // Comparing the whole meta also catches members the edit should not have added, such as a
      // default value written by a display setting.
      EXPECT_EQ(metaOf(r), c.result);
    }
  }
}

// The table covers the limits and the refusals. Its accepted rows check the exit code alone, and
// the last block compares what one accepted setting writes.
TEST(AttachedSelectorsE2E, CombinationSettingsWithinTheTreeLimits) {
  const std::string comb = std::string("attached combination selector ") + kSel + ": ";
  // The second bound field has spaces around its ID on purpose. Conditions that name 'f2' are
  // accepted against it, so the IDs are matched without the spaces, while the stored source keeps
  // them, as the last expectation shows.
  const std::string bound = R"({"selectorType":"COMBINATION","source":{"fieldSeq":[{"fdId":"f1"},{"fdId":" f2 "}]}})";
  // Script helpers: n conditions joined by and; a condition nested in d
  // compositions.
  const std::string helpers =
      "function conds(n) { var c = []; for (var i = 0; i < n; i++) c.push(Combination.condition({fdId: 'f1'}, 'EQ', "
      "['v' + i])); return c; }\n"
      "function nested(d) { var n = Combination.condition({fdId: 'f2'}, 'IN', ['a']); for (var i = 0; i < d; i++) "
      "n = Combination.or(n); return n; }\n";
  struct Case {
    std::string name;
    int cdType;
    std::string meta;
    std::string config;
    std::string error;  // "" when accepted
  };
  // Conditions are counted across compositions, so 100 and 100 pass while 100 and 101 fail. Depth
  // starts at 0 for the outermost composition: nested(5) puts its innermost one at depth 4 and
  // passes, nested(6) reaches 5 and fails. A composition alternates nodes and operators, so a
  // condition followed by an operator with nothing after it is refused. The source and its bound
  // fields are required even when the condition list is empty.
  const std::vector<Case> cases = {
      {"a tree selector card", 8, bound, "{selection: {canClear: true}}",
       std::string("attached card ") + kSel +
           " setCombinationSetting() requires a SELECTOR card (cdType=6), got cdType=8"},
      {"an element selector", 6, R"({"selectorType":"DS_ELEMENTS"})", "{selection: {canClear: true}}",
       comb + "setCombinationSetting() requires selectorType COMBINATION, got DS_ELEMENTS"},
      {"200 conditions over two compositions", 6, bound,
       "{defaultValue: {conditions: [Combination.and.apply(null, conds(100)), Combination.or.apply(null, conds(100))]}}",
       ""},
      {"201 conditions", 6, bound,
       "{defaultValue: {conditions: [Combination.and.apply(null, conds(100)), Combination.or.apply(null, conds(101))]}}",
       comb + "defaultValue.conditions cannot contain more than 200 conditions"},
      {"a composition at depth 4", 6, bound, "{defaultValue: {conditions: [nested(5)]}}", ""},
      {"a composition at depth 5", 6, bound, "{defaultValue: {conditions: [nested(6)]}}",
       comb + "default condition nesting cannot exceed 5 levels"},
      {"a composition of two entries", 6, bound,
       "{defaultValue: {conditions: [{type: 'composition', value: [conds(1)[0], {type: 'operator', value: 'and'}]}]}}",
       comb + "composition must alternate condition/composition nodes and operators"},
      {"a bad joiner", 6, bound,
       "{defaultValue: {conditions: [{type: 'composition', value: [conds(1)[0], {type: 'operator', value: 'xor'}, "
       "conds(1)[0]]}]}}",
       comb + "composition operators must be and or or"},
      {"an unbound field", 6, bound, "{defaultValue: {conditions: [Combination.condition({fdId: 'f9'}, 'EQ', [1])]}}",
       comb + "condition field must be one of source.fieldSeq"},
      {"no bound fields, no conditions", 6, R"({"selectorType":"COMBINATION","source":{}})",
       "{defaultValue: {conditions: []}}", comb + "source.fieldSeq must contain bound fields"},
      {"no source", 6, R"({"selectorType":"COMBINATION"})", "{defaultValue: {conditions: []}}",
       comb + "source is required"},
      {"an unknown node", 6, bound, "{defaultValue: {conditions: [{type: 'leaf'}]}}",
       comb + "defaultValue.conditions has unsupported node type \"leaf\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectorProject p;
    // The name sorts ahead of card_01_sel.js, so the functions exist when the selector's script
    // calls them. The helper script registers no card, which keeps the selector at index 0 in the
    // expected errors.
    p.write("card_00_helpers.js", helpers);
    p.selector(c.cdType, c.meta, ".setCombinationSetting(" + c.config + ")");
    RunOutput r = p.payloads();
    if (c.error.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, convertError(c.error));
    }
  }
  // What an accepted setting writes.
  SelectorProject p;
  p.selector(6, bound,
             ".setCombinationSetting({selection: {canClear: false}, display: {type: 'STANDARD', showColumnName: "
             "false}, defaultValue: {conditions: [Combination.condition({fdId: 'f2'}, 'EQ', 'x')]}})");
  RunOutput r = p.payloads();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A single condition is written directly in the array, with no composition around it. The plain
  // value 'x' becomes the one-element list ["x"], and not, calculationType and metaType are filled
  // in although the script does not give them.
  EXPECT_EQ(metaOf(r),
            R"({"defaultValue":[{"not":false,"type":"condition","value":{"calculationType":"normal","dsId":"ds1",)"
            R"("fdId":"f2","fdType":"STRING","filterType":"EQ","filterValue":["x"],"metaType":"DIM"}}],)"
            R"("display":{"showColName":false,"type":"STANDARD"},"props":{"canClear":false},)"
            R"("selectorType":"COMBINATION","source":{"fieldSeq":[{"fdId":"f1"},{"fdId":" f2 "}]}})");
}

// ---- links -------------------------------------------------------------------------------

TEST(AttachedSelectorsE2E, LinksAddedRemovedAndCleared) {
  // The selector's own field is the starting point of its links. It has the same ID and name as
  // the chart's column f1, so an addLink call that names no column links f1 to f1.
  const std::string meta = R"({"selectorType":"DS_ELEMENTS","source":{"dsId":"ds1","field":{"fdId":"f1","name":"Region"}}})";
  // Settings that already hold one link, plus an unrelated member. Removing or clearing the link
  // must take asFilter away as a whole and leave "other" in place.
  const std::string linked =
      R"({"asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds1","fdId":"f1","name":"Region"},)"
      R"("targetFields":[{"cdId":"c00000000000000000000001","dsId":"ds1","fdId":"f1","name":"Region"}]}],)"
      R"("targetCdIds":["c00000000000000000000001"]},"other":1})";
  // The meta member comes last and has a default, so a row that uses the plain element selector
  // can leave it out.
  struct Case {
    std::string name;
    std::string calls;
    std::string stored;    // the base's settings
    std::string settings;  // the settings written
    std::string meta = "";  // another selector meta
  };
  // The first expected text is the linked settings with the last member cut off and the closing
  // brace put back. Adding the same card twice gives one target, with the field of the later call.
  // Clearing after an add returns the stored settings, their link included. Removing an unlinked
  // card still tidies: the entries 1 and 2, the mapping without targets and the empty ID go, and "
  // c1 " and "c1" become one.
  const std::vector<Case> cases = {
      {"added by index", ".addLink(1)", "", linked.substr(0, linked.size() - std::string(R"(,"other":1})").size()) + "}"},
      {"added by ID twice, the second field wins", ".addLink('c00000000000000000000001', 'Other').addLink(1)", "",
       R"({"asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds1","fdId":"f1","name":"Region"},)"
       R"("targetFields":[{"cdId":"c00000000000000000000001","dsId":"ds1","fdId":"f1","name":"Region"}]}],)"
       R"("targetCdIds":["c00000000000000000000001"]}})"},
      {"removed", ".removeLink('c00000000000000000000001')", linked, R"({"other":1})"},
      {"cleared", ".clearLinks()", linked, R"({"other":1})"},
      {"cleared without settings", ".clearLinks()", "", "{}"},
      {"cleared after an add", ".addLink(1).clearLinks()", linked, linked},
      {"a removal of a card not linked tidies the links", ".removeLink('zz')",
       R"({"asFilter":{"columnMappings":[1,{"sourceField":{},"targetFields":[]},)"
       R"({"sourceField":{"fdId":"f1"},"targetFields":[{"cdId":"c1"},2]}],"targetCdIds":[" c1 ","c1",""]}})",
       R"({"asFilter":{"columnMappings":[{"sourceField":{"fdId":"f1"},"targetFields":[{"cdId":"c1"}]}],)"
       R"("targetCdIds":["c1"]}})"},
      {"a calendar on a date part links the root date column", ".addLink(1)", "",
       R"({"asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds1","fdId":"SELECTOR_FPH","name":"Month"},)"
       R"("targetFields":[{"cdId":"c00000000000000000000001","dsId":"ds1","fdId":"f2","name":"Month"}]}],)"
       R"("targetCdIds":["c00000000000000000000001"]}})",
       R"({"selectorType":"CALENDAR","source":{"dsId":"ds1","field":{"fdId":"f2_month","granularity":"MONTH",)"
       R"("name":"Month"}}})"},
      {"a time macro without a field name is named after the card", ".addLink(1)", "",
       R"({"asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds1","fdId":"SELECTOR_FPH","name":"Base"},)"
       R"("targetFields":[{"cdId":"c00000000000000000000001","dsId":"ds1","fdId":"f2","name":"Day"}]}],)"
       R"("targetCdIds":["c00000000000000000000001"]}})",
       R"({"selectorType":"TIME_MACRO","source":{"dsId":"ds1","field":{}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectorProject p;
    p.chart();
    // An empty meta in the row stands for the shared one. The calendar and time macro rows bring
    // their own, and both expect SELECTOR_FPH as the source field ID with the date column f2 as
    // the target: the calendar gets there from f2_month, the time macro without a stored field.
    p.selector(6, c.meta.empty() ? meta : c.meta, c.calls, c.stored);
    RunOutput r = p.payloads();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The settings are compared whole, so the order of members and an unwanted leftover both
    // matter. The selector's payload is the one read, because the link is stored on the selector
    // and not on its target.
    EXPECT_EQ(cardOf(r, kSel).get("settings")->asString(), c.settings);
  }
}

// These errors come from a later step than the ones convertError() builds, so they have another
// prefix and name the card by its ID without a script name or card index.
TEST(AttachedSelectorsE2E, RefusedLinks) {
  const std::string meta = R"({"selectorType":"DS_ELEMENTS","source":{"dsId":"ds1","field":{"fdId":"f1"}}})";
  const std::string prefix = std::string("Error: apply attached selector links ");
  // Rows give the card type of the selector file even when the calls go to the chart, because both
  // cards are written for each row. An empty message marks the row that is accepted.
  struct Case {
    std::string name;
    bool onChart;  // the calls go to the chart card instead
    int cdType;
    std::string calls;
    std::string message;  // after "apply attached selector links <card>: "
  };
  // Two cards are registered, so valid positions are 0 and 1 and the index 5 is refused. Index 0
  // is the selector itself, which makes .addLink(0) a link to a selector. A wrong kind of calling
  // card is reported as such, although the index 0 given to the tree selector would be no valid
  // target either.
  const std::vector<Case> cases = {
      {"a link on a chart card", true, 6, ".clearLinks()",
       std::string("attached card ") + kChart + " is chart card; addLink/removeLink/clearLinks only apply to selector "
                                                "cards"},
      {"a tree selector", false, 8, ".addLink(0)",
       std::string("attached card ") + kSel + " is a tree selector; addLink/removeLink/clearLinks currently only "
                                              "support plain selectors"},
      {"an index out of range", false, 6, ".removeLink(5)",
       "attached selector link references card index 5 but only 2 layout card(s) are registered (positions 0-1); an "
       "attached selector counts every registered card, itself and the other selectors included, from 0 in the "
       "order the scripts run"},
      {"a selector as target", false, 6, ".addLink(0)",
       std::string("attached selector ") + kSel + " addLink(\"" + kSel +
           "\") points to selector; selector linkage only supports chart, MetricChart, or DuPont child chart targets"},
      {"a card the build does not convert", false, 6, ".addLink('c0000000000000000000000f')",
       std::string("attached selector ") + kSel + " addLink(\"c0000000000000000000000f\") references an unknown "
                                                  "registered card"},
      {"no field to infer", false, 6, ".addLink(1, 'Nope')", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectorProject p;
    p.chart(c.onChart ? c.calls : "");
    // Exactly one of the two cards receives the calls. A card type of 8 needs a meta that says
    // TREE, so the shared element meta is swapped out for that row.
    p.selector(c.cdType, c.cdType == 8 ? R"({"selectorType":"TREE"})" : meta, c.onChart ? "" : c.calls);
    RunOutput r = p.payloads();
    if (c.message.empty()) {
      // The selector's own field stands in when the target has no such column.
      ASSERT_EQ(r.exitCode, 0) << r.err;
      // The asked name Nope is kept as the name of the target field while its ID is f1, the ID of
      // the selector's field.
      EXPECT_NE(cardOf(r, kSel).get("settings")->asString().find(
                    R"("targetFields":[{"cdId":"c00000000000000000000001","dsId":"ds1","fdId":"f1","name":"Nope"}])"),
                std::string::npos);
      continue;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // The prefix names the card that made the call, which is the chart in the first row and the
    // selector in the rest.
    EXPECT_EQ(r.err, prefix + (c.onChart ? kChart : kSel) + ": " + c.message + "\n");
  }
}

// The package carries the edited selector: its settings and its link.
TEST(AttachedSelectorsE2E, PackCarriesTheEditedSelector) {
  SelectorProject p;
  p.chart();
  // Two kinds of edit are chained on one selector, a setting that changes meta and chart type and
  // a link that changes settings, so the package has to carry the results of both.
  p.selector(6, R"({"selectorType":"DS_ELEMENTS","source":{"dsId":"ds1","field":{"fdId":"f1","name":"Region"}}})",
             ".setSelectorSetting({selection: {multiple: true}}).addLink(1)");
  // The path climbs out of the project directory, so the archive does not end up among the files
  // being packed.
  const std::string zip = p.root() + "/../out.zip";
  RunOutput r = runTarnvue({"pack", p.root(), "-o", zip}, envWithTZ("UTC"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // This points into the entries vector below, so the vector must not be changed or destroyed
  // while the pointer is in use. The loop takes its elements by reference for the same reason: the
  // address of a copy would dangle after the iteration.
  const testsupport::LibzipEntry* descriptor = nullptr;
  std::vector<testsupport::LibzipEntry> entries =
      testsupport::readZipWithLibzip(testsupport::FakeServer::readFile(zip));
  for (const auto& e : entries) {
    // The match is on the end of the name because the descriptor sits in a folder of the archive;
    // the leading slash rules out names that merely end in the same letters.
    if (e.name.ends_with("/descriptor.json")) descriptor = &e;
  }
  ASSERT_NE(descriptor, nullptr);
  json::Value resources = testsupport::parseOrderedJSON(descriptor->content);
  ASSERT_TRUE(resources.isArray()) << descriptor->content;
  const json::Value* inner = nullptr;
  for (const json::Value& resource : resources.asArray()) {
    // The resource is found by the selector's ID, and its card lies one level down, under meta.
    // The pointer refers into resources, which therefore has to outlive the checks below.
    if (resource.get("resourceId")->asString() == kSel) inner = resource.get("meta")->get("card");
  }
  ASSERT_NE(inner, nullptr) << descriptor->content;
  // The inner meta is JSON text again, so it is searched as a string. Together the three checks
  // cover the stored flag, the chart type 47 that goes with it and the linked card.
  EXPECT_NE(inner->get("meta")->asString().find(R"("multiSelect":true)"), std::string::npos);
  EXPECT_EQ(inner->get("chartType")->asDouble(), 47);
  EXPECT_NE(inner->get("settings")->asString().find(R"("targetCdIds":["c00000000000000000000001"])"),
            std::string::npos);
}

}  // namespace
}  // namespace tv::e2e
