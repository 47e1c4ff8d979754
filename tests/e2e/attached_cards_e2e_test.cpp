// End-to-end tests of edits of existing cards (attachCard) through the real
// binary: a base in each of its three shapes becomes a payload with the
// identity replaced, the defaults filled and the settings merged with their
// numbers kept as written; the project packs; bases outside the project,
// legacy complex reports, incomplete dataset selectors, failing edits and
// bad base JSON stop the build naming the card; the dataset info of an
// incomplete selector is rebuilt from the project's schema; and mistakes in
// the script are reported before anything is converted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/fixture.h"
#include "e2e/run_binary.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;

const std::vector<std::string> kFixed = fixedRunEnv();

std::string fixtureProject() { return std::string(TARNVUE_SOURCE_DIR) + "/tests/e2e/fixtures/attached_cards"; }

constexpr const char* kID = "a00000000000000000000009";

// A throw-away project of one attached card.
class AttachedProject {
 public:
  AttachedProject() : root_(tmp_.path() + "/proj") { stdfs::create_directories(root_); }

  const std::string& root() const { return root_; }
  const std::string& tmp() const { return tmp_.path(); }

  void write(const std::string& rel, const std::string& text) const {
    stdfs::create_directories(stdfs::path(root_ + "/" + rel).parent_path());
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }
  // The card script attaching kID to the base path, with calls chained.
  void attach(const std::string& basePath, const std::string& calls = "") const {
    write("card_a.js", "registerCard(attachCard('" + std::string(kID) + "', '" + basePath + "')" + calls +
                           ".build());\n");
  }
  RunOutput payloads() const { return runProgram(RUN_PROJECT_BIN, {"--payloads", root_}, kFixed); }

 private:
  TempDir tmp_;
  std::string root_;
};

// A card payload base of the given kind, meta, settings and dataset info
// (JSON texts; empty leaves the member out).
std::string payloadBase(int cdType, const std::string& meta, const std::string& settings = "",
                        const std::string& dsInfo = "", const std::string& dsID = "") {
  json::Object card = json::Object::record();
  card.set("cdId", kID);
  card.set("cdType", cdType);
  card.set("name", "Base");
  if (!dsID.empty()) card.set("dsId", dsID);
  if (!meta.empty()) card.set("meta", meta);
  if (!settings.empty()) card.set("settings", settings);
  if (!dsInfo.empty()) card.set("dsInfo", dsInfo);
  json::Object payload = json::Object::record();
  payload.set("payLoadType", "CardPayload");
  payload.set("card", json::Value(std::move(card)));
  return json::writeCompact(json::Value(std::move(payload)));
}

TEST(AttachedCardsE2E, ThreeBaseShapesByteForByte) {
  RunOutput r = runProgram(RUN_PROJECT_BIN, {"--payloads", fixtureProject()}, kFixed);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, fixture("attached_cards_payloads.json"));
  EXPECT_EQ(r.err, "");

  // What the fixture shows, spelled out.
  json::Value out = testsupport::parseOrderedJSON(r.out);
  const json::Array& cards = out.get("cards")->asArray();
  ASSERT_EQ(cards.size(), 3u);
  const json::Value& first = *cards[0].get("card");
  EXPECT_EQ(first.get("domId")->asString(), "T-A-R-N-W-E-R-K-D-O-M-I-D");
  EXPECT_EQ(first.get("uId")->asString(), "T-A-R-N-W-E-R-K-U-I-D");
  EXPECT_EQ(first.get("settings")->asString(),
            R"({"big":12345678901234567890,"neg":-0,"nested":{"added":1,"keep":2.0},"ratio":1.50,)"
            R"("showTitle":false,"tiny":1e3})");
  EXPECT_EQ(cards[0].get("resourceVersion")->asString(), "0.9");  // the base's own
  EXPECT_EQ(json::writeCompact(*cards[0].get("userPropertiesKeyAliasMap")), "{}");
  const json::Value& second = *cards[1].get("card");
  EXPECT_EQ(second.get("name")->asString(), "Renamed");
  EXPECT_EQ(second.get("description")->asString(), "");
  EXPECT_EQ(second.get("settings")->asString(), R"({ "showTitle" : true,  "limit": 1.50 })");  // untouched
  EXPECT_NE(second.get("meta")->asString().find(R"("ordering":"DESC")"), std::string::npos);
  EXPECT_EQ(cards[2].get("card")->get("description"), nullptr);
}

