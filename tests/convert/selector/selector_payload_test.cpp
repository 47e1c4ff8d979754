// Tests of the selector card payloads: a fixture project with one selector
// of every type, run through the script runner and converted against fixed
// link targets, compared byte for byte with the expected payloads; then the
// pieces (granularity cleaning, root date fields, calendar source fields and
// granularity options, the meta of each type with its refusals) on records
// written as JSON.
#include "convert/selector/selector_payload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "convert/selector/selector_meta.h"
#include "convert/selector/selector_test_support.h"
#include "runtime/project_runner.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"

namespace tv::convert {
namespace {

using testing::cardPayload;
using testing::parseObject;
using testing::schemaMap;
using testing::selectorResult;

// Gives an absolute path below the source tree, so the tests find their data whatever directory
// they are started from. The name may be a directory, as for the project run, or a file within
// one. The macro is wrapped in a std::string first because two character pointers cannot be joined
// with +.
std::string fixture(const std::string& name) {
  return std::string(TARNVUE_SOURCE_DIR) + "/tests/convert/selector/fixtures/" + name;
}

// ---- every selector type of a project, byte for byte -----------------------------------------

TEST(SelectorPayloadTest, FixtureProjectConvertsByteForByte) {
  // The result owns what the rest of the test points into: res is a reference through it, and the
  // selector map below holds raw pointers to its selectors. It therefore has to stay alive until
  // the last payload is converted.
  auto run = runtime::RunDirectory(fixture("all_types"));
  ASSERT_TRUE(run.ok()) << run.error().message();
  const runtime::RunResults& res = **run;
  // A script can run to its end and still collect validation errors, so an ok result alone is not
  // enough. The first error is indexed only in the failure message, which GoogleTest evaluates
  // only when the check fails, so an empty list is not read.
  ASSERT_TRUE(res.ValidationErrors.empty()) << res.ValidationErrors[0];

  Result<std::string> cardsText = files::readFile(fixture("all_types/cards.json"));
  ASSERT_TRUE(cardsText.ok());
  auto cardsJSON = json::parse(*cardsText);
  ASSERT_TRUE(cardsJSON.ok()) << cardsJSON.error().message();
  std::vector<payload::CardPayload> cards;
  for (const json::Value& v : cardsJSON->asArray()) {
    payload::CardPayload p;
    // decodeJSON reports failure with a true value, hence the ASSERT_FALSE. The message writes out
    // the element that could not be decoded, since the cards are otherwise told apart only by
    // their position in the file.
    ASSERT_FALSE(decodeJSON(v, p)) << json::writeCompact(v);
    cards.push_back(std::move(p));
  }
  LinkTargetList targets;
  // The targets are raw pointers to the elements of cards, so this loop runs only after the vector
  // has its final size. A later push_back could reallocate the vector and leave every pointer
  // dangling. The order is kept too, because a selector can name its target by index.
  for (const auto& c : cards) targets.push_back(&c);
  SelectorsByID selectors;
  // The map is filled completely before the first conversion, so that a selector converted early
  // is given the same set as the last one. It borrows the pointers and is keyed by the same CardID
  // that is passed below as the card's own ID.
  for (const auto& s : res.Selectors) selectors[s->CardID] = s.get();

  // The payloads carry local time stamps, so their bytes depend on the zone as well as on the
  // instant. The fixed clock settles the instant and this line the zone, and both are needed for
  // the comparison with the stored file to hold on every machine.
  testing::ScopedTimeZone utc("UTC");
  json::Array payloads;
  for (const auto& s : res.Selectors) {
    auto p = SelectorResultToPayloadWithSelectorTargets(*s, s->CardID, "6.3", "6.0", "dom1", "user1", "dom0", "user0",
                                                        res.Schemas, targets, selectors, testing::fixedClock());
    ASSERT_TRUE(p.ok()) << s->Name << ": " << p.error().message();
    payloads.push_back(p->toJSON());
  }
  Result<std::string> expected = files::readFile(fixture("all_types/expected_payloads.json"));
  ASSERT_TRUE(expected.ok()) << expected.error().message();
  // The payloads stand in one array in the order of res.Selectors, so adding or moving a selector
  // in the fixture shifts the expected file as well. The writer ends without a line break while
  // the stored file ends with one, hence the added newline.
  EXPECT_EQ(json::writeIndented(json::Value(std::move(payloads))) + "\n", *expected);
}

// The time stamp is the local time of the clock, taken once.
TEST(SelectorPayloadTest, TimeStampIsTheLocalTimeOfTheClock) {
  auto s = selectorResult(R"({"type":"selector","name":"s","selectorType":"DS_ELEMENTS"})");
  // One instant is read in two zones: Asia/Shanghai is eight hours ahead of UTC, so 14:05:09.3
  // becomes 22:05:09.3 on the same day. A conversion that wrote UTC throughout would pass the
  // first pair and fail the second.
  for (const auto& [zone, want] : std::vector<std::pair<const char*, const char*>>{
           {"UTC", "2026-03-01 14:05:09.3"}, {"Asia/Shanghai", "2026-03-01 22:05:09.3"}}) {
    // The zone is set inside the loop and before the conversion, because the stamp is turned into
    // text during that call. Setting it afterwards would have no effect on the strings compared
    // below.
    testing::ScopedTimeZone tz(zone);
    auto p = SelectorResultToPayloadWithSelectorTargets(s, "id", "", "", "d", "u", "", "", {}, {}, {},
                                                        testing::fixedClock());
    ASSERT_TRUE(p.ok()) << p.error().message();
    EXPECT_EQ(p->Card.Ctime.valueOr(""), want) << zone;
    EXPECT_EQ(p->Card.Utime.valueOr(""), want) << zone;
  }
}

// ---- the envelope ---------------------------------------------------------------------------------

TEST(SelectorPayloadTest, EnvelopeByType) {
  // In chartType, nullopt is an expectation of its own: the member must be absent from the card.
  // It does not mean that the case leaves the chart type unchecked.
  struct Case {
    const char* record;
    int64_t cdType;
    std::optional<int64_t> chartType;
  };
  // For element selectors multiSelect moves the chart type from 46 to 47, and an empty or missing
  // selectorType is treated the same way, so {} gives 46. The types with a code of their own come
  // next. Both tree types differ in two ways: their card type is 8 instead of 6, and they have no
  // chart type.
  const Case cases[] = {
      {R"({"selectorType":"DS_ELEMENTS","multiSelect":true})", 6, 47},
      {R"({"selectorType":"DS_ELEMENTS"})", 6, 46},
      {R"({"selectorType":"","multiSelect":true})", 6, 47},
      {R"({})", 6, 46},
      {R"({"selectorType":"PARAMETER","multiSelect":true,"parameter":{"dpId":"p"}})", 6, 47},
      {R"({"selectorType":"CALENDAR","multiSelect":true})", 6, 49},
      {R"({"selectorType":"TEXT_MATCH"})", 6, 51},
      {R"({"selectorType":"DS_INTERVAL"})", 6, 51},
      {R"({"selectorType":"TIME_MACRO"})", 6, 52},
      {R"({"selectorType":"TREE","fields":[{"fdId":"a","name":"A"},{"fdId":"b","name":"B"}]})", 8, std::nullopt},
      {R"({"selectorType":"LAYER_TREE","dsId":"ds","field":{"fdId":"lt","name":"Org"}})", 8, std::nullopt},
  };
  // Only the LAYER_TREE case needs this schema, as its meta is refused unless the bound column has
  // a layerTreeId there. The other records name no dsId, so they can share the same map without
  // being affected by it.
  const SchemaMap schemas = schemaMap(R"({"ds":{"dsId":"ds","columns":[{"fdId":"lt","name":"Org","fdType":"STRING",
                                          "layerTreeId":"L"}]}})");
  for (const Case& c : cases) {
    auto s = selectorResult(c.record);
    auto p = SelectorResultToPayloadWithSelectorTargets(s, "sid", "", "", "d", "u", "", "", schemas, {}, {},
                                                        testing::fixedClock());
    ASSERT_TRUE(p.ok()) << c.record << ": " << p.error().message();
    EXPECT_EQ(p->Card.CdType, c.cdType) << c.record;
    // Presence is compared for each case, and the value only where one is expected. Without this
    // line a tree card that gained a chart type would go unnoticed, because the block below is
    // skipped for nullopt.
    EXPECT_EQ(p->Card.ChartType.present(), c.chartType.has_value()) << c.record;
    if (c.chartType) {
      EXPECT_EQ(*p->Card.ChartType, *c.chartType) << c.record;
    }
  }
}

