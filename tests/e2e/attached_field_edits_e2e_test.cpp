// End-to-end tests of the fields that scripts place in existing cards,
// through the real binary: what the natural calls carry (filter type and
// values, sort order, aggregation, meta type, number format, alias),
// calculated fields placed by any zone operation, keys of their own, sort
// patches, the messages of calls given the wrong kind of value, and bases
// shared between the subprojects of one project.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/run_binary.h"
#include "report/compile/compile.h"
#include "support/temp_dir.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;

// Both payloads() and preview() pass this to the child process, so the two commands run a project
// under the same settings and their messages can be compared.
const std::vector<std::string> kFixed = fixedRunEnv();

// The base carries this ID, the script passes it to attachCard(), and the expected messages quote
// it, so the three have to stay equal.
constexpr const char* kID = "a00000000000000000000007";
// Chart types written into the base. The same call can end differently on them: addMetric(f('年份'))
// gets aggrType SUM on 14 and no aggrType on 66.
constexpr int kPivot = 14;
constexpr int kDetailTable = 66;

// f_year is declared here but is missing from the columns of kDsInfo, so tests that place 年份 use a
// field the base does not know. The alias DS1 is what lets a script write filterField(DS1, ...).
constexpr const char* kSchema =
    "defineDataset('ds1', [{fdId: 'f_region', name: '区域', fdType: 'STRING', metaType: 'DIMENSION'},\n"
    "  {fdId: 'f_year', name: '年份', fdType: 'INT', metaType: 'DIMENSION'},\n"
    "  {fdId: 'f_amount', name: '销售额', fdType: 'DOUBLE', metaType: 'METRIC'}], {alias: 'DS1'});\n";

// One row, one metric, and a persisted calculated field in the dataset info.
constexpr const char* kMeta = R"({"summary": {}, "chartMain": {"props": {}, "zoneData": {
  "row": [{"fdId": "f_region", "name": "区域", "key": "r1", "metaType": "DIM"}],
  "metric": [{"fdId": "f_amount", "name": "销售额", "aggrType": "SUM", "key": "m1", "metaType": "METRIC"}]},
  "zoneInfo": [{"zoneId": "row"}, {"zoneId": "metric"}]}})";

// Positions matter here: refusals name dsInfo.columns[0] (f_region) and dsInfo.columns[2] (c1),
// and a new calculated field is expected as the fourth column with seqNo 3. Adding or moving a
// column changes those expectations.
constexpr const char* kDsInfo = R"({"dsId": "ds1", "storageId": "st1", "columns": [
  {"fdId": "f_region", "name": "区域", "fdType": "STRING", "seqNo": 0},
  {"fdId": "f_amount", "name": "销售额", "fdType": "DOUBLE", "seqNo": 1},
  {"fdId": "c1", "name": "double sales", "formula": "SUM([f_amount])*2", "fdType": "DOUBLE", "metaType": "METRIC",
   "calculationType": "aggregation", "isAggregated": true, "seqNo": 2}]})";

// Builds a card payload whose meta and dsInfo are JSON texts held in strings, so a reader has to
// decode twice. Parsing the literals and writing them again drops their line breaks and spaces and
// puts members in key order, which the search for a stored field in
// AFieldLeftWithoutFdIdByAnUpdateIsRefused relies on.
std::string baseText(int chartType) {
  json::Object card = json::Object::record();
  card.set("cdId", kID);
  card.set("cdType", 0);
  card.set("chartType", chartType);
  card.set("name", "Base");
  card.set("dsId", "ds1");
  card.set("meta", json::writeCompact(*json::parse(kMeta)));
  card.set("dsInfo", json::writeCompact(*json::parse(kDsInfo)));
  json::Object payload = json::Object::record();
  payload.set("payLoadType", "CardPayload");
  payload.set("card", json::Value(std::move(card)));
  return json::writeCompact(json::Value(std::move(payload)));
}

