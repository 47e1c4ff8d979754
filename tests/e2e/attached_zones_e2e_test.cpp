// End-to-end tests of the zone edits of existing cards through the real
// binary: zone operations with their refusals, the clean-up after a removed
// field, metric groups (pruned, renamed, restyled with their inherited
// header formats rebased), the measure-name field of pivot tables,
// calculated fields with their stable fdIds and dataset-info columns, and
// grand totals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/json/json.h"
#include "e2e/run_binary.h"
#include "support/temp_dir.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;

// Project::payloads() passes this one environment to each run, so outputs of separate runs can be
// compared byte for byte.
const std::vector<std::string> kFixed = fixedRunEnv();

// The same ID stands in the card, in the attachCard call, in the expected messages and in the
// digest of calcFieldID, so a test that writes it out by hand would stop matching when it changes.
constexpr const char* kID = "a00000000000000000000009";
// The chart types stand for three behaviours: the pivot table keeps a measure-name field, the
// grouped table puts its column total at the top, and the basic column chart is no table, so it
// loses the measure-name field and refuses grand totals.
constexpr int kPivot = 14;
constexpr int kGrouped = 64;
constexpr int kBasicColumn = 0;

// A pivot table: three rows, the measure-name field in the column zone,
// three metrics in the groups g1 and g2 under the syncing group g0, and
// references to two metrics in sorting and tooltip.
constexpr const char* kMeta = R"({"summary": {}, "chartMain": {"props": {}, "zoneData": {
  "row": [{"fdId": "f1", "name": "region", "key": "r1"}, {"fdId": "f2", "name": "city", "key": "r2"},
          {"fdId": "f3", "name": "town", "key": "r3"}],
  "column": [{"name": "度量名", "metaType": "MPH", "key": "mph"}],
  "metric": [
    {"fdId": "m1", "name": "sales", "aggrType": "SUM", "key": "k1", "subZoneId": "g1",
     "fieldFormat": {"headerFormat": {"font": {"color": "#111", "fontSize": 12}}}},
    {"fdId": "m2", "name": "cost", "aggrType": "SUM", "key": "k2", "subZoneId": "g2",
     "fieldFormat": {"headerFormat": {"font": {"color": "#999", "fontSize": 12}}, "numberFormat": {"decimal": 1}}},
    {"fdId": "m3", "name": "qty", "aggrType": "SUM", "key": "k3", "subZoneId": "g2"}],
  "sorting": [{"fdId": "m1", "name": "sales", "aggrType": "SUM", "key": "s1"}],
  "tooltip": [{"fdId": "m2", "name": "cost", "aggrType": "SUM", "key": "t2"}, {"fdId": "m1", "name": "sales"}]},
 "zoneInfo": [{"zoneId": "row", "setting": {}}, {"zoneId": "column", "setting": {}},
  {"zoneId": "metric", "subZones": [
    {"zoneId": "g0", "title": "All", "headerFormat": {"font": {"color": "#111", "fontSize": 12}},
     "defaultSyncHeaderFormat": true, "subZones": [
       {"zoneId": "g1", "title": "Sales", "headerFormat": {"font": {"color": "#111", "fontSize": 12}}},
       {"zoneId": "g2", "title": "Costs", "headerFormat": {"font": {"color": "#999", "fontSize": 12}}}]}]}]}})";

// The columns cover m1 and m2 but not m3, and c1 is a calculated field that is already persisted,
// which the conflict tests add again with other details. The seqNo values 7 to 9 differ from the
// positions 0 to 2 on purpose of the check: a new column is expected to get its position, 3, and
// not 10.
constexpr const char* kDsInfo = R"({"dsId": "ds1", "storageId": "st1", "columns": [
  {"fdId": "m1", "name": "sales", "fdType": "DOUBLE", "seqNo": 7},
  {"fdId": "m2", "name": "cost", "fdType": "DOUBLE", "seqNo": 8},
  {"fdId": "c1", "name": "double sales", "formula": "SUM([m1])*2", "fdType": "DOUBLE", "metaType": "METRIC",
   "calculationType": "aggregation", "isAggregated": true, "seqNo": 9}]})";

// The card object of the base; tests change it before it is written.
json::Object baseCard(int chartType = kPivot) {
  json::Object card = json::Object::record();
  card.set("cdId", kID);
  card.set("cdType", 0);
  card.set("chartType", chartType);
  card.set("name", "Base");
  card.set("dsId", "ds1");
  // The card holds meta and dsInfo as JSON text inside a string member, not as nested objects.
  // Parsing and writing them again removes the line breaks of the literals; decodedText() does the
  // reverse on the way out.
  card.set("meta", json::writeCompact(*json::parse(kMeta)));
  card.set("dsInfo", json::writeCompact(*json::parse(kDsInfo)));
  return card;
}

// The meta of the base as a tree, to be changed and written back.
json::Value baseMeta() { return *json::parse(kMeta); }

// A project directory on disk with a page script, a base card and a card script. A test writes
// base() and script() first and then calls payloads(), which runs the binary on whatever the files
// hold at that moment. The directory belongs to the object, so it must outlive the runs.
class Project {
 public:
  Project() : root_(tmp_.path() + "/proj") {
    stdfs::create_directories(root_);
    // The page is the same in all tests, so the constructor writes it; base.json and card_a.js
    // differ per test and are left to the caller.
    write("page.js", "registerPage(createPage('P').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
  }
  const std::string& root() const { return root_; }

  void write(const std::string& rel, const std::string& text) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the binary starts. Opening it truncates, so a second write to the
    // same name replaces the first. Binary mode keeps the line ends as given.
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }
  // Wraps a copy of the card in the payload envelope that attachCard reads from base.json; the
  // caller's card is left as it was and can be changed and written again.
  void base(const json::Object& card) const {
    json::Object payload = json::Object::record();
    payload.set("payLoadType", "CardPayload");
    payload.set("card", json::Value(card));
    write("base.json", json::writeCompact(json::Value(std::move(payload))));
  }
  // The calls are pasted between attachCard(...) and .build(), so they must form a chain that
  // starts with a dot, such as ".moveRow(0, 2)". They may use single quotes freely because nothing
  // here quotes them.
  void script(const std::string& calls) const {
    write("card_a.js", "registerCard(attachCard('" + std::string(kID) + "', 'base.json')" + calls + ".build());\n");
  }
  // Nothing is cached: two calls are two processes, which is what the stability tests rely on.
  // Success is not checked here; convertedCard() and expectRefused() each check the exit code they
  // need.
  RunOutput payloads() const { return runProgram(RUN_PROJECT_BIN, {"--payloads", root_}, kFixed); }