// A selector whose dataset has no schema: the dsId as name, CSV, code 0 and
// no dataset info; an empty description and dsId are left out.
TEST(SelectorPayloadTest, UnknownDatasetAndEmptyMembers) {
  auto s = selectorResult(R"({"name":"s","selectorType":"DS_ELEMENTS","dsId":"dsX","description":"",
                              "field":{"fdId":"f","name":"F","fdType":"STRING"}})");
  auto p =
      SelectorResultToPayloadWithSelectorTargets(s, "sid", "", "", "d", "u", "", "", {}, {}, {}, testing::fixedClock());
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_FALSE(p->Card.DsInfo.present());
  EXPECT_FALSE(p->Card.Description.present());
  EXPECT_EQ(*p->Card.DisplayType, 0);
  EXPECT_EQ(p->Card.Settings->str(), "{}");
  // The meta travels inside the card as JSON text, so it has to be parsed a second time before a
  // member can be looked up.
  auto meta = parseObject(p->Card.Meta->str());
  // The record gives only fdId, name and fdType. The remaining members of the field are defaults
  // filled in by the conversion, such as level "dataset" and metaType "DIM". The comparison is on
  // compact text, so it also pins the key order and would fail on any extra member.
  EXPECT_EQ(json::writeCompact(*meta.find("source")),
            R"({"displayType":"CSV","dsId":"dsX","dsName":"dsX","field":{"calculationType":"normal","fdId":"f",)"
            R"("fdType":"STRING","isAggregated":false,"level":"dataset","metaType":"DIM","name":"F"}})");

  // Here the dsId is given but empty, which has to count as having none: the member is dropped
  // from the card and not written as an empty string.
  auto noDataset = selectorResult(R"({"name":"s","selectorType":"TIME_MACRO","dsId":""})");
  auto q = SelectorResultToPayloadWithSelectorTargets(noDataset, "sid", "", "", "d", "u", "", "", {}, {}, {},
                                                      testing::fixedClock());
  ASSERT_TRUE(q.ok());
  EXPECT_FALSE(q->Card.DsID.present());
  // The display code is written even without a dataset.
  ASSERT_TRUE(q->Card.DisplayType.hasValue());
  EXPECT_EQ(*q->Card.DisplayType, 0);
}