// A one-folder project that is complete except for its card script: the constructor writes the
// schema, the page and the base, and script() adds the card. The page places card 0, which is the
// one card registered, so a run without a script() call has no card to put there.
class Project {
 public:
  explicit Project(int chartType = kPivot) : root_(tmp_.path() + "/proj") {
    stdfs::create_directories(root_);
    write("schema.js", kSchema);
    write("page.js", "registerPage(createPage('P').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
    write("base.json", baseText(chartType));
  }
  const std::string& root() const { return root_; }
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before a child process reads it. An existing file is overwritten.
  void write(const std::string& rel, const std::string& text) const {
    stdfs::create_directories(stdfs::path(root_ + "/" + rel).parent_path());
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }
  // Puts the calls between attachCard() and build(). It replaces card_a.js each time, so one
  // project can run several scripts in turn and the card stays at position 0, as convertError()
  // expects.
  void script(const std::string& calls) const {
    write("card_a.js", "registerCard(attachCard('" + std::string(kID) + "', 'base.json')" + calls + ".build());\n");
  }
  // The converted payloads arrive on standard output, whereas preview() leaves its result in
  // .preview.json under the root.
  RunOutput payloads() const { return runProgram(RUN_PROJECT_BIN, {"--payloads", root_}, kFixed); }
  RunOutput preview() const { return runTarnvue({"preview", root_}, kFixed); }

 private:
  // Has to be declared before root_, which the constructor derives from it; members are
  // initialized in the order of their declaration.
  TempDir tmp_;
  std::string root_;
};

// Decodes a member that holds JSON as text, such as meta or dsInfo. A member that is absent or no
// string gives a null value, so callers test the kind of the result first.
json::Value decodedText(const json::Value& card, const char* key) {
  const json::Value* text = card.get(key);
  if (text == nullptr || !text->isString()) return json::Value();
  return *json::parse(text->asString());
}

// The converted card of a successful run.
json::Value convertedCard(const RunOutput& r) {
  // Not an ASSERT, because those return without a value and this function has to return one.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  json::Value out = testsupport::parseOrderedJSON(r.out);
  // After a failed run the caller gets an empty object. zoneOf() turns that into null, and the
  // array check in the test then stops it with the run's error already reported.
  if (!out.isObject()) return json::Value::object();
  return *out.get("cards")->asArray()[0].get("card");
}

// The zone list of the converted meta (null when absent).
json::Value zoneOf(const json::Value& card, const char* zone) {
  json::Value meta = decodedText(card, "meta");
  // A meta that could not be decoded gives null here as well, so null means that no zone was
  // found, while an empty array means a zone without fields.
  const json::Value* zoneData = meta.isObject() ? meta.get("chartMain")->get("zoneData") : nullptr;
  const json::Value* list = zoneData != nullptr ? zoneData->get(zone) : nullptr;
  return list != nullptr ? *list : json::Value();
}

// Each key of `expected` is in `field` with that value; a null expects the
// key absent.
void expectFields(const json::Value& field, const std::string& expected, const std::string& label) {
  // A failed ASSERT leaves only this function; the calling test goes on with its next step.
  ASSERT_TRUE(field.isObject()) << label;
  const json::Value want = *json::parse(expected);
  // Keys of the field that `expected` does not name are ignored, so a case lists just what it is
  // about.
  for (const auto& [key, value] : want.asObject()) {
    const json::Value* got = field.get(key);
    if (value.isNull()) {
      EXPECT_EQ(got, nullptr) << label << ": " << key;
    } else {
      ASSERT_NE(got, nullptr) << label << ": " << key << " missing in " << json::writeCompact(field);
      // Comparing the written texts checks nested objects whole and keeps kinds apart: the filter
      // value "2020" does not match the number 2020.
      EXPECT_EQ(json::writeCompact(*got), json::writeCompact(value)) << label << ": " << key;
    }
  }
}

// Cuts off what a command prints before its first "Error: ", so that run-project and preview can
// be held to the same text. Without such a line the whole output comes back, and the failed
// comparison shows it.
std::string errorLine(const std::string& err) {
  const size_t at = err.find("Error: ");
  return at == std::string::npos ? err : err.substr(at);
}

// The 0 is the position of the card, which holds because each script registers a single attached
// card. The closing line break makes the comparison cover the end of the output too.
std::string convertError(const std::string& message) {
  return std::string("Error: card_a.js: convert attached card 0 (") + kID + "): " + message + "\n";
}

// ---- what the natural calls carry --------------------------------------------------------

TEST(AttachedFieldEditsE2E, FieldsCarryWhatTheSameCallCarriesOnANewCard) {
  struct Case {
    int chartType;
    const char* calls;
    const char* zone;
    // Position of the placed field in its zone. The base already stores one metric, so an added
    // metric is at 1; filters, column and tooltip start out absent, so their first field is at 0.
    size_t index;
    const char* expected;
  };
  // Several values change on the way to the card: GT with the number 2020 stores the text "2020",
  // NOT_IN is stored as NI, and 'asc' becomes ASC. A filter on the INT field 年份 has metaType
  // METRIC although the schema calls it a DIMENSION, while one on the STRING field 区域 has DIM.
  const std::vector<Case> cases = {
      // The call of the report: the filter type and values reach the card.
      {kPivot, ".addFilter(f('年份'), FilterType.IN, ['2026'])", "filters", 0,
       R"({"fdId":"f_year","filterType":"IN","filterValue":["2026"],"filterLevel":"DETAIL","metaType":"METRIC"})"},
      {kPivot, ".addFilter(f('年份'), FilterType.GT, [2020])", "filters", 0,
       R"({"filterType":"GT","filterValue":["2020"]})"},
      {kPivot, ".addFilter(f('区域'))", "filters", 0,
       R"({"filterType":"IN","filterValue":[],"filterLevel":"DETAIL","metaType":"DIM","aggrType":null})"},
      {kPivot, ".addFilter(filterField(DS1, '区域', FilterType.NOT_IN, ['华东']))", "filters", 0,
       R"({"filterType":"NI","filterValue":["华东"]})"},
      // Sort order, alias and the meta type of the new-card builder.
      {kPivot, ".addColumn(f('区域', {sortType: SortOrder.DESC, alias: '地区'}))", "column", 0,
       R"({"ordering":"DESC","alias":"地区","metaType":"DIM","sortType":null})"},
      {kPivot, ".addColumn(f('区域', {ordering: 'asc'}))", "column", 0, R"({"ordering":"ASC"})"},
      // Aggregation as a new card of the chart type gives it.
      {kPivot, ".addMetric(f('年份'))", "metric", 1, R"({"fdId":"f_year","aggrType":"SUM","metaType":"METRIC"})"},
      {kPivot, ".addMetric(f('区域'))", "metric", 1, R"({"fdId":"f_region","aggrType":"CNT","metaType":"DIM"})"},
      {kPivot, ".addTooltip(f('销售额'))", "tooltip", 0, R"({"aggrType":null,"metaType":"METRIC"})"},
      {kDetailTable, ".addMetric(f('年份'))", "metric", 1, R"({"fdId":"f_year","aggrType":null})"},
      // What the script gives wins.
      {kPivot,
       ".addMetric(f('销售额', {aggrType: 'AVG', alias: '金额', numberFormat: {formatType: 'NUMBER', "
       "decimalPlaces: 1}}))",
       "metric", 1,
       R"({"aggrType":"AVG","alias":"金额","fieldFormat":{"numberFormat":{"decimalPlaces":1,"formatType":"NUMBER"}}})"},
  };
  for (const Case& c : cases) {
    Project p(c.chartType);
    p.script(c.calls);
    const json::Value zone = zoneOf(convertedCard(p.payloads()), c.zone);
    // The size is checked before the element is read, since a call that placed nothing would
    // otherwise index past the end of the zone.
    ASSERT_TRUE(zone.isArray() && zone.asArray().size() > c.index) << c.calls << ": " << json::writeCompact(zone);
    expectFields(zone.asArray()[c.index], c.expected, c.calls);
  }
}

// preview takes the same road: the filter of the report is checked and
// written.
TEST(AttachedFieldEditsE2E, PreviewWritesTheFilterOfTheReport) {
  Project p;
  p.script(".addFilter(f('年份'), FilterType.IN, ['2026'])");
  RunOutput r = p.preview();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::ifstream in(p.root() + "/.preview.json", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The quotes are searched with their backslashes because the meta is a JSON text inside a string
  // of the preview file.
  EXPECT_NE(text.find(R"(\"filterType\":\"IN\",\"filterValue\":[\"2026\"])"), std::string::npos) << text;
}

// BT needs two values and gets one. The message carries the [attachCard:ID] prefix that the
// wrong-kind messages further down have too, and not the "convert attached card" wording of
// convertError().
TEST(AttachedFieldEditsE2E, FilterValuesAreCheckedAsOnANewCard) {
  Project p;
  p.script(".addFilter(f('年份'), FilterType.BT, ['2020'])");
  RunOutput r = p.payloads();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(std::string("[attachCard:") + kID +
                       "] Filter field '年份' with BT (between) requires exactly 2 array values, got 1."),
            std::string::npos)
      << r.err;
}

// ---- calculated fields ----------------------------------------------------------------------

TEST(AttachedFieldEditsE2E, CalculatedFieldsPlacedByAnyOperationArePlannedAlike) {
  // One definition for the four cases, so that the fdId they lead to can be compared from case to
  // case.
  const std::string calc = "calcField('利润', 'SUM([f_amount])/2')";
  struct Case {
    std::string calls;
    const char* zone;
    size_t index;
  };
  // insertMetric(0, ...) pushes the stored metric to position 1, so the new field is found at 0.
  // The last case places the field in two zones, sorting and metric, and still may add only one
  // column.
  const std::vector<Case> cases = {
      {".addMetric(" + calc + ")", "metric", 1},
      {".insertMetric(0, " + calc + ")", "metric", 0},
      {".setMetrics([f('销售额'), " + calc + "])", "metric", 1},
      {".insertSort(0, " + calc + ").addMetric(" + calc + ")", "sorting", 0},
  };
  std::string firstID;
  for (const Case& c : cases) {
    // Each case has its own project in its own folder, so an equal fdId also shows that the ID
    // does not depend on where the project lies or on which call placed the field.
    Project p;
    p.script(c.calls);
    const json::Value card = convertedCard(p.payloads());
    const json::Value zone = zoneOf(card, c.zone);
    ASSERT_TRUE(zone.isArray() && zone.asArray().size() > c.index) << c.calls;
    const std::string fdID = zone.asArray()[c.index].get("fdId")->asString();
    EXPECT_EQ(fdID.size(), 24u) << c.calls;
    if (firstID.empty()) firstID = fdID;
    EXPECT_EQ(fdID, firstID) << c.calls;  // the same field on the same card: one fdId
    const json::Value columns = *decodedText(card, "dsInfo").get("columns");
    // The base has three columns and the calculated field adds one, found at position 3 with seqNo
    // 3 and the same fdId as the field in the zone.
    ASSERT_EQ(columns.asArray().size(), 4u) << c.calls;  // one column, however often placed
    expectFields(columns.asArray()[3],
                 R"({"name":"利润","formula":"SUM([f_amount])/2","metaType":"METRIC","seqNo":3,"fdId":")" + fdID +
                     "\"}",
                 c.calls);
  }

