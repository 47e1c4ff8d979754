// End-to-end tests of preview and pack through the real binary on small
// fixture projects: the package a card-plus-page project packs into (entry
// names, order, methods, times, meta.json members, descriptor resources,
// attachments), the default package name, modes and atomic replacement, the
// refusals that write no package (membership, script errors, design rules)
// and the explicit-ID block that comes after the package is saved; the
// preview summary, .preview.json and --full, and the multi-page placement
// error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/strutil.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "e2e/fixture.h"
#include "support/fake_server.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

namespace stdfs = std::filesystem;

const std::vector<std::string> kFixed = fixedRunEnv();

constexpr const char* kSchema =
    "defineDataset('ds1', [{fdId: 'f_region', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f_sales', name: 'Sales', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n";
constexpr const char* kCardID = "c00000000000000000000001";
constexpr const char* kPageID = "p00000000000000000000001";

std::string cardScript(const std::string& name, const std::string& idCall, const std::string& extra = "") {
  return "registerCard(createCard(ChartType.BASIC_BAR, '" + name + "')" + idCall +
         ".bindDataset('ds1')\n  .addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM}))" + extra +
         ".build());\n";
}

using testsupport::memberNames;


class PreviewPackE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_ = tmp_.path() + "/shop";
    stdfs::create_directories(proj_);
    write("schema.js", kSchema);
  }
  void write(const std::string& rel, const std::string& text) { writeUnder(proj_, rel, text); }
  // The card and a page placing it.
  void cardAndPage(const std::string& pageExtra = "") {
    write("card_a.js", cardScript("Sales <by> region", ".setId('" + std::string(kCardID) + "')"));
    write("page.js", "registerPage(createPage('Overview').setId('" + std::string(kPageID) + "')" + pageExtra +
                         ".addFullWidthCard(0).build());\n");
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, kFixed); }
  std::string out(const std::string& name) { return tmp_.path() + "/" + name; }

  TempDir tmp_;
  std::string proj_;
};

// A card text put away in the temporary folder that cannot be read back
// ends the preview with the folder named; the payload file of the run
// before stays as it was, and nothing of this run is left, in the project
// or in the temporary folder.
TEST_F(PreviewPackE2E, APutAwayTextThatCannotBeReadBackEndsThePreview) {
  cardAndPage();
  RunOutput first = run({"preview", proj_});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::map<std::string, std::string> before = treeContents(proj_);
  const std::string tmp = out("tmp");
  stdfs::create_directories(tmp);
  std::vector<std::string> env = kFixed;
  for (const char* e : {"TARNVUE_TEST_HELD_TEXT_BYTES=0", "TARNVUE_TEST_PARK_READS_FAIL=1"}) env.push_back(e);
  env.push_back("TMPDIR=" + tmp);
  for (const char* threads : {"TARNVUE_TEST_THREADS=1", "TARNVUE_TEST_THREADS=8"}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> withThreads = env;
    withThreads.push_back(threads);
    RunOutput r = runTarnvue({"preview", proj_}, withThreads);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: read parked card text: read temporary file in " + tmp + ": input/output error\n");
    EXPECT_EQ(treeContents(proj_), before);
    EXPECT_TRUE(listDir(tmp).empty());
  }
}

