// The script reference (docs/script-reference.md) against the frameworks,
// through the script-reference tool: the document names every global,
// builder method, calculation helper and constant-table member the
// frameworks publish, and nothing they lack; a document that drifted is
// refused with the names that differ; writing it again keeps the
// explaining lines and marks a new name. Every builder method's call that
// the reference shows runs as written on the example project through the
// tool without an error or a warning it does not expect (its palettes
// synced from the example server's theme-colour list), and the calls of
// cards, selectors and reports convert as a build converts them (the edits
// of checked-out cards on the checked-out cards their lines name).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

const std::string kDocument = std::string(TARNVUE_SOURCE_DIR) + "/docs/script-reference.md";

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The whole line of `text` that starts with `start` (its first one), with
// its line break.
std::string lineStarting(const std::string& text, const std::string& start) {
  size_t at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  size_t end = text.find('\n', at + 1);
  return text.substr(at + 1, end - at);
}

// The whole line that follows `line` in `text` (its first one), with its
// line break.
std::string lineAfter(const std::string& text, const std::string& line) {
  size_t start = text.find(line);
  if (start == std::string::npos) return "";
  start += line.size();
  return text.substr(start, text.find('\n', start) + 1 - start);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ScriptReferenceE2E, TheReferenceMatchesTheFrameworks) {
  RunOutput r = runProgram(SCRIPT_REFERENCE_BIN, {"--check", kDocument});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// A copy of the reference that drifted from the frameworks: createCard's
// addMetric gone and a misspelt addMetirc in its place, Granularity.MONTH
// gone and a FORTNIGHT added, one explaining line left unwritten and one
// parameter list changed.
struct Drifted {
  std::string original = readText(kDocument);
  std::string addMetric = lineStarting(original, "- `addMetric(");
  std::string addMetricCall = lineAfter(original, addMetric);
  std::string month = lineStarting(original, "| `MONTH` |");
  std::string setLimit = lineStarting(original, "- `setLimit(");
  std::string text;

  Drifted() {
    text = replaced(original, addMetric, replaced(addMetric, "addMetric(", "addMetirc("));
    text = replaced(text, month, "| `FORTNIGHT` | `\"FORTNIGHT\"` |\n");
    text = replaced(text, setLimit, "- `setLimit(count)`: (not described yet)\n");
    text = replaced(text, "- `setShowTitle(show)`", "- `setShowTitle(visible)`");
  }
};

TEST(ScriptReferenceE2E, ADriftedReferenceIsRefusedNamingWhatDiffers) {
  Drifted drifted;
  ASSERT_NE(drifted.addMetric, "");
  ASSERT_NE(drifted.month, "");
  ASSERT_NE(drifted.setLimit, "");
  TempDir dir;
  const std::string path = dir.path() + "/script-reference.md";
  writeText(path, drifted.text);

  RunOutput r = runProgram(SCRIPT_REFERENCE_BIN, {"--check", path});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, path + " does not match the frameworks.\n"
                   "Names the frameworks have and the reference lacks (2):\n"
                   "  - createCard(): addMetric\n"
                   "  - Granularity.MONTH\n"
                   "Names the reference has and the frameworks lack (2):\n"
                   "  - createCard(): addMetirc\n"
                   "  - Granularity.FORTNIGHT\n"
                   "Names without an explaining line (2):\n"
                   "  - createCard(): addMetric\n"
                   "  - createCard(): setLimit\n"
                   "Builder methods without a \"  Call: `...`\" line (1):\n"
                   "  - createCard(): addMetric\n"
                   "Write it again with `build/script-reference " + path +
                   "` (the explaining lines and calls are kept; write one for each name marked \"(not described "
                   "yet)\", and a call for each builder method without one).\n");

  // Only a parameter list differs: the first line that differs is shown.
  writeText(path, replaced(drifted.original, "- `setShowTitle(show)`", "- `setShowTitle(visible)`"));
  r = runProgram(SCRIPT_REFERENCE_BIN, {"--check", path});
  EXPECT_EQ(r.exitCode, 1);
  const std::string shown = lineStarting(drifted.original, "- `setShowTitle(show)`");
  EXPECT_NE(r.err.find("  the reference:  " + replaced(shown, "(show)", "(visible)") +
                       "  the frameworks: " + shown),
            std::string::npos)
      << r.err;
}