  // The persisted field keeps its fdId and gets no second column.
  Project reuse;
  // Name and formula equal those of the stored column c1, so the field takes the fdId c1 and the
  // column count stays at three. The same field with another fdType is a conflict instead, as
  // PlacedFieldsAreRefusedClearly shows.
  reuse.script(".setMetrics([calcField('double sales', 'SUM([f_amount])*2')])");
  const json::Value card = convertedCard(reuse.payloads());
  EXPECT_EQ(zoneOf(card, "metric").asArray()[0].get("fdId")->asString(), "c1");
  EXPECT_EQ(decodedText(card, "dsInfo").get("columns")->asArray().size(), 3u);
}

// The calls fail the conversion with the message, through run-project and
// preview, and preview writes no payload file.
void expectRefused(const std::string& calls, const std::string& message) {
  Project p;
  p.script(calls);
  // The list is evaluated from left to right, so run-project comes first and preview second, on
  // the same files.
  for (const RunOutput& r : {p.payloads(), p.preview()}) {
    EXPECT_EQ(r.exitCode, 1) << calls;
    EXPECT_EQ(errorLine(r.err), convertError(message)) << calls;
  }
  // The project is new, so a preview file found here could only have been written by one of the
  // two refused runs.
  EXPECT_FALSE(stdfs::exists(p.root() + "/.preview.json")) << calls;
}