// Failures of the meta and of the settings are wrapped once and give no payload.
TEST(SelectorPayloadTest, FailuresAreWrapped) {
  // A tree with a single field is refused while the meta is built, so the message must start with
  // the meta prefix and carry it just once. These calls pass no clock and take the default one,
  // since no time stamp is compared after a failure.
  auto tree = selectorResult(R"({"name":"t","selectorType":"TREE","fields":[{"fdId":"a","name":"A"}]})");
  auto p = SelectorResultToPayloadWithSelectorTargets(tree, "sid", "", "", "d", "u", "", "", {}, {}, {});
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().message(), "build selector meta: TREE selector requires at least two ordered fields");

  // The meta of this selector is valid, so the conversion gets past it and fails on the link
  // instead. Index 0 would be the first filterable card, but the target list passed is empty, so
  // even the lowest index names nothing. The differing prefix shows which of the two stages
  // refused.
  auto linked = selectorResult(R"({"name":"s","selectorType":"DS_ELEMENTS","targetCards":[{"cardIndex":0}]})");
  auto q = SelectorResultToPayloadWithSelectorTargets(linked, "sid", "", "", "d", "u", "", "", {}, {}, {});
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().message(),
            "build selector settings: selector s linkTo(0) names no card it can filter: a selector counts only the "
            "chart cards and metric charts, with the charts a custom chart, complex report or DuPont chart holds in "
            "its place, from 0 in the order they are registered, and there are none");
}

// ---- plain meta --------------------------------------------------------------------------------------

