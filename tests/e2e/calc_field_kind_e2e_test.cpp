// End-to-end tests of the kind of a calculated field through the real
// binary: what calcField and the zones tell of a field whose options do not
// make the kind it is used as comes with the whole call to write instead,
// and that call, copied from the message into the script, builds without a
// word; the payload names each calculated field with one kind, the same in
// its zone and in the card's dataset info.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/run_binary.h"
#include "base/json/json.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

// A dataset of rentals: a start time, a station, a duration, a fee and an
// aggregated virtual field.
const char* const kSchema =
    "defineDataset('ds_ride', [\n"
    "  {fdId: 'rd_start', name: '开始时间', fdType: 'TIMESTAMP'},\n"
    "  {fdId: 'rd_station', name: '站点', fdType: 'STRING'},\n"
    "  {fdId: 'rd_minutes', name: '时长', fdType: 'DOUBLE'},\n"
    "  {fdId: 'rd_fee', name: '费用', fdType: 'DOUBLE'},\n"
    "  {fdId: 'rd_per_min', name: '每分钟费用', fdType: 'DOUBLE', formula: 'SUM([费用])/SUM([时长])',\n"
    "   calculationType: 'aggregation', isAggregated: true, isVirtual: true}\n"
    "], {displayType: 'MYSQL', alias: 'RIDES'});\n";

const char* const kCardID = "k1aaaaaaaaaaaaaaaaaaaaa1";

// A pivot table of the rentals whose script line 2 places `row` in the rows
// and line 3 `metric` in the metrics.
std::string pivot(const std::string& row, const std::string& metric) {
  return "registerCard(createCard(ChartType.PIVOT_TABLE, '骑行').setId('" + std::string(kCardID) +
         "').bindDataset(RIDES)\n  .addRow(" + row + ")\n  .addMetric(" + metric + ")\n  .build());\n";
}

const char* const kPage =
    "registerPage(createPage('运营').setId('k1aaaaaaaaaaaaaaaaaaaap1').addFullWidthCard(0).build());\n";

// One calculated field of the card as its zone and its dataset-info column
// name it.
struct Kind {
  std::string zone;
  std::string name;
  std::string metaType;
  bool isAggregated;
  std::string calculationType;
  bool operator==(const Kind&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Kind& k) {
  return os << k.zone << " " << k.name << " " << k.metaType << " " << k.isAggregated << " " << k.calculationType;
}

class CalcFieldKindE2E : public ::testing::Test {
 protected:
  RunOutput preview(const std::string& card) {
    stdfs::remove_all(proj_);
    stdfs::create_directories(proj_);
    std::ofstream(proj_ + "/schema.js") << kSchema;
    std::ofstream(proj_ + "/card_a.js") << card;
    std::ofstream(proj_ + "/page.js") << kPage;
    return runTarnvue({"preview", proj_}, fixedRunEnv());
  }

  // The calculated fields of the card: each zone entry with a formula, and
  // each dataset-info column with a formula (zone "dsInfo"), in order.
  std::vector<Kind> kinds() {
    Result<json::Value> doc = json::parse(FakeServer::readFile(proj_ + "/.preview.json"));
    EXPECT_TRUE(doc.ok());
    std::vector<Kind> out;
    if (!doc.ok()) return out;
    for (const json::Value& payload : doc->get("cards")->asArray()) {
      const json::Value* card = payload.get("card");
      if (card->get("cdId")->asString() != kCardID) continue;
      Result<json::Value> meta = json::parse(card->get("meta")->asString());
      Result<json::Value> info = json::parse(card->get("dsInfo")->asString());
      EXPECT_TRUE(meta.ok() && info.ok());
      if (!meta.ok() || !info.ok()) return out;
      auto add = [&](const std::string& zone, const json::Value& f) {
        if (f.get("formula") == nullptr || f.get("isVirtual") != nullptr) return;
        out.push_back({zone, f.get("name")->asString(), f.get("metaType")->asString(),
                       f.get("isAggregated")->asBool(), f.get("calculationType")->asString()});
      };
      for (const char* zone : {"row", "metric"}) {
        const json::Value* list = meta->get("chartMain")->get("zoneData")->get(zone);
        if (list != nullptr) {
          for (const json::Value& f : list->asArray()) add(zone, f);
        }
      }
      for (const json::Value& column : info->get("columns")->asArray()) add("dsInfo", column);
    }
    return out;
  }