TEST(AttachedFieldEditsE2E, PlacedFieldsAreRefusedClearly) {
  struct Case {
    const char* calls;
    std::string message;
  };
  // The first case asks for LONG where the stored "double sales" is DOUBLE, so name and formula
  // match but the definition does not. The second claims f_region, the fdId of column 0, for a
  // field of its own.
  const std::vector<Case> cases = {
      {".insertMetric(0, calcField('double sales', 'SUM([f_amount])*2', {fdType: 'LONG'}))",
       std::string("attached card ") + kID +
           " calculated field \"double sales\" conflicts with the complete persisted definition at dsInfo.columns[2]"},
      {".setMetrics([calcField('x', 'SUM([f_amount])', {fdId: 'f_region'})])",
       std::string("attached card ") + kID +
           " calculated field \"x\" cannot use fdId \"f_region\" already occupied by dsInfo.columns[0]"},
      // No zone field without an fdId reaches the card.
      {".insertRow(0, {name: 'x'})",
       std::string("attached card ") + kID +
           " insert row field \"x\" has no fdId; use a field reference such as f('name'), field(dsId, 'name') or "
           "calcField(name, formula)"},
      // A key the script gave that the zone already uses.
      {".insertRow(0, {fdId: 'f_region', name: '区域', key: 'r1'})",
       std::string("attached card ") + kID +
           " insert row field \"区域\": key \"r1\" is already used by another field of the zone"},
  };
  for (const Case& c : cases) expectRefused(c.calls, c.message);
}