// The meta members of plain selectors, key by key.
TEST(SelectorPayloadTest, PlainMeta) {
  // Only records that name "ds" find this schema and get the name "Sales" and the display type
  // MYSQL. An unknown dsId serves as its own name with the type CSV, and a record without one gets
  // an empty name. The single column lets a date part be traced back to its root column.
  const SchemaMap schemas = schemaMap(R"({"ds":{"dsId":"ds","name":"Sales","displayType":"MYSQL","columns":[
      {"fdId":"d1","name":"OrderDate","fdType":"DATE"}]}})");
  // want lists just the members that a rule is about, so a case stays readable and does not break
  // when an unrelated member changes. The full meta is held by the byte comparison of the fixture
  // project.
  struct Case {
    const char* rule;
    const char* record;
    const char* want;  // members of the meta
  };
  // In the element case the default type ALL comes out as FIXED_VALUE, while FIRST_PICK is kept.
  // In the cleaned calendar " month " becomes MONTH, HOUR is dropped and the second MONTH is a
  // repeat, which leaves MONTH and QUARTER; the default YEAR is not among them, so the first
  // option is used. A calendar on d1_month is bound to the root d1, named OrderDate by the schema
  // or, without one, by the parent name "Order date".
  const Case cases[] = {
      {"element selector, single", R"({"selectorType":"DS_ELEMENTS","field":{"fdId":"f"},"showColName":true,
          "showSelectAll":true,"defaultValueType":"ALL","defaultValue":["a"]})",
       R"({"display":{"showColName":true,"showSelectAll":true,"type":"SearchList"},"filterType":"IN",
           "filterLevel":"DETAIL","multiSelect":false,"defaultValue":{"displayValue":null,"expr":[],"value":["a"],
           "valueType":"FIXED_VALUE"},"props":{"canClear":false},"selectorType":"DS_ELEMENTS"})"},
      {"element selector, multi, empty type", R"({"selectorType":"","multiSelect":true,"displayType":"Radio",
          "defaultValueType":"FIRST_PICK","firstPickLink":true,"filterLevel":"RESULT"})",
       R"({"display":{"showColName":false,"showSelectAll":false,"type":"Radio"},"multiSelect":true,
           "defaultValue":{"displayValue":null,"expr":[],"firstPickLink":true,"value":null,"valueType":"FIRST_PICK"},
           "filterLevel":"RESULT","selectorType":""})"},
      {"text match", R"({"selectorType":"TEXT_MATCH","defaultValue":["x"],"defaultValueType":"FIXED_VALUE",
          "multiSelect":true})",
       R"({"display":{"showColName":false},"filterType":"CONTAINS","defaultValue":["x"],"multiSelect":null})"},
      {"interval", R"({"selectorType":"DS_INTERVAL","filterType":"GE","canClear":true})",
       R"({"display":{"showColName":false},"filterType":"GE","props":{"canClear":true},"granularityOptions":null})"},
      {"calendar without anything", R"({"selectorType":"CALENDAR","dsId":"ds","field":{"fdId":"d1"}})",
       R"({"filterType":"BT","granularityOptions":["DAY"],"props":{"canClear":false,"withTime":false},
           "defaultValue":{"displayValue":null,"expr":[],"granularity":"DAY","value":null,"valueType":"FIXED_VALUE"},
           "source":{"displayType":"MYSQL","dsId":"ds","dsName":"Sales","field":{"calculationType":"normal",
           "fdId":"d1","fdType":null,"isAggregated":false,"level":"dataset","metaType":"DIM","name":null}}})"},
      {"calendar options cleaned", R"({"selectorType":"CALENDAR","granularityOptions":[" month ","QUARTER","HOUR",
          "MONTH"],"defaultGranularity":"YEAR"})",
       R"({"granularityOptions":["MONTH","QUARTER"],"defaultValue":{"displayValue":null,"expr":[],
           "granularity":"MONTH","value":null,"valueType":"FIXED_VALUE"}})"},
      {"calendar on a month part", R"({"selectorType":"CALENDAR","dsId":"ds","field":{"fdId":"d1_month",
          "name":"月","fdType":"SUB_DATE","granularity":"MONTH","parentFdName":"Order date"}})",
       R"({"granularityOptions":["MONTH"],"source":{"displayType":"MYSQL","dsId":"ds","dsName":"Sales",
           "field":{"calculationType":"normal","fdId":"d1","fdType":"DATE","isAggregated":false,"level":"dataset",
           "metaType":"DIM","name":"OrderDate"}}})"},
      {"calendar on a month part without schema", R"({"selectorType":"CALENDAR","dsId":"dsX","field":{
          "fdId":"d1_month","name":"月","fdType":"SUB_DATE","granularity":"MONTH","parentFdName":"Order date"}})",
       R"({"source":{"displayType":"CSV","dsId":"dsX","dsName":"dsX","field":{"calculationType":"normal",
           "fdId":"d1","fdType":"DATE","isAggregated":false,"level":"dataset","metaType":"DIM",
           "name":"Order date"}}})"},
      {"granularity and parent name of other types are kept", R"({"selectorType":"DS_ELEMENTS","field":{
          "fdId":"d1_month","fdType":"SUB_DATE","granularity":"MONTH","parentFdName":""}})",
       R"({"source":{"displayType":"CSV","dsId":"","dsName":"","field":{"calculationType":"normal",
           "fdId":"d1_month","fdType":"SUB_DATE","granularity":"MONTH","isAggregated":false,"level":"dataset",
           "metaType":"DIM","name":null}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The link targets are empty, so a calendar has no cards to infer granularities from. That is
    // why the calendar without options ends at DAY; inference from cards has its own test below.
    auto meta = buildSelectorMeta(readSelectorRecord(selectorResult(c.record)), schemas, {});
    ASSERT_TRUE(meta.ok()) << meta.error().message();
    testing::expectMembers(*meta, c.want);
  }
}

// Cleaning trims, converts to upper case and then accepts only the known date granularities, with
// an empty string standing for refused. The match is on the whole word, so MONTHS and DAYOFWEEK
// fail although they begin with an accepted one. For a list, repeats are found after cleaning:
// "day" and "DAY" give one entry, at the place of the first.
TEST(SelectorPayloadTest, GranularityHelpers) {
  EXPECT_EQ(cleanGranularity(" month "), "MONTH");
  EXPECT_EQ(cleanGranularity("Quarter"), "QUARTER");
  for (const char* g : {"", "HOUR", "DAYOFWEEK", "MONTHS", "NONE"}) EXPECT_EQ(cleanGranularity(g), "") << g;
  EXPECT_EQ(cleanGranularities({"day", "HOUR", "week", "DAY", " year"}),
            (std::vector<std::string>{"DAY", "WEEK", "YEAR"}));

  struct Root {
    const char* fdID;
    const char* granularity;
    const char* want;
  };
  // A suffix is cut only if it is a known granularity, in any case, so order_id stays whole. It
  // need not agree with the granularity passed: a_b_year with DAY gives a_b, and only the last
  // part goes. The bare suffix _month is where the argument matters: with no granularity it is
  // kept as an ordinary ID, and with MONTH it is cut down to an empty root.
  const Root roots[] = {
      {"d1_quarter", "", "d1"},    {"order_id", "", "order_id"}, {"_month", "", "_month"}, {"d1_month", "MONTH", "d1"},
      {"d1_MONTH", "MONTH", "d1"}, {"d1_Week", "", "d1"},        {"", "MONTH", ""},        {"d1", "MONTH", "d1"},
      {"a_b_year", "DAY", "a_b"},  {"d1_month", "HOUR", "d1"},   {"_month", "MONTH", ""},
  };
  for (const Root& r : roots) EXPECT_EQ(rootDateFdID(r.fdID, r.granularity), r.want) << r.fdID << " " << r.granularity;
}