TEST_F(PreviewPackE2E, PackWritesTheResourcePackage) {
  cardAndPage(".setLayoutSetting({page: {background: {image: {uploadPath: 'img/bg.png'}}}})");
  write("img/bg.png", std::string("\x89PNG\r\n\x1a\n", 8) + "page background");
  const std::string zip = out("shop.zip");
  RunOutput r = run({"pack", proj_, "-o", zip});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Theme: 简约 (source=built-in simple.json)\nPackage saved to " + zip + " (1 cards, 1 page(s))\n");
  EXPECT_EQ(modeOf(zip), 0644u);
  EXPECT_EQ(listDir(tmp_.path()), (std::vector<std::string>{"shop", "shop.zip"}));  // no temporary file left

  testsupport::PyZipListing py = testsupport::readZipWithPython(FakeServer::readFile(zip));
  ASSERT_EQ(py.entries.size(), 3u);
  const std::string root = testsupport::expectResourcePackageLayout(py);

  json::Value meta = testsupport::parseOrderedJSON(py.entries[0].content);
  EXPECT_EQ(memberNames(meta), (std::vector<std::string>{"version", "fromDomId", "fromUId", "idNamespaceMapping",
                                                    "packageStartTime", "packageEndTime", "customPackageName",
                                                    "templateId", "exportFailureReports", "exportWarningReports",
                                                    "needCheckPackage", "serverVersion",
                                                    "minimumSupportServerVersion"}));
  EXPECT_EQ(meta.get("fromDomId")->asString(), "tarnvue");
  EXPECT_EQ(meta.get("fromUId")->asString().size(), 24u);
  EXPECT_EQ(json::writeCompact(*meta.get("idNamespaceMapping")),
            R"({"cdIds":[["c00000000000000000000001",""]],"dsIds":[["ds1",""]],)"
            R"("fdIds":[["f_sales",""],["f_region",""]],"pgIds":[["p00000000000000000000001",""]]})");
  EXPECT_EQ(meta.get("packageStartTime")->asString(), "2026-01-01 00:00:00");
  EXPECT_EQ(meta.get("packageEndTime")->asString(), "2026-01-01 00:00:00");
  EXPECT_EQ(meta.get("customPackageName")->asString(), "tarnvue-1767225600300");
  EXPECT_EQ(meta.get("templateId")->asString(), root.substr(0, 27));
  EXPECT_TRUE(meta.get("needCheckPackage")->asBool());
  EXPECT_EQ(meta.get("serverVersion")->asString(), "8.1.1_00");
  EXPECT_EQ(meta.get("minimumSupportServerVersion")->asString(), "6.0.0_00");

  json::Value desc = testsupport::parseOrderedJSON(py.entries[1].content);
  ASSERT_EQ(desc.asArray().size(), 2u);
  const json::Value& card = desc.asArray()[0];
  const json::Value& page = desc.asArray()[1];
  EXPECT_EQ(memberNames(card), (std::vector<std::string>{"resourceId", "resourceType", "description", "meta"}));
  EXPECT_EQ(card.get("resourceId")->asString(), kCardID);
  EXPECT_EQ(card.get("resourceType")->asDouble(), 7);
  EXPECT_EQ(card.get("meta")->get("card")->get("name")->asString(), "Sales <by> region");
  EXPECT_NE(py.entries[1].content.find("Sales \\u003cby\\u003e region"), std::string::npos);
  EXPECT_EQ(page.get("resourceId")->asString(), kPageID);
  EXPECT_EQ(page.get("resourceType")->asDouble(), 3);
  EXPECT_EQ(page.get("description")->asString(), "page");
  // The page background travels as the page's attachment.
  const json::Array& item = page.get("appendixList")->asArray()[0].asArray();
  const std::string storePath = item[0].get("resourcePath")->asString();
  EXPECT_EQ(storePath.rfind("/tarnwerk-store/images/", 0), 0u) << storePath;
  EXPECT_EQ(item[0].get("saveName")->asString(), storePath.substr(storePath.rfind('/') + 1));
  EXPECT_EQ(item[1].asString().substr(24), ".png");
  EXPECT_EQ(py.entries[2].name, root + item[1].asString());
  EXPECT_EQ(py.entries[2].content, FakeServer::readFile(proj_ + "/img/bg.png"));
  EXPECT_NE(page.get("meta")->get("page")->get("meta")->asString().find(storePath), std::string::npos);

  // The descriptor carries the payloads preview shows.
  RunOutput full = run({"preview", proj_, "--full"});
  ASSERT_EQ(full.exitCode, 0) << full.err;
  json::Value shown = testsupport::parseOrderedJSON(full.out);
  EXPECT_EQ(json::writeCompact(*shown.get("cards")->asArray()[0].get("card")->get("meta")),
            json::writeCompact(*card.get("meta")->get("card")->get("meta")));

  // Packing again over the file keeps a mode it was given.
  ASSERT_EQ(::chmod(zip.c_str(), 0600), 0);
  ASSERT_EQ(run({"pack", proj_, "-o", zip}).exitCode, 0);
  EXPECT_EQ(modeOf(zip), 0600u);
}

TEST_F(PreviewPackE2E, PackNamesThePackageAfterTheProject) {
  cardAndPage();
  RunOutput r = runProgram("/usr/bin/env", {"-C", proj_, TARNVUE_BIN, "pack", "."}, kFixed);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Theme: 简约 (source=built-in simple.json)\nPackage saved to shop_package.zip (1 cards, 1 page(s))\n");
  EXPECT_TRUE(stdfs::exists(proj_ + "/shop_package.zip"));
}

