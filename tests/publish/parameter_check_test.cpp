// Tests of the online global-parameter check against the stand-in's
// parameter store: missing, renamed and ambiguous parameters, the warning
// for changed settings, the project snapshot winning over card copies, and
// no request at all when nothing is referenced.
#include "publish/parameter_check.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "support/fake_server.h"

namespace tv::publish {
namespace {

using testsupport::FakeServer;

const std::string kCount = "dpa000000000000000000001";
const std::string kRegion = "dpb000000000000000000002";
// Shares its name with kRegion, so a lookup of "region" by name finds two parameters while a
// lookup by ID still finds one.
const std::string kRegionTwin = "dpc000000000000000000003";
const std::string kGone = "dpd000000000000000000004";

class OnlineCheck : public ::testing::Test {
 protected:
  // The store is filled and the environment exported before the client is made, because
  // clifetch::New takes no arguments and depends on that environment to reach the fake server.
  void SetUp() override {
    fake_.routeParameterStore();
    // The type of cnt is in small letters here and in capitals in count(), so the comparison must
    // ignore case. The entry for kGone has freeze true, and the check queries with freeze=false,
    // so it is missing from the answer although the store holds it.
    fake_.writeData("dynamic_parameters", R"([
      {"dpId":")" + kCount + R"(","name":"cnt","valueType":"number","defaultValue":"10","optionValue":[],
       "customize":false,"multiple":false,"freeze":false},
      {"dpId":")" + kRegion + R"(","name":"region","valueType":"STRING","defaultValue":"a","optionValue":["a","b"],
       "customize":false,"multiple":false,"freeze":false},
      {"dpId":")" + kRegionTwin + R"(","name":"region","valueType":"STRING","defaultValue":"a","optionValue":["a"],
       "customize":false,"multiple":false,"freeze":false},
      {"dpId":")" + kGone + R"(","name":"gone","valueType":"STRING","defaultValue":"a","optionValue":["a"],
       "customize":false,"multiple":false,"freeze":true}])");
    fake_.exportEnv();
    auto c = clifetch::New();
    ASSERT_TRUE(c.ok()) << c.error().message();
    client_ = *c;
  }

  // The check's error text ("" when it passes); warnings go to warnings_.
  std::string check(const std::vector<payload::CardPayload>& cards,
                    const std::vector<DynamicParameter>& project = {}) {
    warnings_.str("");
    // The check takes pointers, which stay valid because cards outlives the call.
    std::vector<const payload::CardPayload*> payloads;
    for (const auto& c : cards) payloads.push_back(&c);
    return validateOnlineDynamicParameters(client_, payloads, project, warnings_).message();
  }

  // With the default "10" this equals the server's entry. Another value changes only a mutable
  // setting, which gives a warning and not an error.
  static DynamicParameter count(std::string def = "10") {
    DynamicParameter p;
    p.DPID = kCount;
    p.Name = "cnt";
    p.ValueType = "NUMBER";
    p.DefaultValue = std::move(def);
    return p;
  }
  // The options follow the ID so that the result agrees with the stored entry. Otherwise the
  // ambiguity test would also print a warning about changed settings.
  static DynamicParameter region(const std::string& id) {
    DynamicParameter p;
    p.DPID = id;
    p.Name = "region";
    p.ValueType = "STRING";
    p.DefaultValue = "a";
    p.OptionValue = id == kRegion ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"a"};
    return p;
  }

  FakeServer fake_;
  clifetch::Client client_;
  std::ostringstream warnings_;
};

// A card whose meta carries the parameters; those named in `formulaBound`
// are tied to a calculated field whose formula references them by name.
payload::CardPayload card(const std::vector<DynamicParameter>& params,
                                    const std::set<std::string>& formulaBound = {}) {
  json::Array entries;
  json::Array zone;
  for (const auto& p : params) {
    json::Value entry = p.toJSON();
    // The shared fdId ties the parameter to the field, and the formula names it. For kRegion the
    // formula is SUM([x])*[DYNAMIC_PARAMS.region], which holds no ID, so the name alone must be
    // enough to find the parameter.
    if (formulaBound.count(p.DPID) != 0) {
      std::string fdId = "fd_" + p.DPID;
      entry.asObject().set("fdId", fdId);
      json::Object field;
      field.set("fdId", fdId);
      field.set("formula", "SUM([x])*[DYNAMIC_PARAMS." + p.Name + "]");
      zone.emplace_back(std::move(field));
    }
    entries.push_back(std::move(entry));
  }
  json::Object props;
  props.set("dynamicParameters", std::move(entries));
  json::Object zoneData;
  zoneData.set("metric", std::move(zone));
  json::Object chartMain;
  chartMain.set("props", std::move(props));
  chartMain.set("zoneData", std::move(zoneData));
  json::Object meta;
  meta.set("chartMain", std::move(chartMain));
  payload::CardPayload c;
  // The meta is stored on the card as JSON text, so the check has to parse it to find the
  // parameters.
  c.Card.setText(c.Card.Meta, json::writeCompact(json::Value(std::move(meta))));
  return c;
}