// Inference from linked cards: by root date column or parent name, DAY
// never, repeats once, skipped cards and unparseable metas.
TEST(SelectorPayloadTest, CalendarGranularitiesInferredFromLinkedCards) {
  const SchemaMap schemas = schemaMap(R"({"ds":{"dsId":"ds","columns":[{"fdId":"d1","name":"OrderDate",
      "fdType":"DATE"}]}})");
  // The meta has to be a JSON string inside the card and not a nested object, so it is quoted
  // before it is put in. This also lets card d carry text that is not JSON while the card around
  // it still parses.
  auto card = [](const char* id, int cdType, const char* meta) {
    std::string m = meta;
    return cardPayload(std::string(R"({"card":{"cdId":")") + id + R"(","dsId":"ds","cdType":)" +
                       std::to_string(cdType) + R"(,"meta":)" + json::quoteString(m, false) + "}}");
  };
  // Each card stands for one rule. Card a matches by the root d1 and, for x_year, by the parent
  // name OrderDate; it also has a DAY entry and a repeated QUARTER. Card b shows that cdType 7 is
  // counted. Card c has the same shape but cdType 1, and its WEEK must not turn up in any result.
  // Card d has a meta that cannot be parsed and must be passed over without an error.
  const std::vector<payload::CardPayload> cards = {
      card("a", 0, R"({"chartMain":{"zoneData":{"row":[{"fdId":"d1_quarter","granularity":"QUARTER"},
          {"fdId":"d1","granularity":"DAY"}],"column":[{"fdId":"x_year","granularity":"year",
          "parentFdName":"OrderDate"},{"fdId":"d1_quarter","granularity":"QUARTER"}]}}})"),
      card("b", 7, R"({"chartMain":{"zoneData":{"row":[{"fdId":"d1_month","granularity":"MONTH"}]}}})"),
      card("c", 1, R"({"chartMain":{"zoneData":{"row":[{"fdId":"d1_week","granularity":"WEEK"}]}}})"),
      card("d", 0, "not json"),
  };
  LinkTargetList targets;
  for (const auto& c : cards) targets.push_back(&c);
  // Each record goes through the same reading step as in a real conversion, and the schemas and
  // targets are captured by reference, so the cases differ only in what the selector itself says.
  auto options = [&](const char* record) {
    return calendarGranularityOptions(readSelectorRecord(selectorResult(record)), schemas, targets);
  };
  // Zones in key order: column before row.
  EXPECT_EQ(options(R"({"selectorType":"CALENDAR","dsId":"ds","field":{"fdId":"d1","name":"OrderDate"},
                        "linkToAll":true})"),
            (std::vector<std::string>{"YEAR", "QUARTER", "MONTH"}));
  // Index 1 reaches card b, which gives MONTH, and none of the other targets adds anything. The
  // index -1 with a card ID and the index 9, beyond the four cards, are ignored here. Inference is
  // only a best guess at the options; refusing a bad link is left to the settings, as the failure
  // test above shows.
  EXPECT_EQ(options(R"({"selectorType":"CALENDAR","dsId":"ds","field":{"fdId":"d1","name":"OrderDate"},
                        "targetCards":[{"cardIndex":1},{"cardIndex":2},{"cardIndex":3},{"cardIndex":-1,"cardId":"x"},
                                       {"cardIndex":9}]})"),
            (std::vector<std::string>{"MONTH"}));
  // With no link at all nothing is inferred and the result falls back to DAY. DAY is thus a last
  // resort: in the linkToAll case the DAY entry of card a is left out of the list.
  EXPECT_EQ(options(R"({"selectorType":"CALENDAR","dsId":"ds","field":{"fdId":"d1","name":"OrderDate"}})"),
            (std::vector<std::string>{"DAY"}));
  // Registered options, then the default, then the field's own granularity win over inference.
  EXPECT_EQ(options(R"({"selectorType":"CALENDAR","field":{"fdId":"d1"},"linkToAll":true,"defaultGranularity":
                        "week","granularityOptions":["HOUR"]})"),
            (std::vector<std::string>{"WEEK"}));
  // Linked to all cards, inference alone would find more for the root d1, such as QUARTER and
  // MONTH. The result holds just YEAR because the field's own granularity settles the question
  // before any card is looked at.
  EXPECT_EQ(options(R"({"selectorType":"CALENDAR","field":{"fdId":"d1_year","granularity":"year"},
                        "linkToAll":true})"),
            (std::vector<std::string>{"YEAR"}));
  // At this level repeats are kept: both d1_quarter entries of card a are reported, one from each
  // zone. Dropping repeats is left to calendarGranularityOptions, which has to do it across cards
  // anyway.
  EXPECT_EQ(granularitiesUsedByCard(cards[0].Card.Meta->str(), "d1", ""), (std::vector<std::string>{"QUARTER", "QUARTER"}));
  // With an empty root ID only the parent name can match. The entries that have no parent name
  // must not count as a match for the empty ID, so x_year is the only one left, and its "year"
  // comes back cleaned.
  EXPECT_EQ(granularitiesUsedByCard(cards[0].Card.Meta->str(), "", "OrderDate"), (std::vector<std::string>{"YEAR"}));
  // Valid JSON whose top level is not an object is handled like a meta without zones and gives an
  // empty list.
  EXPECT_TRUE(granularitiesUsedByCard("[]", "d1", "OrderDate").empty());

  auto record = readSelectorRecord(selectorResult(R"({"defaultGranularity":"quarter"})"));
  // The three calls walk down the order of choice: the wanted default if the options hold it,
  // after cleaning "quarter" to QUARTER; otherwise the first option; and DAY if there are no
  // options. A default outside a non-empty list is therefore never returned.
  EXPECT_EQ(defaultCalendarGranularity(record, {"MONTH", "QUARTER"}), "QUARTER");
  EXPECT_EQ(defaultCalendarGranularity(record, {"MONTH"}), "MONTH");
  EXPECT_EQ(defaultCalendarGranularity(record, {}), "DAY");
}