// Whatever edit leaves a zone field without an fdId (an update after the
// planning of calculated fields, an update of a stored field), the card is
// refused; a field the base stored without one is the base's, and edits
// that keep it so pass.
TEST(AttachedFieldEditsE2E, AFieldLeftWithoutFdIdByAnUpdateIsRefused) {
  const std::string advice =
      " has no fdId after the script's edits; keep the field's fdId in updates, or use a field reference such as "
      "f('name'), field(dsId, 'name') or calcField(name, formula)";
  struct Case {
    const char* calls;
    std::string message;
  };
  // An empty text, a text of blanks and null each count as having no fdId. The first case starts
  // from a calculated field that had been given one, which the update then takes away.
  const std::vector<Case> cases = {
      {".addMetric(calcField('利润率', 'SUM([f_amount])/SUM([f_amount])')).updateMetric('利润率', {fdId: ''})",
       std::string("attached card ") + kID + " metric field \"利润率\"" + advice},
      {".updateRow('区域', {fdId: '  '})", std::string("attached card ") + kID + " row field \"区域\"" + advice},
      {".updateMetric('销售额', {fdId: null, alias: 'S'})",
       std::string("attached card ") + kID + " metric field \"销售额\"" + advice},
  };
  for (const Case& c : cases) expectRefused(c.calls, c.message);

  // A base whose row field has no fdId: edits that leave it as stored, or
  // change it but keep its key, pass.
  std::string legacy = baseText(kPivot);
  // The text is searched as it stands inside the payload, with escaped quotes. fdId and key are
  // neighbours here although kMeta writes the name between them, because the members were written
  // in key order.
  const std::string stored = R"({\"fdId\":\"f_region\",\"key\":\"r1\")";
  // Without a match, replace() below would be given npos as its position and throw.
  ASSERT_NE(legacy.find(stored), std::string::npos) << legacy;
  legacy.replace(legacy.find(stored), stored.size(), R"({\"key\":\"r1\")");
  // The edits cover another zone, the row field itself and no zone at all. The updated row still
  // has its key r1, by which it can be recognized as the field the base stored.
  for (const char* calls : {".addMetric(f('年份'))", ".updateRow('区域', {alias: 'R'})", ".setDescription('d')"}) {
    Project p;
    p.write("base.json", legacy);
    p.script(calls);
    RunOutput r = p.preview();
    EXPECT_EQ(r.exitCode, 0) << calls << "\n" << r.err;
  }
}

// ---- keys and sort patches ------------------------------------------------------------------

TEST(AttachedFieldEditsE2E, TheSameFieldTwiceInAZoneGetsItsOwnKey) {
  // The first two fill a column zone the base does not have, so the repeated fields come from the
  // script alone. The third adds 区域 beside the stored row that already uses the key r1.
  for (const char* calls : {".insertColumn(0, f('区域')).insertColumn(0, f('区域'))",
                            ".setColumns([f('区域'), f('区域'), f('区域')])", ".insertRow(1, f('区域'))"}) {
    Project p;
    p.script(calls);
    const json::Value card = convertedCard(p.payloads());
    // Picks the zone from the text of the calls; only the insertRow() case contains "Row".
    const json::Value zone = zoneOf(card, std::string(calls).find("Row") != std::string::npos ? "row" : "column");
    std::vector<std::string> keys;
    for (const json::Value& field : zone.asArray()) keys.push_back(field.get("key")->asString());
    // With fewer than two fields the loops below would compare nothing and the test would pass
    // without showing anything.
    ASSERT_GE(keys.size(), 2u) << calls;
    // Compares each pair once, so the zone of three columns takes three comparisons.
    for (size_t i = 0; i < keys.size(); ++i) {
      for (size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]) << calls;
    }
  }
}

// The stored row has no order of its own, so the result comes from the patch. sortType is turned
// into ordering and does not stay on the field; where a patch gives both, ordering wins, so 'desc'
// beside 'ASC' ends as ASC.
TEST(AttachedFieldEditsE2E, ASortPatchEndsInAnUpperCaseOrdering) {
  struct Case {
    const char* patch;
    const char* ordering;
  };
  const std::vector<Case> cases = {
      {"{sortType: 'ASC'}", "ASC"},
      {"{sortType: SortOrder.DESC}", "DESC"},
      {"{ordering: 'asc'}", "ASC"},
      {"{sortType: 'desc', ordering: 'ASC'}", "ASC"},
  };
  for (const Case& c : cases) {
    Project p;
    p.script(std::string(".updateRow('区域', ") + c.patch + ")");
    const json::Value row = zoneOf(convertedCard(p.payloads()), "row");
    // The null asks expectFields() to check that sortType is absent.
    expectFields(row.asArray()[0], std::string(R"({"sortType":null,"ordering":")") + c.ordering + "\"}", c.patch);
  }
}