 private:
  // Must stay declared before root_, since members are initialised in this order and root_ is
  // built from tmp_.path().
  TempDir tmp_;
  std::string root_;
};

// The converted card object of a successful run.
json::Value convertedCard(const RunOutput& r) {
  // EXPECT rather than ASSERT, because ASSERT needs a void function. If the output is no object,
  // an empty one is returned; decodedText() then finds no member and the caller's isObject()
  // assertion ends the test instead of a null pointer.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  json::Value out = testsupport::parseOrderedJSON(r.out);
  if (!out.isObject()) return json::Value::object();
  // The first card is the right one because the project registers a single card.
  return *out.get("cards")->asArray()[0].get("card");
}

// Gives a default value, which is no object, when the member is absent or is not a string. Callers
// must therefore assert isObject() before they go down into the tree.
json::Value decodedText(const json::Value& card, const char* key) {
  const json::Value* text = card.get(key);
  if (text == nullptr || !text->isString()) return json::Value();
  return *json::parse(text->asString());
}

// The edited meta of one run of the calls on the card.
json::Value editedMeta(const json::Object& card, const std::string& calls) {
  // Each call uses a fresh project, so edits of one call never reach the next; a test that wants
  // several edits together must put them into one chain.
  Project p;
  p.base(card);
  p.script(calls);
  return decodedText(convertedCard(p.payloads()), "meta");
}

// Standard error from the error line on (warnings of the script before it
// are left out).
std::string errorLine(const std::string& err) {
  // Without the marker the whole text is returned, so a failed comparison shows everything the run
  // printed.
  const size_t at = err.find("Error: ");
  return at == std::string::npos ? err : err.substr(at);
}

// Converting the project fails with this message about the attached card.
void expectRefused(const Project& p, const std::string& message) {
  // The message is compared in full, with the line end, so text after it on standard error fails
  // the test as well. Callers pass the part behind the common prefix and no line end. Standard
  // output must be empty: a refused project yields no partial payload.
  RunOutput r = p.payloads();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorLine(r.err), std::string("Error: card_a.js: convert attached card 0 (") + kID + "): " + message + "\n");
}

// A missing member becomes the bare word absent, which no JSON text can equal (a string of that
// word would have quotes), so the test reports a mismatch instead of following a null pointer.
std::string compact(const json::Value* v) { return v == nullptr ? std::string("absent") : json::writeCompact(*v); }

// The result points into meta and is valid only as long as meta lives. It is null for a zone that
// is not there, which compact() accepts; chartMain and zoneData themselves must exist.
const json::Value* zone(const json::Value& meta, const char* id) {
  return meta.get("chartMain")->get("zoneData")->get(id);
}

// The key of a field without key or id, as the rule derives it.
std::string derivedKey(const std::string& zoneID, const std::string& fdID, const std::string& name,
                       const std::string& aggrType = "", const std::string& granularity = "") {
  // Each '\0' is added as a single char and so really lands in the digest input; a "\0" literal
  // would add nothing. The separators keep "ab" + "c" apart from "a" + "bc". Empty parts still
  // leave their separator: row, f4, street gives row NUL f4 NUL street NUL NUL, of which the first
  // ten hex digits are the key.
  return sha1Hex(zoneID + '\0' + fdID + '\0' + name + '\0' + aggrType + '\0' + granularity).substr(0, 10);
}

// A converted field of {fdId, name, aggrType?} in the zone.
std::string plainField(const std::string& zoneID, const std::string& fdID, const std::string& name,
                       const std::string& aggrType = "") {
  // The members stand in alphabetical order, as in the compact text they are compared with. An
  // empty aggregation leaves the member out, yet its place in the key stays, so qty without
  // aggregation and qty with AVG differ in both member and key.
  return std::string("{") + (aggrType.empty() ? "" : R"("aggrType":")" + aggrType + R"(",)") +
         R"("calculationType":"normal","fdId":")" + fdID + R"(","fdType":"STRING","isAggregated":false,"key":")" +
         derivedKey(zoneID, fdID, name, aggrType) + R"(","level":"dataset","metaType":"DIM","name":")" + name +
         R"("})";
}

// These are base rows as they come back after an edit: no defaults such as fdType or level are
// added, so comparing with them also proves that fields an operation does not touch are not
// rewritten.
const std::string kR1 = R"({"fdId":"f1","key":"r1","name":"region"})";
const std::string kR2 = R"({"fdId":"f2","key":"r2","name":"city"})";
const std::string kR3 = R"({"fdId":"f3","key":"r3","name":"town"})";

