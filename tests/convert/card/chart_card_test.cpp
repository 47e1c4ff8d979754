// The chart-card converter: four representative cards converted and
// compared byte for byte with their payload fixtures; the card meta's zone
// data and descriptions, dataset info and payload members by the edge cases
// of each; and the conversion failures with their messages.
//
// Fixtures: fixtures/<name>.card.json holds {schema, parameters, card} (the
// card as the card builder registers it); fixtures/<name>.payload.json the
// expected payload. TARNVUE_UPDATE_FIXTURES=1 rewrites the expected files.
#include "convert/card/chart_card.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "convert/card/json_fixture.h"
#include "support/scoped_env.h"
#include "base/json/json_decode.h"
#include "base/json/json_tree.h"
#include "base/timefmt.h"

namespace tv::convert {
namespace {

using runtime::CardResult;
using runtime::DatasetSchema;
using runtime::DynamicParameter;
using testing::fixturePath;
using testing::parsed;
using testing::readFile;
using testing::records;
using testing::schemaOf;
using testsupport::ScopedEnv;

// A card with its run: the schemas and the global parameters.
struct Input {
  // The conversion changes this card in place: zone aliases are folded away and missing field IDs
  // are filled in. Tests read those results back from here after convert().
  CardResult card;
  // Schemas by dataset ID. The entries are shared pointers, so copying the map makes two inputs
  // refer to the same schema objects.
  SchemaMap schemas;
};

// Builds an input from a {schema, parameters, card} document. The schema may be absent, which
// leaves the map empty; the card must be there, as its pointer is dereferenced unchecked.
Input inputOf(const json::Value& doc) {
  Input in;
  if (const json::Value* schema = doc.get("schema")) {
    std::shared_ptr<DatasetSchema> s = schemaOf(*schema);
    in.schemas[s->DsID] = s;
  }
  // A decode error is reported with EXPECT because ASSERT returns without a value and so cannot be
  // used in a function that returns an Input. The test carries on with whatever was decoded.
  Error err = decodeJSON(*doc.get("card"), in.card);
  EXPECT_FALSE(err) << err.message();
  in.card.Parameters = std::make_shared<std::vector<DynamicParameter>>(records<DynamicParameter>(doc.get("parameters")));
  return in;
}

// Converts with the card's own ID at a fixed time (2026-01-01 00:00:00.3 UTC).
Result<payload::CardPayload> convert(Input& in) {
  // The payload writes its creation and update times as local date text, so both the time zone and
  // the clock are pinned. Both guards have to be alive while the conversion on the last line runs.
  ScopedEnv tz("TZ", "UTC");
  ScopedEnv clock(kFixedClockEnv, "1767225600.3");
  return CardResultToPayload(in.card, in.card.CardID, payload::PackagerConfig{}, in.schemas);
}

// The whole path from registered card to written payload, compared as text, so a change in member
// order, indentation or escaping fails as surely as a changed value.
TEST(ChartCardPayloadFixtures, RepresentativeCardsByteForByte) {
  for (const char* name : {"bar_filter_sort", "pivot_mini_charts_grand_totals", "global_parameter_formula",
                           "metric_groups"}) {
    Input in = inputOf(parsed(readFile(fixturePath(std::string(name) + ".card.json"))));
    Result<payload::CardPayload> payload = convert(in);
    ASSERT_TRUE(payload.ok()) << name << ": " << payload.error().message();
    const std::string got = json::writeIndented(payload->toJSON()) + "\n";
    const std::string expectedPath = fixturePath(std::string(name) + ".payload.json");
    // In update mode the new text is written before the comparison reads the file. The temporary
    // stream is destroyed at the end of this statement, which flushes and closes it, so the read
    // below sees the complete text and compares it with itself.
    if (std::getenv("TARNVUE_UPDATE_FIXTURES") != nullptr) std::ofstream(expectedPath, std::ios::binary) << got;
    EXPECT_EQ(got, readFile(expectedPath)) << name;
  }
}

// A copy of a card result shares the JSON containers of its Raw and of its
// zone fields with the original, as copies of JSON values do: converting a
// copy (the conversion ahead converts copies, to count their draws) leaves
// the original as it was only while every converter clones what it
// changes. One that changes a shared container fails here.
TEST(ChartCardPayloadFixtures, ConvertingACopyLeavesTheOriginal) {
  for (const char* name : {"bar_filter_sort", "pivot_mini_charts_grand_totals", "global_parameter_formula",
                           "metric_groups"}) {
    Input in = inputOf(parsed(readFile(fixturePath(std::string(name) + ".card.json"))));
    // Writes out the three places a shared container could be reached from: the card's own JSON,
    // its Raw object, and the fields of each zone under the zone's name. Leaving one out would let
    // a change there go unnoticed.
    auto written = [](const CardResult& card) {
      std::string text = json::write(card.toJSON()) + "\n" + json::write(json::Value(card.Raw));
      for (const auto& [zone, fields] : card.Zones) {
        for (const runtime::ZoneField& f : fields) text += "\n" + zone + " " + json::write(f.toJSON());
      }
      return text;
    };
    // The text has to be taken before the copy is converted; afterwards a change through a shared
    // container would be in both texts and the comparison would pass.
    const std::string before = written(in.card);
    Input copy{in.card, in.schemas};
    Result<payload::CardPayload> payload = convert(copy);
    ASSERT_TRUE(payload.ok()) << name << ": " << payload.error().message();
    EXPECT_EQ(written(in.card), before) << name;
  }
}

// ---- edge cases --------------------------------------------------------------------------

// A card result from its registered JSON, over a small sales dataset.
Input card(const std::string& cardJSON, const std::string& schemaJSON =
                                            R"({"dsId":"ds1","displayType":"MYSQL","columns":[)"
                                            R"({"fdId":"f1","name":"Region","fdType":"STRING"},)"
                                            R"({"fdId":"f2","name":"Sales","fdType":"DOUBLE"}]})") {
  // The arguments are spliced in as text, so each must be a complete JSON object. The parameter
  // list is always empty, which is why a card that refers to a global parameter fails to convert
  // here.
  return inputOf(parsed(R"({"schema":)" + schemaJSON + R"(,"parameters":[],"card":)" + cardJSON + "}"));
}

// The payload holds the card meta as JSON text, so it is parsed again before a test can look
// inside. The payload must come from a successful conversion.
json::Value metaOf(const payload::CardPayload& p) { return parsed(p.Card.Meta->str()); }

// Flattens the zone descriptions into one line in the order they are listed, so a comparison
// checks the order and the absence of extra zones as well as the values. A row zone limited to one
// field without aggregation reads "row:1:false".
std::string zoneInfoText(const json::Value& meta) {
  std::string out;
  for (const json::Value& d : meta.get("chartMain")->get("zoneInfo")->asArray()) {
    if (!out.empty()) out += " ";
    out += d.get("zoneId")->asString() + ":" + json::write(*d.get("maxCount")) + ":" +
           json::write(*d.get("needAggregation"));
  }
  return out;
}

// One dimension and one metric as bare JSON objects, without list brackets, so that tests can join
// them with commas inside a zone. Their field IDs f1 and f2 are those of the default dataset in
// card().
const char* const kRegion = R"({"key":"r","fdId":"f1","name":"Region","fdType":"STRING","metaType":"DIM"})";
const char* const kSales = R"({"key":"s","fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC","aggrType":"SUM"})";

// The text in more follows the last fixed member, so it must be empty or begin with a comma. It
// may repeat a member: CardMembers gives settings a second time and expects the later value to
// replace the empty one.
std::string cardJSON(const std::string& chartType, const std::string& zones, const std::string& more = "") {
  return R"({"chartType":")" + chartType + R"(","name":"c","cardId":"c1","dsId":"ds1","zones":)" + zones +
         R"(,"settings":{},"description":"")" + more + "}";
}

// The chart type decides the zones that are described, their limits and whether they aggregate.
// With the same row and metric, a PIE takes one row field and 20 metrics, while a DETAIL_TABLE has
// no limit on either (-1) and aggregates nothing.
TEST(ChartCardMeta, ZoneDescriptionsByChartType) {
  struct Case {
    const char* chartType;
    std::string zones;
    const char* want;  // zoneId:maxCount:needAggregation
  };
  const std::string basic = std::string(R"({"row":[)") + kRegion + R"(],"metric":[)" + kSales + "]}";
  // The zones a card gives matter too: metricAdditional is described under the name
  // metric_additional, and a tooltip or target zone gets its entry even when its list is empty, as
  // on the KPI card.
  const Case cases[] = {
      {"PIE", basic, "row:1:false column:-1:false metric:20:true filters:20:false sorting:20:true"},
      {"DETAIL_TABLE", basic, "row:-1:false column:-1:false metric:-1:false filters:20:false sorting:20:false"},
      {"GROUPED_COLUMN_WITH_LINE", basic,
       "row:-1:false column:-1:false metric:-1:true filters:20:false sorting:20:true metric_additional:20:true"},
      {"BASIC_LINE", std::string(R"({"metricAdditional":[)") + kSales + R"(],"tooltip":[)" + kSales + "]}",
       "row:-1:false column:-1:false metric:-1:true filters:20:false sorting:20:true metric_additional:20:true "
       "tooltip:-1:false"},
      // A KPI card describes its split and tooltip zones once.
      {"KPI_CARD", std::string(R"({"metric":[)") + kSales + R"(],"split":[)" + kRegion + R"(],"tooltip":[],"target":[]})",
       "metric:20:true filters:20:false sorting:20:true split:1:false tooltip:20:true target:-1:false"},
  };
  for (const Case& c : cases) {
    Input in = card(cardJSON(c.chartType, c.zones));
    Result<payload::CardPayload> p = convert(in);
    ASSERT_TRUE(p.ok()) << c.chartType << ": " << p.error().message();
    json::Value meta = metaOf(*p);
    EXPECT_EQ(zoneInfoText(meta), c.want) << c.chartType;
    // Every described zone must have an entry in the zone data, including zones such as filters
    // that the card never supplied.
    const json::Object& zoneData = meta.get("chartMain")->get("zoneData")->asObject();
    for (const json::Value& d : meta.get("chartMain")->get("zoneInfo")->asArray()) {
      EXPECT_TRUE(zoneData.contains(d.get("zoneId")->asString())) << c.chartType;
    }
  }
  // The combined chart gets its additional metric zone without the card giving one: an empty list
  // in the data, and as the last description one that is plotted on the secondary axis.
  Input line = card(cardJSON("GROUPED_COLUMN_WITH_LINE", basic));
  json::Value meta = metaOf(*convert(line));
  EXPECT_EQ(json::write(*meta.get("chartMain")->get("zoneData")->get("metric_additional")), "[]");
  EXPECT_EQ(json::write(*meta.get("chartMain")->get("zoneInfo")->asArray().back().get("setting")),
            R"({"plotOn":"secondary"})");
  EXPECT_EQ(json::write(*meta.get("chartMain")->get("isSplit")), "false");
}

// Follows fields from their registered spelling to the one in the card meta: renamed zones,
// renamed and reshaped members, filled-in keys, and the card-level colour and summary settings.
TEST(ChartCardMeta, ZoneAliasesAndFieldObjects) {
  // The input gives both "sort" and "sorting", so that the order of the merged zone can be seen,
  // and pads or empties the keys to show trimming and filling in.
  Input in = card(cardJSON(
      "BASIC_BAR",
      std::string(R"({"row":[{"key":" r ","fdId":"f1","name":"Region","fdType":"STRING","metaType":"DIM","sortType":"DESC",)"
                  R"("customSort":["b","a"],"filterValue":[]}],"sort":[)") +
          kSales + R"(],"sorting":[)" + kRegion + R"(],"color":[{"fdId":"f1","name":"Region","fdType":"STRING",)"
          R"("metaType":"DIM","fieldFormat":{"itemSetting":null}}],)"
          R"("metric":[{"key":"","fdId":"f9","name":"Rate","fdType":"DOUBLE","metaType":"METRIC","formula":"SUM([a])*1",)"
          R"("calculationType":"aggregation","advancedCalc":{"type":"rank"},"hasSubTotal":false,"isVirtual":true}]})",
      R"(,"colorBySetting":{"preset":"p1"},"themeColor":{"tcId":"t1"},"summarySet":true,"summary":{"label":"总计","extra":1})"));
  Result<payload::CardPayload> p = convert(in);
  ASSERT_TRUE(p.ok()) << p.error().message();
  // The aliases are gone from the caller's card itself and not just from the payload, because the
  // conversion works on the card it is handed.
  EXPECT_EQ(in.card.Zones.count("sort"), 0u);
  EXPECT_EQ(in.card.Zones.count("color"), 0u);
  json::Value meta = metaOf(*p);
  const json::Value& zoneData = *meta.get("chartMain")->get("zoneData");
  // The Sales field f2, given under the alias "sort", comes ahead of the Region field f1 that was
  // given under "sorting".
  EXPECT_EQ(json::write(*zoneData.get("sorting")->asArray()[0].get("fdId")), R"("f2")");
  // What changes on the way: the key " r " is trimmed to "r", sortType becomes ordering, and the
  // bare customSort list is wrapped in an object that is turned on. The empty filterValue list is
  // kept and not dropped as if it were absent.
  EXPECT_EQ(json::write(*zoneData.get("row")),
            R"([{"calculationType":"normal","customSort":{"sortOrder":["b","a"],"turnedOn":true},"fdId":"f1",)"
            R"("fdType":"STRING","filterValue":[],"isAggregated":false,"key":"r","level":"dataset","metaType":"DIM",)"
            R"("name":"Region","ordering":"DESC"}])");
  // A virtual aggregation is aggregated but reads from the dataset.
  const json::Value& rate = zoneData.get("metric")->asArray()[0];
  // A blank key is replaced by a generated one of ten characters. Only its length is checked,
  // since the value is not fixed.
  EXPECT_EQ(rate.get("key")->asString().size(), 10u);
  EXPECT_EQ(json::write(*rate.get("isAggregated")), "true");
  EXPECT_EQ(json::write(*rate.get("level")), R"("dataset")");
  // The formula is not repeated in the zone field.
  EXPECT_EQ(rate.get("formula"), nullptr);
  EXPECT_EQ(json::write(*rate.get("advCalc")), R"({"type":"rank"})");
  // An explicit false is written out, which keeps it distinct from a member that was not given.
  EXPECT_EQ(json::write(*rate.get("hasSubTotal")), "false");
  // The field's null itemSetting is replaced by an object that holds the card's colorBySetting, so
  // a null counts as unset here.
  EXPECT_EQ(json::write(*zoneData.get("colorBy")->asArray()[0].get("fieldFormat")),
            R"({"itemSetting":{"metricItemSetting":{"preset":"p1"}}})");
  EXPECT_EQ(json::write(*meta.get("chartMain")->get("props")), R"({"themeColor":{"tcId":"t1"}})");
  // The given label and the unknown member extra are laid over a full set of defaults, so members
  // the card leaves out still appear in the summary.
  EXPECT_EQ(json::write(*meta.get("summary")),
            R"({"aggrType":"NUL","extra":1,"fdId":"","fdType":"STRING","label":"总计","metaType":"NONE","name":"",)"
            R"("summaryType":"NONE"})");
}

// A KPI card's comparison fields have no zone of their own in the payload. They are appended to
// the metric list, and subZoneId ties each of them to the metric it compares with.
TEST(ChartCardMeta, KPICompareFieldsJoinTheMetricList) {
  // The first comparison field has no subZoneId and the second has a wrong one, "x". Both must end
  // up with "s", the key of the one metric.
  Input in = card(cardJSON("KPI_CARD", std::string(R"({"metric":[)") + kSales + R"(],"compare":[)" + kSales + "," +
                                           R"({"key":"c2","fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC",)"
                                           R"("subZoneId":"x"}]})"));
  json::Value meta = metaOf(*convert(in));
  const json::Value& zoneData = *meta.get("chartMain")->get("zoneData");
  EXPECT_EQ(zoneData.get("compare"), nullptr);
  const json::Array& metric = zoneData.get("metric")->asArray();
  // One metric plus two comparison fields.
  ASSERT_EQ(metric.size(), 3u);
  EXPECT_EQ(metric[0].get("subZoneId"), nullptr);
  EXPECT_EQ(metric[1].get("subZoneId")->asString(), "s");
  EXPECT_EQ(metric[2].get("subZoneId")->asString(), "s");
  // No description is left for the compare zone. Target is missing as well, because unlike the KPI
  // card in ZoneDescriptionsByChartType this one does not give that zone.
  EXPECT_EQ(zoneInfoText(meta), "metric:20:true filters:20:false sorting:20:true split:1:false tooltip:20:true");
}

// Checks which members are written, which are left out and in what order, by searching the
// payload's text: the searched pieces span neighbouring members, so an extra one between them
// fails.
TEST(ChartCardPayload, CardMembers) {
  // No settings and no description: no keys; an empty dataset ID is still written.
  Input bare = card(R"({"chartType":" ","name":"c","cardId":"c1","dsId":"","zones":{},"settings":{},"description":""})");
  Result<payload::CardPayload> p = convert(bare);
  ASSERT_TRUE(p.ok()) << p.error().message();
  std::string text = json::write(p->toJSON());
  // The blank chart type converts without an error and writes no chartType: name follows cdType
  // directly. On the BASIC_BAR card further down, "chartType":4 stands between the two. The uId is
  // the one used when the configuration sets none.
  EXPECT_NE(text.find(R"("dsId":"","uId":"T-A-R-N-W-E-R-K-U-I-D","cdType":0,"name":"c","meta":)"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("\"settings\""), std::string::npos);
  EXPECT_EQ(text.find("\"dsInfo\""), std::string::npos);
  EXPECT_NE(text.find(R"("displayType":0,"ctime":"2026-01-01 00:00:00.3","utime":"2026-01-01 00:00:00.3"})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("userPropertiesKeyAliasMap":{},"cardDataWriteBackTaskAPIs":[],"fontFamilyIdNameMap":{},)"
                      R"("resourceVersion":"1.0.0"})"),
            std::string::npos);

  // The configuration's domain and user; < > & escaped inside and outside the texts.
  Input named = card(cardJSON("BASIC_BAR", "{}", R"(,"settings":{"title":"a<b"})"));
  // The name is set after decoding, so the card keeps the plain ampersand and the escape seen
  // below comes from writing the payload.
  named.card.Name = "A & B";
  payload::PackagerConfig config;
  config.DomID = "dom";
  config.UID = "me";
  // The ID passed here wins over the card's own: the payload carries id9 and not c1.
  Result<payload::CardPayload> q = CardResultToPayload(named.card, "id9", config, named.schemas);
  ASSERT_TRUE(q.ok());
  text = json::write(q->toJSON());
  EXPECT_NE(text.find(R"({"cdId":"id9","domId":"dom","dsId":"ds1","uId":"me","cdType":0,"chartType":4,"name":"A \u0026 B")"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("settings":"{\"title\":\"a\\u003cb\"}")"), std::string::npos) << text;
}

// Covers the dataset-info text: the defaults filled into each column, the calculated fields
// appended after the columns, and the dataset's parameters.
TEST(ChartCardPayload, DatasetInfo) {
  // The same calculated field stands in two zones without a field ID or type, and the dataset has
  // a display type that is not known.
  Input in = card(
      cardJSON("BASIC_BAR",
               R"({"metric":[{"key":"a","fdId":"","name":"Calc","fdType":"","metaType":"METRIC","formula":"SUM([x])*1"}],)"
               R"("tooltip":[{"key":"b","fdId":"","name":"Calc","fdType":"","metaType":"METRIC","formula":"SUM([x])*1"}]})"),
      R"({"dsId":"ds1","displayType":"NOT_A_TYPE","sourceType":"SQL","columns":[)"
      R"({"fdId":"f1","name":"D","fdType":"DOUBLE"},{"fdId":"f2","name":"L","fdType":"LONG","alias":"l","isVirtual":true,)"
      R"("formula":"1","calculationType":"aggregation"},{"fdId":"f3","name":"M","fdType":"INT","metaType":"METRIC"}],)"
      R"("dynamicParameters":[{"dpId":"dp1","name":"p","valueType":"STRING","defaultValue":"x"}]})");
  Result<payload::CardPayload> p = convert(in);
  ASSERT_TRUE(p.ok()) << p.error().message();
  // An unknown display type is no error. It becomes 0 here and "CSV" in the dataset-info text
  // below.
  EXPECT_EQ(*p->Card.DisplayType, 0);
  // Both zones' copies of the calculated field got one ID, and it is listed
  // once (aggregated only when the field says so).
  const std::string id = in.card.Zones["metric"][0].FdID;
  // A generated field ID has 24 characters.
  EXPECT_EQ(id.size(), 24u);
  EXPECT_EQ(in.card.Zones["tooltip"][0].FdID, id);
  // Defaults to note: without a metaType the plain column f1 becomes DIM and the aggregation f2
  // becomes METRIC. The calculated field is typed DOUBLE, takes seqNo 3 after the columns 0 to 2,
  // and has neither dsId nor level.
  EXPECT_EQ(*p->Card.DsInfo,
            R"({"columns":[{"calculationType":"normal","dsId":"ds1","fdId":"f1","fdType":"DOUBLE","isAggregated":false,)"
            R"("isDetectionSensitive":false,"isEncrypt":false,"isSensitive":false,"level":"dataset","metaType":"DIM",)"
            R"("name":"D","seqNo":0},{"alias":"l","calculationType":"aggregation","dsId":"ds1","fdId":"f2","fdType":"LONG",)"
            R"("formula":"1","isAggregated":true,"isDetectionSensitive":false,"isEncrypt":false,"isSensitive":false,)"
            R"("isVirtual":true,"level":"dataset","metaType":"METRIC","name":"L","seqNo":1},{"calculationType":"normal",)"
            R"("dsId":"ds1","fdId":"f3","fdType":"INT","isAggregated":false,"isDetectionSensitive":false,"isEncrypt":false,)"
            R"("isSensitive":false,"level":"dataset","metaType":"METRIC","name":"M","seqNo":2},{"calculationType":)"
            R"("aggregation","fdId":")" + id + R"(","fdType":"DOUBLE","formula":"SUM([x])*1","isAggregated":true,)"
            R"("isDetectionSensitive":false,"isEncrypt":false,"isSensitive":false,"metaType":"METRIC","name":"Calc",)"
            R"("seqNo":3}],"config":{"dynamicParameters":[{"customize":false,"defaultValue":"x","dpId":"dp1",)"
            R"("multiple":false,"name":"p","optionValue":[],"valueType":"STRING"}],"sourceType":"SQL"},)"
            R"("displayType":"CSV","dsId":"ds1","name":"","storageId":"ds1"})");
  // The dataset's parameter reaches the card meta's parameter entries.
  EXPECT_EQ(json::write(*metaOf(*p).get("chartMain")->get("props")->get("dynamicParameters")),
            R"([{"customize":false,"defaultValue":"x","dpId":"dp1","multiple":false,"name":"p","optionValue":[],)"
            R"("valueType":"STRING"}])");
  // Converting again keeps the IDs; a card without a schema has no dataset info.
  ASSERT_TRUE(convert(in).ok());
  // The first conversion stored the drawn ID in the card, so the second finds it filled in and
  // draws no other. An ID that changed between runs would break references to the field.
  EXPECT_EQ(in.card.Zones["metric"][0].FdID, id);
  in.schemas.clear();
  EXPECT_FALSE(convert(in)->Card.DsInfo.present());
}

// Cards on one dataset without calculated fields of their own share one
// dataset-info text through the conversion's cache; what they carry is what
// each would carry alone, the dataset's parameters reach their metas through
// the shared tree, and a card with a calculated field holds only its own
// columns beside the shared text.
TEST(ChartCardPayload, CardsOnOneDatasetShareOneDatasetInfo) {
  const std::string schema =
      R"({"dsId":"ds1","displayType":"MYSQL","sourceType":"SQL","columns":[)"
      R"({"fdId":"f1","name":"Region","fdType":"STRING"},{"fdId":"f2","name":"Sales","fdType":"DOUBLE"}],)"
      R"("dynamicParameters":[{"dpId":"dp9","name":"q","valueType":"STRING","defaultValue":"y"}]})";
  const std::string plain = cardJSON(
      "BASIC_BAR", R"({"row":[{"key":"r","fdId":"f1","name":"Region","fdType":"STRING","metaType":"DIM"}],)"
                   R"("metric":[{"key":"m","fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC"}]})");
  const std::string calculated = cardJSON(
      "BASIC_BAR", R"({"metric":[{"key":"a","fdId":"","name":"Calc","fdType":"","metaType":"METRIC",)"
                   R"("formula":"SUM([Sales])*2"}]})");
  Input first = card(plain, schema);
  Input second = card(plain, schema);
  // Copying the map copies shared pointers, so these cards refer to one schema object. The two
  // cards converted alone below have equal schemas in objects of their own.
  second.schemas = first.schemas;  // the same run
  Input own = card(calculated, schema);
  own.schemas = first.schemas;
  Input alone = card(plain, schema);
  Input ownAlone = card(calculated, schema);

  // The cached conversions bypass convert(), so the clock and time zone are pinned here too;
  // otherwise the times in the payloads would differ from those of the cards converted alone.
  ScopedEnv tz("TZ", "UTC");
  ScopedEnv clock(kFixedClockEnv, "1767225600.3");
  DsInfoCache cache;
  auto viaCache = [&](Input& in) { return CardResultToPayload(in.card, in.card.CardID, {}, in.schemas, &cache); };
  // The declarators are evaluated from left to right: first fills the cache, second finds its text
  // there, and own combines that text with its calculated field.
  Result<payload::CardPayload> a = viaCache(first), b = viaCache(second), c = viaCache(own);
  Result<payload::CardPayload> lone = convert(alone), ownLone = convert(ownAlone);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok() && lone.ok() && ownLone.ok());
  EXPECT_TRUE(a->Card.DsInfo->sameBuffer(*b->Card.DsInfo));
  EXPECT_FALSE(a->Card.DsInfo->sameBuffer(*c->Card.DsInfo));
  EXPECT_FALSE(a->Card.DsInfo->isSpliced());
  // Splicing needs both a calculated field and the cache. The plain card through the cache is not
  // spliced, and neither is the calculated one converted without it.
  EXPECT_TRUE(c->Card.DsInfo->isSpliced());
  EXPECT_FALSE(ownLone->Card.DsInfo->isSpliced());
  EXPECT_EQ(json::write(a->toJSON()), json::write(lone->toJSON()));
  EXPECT_EQ(json::write(b->toJSON()), json::write(lone->toJSON()));
  // The calculated field's ID is drawn afresh for each card: the rest is the same.
  std::string ownText = ownLone->Card.DsInfo->str();
  const std::string drawn = ownAlone.card.Zones["metric"][0].FdID;
  ASSERT_NE(ownText.find(drawn), std::string::npos);
  // Puts the cached card's drawn ID in place of the lone card's, after which the two texts have to
  // be equal byte for byte.
  ownText.replace(ownText.find(drawn), drawn.size(), own.card.Zones["metric"][0].FdID);
  EXPECT_EQ(*c->Card.DsInfo, ownText);
  // The record the package writes carries the text whole.
  EXPECT_NE(json::write(c->toJSON()).find(R"("dsInfo":)" + json::write(json::Value(ownText))), std::string::npos);
  // The size of a spliced text counts the shared part as well as the card's own columns.
  EXPECT_EQ(c->Card.DsInfo->size(), ownText.size());
  EXPECT_NE(c->Card.DsInfo->str().find("SUM([Sales])*2"), std::string::npos);
  // Checked on the second card, the one that took its dataset info from the cache, since a
  // parameter lost on that path would not show on the first.
  EXPECT_EQ(json::write(*metaOf(*b).get("chartMain")->get("props")->get("dynamicParameters")),
            R"([{"customize":false,"defaultValue":"y","dpId":"dp9","multiple":false,"name":"q","optionValue":[],)"
            R"("valueType":"STRING"}])");
}

// Each card breaks one rule and must fail with the exact message. The prefix tells the stage:
// errors found while building the meta begin with "build card meta:", while the parameter errors
// name the card by its ID.
TEST(ChartCardPayload, ConversionFailures) {
  struct Case {
    const char* name;
    std::string card;
    const char* error;
  };
  // The column field is what makes this a pivot table with a comparison field, which rules out
  // mini charts. The mini chart case after it has only a metric, so it gets past that rule and
  // fails on the default dataset's missing sourceType.
  const std::string pivotZones = std::string(R"({"row":[)") + kRegion + R"(],"column":[)" + kRegion +
                                 R"(],"metric":[)" + kSales + "]}";
  const Case cases[] = {
      {"unknown chart type", cardJSON("BAR_3D", "{}"),
       "card \"c\": unsupported chartType \"BAR_3D\"; this tarnvue version cannot build this card type"},
      {"grand total on a bar", cardJSON("BASIC_COLUMN", std::string(R"({"row":[)") + kRegion + "]}",
                                        R"(,"grandTotal":{"columnTotal":{"show":true}})"),
       "build card meta: grand total only supports PIVOT_TABLE and GROUPED_TABLE, got BASIC_COLUMN"},
      {"shown total without its zone", cardJSON("PIVOT_TABLE", "{}", R"(,"grandTotal":{"rowTotal":{"show":true}})"),
       "build card meta: setGrandTotal().rowTotal requires at least one column field"},
      {"dynamic group without candidates", cardJSON("PIVOT_TABLE", "{}",
                                                    R"(,"dynamicZoneGroups":[{"dzId":"d1","name":"g","zoneId":"row",)"
                                                    R"("metaType":"DIM","multiSelect":true,"orderType":"PRESET","defaultIndexes":[0]}])"),
       "build card meta: dynamic field group \"g\" has no candidates in zone \"row\""},
      {"mini chart beside a comparison field",
       cardJSON("PIVOT_TABLE", pivotZones, R"(,"miniChartOps":[{"op":"field","selector":{"index":0},"config":{"chartType":"progress"}}])"),
       "build card meta: setMiniChart() is not allowed when the pivot table has a comparison field in the column zone"},
      {"mini chart on a database without source type",
       cardJSON("PIVOT_TABLE", std::string(R"({"metric":[)") + kSales + "]}",
                R"(,"miniChartOps":[{"op":"setting","selector":{"index":0},"config":{}}])"),
       "build card meta: setMiniChart() cannot verify this database dataset because sourceType is missing; regenerate "
       "schema.js with tarnvue init <dsId> --force before enabling a mini chart (init writes the sourceType that "
       "the server's answer for the dataset gives as config.sourceType; while that answer holds none, a rerun writes "
       "schema.js without it again: a dataset route of the stand-in gives it as \"config\": {\"sourceType\": "
       "\"SQL\"}, as the README's recipe for a dataset route shows)"},
      {"auxiliary line off its axis",
       cardJSON("BASIC_LINE", std::string(R"({"metric":[)") + kSales + "]}",
                R"(,"props":{"auxiliaryLine":{"mainAxis":[{"valueType":"CALCULATED","chartFd":true,"key":"zz"}]}})"),
       "build card meta: auxiliaryLine.mainAxis[0] references a chart field that is not present on this axis"},
      {"unregistered global parameter",
       cardJSON("BASIC_BAR", R"({"metric":[{"key":"k","fdId":"c1","name":"x","fdType":"DOUBLE","metaType":"METRIC",)"
                             R"("formula":"[DYNAMIC_PARAMS.nope]"}]})"),
       "card c1: dynamic parameter \"nope\" is not registered in dynamic-parameters.js"},
      {"default of an unreferenced parameter",
       cardJSON("BASIC_BAR", "{}", R"(,"dynamicParameterDefaultOps":[{"dpId":"dp9","defaultValue":"v","inheritParent":false}])"),
       "card c1 does not reference dynamic parameter dp9"},
  };
  for (const Case& c : cases) {
    // A fresh input for each case, because a conversion changes its card even when it may fail
    // later on.
    Input in = card(c.card);
    Result<payload::CardPayload> p = convert(in);
    // A conversion that succeeds yields an empty text, which matches none of the expected
    // messages, so an unexpected success fails here without a separate check.
    EXPECT_EQ(p.ok() ? "" : p.error().message(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace tv::convert