  TempDir dir_;
  std::string proj_ = dir_.path() + "/rides";
};

// The call a warning tells to write, between `after` and `before`.
std::string toldCall(const std::string& err, const std::string& after, const std::string& before) {
  size_t start = err.find(after);
  if (start == std::string::npos) return "";
  start += after.size();
  size_t end = err.find(before, start);
  return end == std::string::npos ? "" : err.substr(start, end - start);
}

// Each field that is not the kind its use needs is told with the whole
// call; the call, copied into the script as the message writes it, builds
// without a warning, and the field is then one kind in its zone and in the
// dataset info.
TEST_F(CalcFieldKindE2E, EachToldCallCopiedBuildsTheKindItNames) {
  const std::string hour = "\"DATE_FORMAT([开始时间], 'HH')\"";
  struct Case {
    const char* what;
    bool inRow;                       // else in the metrics
    std::string field;
    std::string warning;              // whole, as preview prints it
    std::string after, before;        // around the call to copy in place of the field
    std::vector<Kind> fixed;          // the calculated fields once copied
  };
  const std::vector<Case> cases = {
      {"the half fix of a dimension: a text type left to aggregate",
       true, "calcField('小时', " + hour + ", {fdType: FieldType.STRING})",
       "  ⚠ card_a.js: calcField('小时') formula aggregates nothing but its calculationType is 'aggregation' (the "
       "default), so the server takes it for an aggregate; for a value of each row write calcField('小时', " +
           hour + ", {fdType: FieldType.STRING, calculationType: 'normal'}) (line 2).",
       "for a value of each row write ", " (line 2)",
       {{"row", "小时", "DIM", false, "normal"}, {"dsInfo", "小时", "DIM", false, "normal"}}},
      {"a metaType option",
       true, "calcField('小时', " + hour + ", {metaType: 'DIMENSION', alias: '时段'})",
       "  ⚠ card_a.js: calcField('小时') option metaType is ignored: a field is a dimension or a metric by its fdType "
       "(a number type, DOUBLE when none is given, makes a metric); give fdType instead: calcField('小时', " +
           hour + ", {alias: '时段', calculationType: 'normal', fdType: FieldType.STRING}) makes a dimension of each "
           "row (line 2).",
       "give fdType instead: ", " makes a dimension",
       {{"row", "小时", "DIM", false, "normal"}, {"dsInfo", "小时", "DIM", false, "normal"}}},
      {"a calculated field with no options in the rows",
       true, "calcField('人均费用', 'SUM([费用])/COUNT([站点])')",
       "  ⚠ card_a.js: [骑行] Field '人均费用' in zone 'row' aggregates (calculationType 'aggregation', the default "
       "of calcField), so it is a metric and cannot group the rows: place it with addMetric, or for a dimension of "
       "each row write calcField('人均费用', 'SUM([费用])/COUNT([站点])', {calculationType: 'normal', fdType: "
       "FieldType.STRING}) (line 2).",
       "for a dimension of each row write ", " (line 2)",
       {{"row", "人均费用", "DIM", false, "normal"}, {"dsInfo", "人均费用", "DIM", false, "normal"}}},
      {"a number of each row left to aggregate, in the metrics",
       false, "calcField('骑行费', '[费用] + [时长] * 0.5')",
       "  ⚠ card_a.js: calcField('骑行费') formula aggregates nothing but its calculationType is 'aggregation' (the "
       "default), so the server takes it for an aggregate; for a value of each row write calcField('骑行费', "
       "'[费用] + [时长] * 0.5', {calculationType: 'normal'}) (a number, a metric) or calcField('骑行费', "
       "'[费用] + [时长] * 0.5', {calculationType: 'normal', fdType: FieldType.STRING}) (a dimension) (line 3).",
       "for a value of each row write ", " (a number, a metric)",
       {{"metric", "骑行费", "METRIC", false, "normal"}, {"dsInfo", "骑行费", "METRIC", false, "normal"}}},
  };
  auto card = [](const Case& c, const std::string& field) {
    return pivot(c.inRow ? field : "f('站点')", c.inRow ? "f('费用')" : field);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOutput r = preview(card(c, c.field));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(c.warning + "\n"), std::string::npos) << r.err;
    const std::string call = toldCall(r.err, c.after, c.before);
    ASSERT_FALSE(call.empty()) << r.err;
    r = preview(card(c, call));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("⚠"), std::string::npos) << call << "\n" << r.err;
    EXPECT_EQ(kinds(), c.fixed) << call;
  }
}