// ---- messages -----------------------------------------------------------------------------

TEST(AttachedFieldEditsE2E, CallsGivenTheWrongKindOfValueSayWhatTheyExpect) {
  const std::string prefix = std::string("[attachCard:") + kID + "] ";
  struct Case {
    const char* calls;
    std::string message;
  };
  // When the wrong value is a text, the hint repeats it, as in f('区域'); for other kinds it says
  // f('name'). A list is looked into, so [5] is reported as number 5 and the null inside the
  // setZone() list as null.
  const std::vector<Case> cases = {
      {".setName(123)", prefix + "setName() requires a text, got number 123."},
      {".setTitle({a: 1})", prefix + "setTitle() requires a text, got object {\"a\":1}."},
      {".setDescription(true)", prefix + "setDescription() requires a text, got boolean true."},
      {".addRow('区域')", prefix + "addRow() expects a field reference such as f('区域'), got string \"区域\"."},
      {".insertMetric(0, [5])", prefix + "insertMetric() expects a field reference such as f('name'), got number 5."},
      {".setZone('row', [f('区域'), null])",
       prefix + "setZone() expects a field reference such as f('name'), got null."},
  };
  for (const Case& c : cases) {
    Project p;
    p.script(c.calls);
    for (const RunOutput& r : {p.payloads(), p.preview()}) {
      EXPECT_EQ(r.exitCode, 1) << c.calls;
      // The mark before the text and the line break after it make this a match of a whole line,
      // though other lines may surround it.
      EXPECT_NE(r.err.find("  ✗ card_a.js: " + c.message + "\n"), std::string::npos) << c.calls << "\n" << r.err;
      EXPECT_EQ(r.err.find("incompatible shape"), std::string::npos) << r.err;
    }
  }
}

// A number where a text is expected is quoted as its JSON text.
TEST(AttachedFieldEditsE2E, NumbersInMessagesReadAsNumbers) {
  // The selector written below replaces the chart base of the constructor, since
  // setSelectorSetting() is tried here on a card of cdType 6 with a CALENDAR meta.
  Project p;
  json::Object card = json::Object::record();
  card.set("cdId", kID);
  card.set("cdType", 6);
  card.set("name", "Day");
  card.set("dsId", "ds1");
  card.set("meta", R"({"filterType":"EQ","selectorType":"CALENDAR"})");
  card.set("dsInfo", R"({"columns":[],"dsId":"ds1","storageId":"st1"})");
  json::Object payload = json::Object::record();
  payload.set("payLoadType", "CardPayload");
  payload.set("card", json::Value(std::move(card)));
  p.write("base.json", json::writeCompact(json::Value(std::move(payload))));
  struct Case {
    const char* calls;
    const char* message;
  };
  // 65 is also the character code of "A", so a message that appended the number as a character
  // would read A instead of 65.
  const std::vector<Case> cases = {
      {".setSelectorSetting({defaultValue: {values: [2024]}})", "CALENDAR default value 2024 must be a date string"},
      {".setSelectorSetting({defaultValue: {values: [65]}})", "CALENDAR default value 65 must be a date string"},
  };
  for (const Case& c : cases) {
    // script() overwrites card_a.js, so one project serves both cases and the base has to be
    // written only once.
    p.script(c.calls);
    for (const RunOutput& r : {p.payloads(), p.preview()}) {
      EXPECT_EQ(r.exitCode, 1) << c.calls;
      EXPECT_EQ(errorLine(r.err), convertError(std::string("attached selector ") + kID + ": " + c.message))
          << c.calls;
    }
  }
}

// ---- bases shared between subprojects -----------------------------------------------------------

