// The newcomer's road through the real binary: the README's guide to
// starting a project runs as it is written (init, genid, the first scripts,
// a preview), so does its by-hand block
// under "Running it by hand against the stand-in" (from
// the example's snapshots and a synced theme to a published page, that page
// checked out, edited, compared and published again, its bases refreshed,
// another online page checked out and packed, removing what it made), its
// design-rule example applies without a warning, the
// example server state gives snapshots whose every field a card may use, a
// dataset and a metric of one's own added to it serve a project, and
// "help <command>" shows a command's help. The guide to complex reports
// (docs/complex-reports.md) runs the same way, all its roads in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/project_files.h"
#include "base/format.h"
#include "base/json/json.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

// The first indented block after the heading, without its indent.
std::string blockAfter(const std::string& text, const std::string& heading) {
  size_t at = text.find(heading);
  if (at == std::string::npos) return "";
  std::istringstream lines(text.substr(at));
  std::string line, block;
  bool inBlock = false;
  while (std::getline(lines, line)) {
    if (line.rfind("    ", 0) == 0) {
      inBlock = true;
      block += line.substr(4) + "\n";
    } else if (inBlock) {
      break;
    }
  }
  return block;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// A shell script of README lines run as written, with the built programs in
// place of build/tarnvue and build/run-project; `tmp` is its TMPDIR.
RunOutput runReadmeScript(std::string script, const TempDir& tmp) {
  replaceAll(script, "build/tarnvue ", std::string(TARNVUE_BIN) + " ");
  replaceAll(script, "build/run-project ", std::string(RUN_PROJECT_BIN) + " ");
  return runProgram("/bin/bash", {"-euo", "pipefail", "-c", script},
                    {"TMPDIR=" + tmp.path(), "PATH=" + FakeServer::searchPath()});
}

TEST(ReadmeRoadE2E, TheByHandRoadRunsAsWritten) {
  const std::string source = TARNVUE_SOURCE_DIR;
  std::string block = blockAfter(FakeServer::readFile(source + "/README.md"), "### Running it by hand against the stand-in");
  for (const char* step : {"build/tarnvue theme sync ", "build/tarnvue publish ",
                           "build/tarnvue checkout p1c0a7e5d2b9f4e6a8c3d1b0 ", "build/tarnvue diff "}) {
    ASSERT_NE(block.find(step), std::string::npos) << step << "\n" << block;
  }
  replaceAll(block, "build/tarnvue ", std::string(TARNVUE_BIN) + " ");
  replaceAll(block, "build/run-project ", std::string(RUN_PROJECT_BIN) + " ");
  TempDir tmp;
  const std::string script = "cd '" + source + "'\n" + block;
  RunOutput r = runProgram("/bin/bash", {"-euo", "pipefail", "-c", script},
                           {"TMPDIR=" + tmp.path(), "PATH=" + FakeServer::searchPath()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string all = r.out + r.err;
  for (const char* step : {"Theme list synced: 2 kept", "Theme: 商务蓝 [blue_biz] (source=preference)",
                           "\"payloadFile\"", "Package saved to ", "Dry run: built 6 cards + 1 page(s); upload skipped.",
                           "Moved page p1c0a7e5d2b9f4e6a8c3d1b0 into dir dDashboards",
                           // the published page comes back whole: its cards, the report's data views and template
                           "Checked out page p1c0a7e5d2b9f4e6a8c3d1b0 (销售看板) to ", " with 4 card(s)\n",
                           // the edit, and only the edit and the report's next template version, is a change
                           "\"path\": \"page.meta.layout[1].w\",\n          \"before\": \"12\",\n          \"after\": \"6\"",
                           "Refreshed base snapshots for page p1c0a7e5d2b9f4e6a8c3d1b0 (销售看板) in ",
                           "Checked out page pSalesOverview0000000001 (销售概览) to ", "(1 cards, 1 page(s))"}) {
    EXPECT_NE(all.find(step), std::string::npos) << step << "\n" << r.err;
  }
  EXPECT_NE(all.find("\"changeCount\": 1,"), std::string::npos) << r.out;
  EXPECT_EQ(all.find("\"changeCount\": 2"), std::string::npos) << r.out;
  // Both publishes imported every resource.
  const std::string imported = "Import finished: 7 succeeded\n";
  const size_t first = all.find(imported);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_NE(all.find(imported, first + imported.size()), std::string::npos) << r.err;
  EXPECT_EQ(all.find("⚠"), all.find("⚠ card_*.js / page.js 未改动。")) << r.err;  // no warning but the refresh's note
  EXPECT_TRUE(stdfs::is_empty(tmp.path()));  // nothing left behind
}

// The indented blocks of a section (up to the next heading), without their
// indent; blank lines inside a block belong to it.
std::vector<std::string> blocksOfSection(const std::string& text, const std::string& heading) {
  std::vector<std::string> blocks;
  size_t at = text.find(heading);
  if (at == std::string::npos) return blocks;
  std::istringstream lines(text.substr(at + heading.size()));
  std::string line, block, blanks;
  while (std::getline(lines, line)) {
    if (line.rfind("#", 0) == 0) break;
    if (line.rfind("    ", 0) == 0) {
      block += blanks + line.substr(4) + "\n";
      blanks.clear();
    } else if (line.empty() && !block.empty()) {
      blanks += "\n";
    } else if (!block.empty()) {
      blocks.push_back(block);
      block.clear();
      blanks.clear();
    }
  }
  if (!block.empty()) blocks.push_back(block);
  return blocks;
}

// The shell lines that write each script of a README block into `dir`,
// under the file name on its first line ("// card_01_x.js: ..."); `files`
// gets the names in order.
std::string scriptsWritten(const std::string& block, const std::string& dir, std::string& files) {
  std::istringstream lines(block);
  std::string line, script;
  bool open = false;
  while (std::getline(lines, line)) {
    if (line.rfind("// ", 0) == 0 && line.find(".js") != std::string::npos &&
        line.find(".js") < line.find_first_of(" :", 3)) {
      if (open) script += "TARNVUE_GUIDE_EOF\n";
      const std::string name = line.substr(3, line.find(".js"));
      files += name + " ";
      script += "cat > " + dir + "/" + name + " <<'TARNVUE_GUIDE_EOF'\n";
      open = true;
    }
    if (open) script += line + "\n";
  }
  if (open) script += "TARNVUE_GUIDE_EOF\n";
  return script;
}

// The project folder that the start-up block of "Writing a project" names
// to init.
std::string guideProjectDir(const std::string& start) {
  const size_t dirFlag = start.find(" -d ");
  if (dirFlag == std::string::npos) return "";
  return start.substr(dirFlag + 4, start.find_first_of(" \n", dirFlag + 4) - (dirFlag + 4));
}

// "Writing a project" followed as it is written: the start-up block (the
// stand-in, init with the alias, genid), the scripts, each written under
// the file name on its first line into the folder init made, and the block
// that runs and previews them and removes what it made.
TEST(ReadmeRoadE2E, TheGuideStartsAProjectThatPreviews) {
  const std::string source = TARNVUE_SOURCE_DIR;
  std::vector<std::string> blocks = blocksOfSection(FakeServer::readFile(source + "/README.md"), "## Writing a project\n");
  ASSERT_GE(blocks.size(), 3u);
  const std::string& start = blocks[0];
  ASSERT_NE(start.find("build/tarnvue init "), std::string::npos) << start;
  ASSERT_NE(start.find("--alias DS1"), std::string::npos) << start;
  ASSERT_NE(start.find("build/tarnvue genid"), std::string::npos) << start;
  const std::string dir = guideProjectDir(start);
  ASSERT_FALSE(dir.empty()) << start;

  std::string files;
  std::string script = "cd '" + source + "'\n" + start + scriptsWritten(blocks[1], dir, files);
  EXPECT_EQ(files, "card_01_region_sales.js card_02_monthly_trend.js selector_region.js page.js ");
  const std::string& check = blocks[2];
  ASSERT_NE(check.find("build/tarnvue preview " + dir), std::string::npos) << check;
  script += check;

  TempDir tmp;
  RunOutput r = runReadmeScript(script, tmp);
  ASSERT_EQ(r.exitCode, 0) << r.err << "\n" << script;
  EXPECT_NE(r.out.find("\"validationErrors\": 0"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.err.find("Generated "), std::string::npos) << r.err;  // init wrote schema.js
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
  EXPECT_TRUE(stdfs::is_empty(tmp.path()));  // nothing left behind
}

// The counting example of "Writing a project" runs as written in the
// guide's project, in place of its scripts: the text card is card 0 of the
// page and no card of a selector, so the selector's linkTo(1) filters the
// monthly trend, and the page places the three cards where the comments say.
TEST(ReadmeRoadE2E, TheCountingExampleFiltersTheCardItNames) {
  const std::string source = TARNVUE_SOURCE_DIR;
  std::vector<std::string> blocks = blocksOfSection(FakeServer::readFile(source + "/README.md"), "## Writing a project\n");
  ASSERT_GE(blocks.size(), 3u);
  std::string example;
  for (const std::string& b : blocks) {
    if (b.find("createTextCard(") != std::string::npos) example = b;
  }
  ASSERT_FALSE(example.empty());
  const std::string dir = guideProjectDir(blocks[0]);
  ASSERT_FALSE(dir.empty()) << blocks[0];
  std::string files;
  TempDir out;
  // The example stands inside a list item: two more spaces than a block.
  std::string flush;
  std::istringstream lines(example);
  for (std::string line; std::getline(lines, line);) flush += (line.rfind("  ", 0) == 0 ? line.substr(2) : line) + "\n";
  std::string script = "cd '" + source + "'\n" + blocks[0] + scriptsWritten(flush, dir, files) +
                       "build/tarnvue preview " + dir + "\ncp " + dir + "/.preview.json '" + out.path() +
                       "/preview.json'\nrm -rf \"$state\"\n";
  EXPECT_EQ(files, "card_01_note.js card_02_region_sales.js card_03_monthly_trend.js selector_region.js page.js ");
  TempDir tmp;
  RunOutput r = runReadmeScript(script, tmp);
  ASSERT_EQ(r.exitCode, 0) << r.err << "\n" << script;
  EXPECT_EQ(r.err.find("⚠"), std::string::npos) << r.err;
  Result<json::Value> preview = json::parse(FakeServer::readFile(out.path() + "/preview.json"));
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  const std::string all = json::write(*preview);
  // The selector's whole link record: the trend and its date field are not
  // it, the region field of the trend's dataset is.
  EXPECT_NE(all.find(R"(\"asFilter\":{\"columnMappings\":[{\"sourceField\":{\"dsId\":\"ds_sales\",)"
                     R"(\"fdId\":\"fd_region\",\"name\":\"区域\"},\"targetFields\":[{\"cdId\":)"
                     R"(\"m2d4f6a8c0e2b4d6f8a0c2e4\",\"dsId\":\"ds_sales\",\"fdId\":\"fd_region\",)"
                     R"(\"name\":\"区域\"}]}],\"targetCdIds\":[\"m2d4f6a8c0e2b4d6f8a0c2e4\"]})"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find(R"(\"cdId\":\"r5a7c9e1b3d5f7a9c1e3b5d7\")"), std::string::npos) << all;
  EXPECT_NE(all.find(R"({\"h\":6,\"i\":\"x3b8c1d0e9f2a4b6c8d0e2f4\",\"maxH\":1000,\"minH\":1,\"minW\":1,\"w\":12,)"
                     R"(\"x\":0,\"y\":0},{\"h\":6,\"i\":\"r5a7c9e1b3d5f7a9c1e3b5d7\",\"maxH\":1000,\"minH\":1,)"
                     R"(\"minW\":1,\"w\":6,\"x\":0,\"y\":6},{\"h\":6,\"i\":\"m2d4f6a8c0e2b4d6f8a0c2e4\",)"
                     R"(\"maxH\":1000,\"minH\":1,\"minW\":1,\"w\":6,\"x\":6,\"y\":6}])"),
            std::string::npos)
      << all;
}

// The attached-selector example of "Editing a page that already exists"
// runs as written in the checkout that the by-hand road makes: in place of
// the selector's script it leaves the selector filtering the monthly trend
// only.
TEST(ReadmeRoadE2E, TheAttachedSelectorExampleChangesWhatItFilters) {
  const std::string source = TARNVUE_SOURCE_DIR;
  const std::string readme = FakeServer::readFile(source + "/README.md");
  std::string road = blockAfter(readme, "### Running it by hand against the stand-in");
  const std::string checkout = "build/tarnvue checkout p1c0a7e5d2b9f4e6a8c3d1b0 -d \"$state/mine\"";
  const size_t cut = road.find(checkout);
  ASSERT_NE(cut, std::string::npos) << road;
  road = road.substr(0, road.find('\n', cut) + 1);
  const std::string example = blockAfter(readme, "A checked-out selector is an attached card like the others");
  ASSERT_NE(example.find("removeLink("), std::string::npos) << example;
  TempDir out;
  std::string script = "cd '" + source + "'\n" + road +
                       "sel=$(grep -l s7d2e9c1a5b3f8046d9e2c1b \"$state\"/mine/card_*.js)\n"
                       "cat > \"$sel\" <<'TARNVUE_GUIDE_EOF'\n" + example + "TARNVUE_GUIDE_EOF\n"
                       "build/tarnvue preview \"$state/mine\"\ncp \"$state/mine/.preview.json\" '" + out.path() +
                       "/preview.json'\nrm -rf \"$state\"\n";
  TempDir tmp;
  RunOutput r = runReadmeScript(script, tmp);
  ASSERT_EQ(r.exitCode, 0) << r.err << "\n" << script;
  const std::string all = FakeServer::readFile(out.path() + "/preview.json");
  EXPECT_NE(all.find(R"(\"targetCdIds\":[\"c4e1b7a9d3f2065e8b1c9a7d\"])"), std::string::npos) << all;
  EXPECT_EQ(all.find(R"(\"cdId\":\"t9f9595090e0d57a5ee0dd9e\",\"dsId)"), std::string::npos) << all;
}

// The design-rule example of "Writing a project" is taken as it stands: no
// warning, and its title alignment, title size and card margin reach the
// payloads.
TEST(ReadmeRoadE2E, TheDesignRuleExampleApplies) {
  const std::string source = TARNVUE_SOURCE_DIR;
  std::string rule;
  for (const std::string& b : blocksOfSection(FakeServer::readFile(source + "/README.md"), "## Writing a project\n")) {
    if (b.find("\"schemaVer\"") != std::string::npos) rule = b;
  }
  ASSERT_FALSE(rule.empty());
  TempDir tmp;
  const std::string proj = tmp.path() + "/proj";
  writeUnder(proj, "design-rule.json", rule);
  writeUnder(proj, "schema.js", kOneDatasetSchema);
  writeUnder(proj, "card_a.js", kOneDatasetCard);
  writeUnder(proj, "page.js", "registerPage(createPage('p').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
  RunOutput r = runTarnvue({"preview", proj, "--full"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("design-rule"), std::string::npos) << r.err;
  for (const char* set : {R"(\"textAlign\":\"center\")", R"(\"fontSize\":15)", R"(\"cardMargin\":8)"}) {
    EXPECT_NE(r.out.find(set), std::string::npos) << set << "\n" << r.out;
  }
}

// What "Writing a project" says a design rule checks: a key it does not
// know and a value of the wrong kind are named in a warning and left out, a
// number only for being one (a negative title size reaches the cards).
TEST(ReadmeRoadE2E, TheDesignRuleChecksWhatTheGuideSays) {
  const std::string readme = FakeServer::readFile(std::string(TARNVUE_SOURCE_DIR) + "/README.md");
  std::string flat = readme;
  replaceAll(flat, "\n  ", " ");
  ASSERT_NE(flat.find("a number is checked for being a number only (a `fontSize` of -4 reaches every card as it is;"),
            std::string::npos);
  TempDir tmp;
  const std::string proj = tmp.path() + "/proj";
  writeUnder(proj, "design-rule.json",
             R"({"schemaVer": 1, "cardDefaults": {"title": {"style": {"textAlign": "middle"}}},)"
             R"( "themePatch": {"cardTitle": {"style": {"fontSize": -4, "color": 5, "weight": 700}}}})");
  writeUnder(proj, "schema.js", kOneDatasetSchema);
  writeUnder(proj, "card_a.js", kOneDatasetCard);
  writeUnder(proj, "page.js", "registerPage(createPage('p').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
  RunOutput r = runTarnvue({"preview", proj, "--full"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* warned :
       {"⚠ design rule: cardDefaults.title.style.textAlign \"middle\" ignored; it takes one of \"left\", \"center\", "
        "\"right\"\n",
        "⚠ themePatch: cardTitle.style.color 5 ignored; it takes a text\n",
        "⚠ themePatch: unsupported path \"cardTitle.style.weight\" ignored; cardTitle.style takes fontSize, color, "
        "bold\n"}) {
    EXPECT_NE(r.err.find(warned), std::string::npos) << warned << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find("cardTitle.style.fontSize"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(R"(\"fontSize\":-4)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(R"(\"weight\")"), std::string::npos) << r.out;
}

// Snapshots made from the example server state are valid wherever a card
// uses their fields: the integer year and the aggregated virtual field too.
TEST(ReadmeRoadE2E, ExampleStateFieldsPassCardValidation) {
  FakeServer fake;
  for (const auto& e : stdfs::directory_iterator(std::string(TARNVUE_SOURCE_DIR) + "/examples/fake-server/routes")) {
    stdfs::copy_file(e.path(), fake.stateDir() + "/routes/" + e.path().filename().string(),
                     stdfs::copy_options::overwrite_existing);
  }
  const std::string proj = fake.workDir() + "/proj";
  RunOutput r = runTarnvue({"init", "ds_sales", "ds_targets", "--alias", "DS1,DS2", "-d", proj}, fake.env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  FakeServer::writeFile(proj + "/card_a.js",
                        "registerCard(createCard(ChartType.BASIC_COLUMN, 'margin').setId('c00000000000000000000001')\n"
                        "  .bindDataset(DS1).addRow(f('区域')).addMetric(f('毛利率')).build());\n"
                        "registerCard(createCard(ChartType.BASIC_COLUMN, 'target').setId('c00000000000000000000002')\n"
                        "  .bindDataset(DS2).addRow(field(DS2, '年份')).addMetric(field(DS2, '目标额', "
                        "{aggrType: AggrType.SUM})).build());\n");
  FakeServer::writeFile(proj + "/page.js", "registerPage(createPage('p').setId('p00000000000000000000001')"
                                           ".addHalfWidthCards(0, 1).build());\n");
  r = runTarnvue({"preview", proj}, fake.env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"validationErrors\": 0"), std::string::npos) << r.out << r.err;
}

// "Your own dataset and metrics in the stand-in" runs as written: the
// route it adds answers init, the metric it writes answers metric-init, the
// example state's theme-colour list gives the palette the bar card names,
// and the page of a card on each previews without a warning.
TEST(ReadmeRoadE2E, OwnDatasetAndMetricsServeAProject) {
  const std::string source = TARNVUE_SOURCE_DIR;
  std::vector<std::string> blocks =
      blocksOfSection(FakeServer::readFile(source + "/README.md"), "### Your own dataset and metrics in the stand-in\n");
  ASSERT_EQ(blocks.size(), 1u);
  for (const char* step : {"/routes/", "/data/metrics.json", "build/tarnvue init ", "build/tarnvue metric-init ",
                           "build/tarnvue theme-color sync ", "build/tarnvue preview ", "rm -rf \"$state\""}) {
    ASSERT_NE(blocks[0].find(step), std::string::npos) << step << "\n" << blocks[0];
  }
  TempDir tmp;
  RunOutput r = runReadmeScript("cd '" + source + "'\n" + blocks[0], tmp);
  ASSERT_EQ(r.exitCode, 0) << r.err << "\n" << blocks[0];
  for (const char* said : {"Fetched 门店客流: 3 fields\n", "Fetched metric m_visitors: 客流量\n"}) {
    EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find("⚠"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\"cdId\": \"v2d4f6b8c0e2a4b6d8f0c2e4\",\n      \"cdType\": 13,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"validationErrors\": 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Synced 2 theme color(s) to "), std::string::npos) << r.out;
  EXPECT_TRUE(stdfs::is_empty(tmp.path()));  // nothing left behind
}

TEST(ReadmeRoadE2E, HelpNamesACommand) {
  struct Case {
    std::vector<std::string> asked, same;
  };
  const Case cases[] = {
      {{"help", "preview"}, {"preview", "--help"}},
      {{"help", "theme", "sync"}, {"theme", "sync", "--help"}},
      {{"help"}, {"--help"}},
  };
  for (const Case& c : cases) {
    RunOutput asked = runTarnvue(c.asked), same = runTarnvue(c.same);
    EXPECT_EQ(asked.exitCode, 0) << c.asked.back();
    EXPECT_FALSE(asked.out.empty());
    EXPECT_EQ(asked.out, same.out) << c.asked.back();
  }
  RunOutput unknown = runTarnvue({"help", "publsh"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.err.rfind("Error: unknown command \"publsh\" for \"tarnvue\"\n\nDid you mean this?\n\tpublish\n", 0), 0u)
      << unknown.err;
}

// ---- docs/complex-reports.md ----------------------------------------------------

// One "## " section of the guide: its fenced shell blocks, run in order, and
// its fenced text blocks, each the output of a command of the section.
struct GuideSection {
  std::string heading;
  std::vector<std::string> shell, shown;
};

std::vector<GuideSection> guideSections(const std::string& text) {
  std::vector<GuideSection> sections(1);
  std::istringstream lines(text);
  std::string line, fence, block;
  bool open = false;
  while (std::getline(lines, line)) {
    if (open) {
      if (line != "```") {
        block += line + "\n";
        continue;
      }
      if (fence == "sh") sections.back().shell.push_back(block);
      if (fence == "text") sections.back().shown.push_back(block);
      open = false;
    } else if (line.rfind("```", 0) == 0) {
      fence = line.substr(3);
      block.clear();
      open = true;
    } else if (line.rfind("## ", 0) == 0) {
      sections.push_back(GuideSection{line.substr(3), {}, {}});
    }
  }
  return sections;
}

// The text printed between the marker of section k and the next one.
std::string sectionText(const std::string& all, size_t k) {
  const std::string mark = sprintf("@@ section %d\n", k), next = sprintf("@@ section %d\n", k + 1);
  const size_t from = all.find(mark);
  if (from == std::string::npos) return "";
  const size_t to = all.find(next, from);
  return all.substr(from + mark.size(), to == std::string::npos ? std::string::npos : to - from - mark.size());
}

// The complex-report settings of the report card in a .preview.json.
json::Value reportConfig(const std::string& previewFile) {
  Result<json::Value> preview = json::parse(FakeServer::readFile(previewFile));
  const json::Value* cards = preview.ok() && preview->isObject() ? preview->asObject().find("cards") : nullptr;
  if (cards == nullptr || !cards->isArray()) return json::Value();
  for (const json::Value& c : cards->asArray()) {
    const json::Value* card = c.isObject() ? c.asObject().find("card") : nullptr;
    const json::Value* meta = card != nullptr && card->isObject() ? card->asObject().find("meta") : nullptr;
    if (meta == nullptr || !meta->isString()) continue;
    Result<json::Value> m = json::parse(meta->asString());
    const json::Value* props = m.ok() && m->isObject() ? m->asObject().find("props") : nullptr;
    const json::Value* config =
        props != nullptr && props->isObject() ? props->asObject().find("complexReportProConfig") : nullptr;
    if (config != nullptr) return *config;
  }
  return json::Value();
}

// The guide runs as written, once, as one shell script of all its blocks in
// order (each section's output told apart by a marker line, the project's
// .preview.json kept after each section):
// - the three roads and the publishing section are there and run to the
//   end without a warning but the refresh's note, leaving nothing behind;
// - every output the guide shows is what its section's commands print;
// - each road joins the views as its relation group says: the join word in
//   capitals, views and columns as card IDs and zone keys, the joined table
//   that the template names listed after the aliases;
// - publishing raises the version after each publish, an edited template
//   file leaves the change summary as it was (only the next version), and
//   the summary of a base edit lists its operation.
TEST(ComplexReportGuideE2E, RunsAsWritten) {
  const std::string source = TARNVUE_SOURCE_DIR;
  const std::vector<GuideSection> sections = guideSections(FakeServer::readFile(source + "/docs/complex-reports.md"));
  auto section = [&](const std::string& start) {
    for (size_t k = 0; k < sections.size(); ++k) {
      if (sections[k].heading.rfind(start, 0) == 0) return k;
    }
    ADD_FAILURE() << "no section " << start;
    return size_t(0);
  };
  for (const char* start : {"Before you start", "Road (a)", "Road (b)", "Road (c)", "Publishing", "Cleaning up"}) {
    ASSERT_FALSE(sections[section(start)].shell.empty()) << start;
  }
  TempDir kept, tmp;
  std::string script = "cd '" + source + "'\n";
  for (size_t k = 0; k < sections.size(); ++k) {
    script += sprintf("echo '@@ section %d'; echo '@@ section %d' >&2\n", k, k);
    for (const std::string& block : sections[k].shell) script += block;
    script += sprintf("if [ -f \"${proj:-}/.preview.json\" ]; then cp \"$proj/.preview.json\" '%s/%d.json'; fi\n",
                      kept.path(), k);
  }
  const RunOutput r = runReadmeScript(script, tmp);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("⚠"), r.err.find("⚠ card_*.js / page.js 未改动。")) << r.err;  // the refresh's note
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
  EXPECT_TRUE(stdfs::is_empty(tmp.path()));

  size_t shown = 0;
  for (size_t k = 0; k < sections.size(); ++k) {
    const std::string printed = sectionText(r.out, k) + sectionText(r.err, k);
    for (const std::string& block : sections[k].shown) {
      ++shown;
      EXPECT_NE(printed.find(block), std::string::npos) << sections[k].heading << " shows\n" << block
                                                        << "\nbut printed\n" << printed;
    }
  }
  EXPECT_GE(shown, 5u);

  for (const char* road : {"Road (a)", "Road (b)", "Road (c)"}) {
    SCOPED_TRACE(road);
    const json::Value config = reportConfig(kept.path() + sprintf("/%d.json", section(road)));
    ASSERT_TRUE(config.isObject());
    const std::string text = json::writeCompact(config);
    for (const char* part : {R"("viewNames":["sales","profit","区域汇总"])",
                             R"("templateName":"e5c1a9f3b7d2064e8a1c5b9f.xlsx")",
                             R"("joinType":"LEFT_OUTER","leftColumnKey":")",
                             R"("leftId":"e5c1a9f3b7d2064e8a1c5ba0","rightColumnKey":")",
                             R"("rightId":"e5c1a9f3b7d2064e8a1c5ba1"}],"selectedCols":[{"key":")",
                             R"("tableName":"区域汇总")"}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
  }

  const size_t publishing = section("Publishing");
  const std::string printed = sectionText(r.out, publishing) + sectionText(r.err, publishing);
  for (const char* said :
       {"Bumped .setTemplateVersion(1) → .setTemplateVersion(2) in card_01_sales_report.js (card "
        "e5c1a9f3b7d2064e8a1c5b9f)",
        "Bumped .setTemplateVersion(2) → .setTemplateVersion(3) in card_01_e5c1a9f3b7d2064e8a1c5b9f.js (card "
        "e5c1a9f3b7d2064e8a1c5b9f)",
        "Refreshed base snapshots for page e5c1a9f3b7d2064e8a1c5ba2 (销售报表) in "}) {
    EXPECT_NE(printed.find(said), std::string::npos) << said << "\n" << printed;
  }
  const std::string versionOnly =
      "      \"changeCount\": 1,\n      \"changes\": [\n        {\n          \"op\": \"replace\",\n"
      "          \"path\": \"card.meta.props.complexReportProConfig.templateVersion\",\n"
      "          \"before\": \"1\",\n          \"after\": \"2\"\n        }\n      ]\n";
  const size_t first = printed.find(versionOnly);
  ASSERT_NE(first, std::string::npos) << printed;
  EXPECT_NE(printed.find(versionOnly, first + 1), std::string::npos) << printed;  // the same after the file's edit
  EXPECT_NE(printed.find("\"op\": \"patch\",\n          \"path\": \"card.template[\\\"销售明细\\\"].op[0]\",\n"
                         "          \"after\": \"setValue A5 \\\"总计\\\"\""),
            std::string::npos)
      << printed;
}

}  // namespace
}  // namespace tv::e2e
