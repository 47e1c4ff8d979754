// The attached-card driver and the families built so far: base paths,
// identity, name and description, the order of the families, the props,
// settings and split-setting merges with exact numbers, and the selector
// dataset-info repair without a schema table.
#include "convert/attached/attached_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/attached/family.h"
#include "convert/attached/family_stage.h"
#include "base/json/json.h"

namespace tv::convert {
namespace {

namespace stdfs = std::filesystem;
using testing::attached;

// Gives each test a scratch directory and runs the whole driver over a record made from JSON. The
// directory is named after the process ID, so test processes running side by side do not share
// one. Tests of one process reuse the same path one after another, which works because TearDown
// removes it each time.
class AttachedDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (stdfs::temp_directory_path() / ("tv-attached-" + std::to_string(::getpid()))).string();
    // Creates the root and its subdirectory in one call. An ofstream does not create directories,
    // so write() can only reach folders that exist by then.
    stdfs::create_directories(root_ + "/sub");
  }
  void TearDown() override { stdfs::remove_all(root_); }
  // The stream is a temporary that dies at the end of the statement. The text is therefore flushed
  // and closed before the driver opens the file.
  void write(const std::string& rel, const std::string& text) { std::ofstream(root_ + "/" + rel) << text; }
  // An empty dir means the scratch root serves as the script directory. The last argument, the
  // schema table, is null here, so each test going through this helper runs without one.
  Result<payload::CardPayload> convert(const runtime::AttachedCardResult& r, const std::string& dir = "") {
    return attachedCardResultToPayload(&r, config_, dir.empty() ? root_ : dir, nullptr);
  }

  std::string root_;
  payload::PackagerConfig config_;
};

TEST_F(AttachedDriverTest, RecordChecksAndBasePaths) {
  write("sub/b.json", R"({"card": {"cdId": "base", "cdType": 1, "name": "Old", "description": "d"},
                          "resourceVersion": "0.1"})");
  // Calls the driver directly because convert() takes a reference and cannot pass a null record.
  EXPECT_EQ(attachedCardResultToPayload(nullptr, config_, root_, nullptr).error().message(),
            "attached card is nil");
  // A cardId of blanks counts as missing. No b.json exists directly under the root, so getting
  // this message and not a read error shows that the ID is checked before the base is read.
  EXPECT_EQ(convert(attached(R"({"cardId": " ", "basePath": "b.json"})")).error().message(),
            "attached card missing cardId");
  // The two spaces in the expected message are right: one ends the card ID "c1 ", which is quoted
  // untrimmed, and the other belongs to the message.
  EXPECT_EQ(convert(attached(R"({"cardId": "c1 ", "basePath": "  "})")).error().message(),
            "attached card c1  missing basePath");

  // Relative paths are cleaned below the script directory; absolute ones
  // are taken as they are. The card ID is written as the script gave it.
  for (const std::string& base : {std::string("./x/../sub/b.json"), root_ + "/sub/b.json"}) {
    // Directory x is never created, so the first path opens only if "x/.." is folded away in the
    // text before the file system sees it.
    SCOPED_TRACE(base);
    Result<payload::CardPayload> p = convert(attached(R"({"cardId": "c1 ", "basePath": ")" + base + R"("})"));
    ASSERT_TRUE(p.ok()) << p.error().message();
    EXPECT_EQ(p->Card.CdID, "c1 ");
    // The base JSON names neither a domain nor a user, so both values can only come from the
    // packager configuration.
    EXPECT_EQ(p->Card.DomID, config_.DomID);
    EXPECT_EQ(p->Card.UID, config_.UID);
    EXPECT_EQ(p->Card.Name, "Old");
    EXPECT_EQ(p->Card.Description.valueOr("absent"), "d");
    // The base's own version wins; a base without one gets "1.0.0", as the next test shows.
    EXPECT_EQ(p->ResourceVersion.valueOr(""), "0.1");
    EXPECT_EQ(p->PayLoadType, "CardPayload");
  }
  // The message carries the path after joining it to the script directory, not the relative one
  // the record gave.
  EXPECT_EQ(convert(attached(R"({"cardId": "c1", "basePath": "missing.json"})")).error().message(),
            "read base JSON " + root_ + "/missing.json: lstat " + root_ + "/missing.json: no such file or directory");
}

TEST_F(AttachedDriverTest, NameDescriptionAndDefaults) {
  write("b.json", R"({"card": {"cdId": "base", "cdType": 1, "name": "Old", "description": "d"}})");
  // The Set flags tell an empty value from one never given. With them true, the empty strings
  // replace "Old" and "d".
  Result<payload::CardPayload> p = convert(attached(
      R"({"cardId": "c1", "basePath": "b.json", "name": "", "nameSet": true, "description": "", "descriptionSet": true})"));
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->Card.Name, "");
  // The fallback "absent" keeps a description that was dropped apart from one that is present but
  // empty.
  EXPECT_EQ(p->Card.Description.valueOr("absent"), "");
  // Compares the whole payload, so a stage that adds something unasked shows up here. The record
  // asks for no props or settings, and accordingly no meta, settings or dsInfo member appears.
  EXPECT_EQ(json::writeCompact(p->toJSON()),
            R"({"payLoadType":"CardPayload","card":{"cdId":"c1","domId":"T-A-R-N-W-E-R-K-D-O-M-I-D",)"
            R"("uId":"T-A-R-N-W-E-R-K-U-I-D","cdType":1,"name":"","description":""},)"
            R"("userPropertiesKeyAliasMap":{},"cardDataWriteBackTaskAPIs":[],"fontFamilyIdNameMap":{},)"
            R"("resourceVersion":"1.0.0"})");
}