// Each case runs one chain on the untouched base and compares the complete zone, so a wrong order,
// an extra field or a changed neighbour fails as well as a wrong edit.
TEST(AttachedZonesE2E, ZoneOperations) {
  struct Case {
    std::string name;
    std::string calls;
    const char* zone;
    std::string want;
  };
  // A move takes the field out before it counts: moveRow(0, 2) leaves city and town, so index 2
  // means behind both. Other rules the table pins: ' kx ' is trimmed to kx, an id serves as the
  // key, a field in metric_additional without aggregation gets CNT (also in its key), a customSort
  // list becomes sortOrder with turnedOn, a field with a formula has an empty level, and isVirtual
  // is not written.
  const std::vector<Case> cases = {
      {"add skips a field the zone holds", ".addRow({fdId: 'f1', name: 'region'})", "row",
       "[" + kR1 + "," + kR2 + "," + kR3 + "]"},
      {"add takes one field once, and two aggregations apart",
       ".addTooltip([{fdId: 'm3', name: 'qty'}, {fdId: 'm3', name: 'qty'}, {fdId: 'm3', name: 'qty', aggrType: "
       "'AVG'}])",
       "tooltip",
       R"([{"aggrType":"SUM","fdId":"m2","key":"t2","name":"cost"},{"fdId":"m1","name":"sales"},)" +
           plainField("tooltip", "m3", "qty") + "," + plainField("tooltip", "m3", "qty", "AVG") + "]"},
      {"insert at the count appends", ".insertRow(3, {fdId: 'f4', name: 'street'})", "row",
       "[" + kR1 + "," + kR2 + "," + kR3 + "," + plainField("row", "f4", "street") + "]"},
      {"insert in the middle", ".insertRow(1, {fdId: 'f4', name: 'street'})", "row",
       "[" + kR1 + "," + plainField("row", "f4", "street") + "," + kR2 + "," + kR3 + "]"},
      {"move the first field to the end", ".moveRow(0, 2)", "row", "[" + kR2 + "," + kR3 + "," + kR1 + "]"},
      {"move by name to the front", ".moveRow('town', 0)", "row", "[" + kR3 + "," + kR1 + "," + kR2 + "]"},
      {"remove by key selector", ".removeRow({key: 'r2'})", "row", "[" + kR1 + "," + kR3 + "]"},
      {"set replaces the zone", ".setRows([{fdId: 'f9', name: 'x', key: ' kx ', ordering: 'DESC'}])", "row",
       R"([{"calculationType":"normal","fdId":"f9","fdType":"STRING","isAggregated":false,"key":"kx",)"
       R"("level":"dataset","metaType":"DIM","name":"x","ordering":"DESC"}])"},
      {"clear empties the zone", ".clearRows()", "row", "[]"},
      {"a number format patch keeps the other formats",
       ".updateMetric('cost', {numberFormat: {decimal: 3}, alias: 'Cost'})", "metric",
       R"([{"aggrType":"SUM","fdId":"m1","fieldFormat":{"headerFormat":{"font":{"color":"#111","fontSize":12}}},)"
       R"("key":"k1","name":"sales","subZoneId":"g1"},{"aggrType":"SUM","alias":"Cost","fdId":"m2","fieldFormat":)"
       R"({"headerFormat":{"font":{"color":"#999","fontSize":12}},"numberFormat":{"decimal":3}},"key":"k2",)"
       R"("name":"cost","subZoneId":"g2"},{"aggrType":"SUM","fdId":"m3","key":"k3","name":"qty","subZoneId":"g2"}])"},
      {"metricAdditional is stored as metric_additional", ".addMetricAdditional({fdId: 'm3', name: 'qty'})",
       "metric_additional", "[" + plainField("metric_additional", "m3", "qty", "CNT") + "]"},
      {"a field's formats and filters",
       ".addFilter({fdId: 'f1', name: 'region', id: 'given', numberFormat: {d: 1}, filterValue: [], customSort: "
       "['b', 'a'], advancedCalc: {t: 1}, hasSubTotal: false, formula: 'x', isVirtual: true})",
       "filters",
       R"([{"advCalc":{"t":1},"calculationType":"normal","customSort":{"sortOrder":["b","a"],"turnedOn":true},)"
       R"("fdId":"f1","fdType":"STRING","fieldFormat":{"numberFormat":{"d":1}},"filterLevel":"DETAIL",)"
       R"("filterType":"IN","filterValue":[],"formula":"x",)"
       R"("hasSubTotal":false,"isAggregated":false,"key":"given","level":"","metaType":"DIM","name":"region"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base is built anew for each case, so the cases do not depend on their order.
    json::Value meta = editedMeta(baseCard(), c.calls);
    ASSERT_TRUE(meta.isObject());
    EXPECT_EQ(compact(zone(meta, c.zone)), c.want);
  }
}

// A field without key or id keeps its key from run to run; in another zone
// it gets another.
TEST(AttachedZonesE2E, DerivedKeysAreStable) {
  Project p;
  p.base(baseCard());
  p.script(".addRow({fdId: 'f4', name: 'street'}).addSort({fdId: 'f4', name: 'street'})");
  // Nothing is rewritten between the two runs, so a key that depended on time, chance or process
  // state would show up as a difference in the whole output.
  RunOutput first = p.payloads();
  RunOutput second = p.payloads();
  EXPECT_EQ(first.out, second.out);
  json::Value meta = decodedText(convertedCard(first), "meta");
  // Index 3, since the base has three rows and addRow appends; sorting holds one field, so the new
  // one is at index 1 there.
  EXPECT_EQ(zone(meta, "row")->asArray()[3].get("key")->asString(), derivedKey("row", "f4", "street"));
  EXPECT_EQ(zone(meta, "sorting")->asArray()[1].get("key")->asString(), derivedKey("sorting", "f4", "street"));
  // Shows that the zone really enters the digest. If both helpers gave the same text, the two
  // checks above could not tell the zones apart.
  EXPECT_NE(derivedKey("row", "f4", "street"), derivedKey("sorting", "f4", "street"));
}

TEST(AttachedZonesE2E, RefusedOperations) {
  const std::string card = std::string("attached card ") + kID;
  struct Case {
    std::string name;
    std::string calls;
    std::string message;
    // Changes the card before it is written; left empty, the case uses the plain base.
    std::function<void(json::Object&)> change = nullptr;
  };
  // The bounds differ by operation. With three rows, an insert accepts 0 to 3 and refuses 5, and a
  // remove refuses 3. A move is measured after the field is taken out, so index 3 is reported
  // against 2 fields. A zone ID of blanks counts as missing. A meta that is the text null fails
  // while it is decoded, hence the message without the card prefix, whereas an absent meta has its
  // own message.
  const std::vector<Case> cases = {
      {"insert beyond the end", ".insertRow(5, {fdId: 'f9', name: 'x'})",
       card + " insert row field: index 5 out of range for 3 field(s)"},
      {"move beyond the end without the field", ".moveRow(0, 3)",
       card + " move row field: index 3 out of range for 2 field(s)"},
      {"move of a missing field", ".moveRow('nope', 0)",
       card + " move row field: selector 'nope' matched no field"},
      {"remove outside the list", ".removeRow(3)", card + " remove row field: index 3 out of range for 3 field(s)"},
      {"remove from the wrong zone", ".removeFilter('region')",
       card + " remove filters field: selector 'region' matched no field"},
      {"patch of a missing field", ".updateColumn({fdId: 'zz'}, {alias: 'a'})",
       card + " update column field: selector {fdId: 'zz'} matched no field"},
      {"a blank zone ID", ".addToZone('  ', {fdId: 'f9', name: 'x'})", card + " zone op \"add\" missing zoneId"},
      {"replacing metrics while groups exist", ".setMetrics([{fdId: 'm1', name: 'sales', aggrType: 'SUM'}])",
       card + " cannot replace or clear the metric zone while metric groups exist; call clearMetricGroups() "
              "explicitly first"},
      {"a missing metric group", ".renameMetricGroup('g9', 'X')", card + " metric group \"g9\" not found"},
      {"a meta that is null", ".removeRow(0)",
       "decode attached card meta: the JSON text is null, not an object",
       [](json::Object& c) { c.set("meta", "null"); }},
      {"no meta", ".removeRow(0)", card + " has no card.meta for zone updates",
       [](json::Object& c) { c.erase("meta"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    // A fresh card per case keeps the changes to meta from leaking into later cases.
    json::Object base = baseCard();
    if (c.change) c.change(base);
    p.base(base);
    p.script(c.calls);
    expectRefused(p, c.message);
  }
}

// Removing a metric removes it from the other zones and drops the group it
// was the last field of; the parent group stays while a sub-group has
// fields. The measure-name field stays on a pivot table with metrics.
TEST(AttachedZonesE2E, RemovedMetricsLeaveOtherZonesAndGroups) {
  // Only sales is in g1, so g1 goes; cost and qty keep g2 and, through it, g0.
  json::Value meta = editedMeta(baseCard(), ".removeMetric('sales')");
  ASSERT_TRUE(meta.isObject());
  EXPECT_EQ(compact(zone(meta, "sorting")), "[]");
  // The tooltip's sales without aggregation is another field.
  EXPECT_EQ(compact(zone(meta, "tooltip")),
            R"([{"aggrType":"SUM","fdId":"m2","key":"t2","name":"cost"},{"fdId":"m1","name":"sales"}])");
  // The zone descriptions of the base stand in the order row, column, metric, so the metric one is
  // at index 2.
  const json::Value& metricInfo = meta.get("chartMain")->get("zoneInfo")->asArray()[2];
  const json::Value& g0 = metricInfo.get("subZones")->asArray()[0];
  EXPECT_EQ(g0.get("zoneId")->asString(), "g0");
  // An assertion, because the next line reads element 0 and would be out of bounds on an empty
  // list.
  ASSERT_EQ(g0.get("subZones")->asArray().size(), 1u);
  EXPECT_EQ(g0.get("subZones")->asArray()[0].get("zoneId")->asString(), "g2");
  EXPECT_EQ(compact(zone(meta, "column")), R"([{"key":"mph","metaType":"MPH","name":"度量名"}])");

  // Every metric gone: no group, no measure-name field.
  meta = editedMeta(baseCard(), ".removeMetric('sales').removeMetric('cost').removeMetric(0)");
  ASSERT_TRUE(meta.isObject());
  // The removals run one after the other: once sales and cost are gone, qty has moved to index 0,
  // so the last removal by index empties the zone.
  EXPECT_EQ(compact(zone(meta, "metric")), "[]");
  // Cost goes from the tooltip because its aggregation matches the removed metric; sales without
  // aggregation stays even when no metric is left.
  EXPECT_EQ(compact(zone(meta, "tooltip")), R"([{"fdId":"m1","name":"sales"}])");
  EXPECT_EQ(compact(zone(meta, "column")), "[]");
  // The subZones member itself is gone, not left as an empty list.
  EXPECT_EQ(meta.get("chartMain")->get("zoneInfo")->asArray()[2].get("subZones"), nullptr);

  // A row field's removal prunes nothing.
  meta = editedMeta(baseCard(), ".removeRow('region')");
  ASSERT_TRUE(meta.isObject());
  // The complete zone descriptions are compared with those of the base. The pointer into the
  // temporary from baseMeta() is good here, since the temporary lives to the end of the full
  // expression.
  EXPECT_EQ(compact(meta.get("chartMain")->get("zoneInfo")), compact(baseMeta().get("chartMain")->get("zoneInfo")));
}

// clearMetricGroups lets setMetrics replace the zone, before or after it.
TEST(AttachedZonesE2E, ClearedGroupsLetTheMetricsBeReplaced) {
  // In the second chain the groups are cleared after the metrics are set, so the refusal cannot be
  // decided at the setMetrics call alone; it depends on the whole set of edits.
  for (const std::string& calls : {std::string(".clearMetricGroups().setMetrics([{fdId: 'm1', name: 'sales', aggrType: 'SUM'}])"),
                                   std::string(".setMetrics([{fdId: 'm1', name: 'sales', aggrType: 'SUM'}]).clearMetricGroups()")}) {
    SCOPED_TRACE(calls);
    json::Value meta = editedMeta(baseCard(), calls);
    ASSERT_TRUE(meta.isObject());
    // The new field has a derived key instead of k1 and neither a group ID nor the old header
    // format: the zone is replaced, not merged with the field of the same fdId.
    EXPECT_EQ(compact(zone(meta, "metric")), "[" + plainField("metric", "m1", "sales", "SUM") + "]");
    EXPECT_EQ(meta.get("chartMain")->get("zoneInfo")->asArray()[2].get("subZones"), nullptr);
  }
  // Clearing alone only drops the groups and the fields' group IDs.
  json::Value meta = editedMeta(baseCard(), ".clearMetricGroups()");
  ASSERT_TRUE(meta.isObject());
  for (const json::Value& field : zone(meta, "metric")->asArray()) EXPECT_EQ(field.get("subZoneId"), nullptr);
}

// The measure-name field: added to a pivot table that lacks one, and taken
// off a chart that is no table.
TEST(AttachedZonesE2E, MeasureNameFieldFollowsTheMetrics) {
  json::Value source = baseMeta();
  // An empty column list means the pivot table starts without a measure-name field, so the one
  // found below must come from the edit.
  source.get("chartMain")->get("zoneData")->asObject().set("column", json::Value::array());
  json::Object card = baseCard();
  card.set("meta", json::writeCompact(source));
  json::Value meta = editedMeta(card, ".addMetric({fdId: 'm4', name: 'profit', aggrType: 'SUM'})");
  ASSERT_TRUE(meta.isObject());
  const json::Array& column = zone(meta, "column")->asArray();
  // Exactly one field, and an assertion because the lines below index into the list.
  ASSERT_EQ(column.size(), 1u);
  EXPECT_EQ(column[0].get("name")->asString(), "度量名");
  EXPECT_EQ(column[0].get("metaType")->asString(), "MPH");
  // Just the length is pinned, the ten digits that derived keys have elsewhere in these tests, and
  // not the digits themselves.
  EXPECT_EQ(column[0].get("key")->asString().size(), 10u);

  // A second measure-name field in the column zone goes when the row zone holds one.
  source = baseMeta();
  // A reference into source, so the row added through it is in the text written to the card below.
  json::Object& zones = source.get("chartMain")->get("zoneData")->asObject();
  zones.find("row")->asArray().push_back(*json::parse(R"({"name":"度量名","metaType":"mph","key":"inrow","subZoneId":"g"})"));
  card.set("meta", json::writeCompact(source));
  // The removal of qty serves as the metric edit that sets off the rule; sales and cost remain, so
  // the table still needs a measure-name field and the row zone's one is kept.
  meta = editedMeta(card, ".removeMetric('qty')");
  ASSERT_TRUE(meta.isObject());
  EXPECT_EQ(compact(zone(meta, "column")), "[]");
  // The lower-case mph is recognised as a measure-name field and keeps its spelling, while its
  // group ID is taken off.
  EXPECT_EQ(compact(&zone(meta, "row")->asArray()[3]), R"({"key":"inrow","metaType":"mph","name":"度量名"})");

  // A column chart loses it.
  meta = editedMeta(baseCard(kBasicColumn), ".addMetric({fdId: 'm4', name: 'profit', aggrType: 'SUM'})");
  ASSERT_TRUE(meta.isObject());
  EXPECT_EQ(compact(zone(meta, "column")), "[]");
}

// On a card that is no table a metric edit writes the row and column zones
// as lists, empty ones included, whether or not the base held them; a zone
// the edits open and leave empty is still not written, and without a
// metric edit a zone the base lacks stays away.
TEST(AttachedZonesE2E, AMetricEditWritesTheRowAndColumnZones) {
  // Members are in alphabetical order, so these pieces can serve both as input and as expected
  // output, and an unchanged zoneData comes back as the very same text.
  const std::string r1 = R"({"fdId":"f1","key":"r1","name":"region"})";
  const std::string m1 = R"({"aggrType":"SUM","fdId":"m1","key":"k1","name":"sales"})";
  const std::string m2 = R"({"aggrType":"SUM","fdId":"m2","key":"k2","name":"cost"})";
  const std::string rowAndMetrics = R"({"metric":[)" + m1 + "," + m2 + R"(],"row":[)" + r1 + "]}";
  const std::string metricsAlone = R"({"metric":[)" + m1 + "," + m2 + "]}";
  // The base has no tooltip zone: the first call opens it and the second empties it again, which
  // leaves a zone that must not appear in the result.
  const std::string openAndClose = ".addTooltip({fdId: 'f9', name: 'note'}).removeTooltip('note')";
  const struct {
    const char* name;
    std::string zoneData;  // of the base
    std::string calls;
    std::string edited;  // the whole zoneData after the edits
  } cases[] = {
      {"no column zone", rowAndMetrics, ".removeMetric('cost')",
       R"({"column":[],"metric":[)" + m1 + R"(],"row":[)" + r1 + "]}"},
      {"neither zone", metricsAlone, ".removeMetric('cost')", R"({"column":[],"metric":[)" + m1 + R"(],"row":[]})"},
      {"a zone opened and left empty besides", rowAndMetrics, openAndClose + ".removeMetric('cost')",
       R"({"column":[],"metric":[)" + m1 + R"(],"row":[)" + r1 + "]}"},
      {"no metric edit", rowAndMetrics, openAndClose, rowAndMetrics},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Object card = baseCard(kBasicColumn);
    // The meta is built from text here, since baseCard() would bring zones that these cases need
    // to be absent.
    card.set("meta", R"({"summary":{},"chartMain":{"props":{},"zoneInfo":[],"zoneData":)" + c.zoneData + "}}");
    json::Value meta = editedMeta(card, c.calls);
    ASSERT_TRUE(meta.isObject());
    // Comparing the whole zoneData also catches a zone that should not be there, such as an empty
    // tooltip list.
    EXPECT_EQ(compact(meta.get("chartMain")->get("zoneData")), c.edited);
  }
}

// Restyling a syncing group: values that followed its old header follow the
// new one in every group and field below it; own overrides stay. A rename
// finds a group two levels down.
TEST(AttachedZonesE2E, MetricGroupRenamedAndRestyled) {
  // In the base, g0 and g1 have the colour #111, and so has the field sales; g2 and cost have
  // #999, and qty has no header format. The old colour of g0 decides what follows: #111 turns into
  // #f00, #999 is an own value and stays.
  json::Value meta = editedMeta(
      baseCard(), ".renameMetricGroup('g2', 'Cost group').setMetricGroupHeaderStyle('g0', {color: '#f00'})");
  ASSERT_TRUE(meta.isObject());
  const json::Value& g0 = meta.get("chartMain")->get("zoneInfo")->asArray()[2].get("subZones")->asArray()[0];
  // The patch names the colour alone, so the font size of 12 is kept.
  EXPECT_EQ(compact(g0.get("headerFormat")), R"({"font":{"color":"#f00","fontSize":12}})");
  EXPECT_EQ(compact(g0.get("defaultSyncHeaderFormat")), "true");
  const json::Array& subs = g0.get("subZones")->asArray();
  EXPECT_EQ(compact(subs[0].get("headerFormat")), R"({"font":{"color":"#f00","fontSize":12}})");
  EXPECT_EQ(compact(subs[1].get("headerFormat")), R"({"font":{"color":"#999","fontSize":12}})");
  EXPECT_EQ(subs[1].get("title")->asString(), "Cost group");
  const json::Array& metric = zone(meta, "metric")->asArray();
  EXPECT_EQ(compact(metric[0].get("fieldFormat")), R"({"headerFormat":{"font":{"color":"#f00","fontSize":12}}})");
  EXPECT_EQ(compact(metric[1].get("fieldFormat")),
            R"({"headerFormat":{"font":{"color":"#999","fontSize":12}},"numberFormat":{"decimal":1}})");
  // A field without a header format takes over the whole header of the syncing group, size
  // included, although its own group g2 has another colour.
  EXPECT_EQ(compact(metric[2].get("fieldFormat")), R"({"headerFormat":{"font":{"color":"#f00","fontSize":12}}})");

  // Switching the sync off: what came from the group falls back to the
  // (empty) inherited header; overrides stay.
  meta = editedMeta(baseCard(), ".setMetricGroupHeaderStyle('g0', {}, {syncToFields: false})");
  ASSERT_TRUE(meta.isObject());
  const json::Value& g0off = meta.get("chartMain")->get("zoneInfo")->asArray()[2].get("subZones")->asArray()[0];
  EXPECT_EQ(compact(g0off.get("defaultSyncHeaderFormat")), "false");
  // Colour and size of g1 both equalled those of g0, so both are dropped; the font object stays,
  // but empty.
  EXPECT_EQ(compact(g0off.get("subZones")->asArray()[0].get("headerFormat")), R"({"font":{}})");
  // Each value is judged by itself: #999 differs from the #111 of g0 and stays, while the size 12
  // was the same as in g0 and goes. The cost field below loses its size in the same way and keeps
  // its number format.
  EXPECT_EQ(compact(g0off.get("subZones")->asArray()[1].get("headerFormat")), R"({"font":{"color":"#999"}})");
  EXPECT_EQ(compact(zone(meta, "metric")->asArray()[1].get("fieldFormat")),
            R"({"headerFormat":{"font":{"color":"#999"}},"numberFormat":{"decimal":1}})");
}

// ---- calculated fields -------------------------------------------------------------------------

// The fdId of a new calculated field, derived here from the digest.
std::string calcFieldID(const std::string& name, const std::string& formula) {
  // The parts are joined with real NUL bytes, as in derivedKey(). The name must be passed without
  // surrounding blanks, because the ID is built from the trimmed name. The card ID is part of the
  // input, so the same field on another card gets another ID.
  const std::string hex = sha1Hex(std::string("calc-field") + '\0' + kID + '\0' + name + '\0' + formula);
  // The first byte of the digest chooses a letter, and 23 hex digits follow, which makes 24
  // characters. A digest that begins with ff gives 255 % 26 = 21, the letter v, so the ID begins
  // with vff; it never starts with a digit.
  return std::string(1, static_cast<char>('a' + std::stoi(hex.substr(0, 2), nullptr, 16) % 26)) + hex.substr(0, 23);
}

// The two uses differ in the blanks around the name. They must still count as one field, with one
// column and one fdId in both zones.
TEST(AttachedZonesE2E, CalculatedFieldGetsItsColumnAndStableID) {
  const std::string calls =
      ".addMetric(calcField(' margin ', 'SUM([m1]) - SUM([m2])', {alias: 'Margin'}))"
      ".addSort(calcField('margin', 'SUM([m1]) - SUM([m2])', {alias: 'Margin'}))";
  Project p;
  p.base(baseCard());
  p.script(calls);
  RunOutput r = p.payloads();
  // The payloads are compared before anything is decoded, so a difference anywhere in the output
  // counts.
  EXPECT_EQ(p.payloads().out, r.out);  // two runs, one payload
  json::Value card = convertedCard(r);
  const std::string id = calcFieldID("margin", "SUM([m1]) - SUM([m2])");
  ASSERT_EQ(id.size(), 24u);
  json::Value dsInfo = decodedText(card, "dsInfo");
  ASSERT_TRUE(dsInfo.isObject());
  const json::Array& columns = dsInfo.get("columns")->asArray();
  // Three columns of the base and one new one: the second use of the field adds no column of its
  // own.
  ASSERT_EQ(columns.size(), 4u);
  // The seqNo is the position 3, although the last column of the base has 9. The expected text
  // needs the delimiter x in one raw string because the formula ends in a bracket followed by a
  // quote, which would close a plain one.
  EXPECT_EQ(compact(&columns[3]),
            R"({"alias":"Margin","calculationType":"aggregation","fdId":")" + id +
                R"x(","fdType":"DOUBLE","formula":"SUM([m1]) - SUM([m2])","isAggregated":true,)x"
                R"("isDetectionSensitive":false,"isEncrypt":false,"isSensitive":false,"metaType":"METRIC",)"
                R"("name":"margin","seqNo":3})");
  json::Value meta = decodedText(card, "meta");
  EXPECT_EQ(zone(meta, "metric")->asArray()[3].get("fdId")->asString(), id);
  // A calculated field has an empty level, unlike the level dataset of a plain field.
  EXPECT_EQ(zone(meta, "metric")->asArray()[3].get("level")->asString(), "");
  EXPECT_EQ(zone(meta, "sorting")->asArray()[1].get("fdId")->asString(), id);

  // Published and checked out again, the same script adds nothing more.
  Project again;
  // The converted card becomes the base of the next project, as if it had been published and
  // fetched again.
  json::Object published = card.asObject();
  again.base(published);
  again.script(calls);
  json::Value second = convertedCard(again.payloads());
  // Both members are compared as text: the field is found again by its persisted column and its
  // place in the zones, so neither a fifth column nor a second metric appears.
  EXPECT_EQ(compact(second.get("dsInfo")), compact(card.get("dsInfo")));
  EXPECT_EQ(compact(second.get("meta")), compact(card.get("meta")));
}

TEST(AttachedZonesE2E, CalculatedFieldConflicts) {
  const std::string card = std::string("attached card ") + kID;
  struct Case {
    std::string name;
    std::string calls;
    std::string message;
    std::function<void(json::Object&)> change = nullptr;
  };
  // Puts a calculated field into the tooltip, behind the two of the base and so at index 2, with
  // no column in dsInfo. One case runs into it by name and formula, the other by its fdId q1.
  auto zoneCalc = [](json::Object& c) {
    json::Value meta = baseMeta();
    meta.get("chartMain")->get("zoneData")->asObject().find("tooltip")->asArray().push_back(
        *json::parse(R"({"fdId":"q1","name":"ghost","formula":"1","level":""})"));
    c.set("meta", json::writeCompact(meta));
  };
  // A field is identified by its name and formula together, shown in one message with \x00 between
  // them; that message is a raw string, so these are four plain characters. An explicit fdId is
  // checked against the dataset columns, the fields in the zones and the checkout schema, and the
  // message names the place: m2 is dsInfo.columns[1], f1 is zoneData.row[0].
  const std::vector<Case> cases = {
      {"two definitions of one field",
       ".addMetric(calcField('margin', '1')).addSort(calcField('margin', '1', {fdType: 'LONG'}))",
       card + " calculated field \"margin\" is added with conflicting definitions"},
      {"two fdIds of one field",
       ".addMetric(calcField('margin', '1', {fdId: 'x1'})).addSort(calcField('margin', '1', {fdId: 'x2'}))",
       card + " calculated field \"margin\" is added with conflicting fdIds \"x1\" and \"x2\""},
      {"an fdId of a dataset column", ".addMetric(calcField('margin', '1', {fdId: 'm2'}))",
       card + " calculated field \"margin\" cannot use fdId \"m2\" already occupied by dsInfo.columns[1]"},
      {"an fdId of a zone field", ".addMetric(calcField('margin', '1', {fdId: 'f1'}))",
       card + " calculated field \"margin\" cannot use fdId \"f1\" already occupied by zoneData.row[0]"},
      {"an fdId of the checkout schema", ".addMetric(calcField('margin', '1', {fdId: 's1'}))",
       card + " calculated field \"margin\" cannot use fdId \"s1\" already occupied by checkout schema ds1.columns[1]"},
      {"a persisted field with another type", ".addMetric(calcField('double sales', 'SUM([m1])*2', {fdType: 'LONG'}))",
       card + " calculated field \"double sales\" conflicts with the complete persisted definition at "
              "dsInfo.columns[2]"},
      {"a persisted field with another fdId", ".addMetric(calcField('double sales', 'SUM([m1])*2', {fdId: 'zz'}))",
       card + " calculated field \"double sales\" explicitly uses fdId \"zz\" but persisted definition uses \"c1\""},
      {"a field in the zones without its column", ".addMetric(calcField('ghost', '1'))",
       card + " existing calculated field \"ghost\" appears in zoneData without one complete persisted dsInfo "
              "definition; historical metadata repair is out of scope",
       zoneCalc},
      {"an fdId shared with another field in the zones", ".addMetric(calcField('margin', '1', {fdId: 'q1'}))",
       card + " calculated field \"margin\" cannot use fdId \"q1\" already occupied by zoneData.tooltip[2]", zoneCalc},
      {"a persisted fdId that a renamed copy in the zones uses", ".addMetric(calcField('double sales', 'SUM([m1])*2'))",
       card + R"( calculated field fdId "c1" is shared by identities "double sales\x00SUM([m1])*2" and )"
              R"("renamed\x00SUM([m1])*2" at zoneData.tooltip[2])",
       [](json::Object& c) {
         // The copy shares the fdId c1 and the formula with the persisted field but has another
         // name, which makes it a different identity under one fdId.
         json::Value meta = baseMeta();
         meta.get("chartMain")->get("zoneData")->asObject().find("tooltip")->asArray().push_back(
             *json::parse(R"({"fdId":"c1","name":"renamed","formula":"SUM([m1])*2"})"));
         c.set("meta", json::writeCompact(meta));
       }},
      {"dataset info without storage", ".addMetric(calcField('margin', '1'))",
       card + " cannot add calculated fields with incomplete dsInfo; checkout the card again before publishing",
       [](json::Object& c) { c.set("dsInfo", R"({"dsId":"ds1","columns":[]})"); }},
      {"no dataset info", ".addMetric(calcField('margin', '1'))",
       card + " cannot add calculated fields without complete dsInfo; checkout the card again before publishing",
       [](json::Object& c) { c.erase("dsInfo"); }},
      {"a column that is no object", ".addMetric(calcField('margin', '1'))",
       card + " dsInfo.columns[0] is not an object",
       [](json::Object& c) { c.set("dsInfo", R"({"dsId":"ds1","storageId":"s","columns":[1]})"); }},
      {"two columns of one fdId", ".addMetric(calcField('margin', '1'))",
       card + " dsInfo fdId \"m1\" is duplicated at dsInfo.columns[0] and dsInfo.columns[1]",
       [](json::Object& c) {
         // The second fdId has a leading blank: IDs are compared trimmed, so both columns count as
         // m1.
         c.set("dsInfo", R"({"dsId":"ds1","storageId":"s","columns":[{"fdId":"m1"},{"fdId":" m1"}]})");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    // Written for each case, though s1 matters to just one. It is in the schema and not in dsInfo,
    // so the refusal of s1 proves that the schema is searched too. The dataset ID must be the ds1
    // of the card.
    p.write("schema.js", "defineDataset('ds1', [{fdId: 'm1', name: 'sales', fdType: 'DOUBLE'}, "
                         "{fdId: 's1', name: 'other', fdType: 'STRING'}]);\n");
    json::Object base = baseCard();
    if (c.change) c.change(base);
    p.base(base);
    p.script(c.calls);
    expectRefused(p, c.message);
  }
}

// ---- grand totals ------------------------------------------------------------------------------

// A year field in the column zone beside the measure-name field.
void addColumnField(json::Value& meta) {
  // Changes the tree in place. A total that is shown across the columns needs a real column field,
  // and the measure-name field does not count as one, as GrandTotalsRefused shows.
  meta.get("chartMain")->get("zoneData")->get("column")->asArray().push_back(
      *json::parse(R"({"fdId":"f5","name":"year","key":"c5"})"));
}

// The column zone holds only the measure-name field: a hidden row total
// passes the zone check.
TEST(AttachedZonesE2E, GrandTotals) {
  struct Case {
    std::string name;
    int chartType;
    std::string calls;
    std::string wantGrandTotal;  // chartMain.props.grandTotal
    std::string wantSettings;    // settings of the row and column zone descriptions
    // Works on the meta tree, not on the card as in the tables above; the tree is turned into text
    // after the change.
    std::function<void(json::Value&)> change = nullptr;
  };
  // The names cross over: a row total is stored under onColumn and flagged on the column zone, a
  // column total under onRow and flagged on the row zone. Default positions are RIGHT and, for the
  // column total, BOTTOM on a pivot table and TOP on a grouped one. A hidden total is written as
  // false, while a total not mentioned leaves the setting empty. The style grandTotalStyle is
  // stored as grandtotalStyle.
  const std::vector<Case> cases = {
      {"both totals of a pivot table", kPivot, ".setGrandTotal({rowTotal: {show: true}, columnTotal: {show: true}})",
       R"({"onColumn":{"position":"RIGHT"},"onRow":{"position":"BOTTOM"}})",
       R"({"hasGrandTotal":true} {"hasGrandTotal":true})", addColumnField},
      {"the column total of a grouped table", kGrouped, ".setGrandTotal({columnTotal: {show: true}})",
       R"({"onRow":{"position":"TOP"}})", R"({"hasGrandTotal":true} {})"},
      {"a position the card has stays", kPivot, ".setGrandTotal({rowTotal: {show: true}})",
       R"({"onColumn":{"position":"LEFT"}})", R"({} {"hasGrandTotal":true})",
       [](json::Value& meta) {
         // The year field is needed here since this total is shown; the position LEFT put in below
         // must win over the default RIGHT.
         addColumnField(meta);
         meta.get("chartMain")->asObject().set("props", *json::parse(R"({"grandTotal":{"onColumn":{"position":"LEFT"}}})"));
       }},
      {"a hidden total keeps its position", kPivot, ".setGrandTotal({rowTotal: {show: false, position: 'LEFT'}})",
       R"({"onColumn":{"position":"LEFT"}})", R"({} {"hasGrandTotal":false})"},
      {"styles merge into what the card has", kPivot,
       ".setGrandTotal({subtotalStyle: {a: 1}, grandTotalStyle: {b: 2}})",
       R"({"grandtotalStyle":{"b":2,"keep":1},"subtotalStyle":{"a":1}})", R"({} {})",
       [](json::Value& meta) {
         // The member keep must survive next to the new b, which tells a merge from a replacement.
         meta.get("chartMain")->asObject().set("props", *json::parse(R"({"grandTotal":{"grandtotalStyle":{"keep":1}}})"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value source = baseMeta();
    if (c.change) c.change(source);
    json::Object card = baseCard(c.chartType);
    card.set("meta", json::writeCompact(source));
    json::Value meta = editedMeta(card, c.calls);
    ASSERT_TRUE(meta.isObject());
    EXPECT_EQ(compact(meta.get("chartMain")->get("props")->get("grandTotal")), c.wantGrandTotal);
    const json::Array& info = meta.get("chartMain")->get("zoneInfo")->asArray();
    // Both settings are joined into one text, row first and column second, so a flag on the wrong
    // zone fails the case.
    EXPECT_EQ(compact(info[0].get("setting")) + " " + compact(info[1].get("setting")), c.wantSettings);
  }
}

TEST(AttachedZonesE2E, GrandTotalsRefused) {
  const std::string card = std::string("attached card ") + kID;
  struct Case {
    std::string name;
    int chartType;
    std::string message;
  };
  // Both cases make the same call on the same zones, so the chart type alone decides which check
  // refuses it. On the pivot table the column zone has one entry, but that is the measure-name
  // field.
  const std::vector<Case> cases = {
      // The chart-property check of the driver comes first.
      {"a column chart", kBasicColumn,
       card + " chart properties setGrandTotal() are not supported for ChartType.BASIC_COLUMN"},
      {"a row total over the measure-name field alone", kPivot,
       card + " setGrandTotal().rowTotal requires at least one column field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    p.base(baseCard(c.chartType));
    p.script(".setGrandTotal({rowTotal: {show: true}})");
    expectRefused(p, c.message);
  }
}

}  // namespace
}  // namespace tv::e2e