// ---- tree, layer-tree, combination, parameter and time-macro meta -------------------------------

TEST(SelectorPayloadTest, SpecialMetaAndRefusals) {
  // The columns are built to trip one check each. lt has a layer tree ID of blanks, which counts
  // as none, while that of lt2 is valid once trimmed to "L2". flag is marked only by isAggregated
  // and win only by its calculation type, so each of the two marks must be enough for a refusal.
  // The empty name of ds separates the types: a layer tree falls back to the dsId, while a
  // combination keeps the name empty.
  const SchemaMap schemas = schemaMap(R"({
      "ds":{"dsId":"ds","name":"","displayType":"ORACLE","columns":[
        {"fdId":"a","name":"A","fdType":"STRING"},{"fdId":"b","name":"B","alias":"Bee","fdType":"STRING"},
        {"fdId":"lt","name":"Org","fdType":"STRING","layerTreeId":"  "},
        {"fdId":"lt2","name":"Org2","fdType":"STRING","layerTreeId":" L2 "},
        {"fdId":"agg","name":"Agg","fdType":"DOUBLE","calculationType":"aggregation"},
        {"fdId":"win","name":"Win","fdType":"DOUBLE","calculationType":"window"},
        {"fdId":"flag","name":"Flag","fdType":"DOUBLE","isAggregated":true}]},
      "named":{"dsId":"named","name":"Named","columns":[{"fdId":"a","name":"A","fdType":"STRING"}]}})");
  // Each case is either a refusal or a success, and error decides which. Refusals leave want at
  // its default, as there is no meta to look at.
  struct Case {
    const char* rule;
    const char* record;
    const char* error;  // empty: the meta must hold `want`
    const char* want = "";
  };
  // IDs are compared trimmed, so " a" repeats "a", yet a tree writes them as given. A tree with a
  // path loses its filter level, even a given RESULT. A layer tree replaces filterType NI with IN
  // and a non-text fdType with the schema's. A column's seqNo is its position from 0, so b has 1.
  // For a macro default the parameter's own text goes to expr and the selector's "x" is not used.
  // A time macro option without value copies its expr, but an explicit empty list stays empty.
  const Case cases[] = {
      {"tree with one field", R"({"selectorType":"TREE","fields":[{"fdId":"a","name":"A"}]})",
       "TREE selector requires at least two ordered fields"},
      {"tree field without name",
       R"({"selectorType":"TREE","fields":[{"fdId":"a","name":"A"},{"fdId":"b","name":" "}]})",
       "TREE selector fields require fdId and name"},
      {"tree field of another dataset", R"({"selectorType":"TREE","dsId":"ds","fields":[{"fdId":"a","name":"A"},
          {"fdId":" z ","name":"Zed"}]})",
       R"(TREE selector field "Zed" (fdId=z) does not belong to dataset ds)"},
      {"tree without schema, with path", R"({"selectorType":"TREE","dsId":"none","treeWithPath":true,
          "fields":[{"fdId":" a","name":"A ","fdType":""},{"fdId":"q","name":"Q","fdType":"INT"}],
          "filterLevel":"RESULT",
          "displayType":"flat","treeShowConfirm":true,"defaultValueType":"FIXED_VALUE"})",
       "",
       R"({"source":{"displayType":"CSV","dsId":"none","dsName":"none","fieldSeq":[
           {"calculationType":"normal","fdId":" a","fdType":"STRING","isAggregated":false,"level":"dataset",
            "metaType":"DIM","name":"A "},
           {"calculationType":"normal","fdId":"q","fdType":"INT","isAggregated":false,"level":"dataset",
            "metaType":"DIM","name":"Q"}]},
           "filterLevel":null,"display":{"showConfirm":true,"showExclude":false,"type":"flat"},"filterType":"IN",
           "defaultValue":[],"defaultDisplayValue":[],"withPath":true,"valueType":"FIXED_VALUE"})"},
      {"tree without path has a filter level", R"({"selectorType":"TREE","fields":[{"fdId":"a","name":"A"},
          {"fdId":"b","name":"B"}],"defaultValueType":"","filterType":"NI"})",
       "", R"({"filterLevel":"DETAIL","valueType":"FIXED_VALUE","filterType":"NI","display":{"showExclude":false}})"},
      {"layer tree without name", R"({"selectorType":"LAYER_TREE","field":{"fdId":"lt"}})",
       "LAYER_TREE selector requires a field with fdId and name"},
      {"layer tree without schema", R"({"selectorType":"LAYER_TREE","dsId":"x","field":{"fdId":"lt","name":"Org"}})",
       "LAYER_TREE selector requires schema for dataset x"},
      {"layer tree on a blank layer tree ID", R"({"selectorType":"LAYER_TREE","dsId":"ds",
          "field":{"fdId":"lt","name":" Org "}})",
       R"(LAYER_TREE selector field "Org" (fdId=lt) has no layerTreeId in dataset ds)"},
      {"layer tree on an unknown column",
       R"({"selectorType":"LAYER_TREE","dsId":"ds","field":{"fdId":"q","name":"Q"}})",
       R"(LAYER_TREE selector field "Q" (fdId=q) has no layerTreeId in dataset ds)"},
      {"layer tree", R"({"selectorType":"LAYER_TREE","dsId":"ds","filterType":"NI","multiSelect":true,
          "field":{"fdId":"lt2","name":"Org2","extra":1,"fdType":5},"defaultValue":[["x$lt$0"]]})",
       "",
       R"({"filterType":"IN","valueType":"FIXED_VALUE","display":{},"multiSelect":true,"defaultValue":[["x$lt$0"]],
           "defaultDisplayValue":[],"source":{"displayType":"ORACLE","dsId":"ds","dsName":"ds",
           "field":{"extra":1,"fdId":"lt2","fdType":"STRING","layerTreeId":"L2","name":"Org2"}}})"},
      {"combination without fields", R"({"selectorType":"COMBINATION","dsId":"ds"})",
       "COMBINATION selector requires at least one bound field"},
      {"combination without schema", R"({"selectorType":"COMBINATION","dsId":"x","fields":[{"fdId":"a","name":"A"}]})",
       "COMBINATION selector requires schema for dataset x"},
      {"combination on another dataset's column", R"({"selectorType":"COMBINATION","dsId":"ds",
          "fields":[{"fdId":"zz","name":"Z"}]})",
       R"(COMBINATION selector field "Z" (fdId=zz) does not belong to dataset ds)"},
      {"combination repeat", R"({"selectorType":"COMBINATION","dsId":"ds","fields":[{"fdId":"a","name":"A"},
          {"fdId":" a","name":"A2"}]})",
       R"(COMBINATION selector fields must not repeat "A2")"},
      {"combination on a parameter", R"({"selectorType":"COMBINATION","dsId":"ds","fields":[{"fdId":"a","name":"A",
          "dpId":"p"}]})",
       R"(COMBINATION selector field "A" must be a dataset dimension, not a dynamic parameter)"},
      {"combination on aggregations", R"({"selectorType":"COMBINATION","dsId":"ds","fields":[{"fdId":"flag",
          "name":"Flag"}]})",
       R"(COMBINATION selector field "Flag" must be a dataset dimension, not an aggregation or window calculation)"},
      {"combination on a window column", R"({"selectorType":"COMBINATION","dsId":"ds","fields":[{"fdId":"win",
          "name":"Win"}]})",
       R"(COMBINATION selector field "Win" must be a dataset dimension, not an aggregation or window calculation)"},
      {"combination display type", R"({"selectorType":"COMBINATION","dsId":"ds","fields":[{"fdId":"a","name":"A"}],
          "combinationDisplayType":"TREE"})",
       R"(COMBINATION selector display type "TREE" is invalid)"},
      {"combination with an empty schema name", R"({"selectorType":"COMBINATION","dsId":"ds","showColName":true,
          "fields":[{"fdId":"b","name":" Bee "}],"combinationDefaultValue":[{"type":"condition"}]})",
       "",
       R"({"source":{"displayType":"ORACLE","dsId":"ds","dsName":"","fieldSeq":[{"calculationType":"normal",
           "dsId":"ds","fdId":"b","fdType":"STRING","alias":"Bee","isAggregated":false,"isDetectionSensitive":false,
           "isEncrypt":false,"isSensitive":false,"level":"dataset","metaType":"DIM","name":"Bee","seqNo":1}]},
           "display":{"showColName":true,"type":"DEFAULT"},"defaultValue":[{"type":"condition"}],
           "props":{"canClear":false}})"},
      {"combination keeps the schema name", R"({"selectorType":"COMBINATION","dsId":"named",
          "fields":[{"fdId":"a","name":"A"}],"combinationDisplayType":"STANDARD"})",
       "",
       R"({"defaultValue":[],"display":{"showColName":false,"type":"STANDARD"},
           "dsInfo":{"columns":[{"calculationType":"normal","dsId":"named","fdId":"a","fdType":"STRING",
           "isAggregated":false,"isDetectionSensitive":false,"isEncrypt":false,"isSensitive":false,"level":"dataset",
           "metaType":"DIM","name":"A","seqNo":0}],"displayType":"CSV","dsId":"named","name":"Named",
           "storageId":"named"}})"},
      {"parameter without one", R"({"selectorType":"PARAMETER"})", "parameter selector requires a global parameter"},
      {"parameter with a blank dpId", R"({"selectorType":"PARAMETER","parameter":{"dpId":" "}})",
       "parameter selector requires a global parameter"},
      {"parameter with a macro default", R"({"selectorType":"PARAMETER","defaultValueType":"TIME_MACRO",
          "defaultValue":["x"],"parameter":{"dpId":"p","name":"Day","valueType":"DATE","defaultValue":"{{{today}}}",
          "optionValue":null}})",
       "",
       R"({"parameter":{"customize":false,"defaultValue":"{{{today}}}","dpId":"p","inheritParent":false,
           "multiple":false,"name":"Day","optionValue":[],"valueType":"DATE"},"options":[],
           "defaultValue":{"expr":["{{{today}}}"],"value":[],"valueType":"TIME_MACRO"},
           "display":{"showColName":false},"filterType":null})"},
      {"parameter of numbers", R"({"selectorType":"PARAMETER","defaultValue":["5"],"showColName":true,
          "parameter":{"dpId":"p","name":"Rate","valueType":"NUMBER","defaultValue":"5","inheritParent":true}})",
       "", R"({"defaultValue":{"expr":[],"value":["5"],"valueType":"FIXED_VALUE"},"display":{"showColName":true}})"},
      {"parameter of one text", R"({"selectorType":"PARAMETER","parameter":{"dpId":"p","valueType":"STRING",
          "optionValue":["a"]}})",
       "",
       R"({"defaultValue":{"expr":[],"value":[],"valueType":"FIXED_VALUE"},"options":["a"],
           "display":{"showColName":false,"type":"SearchList"}})"},
      {"parameter of texts shown as chosen", R"({"selectorType":"PARAMETER","displayType":"CheckBox",
          "parameter":{"dpId":"p","valueType":"STRING","multiple":true}})",
       "", R"({"display":{"showColName":false,"type":"CheckBox"}})"},
      {"parameter of customisable texts", R"({"selectorType":"PARAMETER","parameter":{"dpId":"p",
          "valueType":"STRING","multiple":true,"customize":true}})",
       "", R"({"display":{"showColName":false}})"},
      {"time macro", R"({"selectorType":"TIME_MACRO","timeMacroDefault":"Today","filterType":"IN",
          "timeMacroOptions":[{"name":"Today","expr":["TODAY"]},{"name":"Week","expr":["LAST_7_DAY"],"value":[]},
          {"name":"Set","value":["a"]}]})",
       "",
       R"({"options":[{"expr":["TODAY"],"name":"Today","value":["TODAY"]},{"expr":["LAST_7_DAY"],"name":"Week",
           "value":[]},{"expr":[],"name":"Set","value":["a"]}],"defaultValue":"Today",
           "display":{"showColName":false,"showDatePicker":true},"granularityOptions":["DAY"],
           "filterLevel":"DETAIL","filterType":null,"props":{"canClear":false},"selectorType":"TIME_MACRO"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The refusals are tested on buildSelectorMeta directly, so the messages in the table carry no
    // "build selector meta: " prefix. That prefix is added one level up and checked in the test of
    // the wrapped failures.
    auto meta = buildSelectorMeta(readSelectorRecord(selectorResult(c.record)), schemas, {});
    // The text is turned into a std::string to test for emptiness, since comparing the pointer
    // with "" would compare addresses.
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(meta.ok()) << meta.error().message();
      testing::expectMembers(*meta, c.want);
    } else {
      // This check has to stop the test, because the next line reads the error of the result and
      // there is none if the meta was built. The whole message is compared, which also pins the
      // dataset, field name and trimmed ID that it quotes.
      ASSERT_FALSE(meta.ok());
      EXPECT_EQ(meta.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace tv::convert