TEST(AttachedCardsE2E, ProjectOfExistingCardsPacks) {
  TempDir tmp;
  const std::string proj = tmp.path() + "/proj";
  stdfs::copy(fixtureProject(), proj, stdfs::copy_options::recursive);
  RunOutput r = runTarnvue({"pack", proj, "-o", tmp.path() + "/out.zip"}, kFixed);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Package saved to " + tmp.path() + "/out.zip (3 cards, 1 page(s))"), std::string::npos)
      << r.err;
}

// A base saved with a byte-order mark before it (as some editors save
// JSON) builds as it does without one, in each of the three shapes: the
// wrapped and the bare card detail are cut into members as the reader
// reads them, so the preview and its change summary stay the same.
TEST(AttachedCardsE2E, BasesAfterAByteOrderMarkBuildAsWithout) {
  TempDir tmp;
  const std::string proj = tmp.path() + "/proj";
  stdfs::copy(fixtureProject(), proj, stdfs::copy_options::recursive);
  RunOutput plain = runTarnvue({"preview", proj}, kFixed);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const std::string plainFile = testsupport::FakeServer::readFile(proj + "/.preview.json");
  for (const char* id : {"a00000000000000000000001", "a00000000000000000000002", "a00000000000000000000003"}) {
    const std::string path = proj + "/.tarnvue/base/cards/" + id + ".json";
    const std::string text = testsupport::FakeServer::readFile(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "\xEF\xBB\xBF" << text;
  }
  stdfs::remove(proj + "/.preview.json");
  RunOutput marked = runTarnvue({"preview", proj}, kFixed);
  EXPECT_EQ(marked.exitCode, 0);
  EXPECT_EQ(marked.err, plain.err);
  EXPECT_EQ(marked.out, plain.out);
  EXPECT_EQ(testsupport::FakeServer::readFile(proj + "/.preview.json"), plainFile);
}

// Each base or edit that stops the build: nothing on standard output, the
// card named with its position and ID.
TEST(AttachedCardsE2E, RefusedBasesAndFailingEdits) {
  const std::string prefix = std::string("Error: card_a.js: convert attached card 0 (") + kID + "): ";
  struct Case {
    std::string name;
    std::function<void(const AttachedProject&)> setUp;
    std::function<std::string(const AttachedProject&)> message;
  };
  const std::vector<Case> cases = {
      {"a Pro complex report",
       [](const AttachedProject& p) {
         p.write("base.json", R"({"response": {"cdId": "x", "cdType": "CUSTOM", "content": {"meta": )"
                              R"({"subType": "COMPLEX_REPORT", "props": {"version": "COMPLEX_REPORT_PRO"}}}}})");
         p.attach("base.json", ".setName('n')");
       },
       [](const AttachedProject&) {
         // The refusal comes before the identity: the base's own card ID.
         return std::string("COMPLEX_REPORT_PRO card x") +
                " cannot use generic attachCard(); use createComplexReportPro() with its xlsx template and attached "
                "data views";
       }},
      {"a legacy complex report",
       [](const AttachedProject& p) {
         p.write("base.json", payloadBase(10, R"({"subType":"COMPLEX_REPORT","props":{"version":"V1"}})"));
         p.attach("base.json");
       },
       [](const AttachedProject&) {
         return std::string("legacy COMPLEX_REPORT card ") + kID +
                " is not supported by tarnvue; migrate it by creating a new report with createComplexReportPro()";
       }},
      {"a dataset selector without schema",
       [](const AttachedProject& p) {
         p.write("base.json", payloadBase(6, R"({"selectorType":"DS_ELEMENTS"})", "", R"({"dsId":"ds_x"})", "ds_x"));
         p.attach("base.json");
       },
       [](const AttachedProject&) {
         return std::string("attached dataset selector ") + kID +
                " has incomplete dsInfo for dataset ds_x and no checkout schema is available; run tarnvue init ds_x "
                "--force with dataset read permission before publishing";
       }},
      {"settings that are null",
       [](const AttachedProject& p) {
         p.write("base.json", payloadBase(0, R"({"chartMain":{}})", "null"));
         p.attach("base.json", ".setRawSettings('a', 1)");
       },
       [](const AttachedProject&) {
         return std::string("decode attached card settings: the JSON text is null, not an object");
       }},
      {"a meta that is no object",
       [](const AttachedProject& p) {
         p.write("base.json", payloadBase(0, "[1]"));
         p.attach("base.json", ".setMainViceStyle({viceIconStyle: 'positiveRed'})");
       },
       [](const AttachedProject&) {
         return std::string("decode attached card meta: cannot decode a JSON array into an object");
       }},
      {"props without meta",
       [](const AttachedProject& p) {
         p.write("base.json", payloadBase(0, ""));
         p.attach("base.json", ".setMainViceStyle({viceIconStyle: 'positiveRed'})");
       },
       [](const AttachedProject&) {
         return std::string("attached card ") + kID + " has no card.meta for props updates";
       }},
      {"an axis the base's chart type lacks",
       [](const AttachedProject& p) {
         std::string base = payloadBase(0, R"({"chartMain":{}})");
         base.insert(base.find(R"("name")"), R"("chartType":28,)");  // BASIC_BUBBLE
         p.write("base.json", base);
         p.attach("base.json", ".setAxis({categoryAxis: {visible: false}})");
       },
       [](const AttachedProject&) {
         return std::string("attached card ") + kID +
                " setAxis() does not support categoryAxis for ChartType.BASIC_BUBBLE with the current field layout";
       }},
      {"a chart-property method the chart type lacks",
       [](const AttachedProject& p) {
         std::string base = payloadBase(0, R"({"chartMain":{}})");
         base.insert(base.find(R"("name")"), R"("chartType":12,)");  // BASIC_MAP
         p.write("base.json", base);
         p.attach("base.json", ".setAxis({categoryAxis: {visible: false}})");
       },
       [](const AttachedProject&) {
         return std::string("attached card ") + kID + " chart properties setAxis() are not supported for "
                "ChartType.BASIC_MAP";
       }},
      {"a zone edit that fails",
       [](const AttachedProject& p) {
         p.write("base.json", payloadBase(0, R"({"chartMain":{}})"));
         p.attach("base.json", ".removeRow(0)");
       },
       [](const AttachedProject&) {
         return std::string("attached card ") + kID + " remove row field: index 0 out of range for 0 field(s)";
       }},
      {"a base path of blanks",
       [](const AttachedProject& p) { p.attach("  "); },
       [](const AttachedProject&) { return std::string("attached card ") + kID + " missing basePath"; }},
      {"nesting beyond the bound",
       [](const AttachedProject& p) {
         p.write("base.json", std::string(5000, '[') + std::string(5000, ']'));
         p.attach("base.json");
       },
       [](const AttachedProject& p) {
         return "normalize base JSON " + p.root() + "/base.json: JSON nesting exceeds the maximum depth of 1000";
       }},
      {"texts that outgrow a project file once escaped",
       [](const AttachedProject& p) {
         // 11 MiB of "<" in the meta is written again as 66 MiB of "\u003c".
         std::string base = payloadBase(0, R"({"title":"@@"})");
         base.replace(base.find("@@"), 2, std::string(11 << 20, '<'));
         p.write("base.json", base);
         p.attach("base.json");
       },
       [](const AttachedProject& p) {
         const size_t grown = payloadBase(0, R"({"title":"@@"})").size() - 2 + size_t(11 << 20) * 6;
         return "normalize base JSON " + p.root() + "/base.json: written again it takes " + std::to_string(grown) +
                " bytes (each <, > and & of its texts becomes the six bytes of \\u003c, \\u003e or \\u0026), "
                "more than 67108864 bytes, the most the tool writes from one input";
       }},
      {"neither payload nor detail",
       [](const AttachedProject& p) {
         p.write("base.json", R"({"card": {"cdId": "x", "meta": {}}})");
         p.attach("base.json");
       },
       [](const AttachedProject& p) {
         return "normalize base JSON " + p.root() + "/base.json: base JSON is neither CardPayload nor card API "
                "response";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttachedProject p;
    c.setUp(p);
    RunOutput r = p.payloads();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, prefix + c.message(p) + "\n");
  }
}

// A base outside the project, by "..", by an absolute path or through a
// link, is refused before it is read; the project's own base is read.
TEST(AttachedCardsE2E, BasesOutsideTheProjectAreRefused) {
  for (const std::string how : {"dots", "absolute", "link"}) {
    SCOPED_TRACE(how);
    AttachedProject p;
    std::ofstream(p.tmp() + "/outside.json") << payloadBase(0, "{}");
    std::string base;
    if (how == "dots") base = "../outside.json";
    if (how == "absolute") base = p.tmp() + "/outside.json";
    if (how == "link") {
      ASSERT_EQ(::symlink((p.tmp() + "/outside.json").c_str(), (p.root() + "/inside.json").c_str()), 0);
      base = "inside.json";
    }
    p.attach(base);
    RunOutput r = p.payloads();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const std::string path = how == "link" ? p.root() + "/inside.json" : p.tmp() + "/outside.json";
    EXPECT_EQ(r.err, std::string("Error: card_a.js: convert attached card 0 (") + kID + "): read base JSON " + path + ": " +
                         path + " lies outside " + p.root() + "\n");
  }
}

// A dataset selector whose dataset info lacks its storage gets the info of
// the project's schema; a parameter selector is left as it is.
TEST(AttachedCardsE2E, IncompleteDatasetSelectorIsRepairedFromTheSchema) {
  for (const std::string selectorType : {"DS_ELEMENTS", "PARAMETER"}) {
    SCOPED_TRACE(selectorType);
    AttachedProject p;
    p.write("schema.js", "defineDataset('ds1', [{fdId: 'f1', name: 'Region', fdType: 'STRING'}]);\n");
    p.write("base.json",
            payloadBase(6, R"({"selectorType":")" + selectorType + R"("})", "", R"({"dsId":"ds1"})", "ds1"));
    p.attach("base.json");
    RunOutput r = p.payloads();
    json::Value out = testsupport::parseOrderedJSON(r.out);
    ASSERT_TRUE(out.isObject()) << r.err;
    const std::string dsInfo = out.get("cards")->asArray()[0].get("card")->get("dsInfo")->asString();
    if (selectorType == "PARAMETER") {
      EXPECT_EQ(dsInfo, R"({"dsId":"ds1"})");
    } else {
      json::Value info = testsupport::parseOrderedJSON(dsInfo);
      EXPECT_EQ(info.get("storageId")->asString(), "ds1");
      EXPECT_EQ(info.get("columns")->asArray().size(), 1u);
    }
  }
}

// Mistakes in the script are reported at once, before any base is read.
TEST(AttachedCardsE2E, ScriptMistakesAreReportedBeforeConversion) {
  AttachedProject p;
  p.write("card_a.js", "registerCard(attachCard('', '').removeRow(-1).insertRow(1.5, {fdId: 'f'}).build());\n");
  RunOutput r = p.payloads();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Validation errors:\n"
            "  ✗ card_a.js: attachCard() requires a non-empty card ID.\n"
            "  ✗ card_a.js: attachCard() requires a base JSON path.\n"
            "  ✗ card_a.js: attached zone field selector must be a non-negative index, field name/fdId string, or "
            "field object.\n"
            "  ✗ card_a.js: insertZoneField index must be a non-negative integer.\n"
            "Error: validation failed with 4 error(s)\n");
}

// preview converts before anything else: a failing edit stops it with the
// card named, and no payload file is written.
TEST(AttachedCardsE2E, PreviewStopsAtAFailingEdit) {
  AttachedProject p;
  p.write("base.json", payloadBase(0, "null"));
  p.attach("base.json", ".setMainViceStyle({})");
  RunOutput r = runTarnvue({"preview", p.root()}, kFixed);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(std::string("convert attached card 0 (") + kID +
                       "): decode attached card meta: the JSON text is null, not an object"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(stdfs::exists(p.root() + "/.preview.json"));
}

}  // namespace
}  // namespace tv::e2e