const std::string kCountWarning = "Warning: global parameter " + kCount +
                                  " (cnt) has mutable settings that differ from the project snapshot; run "
                                  "`tarnvue parameter sync " + kCount + " -d <dir>` to refresh.\n";

TEST_F(OnlineCheck, NothingReferencedSendsNothing) {
  // The project does hold a parameter, but the card refers to none. Only references from cards
  // cause a query.
  EXPECT_EQ(check({payload::CardPayload{}}, {count()}), "");
  EXPECT_TRUE(fake_.log().empty());
}

TEST_F(OnlineCheck, ChangedSettingsWarnAndTheSnapshotWins) {
  // The card's copy has another default than the server: one warning.
  EXPECT_EQ(check({card({count("5")})}), "");
  EXPECT_EQ(warnings_.str(), kCountWarning);
  // One query reads the whole list of parameters; there is no request for each ID.
  EXPECT_EQ(fake_.requests(), (std::vector<std::string>{"GET /api/dynamic-parameter/query?freeze=false"}));

  // The project's own entry replaces the card's copy: no warning.
  EXPECT_EQ(check({card({count("5")})}, {count("10")}), "");
  // The server and the project both have the default 10, so the 5 in the card's copy is never
  // compared.
  EXPECT_EQ(warnings_.str(), "");
}

TEST_F(OnlineCheck, IdentityAndExistence) {
  // The ID still exists on the server, but its name there is cnt. A changed identity stops the
  // check, unlike a changed default.
  DynamicParameter renamed = count();
  renamed.Name = "cnt2";
  EXPECT_EQ(check({card({renamed})}),
            "global parameter " + kCount + " is incompatible with the project snapshot (name/type/multiple changed)");

  // Warnings printed before a failure stay printed.
  DynamicParameter gone = region(kGone);
  // region() sets the name "region", so the stored name is put back. That leaves the frozen state
  // as the only reason for the failure.
  gone.Name = "gone";
  EXPECT_EQ(check({card({count("5"), gone})}), "global parameter " + kGone + " is missing or deleted");
  EXPECT_EQ(warnings_.str(), kCountWarning);
}

// A parameter that only a dataset's answer names is told with the dataset
// and the card that reads it.
TEST_F(OnlineCheck, AParameterOfADatasetSaysWhereItCameFrom) {
  // This card has no meta. The parameter is known only from config.dynamicParameters in the
  // dataset's answer, so the error has to name the dataset and the card for the user to find it.
  payload::CardPayload visits;
  visits.Card.Name = "急诊量";
  visits.Card.DsID = std::string("ds_ed_visits");
  visits.Card.DsInfo = std::string(R"({"dsId":"ds_ed_visits","config":{"dynamicParameters":[{"dpId":")" + kGone +
                                   R"(","name":"hospital","valueType":"STRING","defaultValue":""}]}})");
  EXPECT_EQ(check({visits}),
            "global parameter " + kGone + " is missing or deleted; it is in the dynamicParameters of dataset "
            "ds_ed_visits (schema.js keeps them as the server's answer gives them), which the card 急诊量 reads, and "
            "each must exist as a global parameter: `tarnvue parameter list` shows those there are");
}

TEST_F(OnlineCheck, AmbiguousNameMattersOnlyForFormulas) {
  // The same parameter passes when it is found by ID and fails once a formula binds it by name,
  // because kRegionTwin has that name too.
  EXPECT_EQ(check({card({region(kRegion)})}), "");
  EXPECT_EQ(warnings_.str(), "");
  EXPECT_EQ(check({card({region(kRegion)}, {kRegion})}), "global parameter name \"region\" does not uniquely resolve to " + kRegion);
}

// Uses its own server instead of the fixture, so that the query can be answered with an error in
// place of the parameter store.
TEST(OnlineCheckServer, ReadFailure) {
  FakeServer fake;
  fake.route("GET", "/api/dynamic-parameter/query", R"({"status": 503, "message": "busy"})");
  fake.exportEnv();
  auto client = clifetch::New();
  ASSERT_TRUE(client.ok());
  std::ostringstream err;
  DynamicParameter p;
  // The ID alone makes the card refer to a parameter, which is enough to set off the query.
  p.DPID = kCount;
  payload::CardPayload c = card({p});
  Error e = validateOnlineDynamicParameters(*client, {&c}, {}, err);
  // The start shows which step failed and the server's "busy" must survive somewhere after it; the
  // client's wording in between is left open.
  EXPECT_EQ(e.message().rfind("validate global parameters: query global parameters: ", 0), 0u) << e.message();
  EXPECT_NE(e.message().find("busy"), std::string::npos);
}

}  // namespace
}  // namespace tv::publish