// The order matters because later stages work on what earlier ones wrote. Props come after
// "data-label switches on" and can override its defaults, while "data-label switches off" comes
// after props and has the last word. Adding or moving a stage means changing this list too.
TEST(AttachedFamilies, TwentyStagesInTheirOrder) {
  std::vector<std::string> names;
  for (const AttachedFamily& f : attachedFamilies()) names.emplace_back(f.Name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "data-label switches on", "props", "theme colour operations", "data-label switches off",
                       "card settings", "selector parameter binding", "selector settings", "tree settings",
                       "layer-tree settings", "combination settings", "summary", "dataset schema",
                       "calculated-field plan", "zone and metric-group operations",
                       "calculated fields in the dataset info", "chart-property normalisation", "custom legend",
                       "grand totals", "custom-chart content", "currency symbols"}));
}

// One family on a payload of the given meta and settings texts: the texts
// afterwards ("meta | settings"), or the error.
std::string applied(AttachedFamilyStage stage, const std::string& record, const std::optional<std::string>& meta,
                    const std::optional<std::string>& settings = std::nullopt) {
  // The card gets an ID because the error messages quote it. Its kind and chart type keep their
  // defaults.
  payload::CardPayload p;
  p.Card.CdID = "c1";
  // An unset optional leaves the field absent, which is a different input from blank or "null"
  // text.
  if (meta) p.Card.setText(p.Card.Meta, *meta);
  if (settings) p.Card.setText(p.Card.Settings, *settings);
  // An Error converts to true when it holds a failure, so a successful stage falls through to the
  // texts.
  if (Error e = testing::runStage(stage, record, p)) return "error: " + e.message();
  return p.Card.Meta.valueOr(payload::CardText("-")).str() + " | " + p.Card.Settings.valueOr(payload::CardText("-")).str();
}