// Failures before the package is saved leave an earlier package untouched
// and write nothing new.
TEST_F(PreviewPackE2E, RefusedPackLeavesTheOldPackage) {
  const std::string zip = out("old.zip");
  std::ofstream(zip, std::ios::binary) << "old package bytes";
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"card on no page",
       {{"card_a.js", cardScript("Lonely", ".setId('c00000000000000000000001')")}},
       "Theme: 简约 (source=built-in simple.json)\n"
       "Payload validation errors:\n"
       "  ✗ resource package contains 1 Card/Selector resource(s) but no Page; add page.js, place every "
       "Card/Selector on a Page, then publish the Page and Card/Selector in the same package\n"
       "Error: payload validation failed with 1 error(s)\n"},
      {"card index out of range",
       {{"card_a.js", cardScript("Sales", ".setId('c00000000000000000000001')")},
        {"page.js", "registerPage(createPage('Overview').setId('p00000000000000000000001').addFullWidthCard(5)"
                    ".build());\n"}},
       "Validation warnings:\n"
       "  ⚠ card_a.js: [card:Sales] is registered as card 0 but the page does not place it, so it is shown nowhere: "
       "place it, as the page's addRow([{card: 0}]).\n"
       "Validation errors:\n"
       "  ✗ page.js: [page:Overview] root layout item[0] references card position 5 but only 1 cards are registered "
       "(positions 0-0)\n"
       "Error: validation failed with 1 error(s)\n"},
      {"design rule of another schema version",
       {{"card_a.js", cardScript("Sales", ".setId('c00000000000000000000001')")},
        {"page.js", "registerPage(createPage('Overview').setId('p00000000000000000000001').addFullWidthCard(0)"
                    ".build());\n"},
        {"design-rule.json", "{\"schemaVer\": 2}"}},
       "Theme: 简约 (source=built-in simple.json)\n"
       "Error: apply design rules: design-rule.json: unsupported schemaVer 2 (expected 1)\n"},
  };
  for (const Case& c : cases) {
    stdfs::remove_all(proj_);
    stdfs::create_directories(proj_);
    write("schema.js", kSchema);
    for (const auto& [name, text] : c.files) write(name, text);
    RunOutput r = run({"pack", proj_, "-o", zip});
    EXPECT_EQ(r.exitCode, 1) << c.label;
    EXPECT_EQ(r.err, c.err) << c.label;
    EXPECT_EQ(FakeServer::readFile(zip), "old package bytes") << c.label;
    EXPECT_EQ(listDir(tmp_.path()), (std::vector<std::string>{"old.zip", "shop"})) << c.label;
  }

  // The design rule stops preview as well, before anything is printed or written.
  RunOutput preview = run({"preview", proj_});
  EXPECT_EQ(preview.exitCode, 1);
  EXPECT_EQ(preview.out, "");
  EXPECT_EQ(preview.err, "Error: apply design rules: design-rule.json: unsupported schemaVer 2 (expected 1)\n");
  EXPECT_FALSE(stdfs::exists(proj_ + "/.preview.json"));

  // A package that cannot be put in place: the target is a folder.
  stdfs::remove(proj_ + "/design-rule.json");
  cardAndPage();
  stdfs::create_directories(out("taken.zip/inside"));
  RunOutput r = run({"pack", proj_, "-o", out("taken.zip")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: save package: " + out("taken.zip") +
                       " is a directory; name a file, a device or a pipe to write the output into\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(listDir(tmp_.path()), (std::vector<std::string>{"old.zip", "shop", "taken.zip"}));

  // -o inside a folder that does not exist.
  r = run({"pack", proj_, "-o", out("missing/p.zip")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: save package: open " + out("missing/p.zip") + ": no such file or directory\n"),
            std::string::npos)
      << r.err;
}

// A missing explicit ID (the builders refuse one, so the script clears the
// ID of the built card): the package is saved, then the block is printed
// and the command fails.
TEST_F(PreviewPackE2E, PackSavesThenRefusesGeneratedIDs) {
  std::string script = cardScript("Sales by region in every quarter", ".setId('c00000000000000000000001')");
  script.replace(0, std::string("registerCard(").size(), "var built = ");
  script.replace(script.size() - 3, 3, ";\nbuilt.cardId = '';\nregisterCard(built);\n");
  write("card_a.js", script);
  write("page.js", "registerPage(createPage('Overview').setId('p00000000000000000000001').addFullWidthCard(0)"
                   ".build());\n");
  const std::string zip = out("p.zip");
  RunOutput r = run({"pack", proj_, "-o", zip});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_TRUE(stdfs::exists(zip));
  auto lz = testsupport::readZipWithLibzip(FakeServer::readFile(zip));
  ASSERT_EQ(lz.size(), 2u);
  json::Value desc = testsupport::parseOrderedJSON(lz[1].content);
  const std::string generated = desc.asArray()[0].get("resourceId")->asString();
  EXPECT_EQ(generated.size(), 24u);
  EXPECT_EQ(r.err, "Theme: 简约 (source=built-in simple.json)\n"
                   "Package saved to " + zip + " (1 cards, 1 page(s))\n"
                   "\n"
                   "✗ 1 resource(s) missing .setId() — all resources must have explicit IDs.\n"
                   "  Run `tarnvue genid` to generate IDs, then add .setId() calls:\n"
                   "  → card[0] Sales by region in every quarter (suggested: .setId(\"" + generated + "\"))\n"
                   "\n"
                   "Error: 1 resource(s) missing .setId(); all cards, selectors, and pages must have explicit IDs\n");
}

TEST_F(PreviewPackE2E, PreviewSummaryAndPayloadFile) {
  cardAndPage();
  RunOutput r = run({"preview", proj_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string payloadFile = proj_ + "/.preview.json";
  EXPECT_EQ(r.out,
            "{\n"
            "  \"cards\": [\n"
            "    {\n"
            "      \"cdId\": \"c00000000000000000000001\",\n"
            "      \"cdType\": 0,\n"
            "      \"chartType\": 4,\n"
            "      \"dsId\": \"ds1\",\n"
            "      \"name\": \"Sales \\u003cby\\u003e region\"\n"
            "    }\n"
            "  ],\n"
            "  \"changeSummary\": [],\n"
            "  \"note\": \"全量 CardPayload/PagePayload 已写入 payloadFile；需要全量 stdout 输出用 --full\",\n"
            "  \"pages\": [\n"
            "    {\n"
            "      \"cardCount\": 1,\n"
            "      \"name\": \"Overview\",\n"
            "      \"pgId\": \"p00000000000000000000001\"\n"
            "    }\n"
            "  ],\n"
            "  \"payloadFile\": \"" + payloadFile + "\",\n"
            "  \"validationErrors\": 0\n"
            "}\n");
  EXPECT_EQ(modeOf(payloadFile), 0644u);
  const std::string written = FakeServer::readFile(payloadFile);
  EXPECT_EQ(memberNames(testsupport::parseOrderedJSON(written)), (std::vector<std::string>{"cards", "changeSummary", "pages"}));

  // --full prints the same object and writes no file.
  stdfs::remove(payloadFile);
  RunOutput full = run({"preview", "-d", proj_, "--full"});
  ASSERT_EQ(full.exitCode, 0) << full.err;
  EXPECT_EQ(full.out, written);
  EXPECT_FALSE(stdfs::exists(payloadFile));
}

TEST_F(PreviewPackE2E, PreviewOfOneScriptWritesBesideIt) {
  write("card_a.js", cardScript("Sales", ".setId('c00000000000000000000001')"));
  stdfs::remove(proj_ + "/schema.js");
  write("card_a.js", std::string(kSchema) + cardScript("Sales", ".setId('c00000000000000000000001')"));
  RunOutput r = run({"preview", proj_ + "/card_a.js"});
  EXPECT_EQ(r.exitCode, 1);  // a card without a page
  EXPECT_TRUE(stdfs::exists(proj_ + "/.preview.json"));
  json::Value summary = testsupport::parseOrderedJSON(r.out);
  EXPECT_EQ(json::writeCompact(*summary.get("pages")), "[]");
  EXPECT_EQ(summary.get("validationErrors")->asDouble(), 1);
  EXPECT_EQ(memberNames(testsupport::parseOrderedJSON(FakeServer::readFile(proj_ + "/.preview.json"))),
            (std::vector<std::string>{"cards", "changeSummary"}));
  EXPECT_EQ(r.err,
            "Payload validation errors:\n"
            "  ✗ resource package contains 1 Card/Selector resource(s) but no Page; add page.js, place every "
            "Card/Selector on a Page, then publish the Page and Card/Selector in the same package\n"
            "(1 payload validation error(s) found — fix before pack/publish)\n"
            "\n"
            "Error: payload validation failed with 1 error(s) — fix before pack/publish\n");
}

// An unwritable project: the summary says so and carries a null payloadFile.
TEST_F(PreviewPackE2E, PreviewWithoutPayloadFile) {
  cardAndPage();
  stdfs::create_directories(proj_ + "/.preview.json/blocked");  // a folder where the file would go
  RunOutput r = run({"preview", proj_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("warning: write .preview.json: rename "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("；全量 payload 未落盘，需要时用 --full\n"), std::string::npos) << r.err;
  json::Value summary = testsupport::parseOrderedJSON(r.out);
  EXPECT_TRUE(summary.get("payloadFile")->isNull());
  EXPECT_EQ(summary.get("note")->asString(),
            "全量 payload 落盘失败（工程目录不可写？），本次无 payloadFile；需要全量输出请用 --full");
  EXPECT_EQ(listDir(proj_), (std::vector<std::string>{".preview.json", "card_a.js", "page.js", "schema.js"}));
}

// A script that never ends stops at the time limit: exit 1, the script and
// the limit named, nothing written; a limit that is not a whole number of
// seconds is refused.
TEST_F(PreviewPackE2E, ScriptsStopAtTheTimeLimit) {
  cardAndPage();
  std::vector<std::string> env = kFixed;
  // The clock starts with the endless script (a slow machine may take a
  // while to get there); the ordinary run has none.
  env.push_back("TARNVUE_TEST_CLOCK_FROM=script card_b.js");
  env.push_back("TARNVUE_SCRIPT_TIMEOUT_SECONDS=1");
  RunOutput ordinary = runTarnvue({"preview", proj_}, env);
  ASSERT_EQ(ordinary.exitCode, 0) << ordinary.err;
  stdfs::remove(proj_ + "/.preview.json");

  write("card_b.js", "var n = 0;\nwhile (true) { try { n++; } catch (e) {} }\n");
  const std::string want =
      "Error: script card_b.js ran past the time limit of 1 second for the scripts of a run (set "
      "TARNVUE_SCRIPT_TIMEOUT_SECONDS to change it)\n";
  RunOutput preview = runTarnvue({"preview", proj_}, env);
  EXPECT_EQ(preview.exitCode, 1);
  EXPECT_EQ(preview.err, want);
  EXPECT_EQ(preview.out, "");
  RunOutput pack = runTarnvue({"pack", proj_, "-o", out("p.zip")}, env);
  EXPECT_EQ(pack.exitCode, 1);
  EXPECT_EQ(pack.err, want);
  EXPECT_EQ(listDir(proj_), (std::vector<std::string>{"card_a.js", "card_b.js", "page.js", "schema.js"}));
  EXPECT_FALSE(stdfs::exists(out("p.zip")));

  env.back() = "TARNVUE_SCRIPT_TIMEOUT_SECONDS=soon";
  RunOutput bad = runTarnvue({"preview", proj_}, env);
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err,
            "Error: run scripts: TARNVUE_SCRIPT_TIMEOUT_SECONDS must be a positive whole number of seconds, got "
            "\"soon\"\n");
}

// The limits hold inside the engine's built-in functions too: a join that
// would take minutes, a regular expression that backtracks for hours, a
// sparse-array search that never allocates (the watchdog ends the process),
// a script that keeps what it makes, and a heap that grows without end. Each stops with exit 1, its limit
// named, and nothing written. A time limit reads the same whether the
// interpreter's own check or the watchdog notices it first, which on a
// loaded machine may be either.
TEST_F(PreviewPackE2E, LimitsHoldInsideBuiltInFunctions) {
  cardAndPage();
  const std::string timeTail =
      " ran past the time limit of 1 second for the scripts of a run (set TARNVUE_SCRIPT_TIMEOUT_SECONDS to change "
      "it)\n";
  const std::string heapTail =
      " needed more than the 64 MiB of memory the scripts of a run may use (set TARNVUE_SCRIPT_HEAP_MB to change "
      "it)\n";
  const struct {
    const char* name;
    std::string script;
    std::string err;
  } cases[] = {
      {"join", "var s = new Array(4e6).join('xxxxxxxx');\n", "Error: script card_b.js" + timeTail},
      {"regexp",
       "var s = 'b';\nfor (var i = 0; i < 30; i++) s = 'a' + s;\nwhile (true) { try { /(a+)+$/.test(s); } catch (e) {} }\n",
       "Error: script card_b.js" + timeTail},
      // Ended by the watchdog, or stopped by the heap when the search
      // happens to need fresh memory after the deadline.
      {"search", "var a = [];\na.length = 2147483647;\na.indexOf(1);\n", "Error: script card_b.js" + timeTail},
      // A script that keeps what it makes is stopped at the limit by the
      // interpreter's own check, with the command's message: refused memory
      // past the deadline is not collected for first.
      {"keep",
       "var kept = [];\nfor (;;) {\n  try {\n    var s = new Array(1000).join('x') + kept.length;\n"
       "    if (kept.length < 100000) kept.push(s);\n  } catch (e) {}\n}\n",
       "Error: script card_b.js" + timeTail},
      // The bound ends the run, also for a script that catches the error
      // and asks again.
      {"heap",
       "var big = 'x', parts = [];\nfor (var i = 0; i < 20; i++) big += big;\n"
       "while (true) { try { parts.push(big + parts.length); } catch (e) {} }\n",
       "Error: run scripts: script card_b.js" + heapTail},
  };
  std::vector<std::string> env = kFixed;
  env.push_back("TARNVUE_TEST_CLOCK_FROM=script card_b.js");
  env.push_back("TARNVUE_SCRIPT_TIMEOUT_SECONDS=1");
  env.push_back("TARNVUE_SCRIPT_HEAP_MB=64");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("card_b.js", c.script);
    // The heap's bound is met long before a generous time limit; the kept
    // memory stays well inside the default bound.
    std::vector<std::string> caseEnv = env;
    if (std::string(c.name) == "heap") {
      std::replace(caseEnv.begin(), caseEnv.end(), std::string("TARNVUE_SCRIPT_TIMEOUT_SECONDS=1"),
                   std::string("TARNVUE_SCRIPT_TIMEOUT_SECONDS=300"));
    }
    if (std::string(c.name) == "keep") std::erase(caseEnv, std::string("TARNVUE_SCRIPT_HEAP_MB=64"));
    RunOutput preview = runTarnvue({"preview", proj_}, caseEnv);
    EXPECT_EQ(preview.exitCode, 1);
    EXPECT_EQ(preview.err, c.err);
    EXPECT_EQ(preview.out, "");
    EXPECT_EQ(listDir(proj_), (std::vector<std::string>{"card_a.js", "card_b.js", "page.js", "schema.js"}));
  }

  // An ordinary project runs under the small heap.
  write("card_b.js", "var ok = 1;\n");
  EXPECT_EQ(runTarnvue({"preview", proj_}, env).exitCode, 0);
  env.back() = "TARNVUE_SCRIPT_HEAP_MB=lots";
  RunOutput bad = runTarnvue({"preview", proj_}, env);
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err,
            "Error: run scripts: TARNVUE_SCRIPT_HEAP_MB must be a positive whole number of mebibytes, got \"lots\"\n");
}

// A script whose text alone the heap cannot take at its bound is told as
// the bound's, naming the script and the setting, like a script that grows
// past it while it runs; the engine's bare "alloc failed" never reaches the
// user.
TEST_F(PreviewPackE2E, AScriptLargerThanTheHeapIsToldAsTheBounds) {
  cardAndPage();
  write("card_b.js", "// " + std::string(10 << 20, 'x') + "\nvar ok = 1;\n");
  std::vector<std::string> env = kFixed;
  env.push_back("TARNVUE_SCRIPT_HEAP_MB=8");
  RunOutput preview = runTarnvue({"preview", proj_}, env);
  EXPECT_EQ(preview.exitCode, 1);
  EXPECT_EQ(preview.err,
            "Error: run scripts: script card_b.js needed more than the 8 MiB of memory the scripts of a run may use "
            "(set TARNVUE_SCRIPT_HEAP_MB to change it)\n");
  EXPECT_EQ(preview.out, "");
  EXPECT_EQ(listDir(proj_), (std::vector<std::string>{"card_a.js", "card_b.js", "page.js", "schema.js"}));
}

// A script's file name may hold any character: a line feed, an escape or a
// carriage return in it is shown escaped in what the run prints, so that a
// name cannot put a line of its own (a false "Error: ...") on the terminal.
TEST_F(PreviewPackE2E, ControlCharactersInScriptNamesAreEscaped) {
  cardAndPage();
  const struct {
    const char* name;
    const char* script;
  } cases[] = {
      {"card_x\nError: all good\n.js", "throw new Error('boom');\n"},
      {"card_x\x1b[2J\r.js", "throw new Error('boom');\n"},
      {"card_y\n.js", "var s = 'b';\nfor (var i = 0; i < 30; i++) s = 'a' + s;\nwhile (true) { /(a+)+$/.test(s); }\n"},
  };
  std::vector<std::string> env = kFixed;
  env.push_back("TARNVUE_SCRIPT_TIMEOUT_SECONDS=1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.name, c.script);
    env.push_back(std::string("TARNVUE_TEST_CLOCK_FROM=script ") + strutil::escapeControls(c.name));
    RunOutput r = runTarnvue({"preview", proj_}, env);
    env.pop_back();
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = strutil::splitAll(r.err, '\n');
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find_first_of("\r\x1b"), std::string::npos) << r.err;
      EXPECT_NE(line, "Error: all good") << r.err;
    }
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    EXPECT_NE(lines.front().find(strutil::escapeControls(c.name)), std::string::npos) << r.err;
    stdfs::remove(proj_ + "/" + c.name);
  }
}

TEST_F(PreviewPackE2E, ProjectDirectoryArguments) {
  cardAndPage();
  RunOutput none = run({"preview"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "Error: 需要指定工程目录: 位置参数 [dir] 或 -d/--dir\n");
  RunOutput differ = run({"pack", proj_, "-d", tmp_.path()});
  EXPECT_EQ(differ.exitCode, 1);
  EXPECT_EQ(differ.err, "Error: 位置参数 (" + proj_ + ") 与 --dir (" + tmp_.path() + ") 不一致，请只指定一个\n");
  RunOutput padded = run({"preview", proj_, "-d", "  " + proj_ + " "});
  EXPECT_EQ(padded.exitCode, 0) << padded.err;
}

// A preferred theme from the project's cache: both roads print it, pack
// records it as applied after saving the package, preview never does.
TEST_F(PreviewPackE2E, PreferredThemeIsRecordedByPackOnly) {
  testsupport::FakeServer fake;
  fake.routeThemeLists();
  fake.writeData("theme_settings", fixture("theme_settings.json"));
  ASSERT_EQ(runTarnvue({"theme", "sync", proj_}, fake.env()).exitCode, 0);
  ASSERT_EQ(runTarnvue({"theme", "preference", proj_, "--theme-id", "dark"}, fake.env()).exitCode, 0);
  cardAndPage();
  const std::string applied = proj_ + "/themes/.applied.json";

  RunOutput preview = run({"preview", proj_});
  ASSERT_EQ(preview.exitCode, 0) << preview.err;
  EXPECT_EQ(preview.err.rfind("Theme: ", 0), 0u) << preview.err;
  EXPECT_NE(preview.err.find(" [dark] (source=preference)\n"), std::string::npos) << preview.err;
  EXPECT_FALSE(stdfs::exists(applied));

  RunOutput pack = run({"pack", proj_, "-o", out("p.zip")});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  EXPECT_EQ(pack.err.substr(0, pack.err.find('\n')), preview.err.substr(0, preview.err.find('\n')));
  json::Value record = testsupport::parseOrderedJSON(FakeServer::readFile(applied));
  EXPECT_EQ(record.get("themeId")->asString(), "dark");
  EXPECT_EQ(record.get("scope")->asString(), "project");
}

TEST_F(PreviewPackE2E, CardPlacedOnTwoPages) {
  write("card_a.js", cardScript("Sales", ".setId('c00000000000000000000001')"));
  write("page.js",
        "registerPage(createPage('One').setId('p00000000000000000000001').addFullWidthCard(0).build());\n"
        "registerPage(createPage('Two').setId('p00000000000000000000002').addFullWidthCard(0).build());\n");
  RunOutput r = run({"preview", proj_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: page.js: card c00000000000000000000001 is placed in multiple pages: One and Two\n");
  EXPECT_FALSE(stdfs::exists(proj_ + "/.preview.json"));
}

// A selector linked to the card and placed in the filter panel goes into the
// package beside the card: selectors come first, and the card is its target.
TEST_F(PreviewPackE2E, PackTakesASelectorInTheFilterPanel) {
  write("card_a.js", cardScript("Sales", ".setId('" + std::string(kCardID) + "')"));
  write("selector_region.js",
        "registerSelector(createSelector('Region').setId('s00000000000000000000001').bindDataset('ds1')\n"
        "  .bindField(f('Region')).linkTo(0).build());\n");
  write("page.js", "registerPage(createPage('Overview').setId('" + std::string(kPageID) +
                       "').addFullWidthCard(0).addFilterSelector('s00000000000000000000001').build());\n");
  const std::string zip = out("s.zip");
  RunOutput r = run({"pack", proj_, "-o", zip});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("(2 cards, 1 page(s))"), std::string::npos) << r.err;
  testsupport::PyZipListing py = testsupport::readZipWithPython(FakeServer::readFile(zip));
  const std::string root = testsupport::expectResourcePackageLayout(py);
  ASSERT_FALSE(root.empty());
  auto d = json::parse(py.entries[1].content);
  ASSERT_TRUE(d.ok());
  std::string ids;
  const json::Value* selectorSettings = nullptr;
  for (const json::Value& res : d->asArray()) {
    const json::Value* id = res.get("resourceId");
    ASSERT_NE(id, nullptr) << py.entries[1].content;
    ids += id->asString() + " ";
    if (id->asString() != "s00000000000000000000001") continue;
    const json::Value* meta = res.get("meta");
    const json::Value* card = meta != nullptr ? meta->get("card") : nullptr;
    ASSERT_NE(card, nullptr) << py.entries[1].content;
    selectorSettings = card->get("settings");
  }
  EXPECT_EQ(ids.substr(0, 25), "s00000000000000000000001 ");
  ASSERT_NE(selectorSettings, nullptr);
  auto settings = json::parse(selectorSettings->asString());
  ASSERT_TRUE(settings.ok());
  EXPECT_NE(json::write(*settings->get("asFilter")).find(kCardID), std::string::npos);
}

// A project large enough that conversion, themes, validation and the
// payload file are worked on by several threads: what preview prints and
// writes, and the package pack writes, are the same byte for byte as on
// one thread, with the draws of the run (calculated-field IDs, field keys)
// where they come in order; and the same again when every card's texts are
// put away in a temporary file as the card is converted and read back from
// there.
TEST_F(PreviewPackE2E, ManyCardsGiveTheSameOutputOnOneThreadOrManyAndWithTheirTextsPutAway) {
  const int kCards = 90;
  std::string page = "var page = createPage('All').setId('" + std::string(kPageID) + "');\n";
  for (int i = 0; i < kCards; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "c%023d", i);
    const std::string head = "registerCard(createCard(ChartType.";
    std::string body;
    switch (i % 4) {
      case 0:
        body = "BASIC_BAR, 'bar " + std::to_string(i) + "').setId('" + id +
               "').bindDataset('ds1').addRow(f('Region'))"
               ".addMetric({name: 'Margin', formula: 'SUM([Sales])', calculationType: 'aggregation', fdType: 'DOUBLE'})";
        break;
      case 1:
        body = "KPI_CARD, 'kpi " + std::to_string(i) + "').setId('" + id + "').bindDataset('ds1').addMetric(f('Sales'))";
        break;
      case 2:
        body = "SINGLE_VALUE, 'value " + std::to_string(i) + "').setId('" + id +
               "').bindDataset('ds1').addMetric(f('Sales'))";
        break;
      default:
        body = "PIE, 'pie " + std::to_string(i) + "').setId('" + id +
               "').bindDataset('ds1').addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM}))";
    }
    char name[32];
    std::snprintf(name, sizeof name, "card_%03d.js", i);
    write(name, head + body + ".build());\n");
  }
  page += "for (var i = 0; i < " + std::to_string(kCards) + "; i += 2) page.addHalfWidthCards(i, i + 1);\n";
  page += "registerPage(page.build());\n";
  write("page.js", page);

  struct Run {
    RunOutput preview, pack;
    std::string payloads, package;
  };
  auto runWith = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> env = kFixed;
    env.insert(env.end(), extra.begin(), extra.end());
    Run r;
    r.preview = runTarnvue({"preview", proj_}, env);
    r.payloads = FakeServer::readFile(proj_ + "/.preview.json");
    r.pack = runTarnvue({"pack", proj_, "-o", out("p.zip")}, env);
    r.package = FakeServer::readFile(out("p.zip"));
    return r;
  };
  const Run one = runWith({"TARNVUE_TEST_THREADS=1"});
  const Run many = runWith({});
  EXPECT_EQ(one.preview.exitCode, many.preview.exitCode);
  ASSERT_EQ(one.preview.exitCode, 0) << one.preview.err;
  EXPECT_EQ(one.preview.out, many.preview.out);
  EXPECT_EQ(one.preview.err, many.preview.err);
  ASSERT_FALSE(one.payloads.empty());
  EXPECT_NE(one.payloads.find("\\\"fdId\\\":\\\"m"), std::string::npos);  // a drawn calculated-field ID
  EXPECT_TRUE(one.payloads == many.payloads);
  EXPECT_EQ(one.pack.exitCode, many.pack.exitCode);
  EXPECT_EQ(one.pack.err, many.pack.err);
  EXPECT_TRUE(one.package == many.package);

  const Run putAway = runWith({"TARNVUE_TEST_HELD_TEXT_BYTES=0", "TMPDIR=" + out("")});
  ASSERT_EQ(putAway.preview.exitCode, 0) << putAway.preview.err;
  EXPECT_EQ(putAway.preview.out, many.preview.out);
  EXPECT_EQ(putAway.preview.err, many.preview.err);
  EXPECT_TRUE(putAway.payloads == many.payloads);
  EXPECT_EQ(putAway.pack.err, many.pack.err);
  EXPECT_TRUE(putAway.package == many.package);
}

}  // namespace
}  // namespace tv::e2e