TEST(ScriptReferenceE2E, WritingAgainKeepsTheExplainingLinesAndMarksNewNames) {
  Drifted drifted;
  TempDir dir;
  const std::string path = dir.path() + "/script-reference.md";
  writeText(path, drifted.text);

  RunOutput r = runProgram(SCRIPT_REFERENCE_BIN, {path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "New names, each marked \"(not described yet)\": write its line (2):\n"
            "  - createCard(): addMetric\n"
            "  - Granularity.MONTH\n"
            "Names gone from the frameworks, taken out with their lines (2):\n"
            "  - createCard(): addMetirc\n"
            "  - Granularity.FORTNIGHT\n"
            "Still without an explaining line (2):\n"
            "  - createCard(): addMetric\n"
            "  - createCard(): setLimit\n"
            "Builder methods still without a \"  Call: `...`\" line (1):\n"
            "  - createCard(): addMetric\n");
  // Everything as it was but the lines still to write: the parameters come
  // from the frameworks, the members' values with them; the call went with
  // the misspelt name's line.
  std::string expected = replaced(drifted.original, drifted.addMetric + drifted.addMetricCall,
                                  "- `addMetric(f)`: (not described yet)\n");
  expected = replaced(expected, drifted.setLimit, "- `setLimit(count)`: (not described yet)\n");
  EXPECT_EQ(readText(path), expected);

  // Once written, the lines are the document's own again.
  writeText(path, drifted.original);
  r = runProgram(SCRIPT_REFERENCE_BIN, {path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readText(path), drifted.original);
}

// A builder method's call as the reference shows it: the heading's key
// ("createCard", "workbook.addSheet"), the method, the call's text and what
// the reference says after it in brackets ("on a checked-out PIE card"; ""
// when nothing).
struct ShownCall {
  std::string kind;
  std::string method;
  std::string call;
  std::string note;
};

// The "  Call: `...`" lines of the reference's builders, each with its
// heading and method. A line whose tail is not " (note)" gives the note
// "?" followed by the tail, which no base knows.
std::vector<ShownCall> shownCalls(const std::string& document) {
  std::vector<ShownCall> calls;
  std::istringstream lines(document);
  std::string line, section, kind, method;
  const std::string start = "  Call: `";
  while (std::getline(lines, line)) {
    if (line.rfind("## ", 0) == 0) {
      section = line.substr(3);
    } else if (line.rfind("### `", 0) == 0) {
      kind = line.substr(5, line.find_first_of("(`", 5) - 5);
    } else if (section == "Builders" && line.rfind("- `", 0) == 0) {
      method = line.substr(3, line.find_first_of("(`", 3) - 3);
    } else if (section == "Builders" && line.rfind(start, 0) == 0 && line.find('`', start.size()) != std::string::npos) {
      const size_t close = line.find('`', start.size());
      const std::string tail = line.substr(close + 1);
      std::string note;
      if (tail.size() > 3 && tail.rfind(" (", 0) == 0 && tail.back() == ')') {
        note = tail.substr(2, tail.size() - 3);
      } else if (!tail.empty()) {
        note = "?" + tail;
      }
      calls.push_back({kind, method, line.substr(start.size(), close - start.size()), note});
    }
  }
  return calls;
}

// A text as a script's string literal (the notes are plain text).
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "'";
}

// The script line that runs one call: a call starting with "." is made on
// the builder the heading makes, any other is written in full; a call may
// first name a value it uses twice ("var group = ...; .addSelectorGroup(group)...").
std::string callLine(const ShownCall& c) {
  std::string before, call = c.call;
  if (call.rfind("var ", 0) == 0 && call.find("; ") != std::string::npos) {
    before = call.substr(0, call.find("; ") + 2);
    call = call.substr(before.size());
  }
  const bool dotted = call.rfind('.', 0) == 0;
  return "__call('" + c.kind + "', '" + c.method + "', function (" + (dotted ? "b" : "") + ") { " + before +
         "return " + (dotted ? "b" : "") + call + "; }, " + (dotted ? "true" : "false") + ", " + quoted(c.note) +
         ");\n";
}

// The messages of a list, with the IDs the calls' checked-out cards are
// made with left out ("[attachCard:…]").
std::vector<std::string> messages(const json::Value* list) {
  std::vector<std::string> out;
  if (list == nullptr || !list->isArray()) return out;
  for (const auto& item : list->asArray()) {
    std::string text = item.isString() ? item.asString() : "?";
    const std::string start = "[attachCard:";
    size_t at = text.find(start);
    if (at != std::string::npos) text.replace(at + start.size(), text.find(']', at) - at - start.size(), "…");
    out.push_back(text);
  }
  return out;
}

const std::set<std::string> kPageKinds = {"createPage", "createTab", "tab.addPanel", "createAreaTitle",
                                          "createCardGroup", "createSelectorGroup"};

// The project the calls run in: the example project as it stands (its
// snapshots, cards and selector, which are what the calls name) but for
// its page, which the calls' pages take the place of; the chart palettes
// that `theme-color sync` writes from the example server's state, as the
// preview of a project that calls setThemeColor asks; the setup of the
// fixture (how each heading's call is made and registered), its chart
// content files, picture and template; and the base of a checked-out page
// where a checkout keeps it (.tarnvue/base/page.json): the example server's
// sales page.
std::string callsProject(const std::string& dir) {
  const std::string project = dir + "/calls";
  const std::string fixtures = std::string(TARNVUE_SOURCE_DIR) + "/tests/e2e/fixtures/reference_calls";
  const std::string example = std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard";
  std::filesystem::copy(example, project, std::filesystem::copy_options::recursive);
  std::filesystem::remove(project + "/page.js");
  std::filesystem::copy(fixtures, project, std::filesystem::copy_options::recursive);
  testsupport::FakeServer server;
  std::filesystem::copy(std::string(TARNVUE_SOURCE_DIR) + "/examples/fake-server", server.stateDir(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  RunOutput synced = runTarnvue({"theme-color", "sync", "-d", project}, server.env());
  EXPECT_EQ(synced.exitCode, 0) << synced.err;
  EXPECT_EQ(synced.out, "Synced 2 theme color(s) to " + project + "/theme-colors.js\n");
  const std::string pageID = "p1c0a7e5d2b9f4e6a8c3d1b0";
  Result<json::Value> answer = json::parse(readText(std::string(TARNVUE_SOURCE_DIR) +
                                                    "/examples/fake-server/data/checkout/pages/pSalesOverview0000000001.json"));
  EXPECT_TRUE(answer.ok()) << answer.error().message();
  if (answer.ok()) {
    json::Value page = answer->get("response")->clone();
    page.asObject().set("pgId", pageID);
    std::filesystem::create_directories(project + "/.tarnvue/base");
    writeText(project + "/.tarnvue/base/page.json", json::writeCompact(page));
  }
  return project;
}

// The checked-out cards that the calls of attachCard edit, one for each
// note those calls carry (and one for none): each made by the setup's
// recipe for the note, converted as a build converts it, and kept as a base
// file. Gives the script lines that name the files to the setup.
std::string writeBases(const std::string& project, const std::vector<ShownCall>& calls) {
  std::set<std::string> notes;
  for (const ShownCall& c : calls) {
    if (c.kind == "attachCard") notes.insert(c.note);
  }
  std::string script, bases;
  std::map<std::string, std::string> fileOfID;
  int n = 0;
  for (const std::string& note : notes) {
    char id[32];
    std::snprintf(id, sizeof id, "b%023d", ++n);
    const std::string file = ".tarnvue/base/" + std::string(id) + ".json";
    script += "__registerBase(" + quoted(note) + ", '" + id + "');\n";
    bases += "__bases[" + quoted(note) + "] = '" + file + "';\n";
    fileOfID[id] = file;
  }
  writeText(project + "/card_50_bases.js", script);
  writeText(project + "/page.js", "__placeChecked();\n");
  RunOutput r = runProgram(RUN_PROJECT_BIN, {"--payloads", project}, fixedRunEnv());
  std::filesystem::remove(project + "/card_50_bases.js");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Result<json::Value> doc = json::parse(r.out);
  if (!doc.ok()) {
    ADD_FAILURE() << doc.error().message();
    return bases;
  }
  std::filesystem::create_directories(project + "/.tarnvue/base");
  for (const json::Value& payload : doc->get("cards")->asArray()) {
    const json::Value* id = payload.get("card")->get("cdId");
    auto found = fileOfID.find(id != nullptr && id->isString() ? id->asString() : "");
    if (found == fileOfID.end()) continue;
    writeText(project + "/" + found->second, json::writeCompact(payload));
    fileOfID.erase(found);
  }
  for (const auto& [id, file] : fileOfID) ADD_FAILURE() << "no payload for the base " << id;
  return bases;
}

// Every call the reference shows runs as written on the example project,
// first through the scripts alone (the messages they record), then through
// the conversion a build makes (what the tool does with the recorded edits:
// the fields the selectors pick, the checked-out cards the edits apply to).
TEST(ScriptReferenceE2E, EveryBuilderCallOfTheReferenceRunsThroughTheTool) {
  const std::vector<ShownCall> calls = shownCalls(readText(kDocument));
  // Every builder method carries one (the check holds the reference to
  // that); a handful would mean the reader lost them.
  ASSERT_GT(calls.size(), 400u);
  // The palette calls among them name a palette of the synced list.
  std::vector<std::string> palettes;
  for (const ShownCall& c : calls) {
    if (c.method == "setThemeColor") palettes.push_back(c.kind);
  }
  EXPECT_EQ(palettes, (std::vector<std::string>{"createCard", "createMetricChart", "attachCard"}));

  TempDir dir;
  const std::string project = callsProject(dir.path());
  const std::string bases = writeBases(project, calls);
  // The one call that is refused by design, as its line says: no chart type
  // has a target zone. It is left out of the conversion, which it would stop.
  auto refused = [](const ShownCall& c) { return c.kind == "createCard" && c.method == "addTarget"; };
  std::string cardCalls = bases, pageCalls, convertedCards = bases;
  for (const ShownCall& c : calls) {
    const bool page = kPageKinds.count(c.kind) > 0;
    (page ? pageCalls : cardCalls) += callLine(c);
    if (!page && !refused(c)) convertedCards += callLine(c);
  }
  writeText(project + "/card_50_calls.js", cardCalls + "__done();\n");
  writeText(project + "/page.js", pageCalls + "__done();\n");

  RunOutput r = runProgram(RUN_PROJECT_BIN, {project});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Result<json::Value> doc = json::parse(r.out);
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  EXPECT_EQ(messages(doc->get("ValidationErrors")),
            std::vector<std::string>{"card_50_calls.js: [进度] Zone 'target' is not supported for PROGRESS_BAR"});
  // The warnings the calls make by design: a deprecated method, and a
  // checked-out card's whole zone emptied or replaced.
  const std::string cleared = " removes every field in the zone; use remove* helpers for targeted edits.";
  const std::string replacedZone =
      " replaces the entire zone; use update/patch/add/remove/move helpers when editing existing fields so "
      "untouched field format and advanced settings are preserved.";
  std::vector<std::string> warnings = {
      "card_50_calls.js: [addLocation] addLocation() is deprecated — use addRow() instead. Map charts use the row "
      "zone for geographic dimensions."};
  for (const char* zone : {"column", "metric", "row", "tooltip"}) {
    warnings.push_back("card_50_calls.js: [attachCard:…] clearZone(" + std::string(zone) + ")" + cleared);
  }
  for (const char* zone : {"column", "metric", "row", "tooltip"}) {
    warnings.push_back("card_50_calls.js: [attachCard:…] setZone(" + std::string(zone) + ")" + replacedZone);
  }
  EXPECT_EQ(messages(doc->get("ValidationWarnings")), warnings);

  // The calls of cards, selectors and reports converted as a build converts
  // them, on one page: every edit applies, every field a selector picks is
  // found.
  writeText(project + "/card_50_calls.js", convertedCards + "__done();\n");
  writeText(project + "/page.js", "__placeChecked();\n");
  r = runProgram(RUN_PROJECT_BIN, {"--payloads", project}, fixedRunEnv());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;

  // Each page call converted on its own, as the one page of the project
  // (several place the same selector, which one project may place on one
  // page only).
  std::filesystem::remove(project + "/card_50_calls.js");
  for (const ShownCall& c : calls) {
    if (kPageKinds.count(c.kind) == 0) continue;
    writeText(project + "/page.js", callLine(c) + "__done();\n");
    r = runProgram(RUN_PROJECT_BIN, {"--payloads", project}, fixedRunEnv());
    EXPECT_EQ(r.exitCode, 0) << c.kind << " " << c.call << "\n" << r.err;
  }
}

// The cards linkToAll links, as the reference says, on the example project
// with a card of its second dataset added: a region selector links every
// card whose dataset has the region column (the report's data views among
// them) and a time-macro selector every card whose dataset has a date; the
// targets' card, whose dataset has neither, is left out of both.
TEST(ScriptReferenceE2E, LinkToAllLinksTheCardsThatHoldTheSelectorsField) {
  TempDir dir;
  const std::string project = dir.path() + "/sales";
  std::filesystem::copy(std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard", project,
                        std::filesystem::copy_options::recursive);
  writeText(project + "/selector_region.js",
            "registerSelector(createSelector('区域').setId('s7d2e9c1a5b3f8046d9e2c1b').bindDataset(DS1)\n"
            "  .bindField(f('区域')).linkToAll().build());\n"
            "registerSelector(createSelector('时间').setId('s8e3f0d2b6c4a9157e0f3d2c').bindDataset(DS1)\n"
            "  .bindField(f('订单日期')).setTimeMacroOptions([{name: '近7天', expr: ['LAST_7_DAY']}])\n"
            "  .linkToAll().build());\n");
  writeText(project + "/card_04_targets.js",
            "registerCard(createCard(ChartType.BASIC_COLUMN, '年度目标').setId('c5d6e7f8091a2b3c4d5e6f70')\n"
            "  .bindDataset(DS2).addRow(field(DS2, '年份')).addMetric(field(DS2, '目标额')).build());\n");
  writeText(project + "/page.js",
            "registerPage(createPage('销售看板').setId('p1c0a7e5d2b9f4e6a8c3d1b0')\n"
            "  .addFilterSelector('s7d2e9c1a5b3f8046d9e2c1b').addFilterSelector('s8e3f0d2b6c4a9157e0f3d2c')\n"
            "  .addFullWidthCard(0).addFullWidthCard(1).addFullWidthCard(2).addFullWidthCard(3).build());\n");

  RunOutput r = runProgram(RUN_PROJECT_BIN, {"--payloads", project}, fixedRunEnv());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Result<json::Value> doc = json::parse(r.out);
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  std::map<std::string, std::vector<std::string>> linked;
  for (const json::Value& payload : doc->get("cards")->asArray()) {
    const json::Value* card = payload.get("card");
    if (json::writeCompact(*card->get("cdType")) != "6") continue;  // selectors only
    Result<json::Value> settings = json::parse(card->get("settings")->asString());
    ASSERT_TRUE(settings.ok()) << settings.error().message();
    for (const json::Value& id : settings->get("asFilter")->get("targetCdIds")->asArray()) {
      linked[card->get("name")->asString()].push_back(id.asString());
    }
  }
  const std::vector<std::string> salesCards = {"t9f9595090e0d57a5ee0dd9e", "c4e1b7a9d3f2065e8b1c9a7d",
                                               "r2a4c6e8f0b1d3a5c7e9f1b3", "r3b5d7f9a1c2e4b6d8f0a2c4"};
  EXPECT_EQ(linked, (std::map<std::string, std::vector<std::string>>{{"区域", salesCards}, {"时间", salesCards}}));
}

// A config object with a misspelt key: the refusal names the nearest key the
// method takes and every key it takes, for the chart-property methods, the
// selector settings and the page's settings, as `preview` tells them.
TEST(ScriptReferenceE2E, AMisspeltConfigKeyIsToldWithTheNearestAndEveryAcceptedKey) {
  TempDir dir;
  const std::string project = dir.path() + "/meters";
  std::filesystem::create_directories(project);
  std::filesystem::copy(std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard/schema.js", project + "/schema.js");
  writeText(project + "/card_meter.js",
            "registerCard(createCard(ChartType.KPI_CARD, '电表读数').setId('e1a2b3c4d5e6f708192a3b4c').bindDataset(DS1)\n"
            "  .addMetric(f('销售额'))\n"
            "  .setChartLegend({show: true})\n"
            "  .setKPISetting({layot: {preset: 'x'}})\n"
            "  .setCardSetting({paddings: {top: 4}, background: {colour: '#fff'}})\n"
            "  .build());\n");
  writeText(project + "/selector_site.js",
            "registerSelector(createSelector('站点').setId('e2a2b3c4d5e6f708192a3b4c').bindDataset(DS1)\n"
            "  .bindField(f('区域')).setSelectorSetting({selecton: {multiple: true}}).build());\n");
  writeText(project + "/page.js",
            "registerPage(createPage('能耗').setId('e3a2b3c4d5e6f708192a3b4c').addFullWidthCard(0)\n"
            "  .setFilterPanelLayout({layoutType: 'grid'}).build());\n");

  RunOutput r = runTarnvue({"preview", project}, fixedRunEnv());
  EXPECT_EQ(r.exitCode, 1);
  const std::string card = "  ✗ card_meter.js: [card:电表读数] ";
  EXPECT_EQ(r.err,
            "Validation warnings:\n"
            "  ⚠ page.js: [page:能耗] setFilterPanelLayout() ignored unsupported key: layoutType (did you mean type?); it "
            "takes: type, spacing, padding, labelPosition, labelFont, controlStyle, controlFont, actionOrder, "
            "buttonColor, buttonFont, backgroundColor, backgroundImageEnabled, backgroundImage\n"
            "Validation errors:\n" +
                card +
                "setChartLegend() does not support field \"show\" (did you mean showLegend?); it takes: showLegend, "
                "legendPosition, legendCrossPosition, fontFamily, fontSize, color, bold, italic, underline, "
                "customLegend.\n" +
                card +
                "setKPISetting() does not support field \"layot\" (did you mean layout?); it takes: layout, main, "
                "compare.\n" +
                card +
                "setCardSetting() does not support field \"paddings\" (did you mean padding?); it takes: background, "
                "followTheme, padding, contentSpace.\n" +
                card + "setCardSetting().background does not support field \"colour\" (did you mean color?); it "
                "takes: color, image.\n" +
                card + "setChartLegend() is not supported for ChartType.KPI_CARD.\n"
                "  ✗ selector_site.js: [selector:站点] setSelectorSetting().config has unknown field 'selecton' (did "
                "you mean selection?); it takes: type, filterType, filterLevel, selection, display, defaultValue, "
                "calendar, timeMacro.\n"
                "Error: validation failed with 6 error(s)\n");
}

}  // namespace
}  // namespace tv::e2e