// A project of the subprojects east and west and the folder shared beside
// them (a folder without scripts, which the run skips), inside a folder
// that also holds a base outside the project.
class SharedProject {
 public:
  // outside.json lies next to the project folder, one level above top_. Seen from east, ../shared
  // is therefore still inside the project and ../../outside.json is not.
  SharedProject() : top_(tmp_.path() + "/proj") {
    for (const char* sub : {"east", "west"}) {
      write(std::string(sub) + "/schema.js", kSchema);
    }
    write("east/page.js",
          "registerPage(createPage('E').setId('p00000000000000000000002').addFullWidthCard(0).build());\n");
    write("shared/card.json", baseText(kPivot));
    std::ofstream(tmp_.path() + "/outside.json", std::ios::binary) << baseText(kPivot);
  }
  const std::string& top() const { return top_; }
  const std::string& tmp() const { return tmp_.path(); }
  void write(const std::string& rel, const std::string& text) const {
    stdfs::create_directories(stdfs::path(top_ + "/" + rel).parent_path());
    std::ofstream(top_ + "/" + rel, std::ios::binary) << text;
  }
  // The east subproject attaches the card from this base path.
  void attach(const std::string& basePath) const {
    // The path is resolved from the folder of the script: "../shared/card.json" means
    // shared/card.json under the top folder. The new name lets a test see that the edit reached
    // the card and that the base's "Base" is gone.
    write("east/card_a.js", "registerCard(attachCard('" + std::string(kID) + "', '" + basePath +
                                "').setName('Shared').build());\n");
  }
  // Runs start at the top folder, not at east, which makes the whole project the boundary for
  // bases.
  RunOutput payloads() const { return runProgram(RUN_PROJECT_BIN, {"--payloads", top_}, kFixed); }
  RunOutput preview() const { return runTarnvue({"preview", top_}, kFixed); }

 private:
  TempDir tmp_;
  std::string top_;
};

TEST(AttachedFieldEditsE2E, SubprojectsShareBasesInsideTheProject) {
  SharedProject p;
  // The link sits in east but leads to shared, so the base is reached through a path that has no
  // ".." in it.
  stdfs::create_directory_symlink(p.top() + "/shared", p.top() + "/east/linked");
  // The same file is named by a relative path, by an absolute one and through the link.
  for (const std::string& basePath :
       {std::string("../shared/card.json"), p.top() + "/shared/card.json", std::string("linked/card.json")}) {
    p.attach(basePath);
    const json::Value card = convertedCard(p.payloads());
    EXPECT_EQ(card.get("name")->asString(), "Shared") << basePath;
    RunOutput shown = p.preview();
    EXPECT_EQ(shown.exitCode, 0) << basePath << "\n" << shown.err;
  }
}

TEST(AttachedFieldEditsE2E, BasesOutsideTheProjectAreRefused) {
  SharedProject p;
  // The link itself lies inside the project and only its target is outside, so looking at the path
  // alone would not be enough to refuse it.
  stdfs::create_symlink(p.tmp() + "/outside.json", p.top() + "/shared/out.json");
  struct Case {
    std::string basePath;
    std::string read;  // the path the refusal names
  };
  // The relative path is reported resolved, without its dots, while the link is reported by its
  // own path and not by that of its target.
  const std::vector<Case> cases = {
      {"../../outside.json", p.tmp() + "/outside.json"},
      {p.tmp() + "/outside.json", p.tmp() + "/outside.json"},
      {"../shared/out.json", p.top() + "/shared/out.json"},
  };
  for (const Case& c : cases) {
    p.attach(c.basePath);
    for (const RunOutput& r : {p.payloads(), p.preview()}) {
      EXPECT_EQ(r.exitCode, 1) << c.basePath;
      EXPECT_EQ(errorLine(r.err),
                convertError("read base JSON " + c.read + ": " + c.read + " lies outside " + p.top()))
          << c.basePath;
    }
  }
}

// Page bases follow the same rule as card bases.
TEST(AttachedFieldEditsE2E, PageBasesAreSharedInsideTheProjectOnly) {
  SharedProject p;
  // The page places card 0, so the project needs an attached card even though this test is about
  // the page base.
  p.attach("../shared/card.json");
  const std::string pageBase = R"({"payLoadType":"PagePayload","page":{"pgId":"p00000000000000000000002",)"
                               R"("name":"Base page","meta":"{}"}})";
  p.write("shared/page.json", pageBase);
  std::ofstream(p.tmp() + "/page.json", std::ios::binary) << pageBase;
  struct Case {
    std::string basePath;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"../shared/page.json", ""},
      {p.top() + "/shared/page.json", ""},
      {"../../page.json", p.tmp() + "/page.json"},
  };
  for (const Case& c : cases) {
    p.write("east/page.js", "registerPage(createPage('E').setId('p00000000000000000000002').setBasePath('" +
                                c.basePath + "').addFullWidthCard(0).build());\n");
    for (const RunOutput& r : {p.payloads(), p.preview()}) {
      if (c.refusal.empty()) {
        EXPECT_EQ(r.exitCode, 0) << c.basePath << "\n" << r.err;
      } else {
        EXPECT_EQ(r.exitCode, 1) << c.basePath;
        // Searches for the part about the path only, because the words before it differ from those
        // of a card base and are not fixed here.
        EXPECT_NE(r.err.find("read base page JSON " + c.refusal + ": " + c.refusal + " lies outside " + p.top()),
                  std::string::npos)
            << c.basePath << "\n" << r.err;
      }
    }
  }
}