// What is told is what is so: a formula that aggregates, or that names an
// aggregated field of the dataset, left to aggregate in the metrics, a row
// formula said to be one, and a number of each row are not told of; each
// is one kind in its zone and in the dataset info, a metric by its number
// type.
TEST_F(CalcFieldKindE2E, FieldsOfTheirKindAreNotToldAndNamedAlike) {
  const std::string metrics =
      "calcField('均价', 'SUM([费用]) / SUM([时长])')).addMetric(calcField('每小时费用', '[每分钟费用] * 60'))"
      ".addMetric(calcField('折后费用', '[费用] * 0.8', {calculationType: 'normal'})";
  RunOutput r = preview(pivot("calcField('站点名', 'UPPER([站点])', {calculationType: 'normal', fdType: "
                              "FieldType.STRING})",
                              metrics));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("⚠"), std::string::npos) << r.err;
  EXPECT_EQ(kinds(), (std::vector<Kind>{{"row", "站点名", "DIM", false, "normal"},
                                        {"metric", "均价", "METRIC", true, "aggregation"},
                                        {"metric", "每小时费用", "METRIC", true, "aggregation"},
                                        {"metric", "折后费用", "METRIC", false, "normal"},
                                        {"dsInfo", "均价", "METRIC", true, "aggregation"},
                                        {"dsInfo", "每小时费用", "METRIC", true, "aggregation"},
                                        {"dsInfo", "折后费用", "METRIC", false, "normal"},
                                        {"dsInfo", "站点名", "DIM", false, "normal"}}));

  // A formula over aggregates in the columns of a checked-out card is told
  // as on a new card; the dataset's aggregated field there too, without a
  // call to write.
  stdfs::create_directories(proj_ + "/.tarnvue/base");
  Result<json::Value> doc = json::parse(FakeServer::readFile(proj_ + "/.preview.json"));
  ASSERT_TRUE(doc.ok());
  std::string base;
  for (const json::Value& payload : doc->get("cards")->asArray()) {
    if (payload.get("card")->get("cdId")->asString() == kCardID) base = json::writeCompact(payload);
  }
  ASSERT_FALSE(base.empty());
  const std::string basePath = ".tarnvue/base/" + std::string(kCardID) + ".json";
  std::ofstream(proj_ + "/" + basePath) << base;
  std::ofstream(proj_ + "/card_a.js") << "registerCard(attachCard('" << kCardID << "', '" << basePath
                                       << "')\n  .addColumn(calcField('总费用', 'SUM([费用])'))\n"
                                          "  .addColumn(f('每分钟费用'))\n  .build());\n";
  r = runTarnvue({"preview", proj_}, fixedRunEnv());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string prefix = "  ⚠ card_a.js: [attachCard:" + std::string(kCardID) + "] Field '";
  EXPECT_NE(r.err.find(prefix + "总费用' in zone 'column' aggregates (calculationType 'aggregation', the default of "
                                "calcField), so it is a metric and cannot group the rows: place it with addMetric, or "
                                "for a dimension of each row write calcField('总费用', 'SUM([费用])', "
                                "{calculationType: 'normal', fdType: FieldType.STRING}) (line 2).\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(prefix + "每分钟费用' in zone 'column' aggregates (calculationType 'aggregation'), so it is a "
                                "metric and cannot group the rows: place it with addMetric (line 3).\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tv::e2e