TEST(AttachedFamilies, PropsSettingsAndSplitSetting) {
  // Numbers such as 11.50 and -0 would change if they were parsed and printed again. The members
  // are out of alphabetical order on purpose: a rewritten meta comes back with sorted keys, an
  // untouched one exactly as here.
  const std::string meta = R"({"chartMain":{"props":{"themeColor":{"tcId":"a","colors":[1]},)"
                           R"("dataLabels":{"metric":{"showNumber":false,"fontSize":11.50}}}},"z":-0})";
  struct Case {
    const char* name;
    // The stage is called through a pointer, so props and settings cases share one table.
    AttachedFamilyStage stage;
    const char* record;
    // Unset means that the card has no settings at all; the result then shows "-" unless the stage
    // creates them.
    std::optional<std::string> settings;
    std::string want;
  };
  // A theme colour is replaced whole, so colors [1] vanishes, while labels merge and keep fontSize
  // 11.50. A split setting goes into the meta's props even when given under settings, and its
  // defaults fill the gaps: isolatedChartTooltip is false where given and true otherwise. In
  // settings, objects merge (b gains y) but lists are replaced ([5,6] becomes [1]). The 20-digit
  // number exceeds a signed 64-bit integer and must survive digit for digit.
  const std::vector<Case> cases = {
      {"a theme colour replaces, labels merge", &applyAttachedProps,
       R"({"props": {"themeColor": {"tcId": "b"}, "dataLabels": {"metric": {"showNumber": true}}}})", std::nullopt,
       R"({"chartMain":{"props":{"dataLabels":{"metric":{"fontSize":11.50,"showNumber":true}},)"
       R"("themeColor":{"tcId":"b"}}},"z":-0} | -)"},
      {"props of a split setting alone", &applyAttachedProps,
       R"({"props": {"splitSetting": {"isolatedChartTooltip": false}}})", std::nullopt,
       R"({"chartMain":{"props":{"dataLabels":{"metric":{"fontSize":11.50,"showNumber":false}},)"
       R"("splitSetting":{"isolatedChartTooltip":false,"titleFormat":{"fontFamily":"sans-serif"}},)"
       R"("themeColor":{"colors":[1],"tcId":"a"}}},"z":-0} | -)"},
      {"settings of a split setting leave the settings alone", &applyAttachedSettings,
       R"({"settings": {"splitSetting": {"x": 1}}})", std::string(" {\"keep\": 1.0} "),
       R"({"chartMain":{"props":{"dataLabels":{"metric":{"fontSize":11.50,"showNumber":false}},)"
       R"("splitSetting":{"isolatedChartTooltip":true,"titleFormat":{"fontFamily":"sans-serif"},"x":1},)"
       R"("themeColor":{"colors":[1],"tcId":"a"}}},"z":-0} |  {"keep": 1.0} )"},
      {"settings merge into the base's", &applyAttachedSettings, R"({"settings": {"b": {"y": 2}, "c": [1]}})",
       std::string(R"({"b":{"x":1e3},"c":[5,6],"a":12345678901234567890})"),
       meta + R"( | {"a":12345678901234567890,"b":{"x":1e3,"y":2},"c":[1]})"},
      {"settings start empty", &applyAttachedSettings, R"({"settings": {"b": 1}})", std::nullopt,
       meta + R"( | {"b":1})"},
      {"null settings", &applyAttachedSettings, R"({"settings": {"b": 1}})", std::string("null"),
       "error: decode attached card settings: the JSON text is null, not an object"},
      {"a split setting that is no object", &applyAttachedSettings, R"({"settings": {"splitSetting": 1}})",
       std::nullopt, "error: attached card c1 splitSetting must be an object"},
      {"no intent, no change", &applyAttachedProps, R"({"props": {}})", std::string("  "), meta + " |   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // applied() builds a new payload on each call, so no case sees another's changes even though
    // they share the meta.
    EXPECT_EQ(applied(c.stage, c.record, meta, c.settings), c.want);
  }
  // Meta text that holds null is refused, not treated as an empty object.
  EXPECT_EQ(applied(&applyAttachedProps, R"({"props": {"a": 1}})", "null"),
            "error: decode attached card meta: the JSON text is null, not an object");
  EXPECT_EQ(applied(&applyAttachedProps, R"({"props": {"splitSetting": {}}})", std::nullopt),
            "error: attached card c1 has no card.meta for splitSetting updates");
  EXPECT_EQ(applied(&applyAttachedProps, R"({"props": {"a": 1}})", R"({"a":1} x)"),
            "error: decode attached card meta: unexpected trailing data after JSON value");
}

// The axis formats that the props merge derives are the result's own, so
// the later stages see them.
TEST(AttachedFamilies, AxisFormatsReachTheResult) {
  // The record is a named local because the test reads it again after the stage has run.
  runtime::AttachedCardResult r =
      attached(R"({"props": {"axes": {"mainAxis": {"format": {"formatType": "PERCENTAGE"}}}}})");
  payload::CardPayload p;
  // Starting from an empty meta means that formatDefn can only come from the merge.
  p.Card.setText(p.Card.Meta, "{}");
  SchemaMap schemas;
  AttachedEdit edit(r, "", schemas);
  ASSERT_FALSE(applyAttachedProps(p, edit));
  const json::Value* axis = r.Raw.find("props")->get("axes")->get("mainAxis");
  // Checks the record itself, then the card's meta: the derived format has to land in both.
  EXPECT_NE(axis->get("formatDefn"), nullptr);
  EXPECT_NE(p.Card.Meta->str().find("formatDefn"), std::string::npos);
}

// The driver given no schema table treats it as an empty one: a dataset
// selector whose dataset info is incomplete is refused, not left alone.
TEST_F(AttachedDriverTest, NoSchemaTableCountsAsEmpty) {
  // This dataset info names only the dataset. The complete one in the next test also has storageId
  // and columns.
  write("sel.json", R"({"card": {"cdId": "base", "cdType": 6, "name": "S", "dsId": "ds_x",
                                 "meta": "{\"selectorType\":\"DS_ELEMENTS\"}", "dsInfo": "{\"dsId\":\"ds_x\"}"}})");
  // The record asks for no change at all, so the refusal comes from the base's state alone.
  Result<payload::CardPayload> p = convert(attached(R"({"cardId": "c1", "basePath": "sel.json"})"));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(),
            "attached dataset selector c1 has incomplete dsInfo for dataset ds_x and no checkout schema is available; "
            "run tarnvue init ds_x --force with dataset read permission before publishing");
}

TEST(AttachedDriverRepair, SelectorsWithoutASchemaTable) {
  payload::CardPayload p;
  p.Card.CdID = "s1";
  p.Card.CdType = 6;
  p.Card.setText(p.Card.Meta, R"({"selectorType":"DS_ELEMENTS"})");
  p.Card.DsInfo = R"({"dsId":"ds1"})";
  EXPECT_FALSE(repairAttachedSelectorDsInfo(p, nullptr));  // no table: left alone
  SchemaMap none;
  // The dataset ID inside dsInfo does not stand in for the card's own dsId, which is unset here.
  EXPECT_EQ(repairAttachedSelectorDsInfo(p, &none).message(),
            "attached dataset selector s1 has no dsId; checkout cannot build a safe selector binding");
  // An empty column list is enough to count as complete. The card still has no dsId, so
  // completeness is judged before the ID is required.
  p.Card.DsInfo = R"({"dsId":"ds1","storageId":"ds1","columns":[]})";
  EXPECT_FALSE(repairAttachedSelectorDsInfo(p, &none));  // complete
}

}  // namespace
}  // namespace tv::convert