// A report template is judged where its path leads, links followed: the
// folder of templates the subprojects share is inside, a link that leads
// out of the project is not.
TEST(AttachedFieldEditsE2E, TemplatesAreJudgedWhereTheyLead) {
  SharedProject p;
  // The template binds 区域 and 销售额 of the view "sales". The script below has to add a data view of
  // that name with these two fields, so the names must be changed in both places together.
  Result<json::Value> wb = json::parse(
      R"({"sheets":[{"name":"S","operations":[{"op":"setRow","cell":"A1","value":["区域","销售额"]},)"
      R"({"op":"bindDimension","cell":"A2","field":{"view":"sales","name":"区域"}},)"
      R"({"op":"bindMetric","cell":"B2","field":{"view":"sales","name":"销售额"}}]}]})");
  Result<report::Workbook> workbook = report::decodeWorkbook(*wb);
  ASSERT_TRUE(workbook.ok());
  Result<std::string> bytes = report::compileToBytes(*workbook);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  p.write("templates/r.xlsx", *bytes);
  stdfs::create_directories(p.tmp() + "/away");
  std::ofstream(p.tmp() + "/away/r.xlsx", std::ios::binary) << *bytes;
  // Both links lie in east and look alike from the script. One leads to the templates folder
  // inside the project, the other to a folder beside it.
  stdfs::create_directory_symlink(p.top() + "/templates", p.top() + "/east/linked");
  stdfs::create_directory_symlink(p.tmp() + "/away", p.top() + "/east/away");
  struct Case {
    std::string path;
    bool accepted;
  };
  // "../templates/r.xlsx" leaves east but stays in the project, so it is accepted. "away/r.xlsx"
  // has no ".." and still leads out, so it is refused.
  const std::vector<Case> cases = {
      {"../templates/r.xlsx", true},
      {"linked/r.xlsx", true},
      {p.top() + "/templates/r.xlsx", true},
      {"away/r.xlsx", false},
      {p.tmp() + "/away/r.xlsx", false},
  };
  for (const Case& c : cases) {
    p.write("east/card_a.js",
            "var sales = createCard(ChartType.DATA_GRID, 's').setId('v00000000000000000000001').bindDataset('ds1')\n"
            "  .addRow(f('区域')).addMetric(f('销售额'));\n"
            "registerComplexReportPro(createComplexReportPro('R').setId('r00000000000000000000001')\n"
            "  .setTemplate('" + c.path + "').setTemplateVersion(3).addDataView('sales', sales).build());\n");
    RunOutput r = p.preview();
    if (c.accepted) {
      EXPECT_EQ(r.exitCode, 0) << c.path << "\n" << r.err;
    } else {
      EXPECT_EQ(r.exitCode, 1) << c.path;
      // The refusal quotes the path as the script wrote it, not the resolved one that refusals of
      // bases give.
      EXPECT_NE(r.err.find("complex report template path escapes script directory: " + c.path), std::string::npos)
          << c.path << "\n" << r.err;
    }
  }
}

// A project of one folder keeps its bases inside that folder.
TEST(AttachedFieldEditsE2E, AOneFolderProjectKeepsItsBasesInside) {
  Project p;
  std::ofstream(stdfs::path(p.root()).parent_path().string() + "/beside.json", std::ios::binary)
      << baseText(kPivot);
  // Written by hand because script() ties the card to base.json. The base beside the project is a
  // valid one, so only its place can be the reason for the refusal.
  p.write("card_a.js", "registerCard(attachCard('" + std::string(kID) + "', '../beside.json').build());\n");
  RunOutput r = p.payloads();
  EXPECT_EQ(r.exitCode, 1);
  // Built from the parent folder because the message shows the resolved path, without the ".." of
  // the script.
  const std::string beside = stdfs::path(p.root()).parent_path().string() + "/beside.json";
  EXPECT_EQ(errorLine(r.err), convertError("read base JSON " + beside + ": " + beside + " lies outside " + p.root()));
}

}  // namespace
}  // namespace tv::e2e
