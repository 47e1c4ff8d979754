// End-to-end tests of the card-level edits of existing cards through the
// real binary: settings, props, split setting, summary and the custom legend
// judged against the chart type; theme colours and data-label switches
// resolved against the card's palette and chart type; the content of a
// custom chart replaced from files (with their asset placeholders) and from
// inline values, content files outside the project refused, and currency
// symbols swapped in the number formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

namespace stdfs = std::filesystem;

const std::vector<std::string> kFixed = fixedRunEnv();
// The fixture project's chart card (a BASIC_COLUMN-like base with themes,
// labels and a currency format) and the card whose script the tests replace
// by one attaching a base of their own.
constexpr const char* kChart = "a00000000000000000000001";
constexpr const char* kID = "a00000000000000000000003";

// A copy of the attached-cards fixture project (three existing cards on one
// page) whose chart card and third card the tests edit.
class EditProject {
 public:
  EditProject() : root_(tmp_.path() + "/proj") {
    stdfs::copy(std::string(TARNVUE_SOURCE_DIR) + "/tests/e2e/fixtures/attached_cards", root_,
                stdfs::copy_options::recursive);
  }

  const std::string& root() const { return root_; }
  const std::string& tmp() const { return tmp_.path(); }

  void write(const std::string& rel, const std::string& text) const {
    stdfs::create_directories(stdfs::path(root_ + "/" + rel).parent_path());
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }
  // The chart card attached with the calls chained.
  void editChart(const std::string& calls) const {
    write("card_01_payload.js", "registerCard(attachCard('" + std::string(kChart) + "', '.tarnvue/base/cards/" +
                                    kChart + ".json')" + calls + ".build());\n");
  }
  // The chart card's base with another chart type code.
  void setChartType(int code) const {
    const std::string rel = std::string(".tarnvue/base/cards/") + kChart + ".json";
    std::string base = FakeServer::readFile(root_ + "/" + rel);
    const std::string key = "\"chartType\": ";
    const size_t at = base.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t end = base.find(',', at);
    base.replace(at, end - at, key + std::to_string(code));
    write(rel, base);
  }
  // base.json holding a card payload of the kind and meta (empty: none),
  // attached as the third card with the calls chained.
  void attach(int cdType, const std::string& meta, const std::string& calls) const {
    json::Object card = json::Object::record();
    card.set("cdId", kID);
    card.set("cdType", cdType);
    card.set("name", "Base");
    if (!meta.empty()) card.set("meta", meta);
    json::Object payload = json::Object::record();
    payload.set("payLoadType", "CardPayload");
    payload.set("card", json::Value(std::move(card)));
    write("base.json", json::writeCompact(json::Value(std::move(payload))));
    write("card_03_detail.js", "registerCard(attachCard('" + std::string(kID) + "', 'base.json')" + calls +
                                   ".build());\n");
  }
  RunOutput payloads() const { return runProgram(RUN_PROJECT_BIN, {"--payloads", root_}, kFixed); }
  // The card at this position, parsed; null (with a test failure) when the
  // build failed.
  json::Value card(size_t at) const {
    RunOutput r = payloads();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Result<json::Value> out = json::parse(r.out);
    if (!out || !out->get("cards")) return json::Value();
    return *out->get("cards")->asArray().at(at).get("card");
  }
  // The meta of the card at this position, parsed; null (with a test
  // failure) when the build failed.
  json::Value meta(size_t card) const {
    RunOutput r = payloads();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Result<json::Value> out = json::parse(r.out);
    if (!out || !out->get("cards")) return json::Value();
    Result<json::Value> m = json::parse(out->get("cards")->asArray().at(card).get("card")->get("meta")->asString());
    return m ? *m : json::Value();
  }

 private:
  TempDir tmp_;
  std::string root_;
};

std::string text(const json::Value& v, const char* key) {
  const json::Value* m = v.get(key);
  return m != nullptr && m->isString() ? m->asString() : "<" + std::string(key) + " missing>";
}

const char* const kCustomMeta = R"({"subType":"SDK","script":"old;","html":"<old>","css":"c{}","libs":["a.js"]})";

TEST(AttachedCardEditsE2E, CustomChartContentFromFilesAndInline) {
  EditProject p;
  p.write("charts/c.js", "draw(__asset_text(\"./c_assets/conf.json\")__);");
  p.write("charts/c.html", "<div id=\"c\"></div>");
  p.write("charts/c_assets/conf.json", "{\"k\":1}");

  p.attach(10, kCustomMeta, ".loadContent('charts/c')");
  json::Value meta = p.meta(2);
  EXPECT_EQ(text(meta, "script"), "draw(\"{\\\"k\\\":1}\");");
  EXPECT_EQ(text(meta, "html"), "<div id=\"c\"></div>");
  EXPECT_EQ(text(meta, "css"), "c{}");  // no charts/c.css: the stored one stays
  EXPECT_EQ(json::writeCompact(*meta.get("libs")), R"(["a.js"])");

  // Inline values win over the files; libraries are appended or replaced.
  p.attach(10, kCustomMeta, ".loadContent('charts/c').setScript('inline()').addLib('b.js')");
  meta = p.meta(2);
  EXPECT_EQ(text(meta, "script"), "inline()");
  EXPECT_EQ(text(meta, "html"), "<div id=\"c\"></div>");
  EXPECT_EQ(json::writeCompact(*meta.get("libs")), R"(["a.js","b.js"])");

  p.attach(10, kCustomMeta, ".setContent('<p>').setLibs(['x.js'])");
  meta = p.meta(2);
  EXPECT_EQ(text(meta, "html"), "<p>");
  EXPECT_EQ(text(meta, "css"), "");
  EXPECT_EQ(text(meta, "script"), "");
  EXPECT_EQ(json::writeCompact(*meta.get("libs")), R"(["x.js"])");
  EXPECT_EQ(text(meta, "subType"), "SDK");
}

TEST(AttachedCardEditsE2E, CurrencySymbolsInNumberFormats) {
  EditProject p;
  p.editChart(".replaceCurrencySymbol('¥', '$').replaceCurrencySymbol('$', '€')");
  json::Value meta = p.meta(0);
  const json::Value& metric = meta.get("chartMain")->get("zoneData")->get("metric")->asArray().at(0);
  EXPECT_EQ(json::writeCompact(*metric.get("fieldFormat")),
            R"({"numberFormat":{"decimalPlaces":0,"formatType":"CURRENCY","prefix":"€","prefixUnit":null,)"
            R"("showPrefixUnit":false,"suffix":"","useThousandsSeparator":true}})");
}

TEST(AttachedCardEditsE2E, SettingsPropsSplitSummaryAndLegend) {
  EditProject p;
  p.editChart(".setShowTitle(false).setRawSettings('nested', {added: 2})"
              ".setSplitSetting({syncY: true})"
              ".setSummary({summaryType: 'NONE'})"
              ".setChartLegend({customLegend: {pagination: true, showNumber: true}})");
  json::Value card = p.card(0);
  Result<json::Value> settings = json::parse(text(card, "settings"));
  ASSERT_TRUE(settings.ok()) << text(card, "settings");
  EXPECT_EQ(json::writeCompact(*settings->get("showTitle")), "false");
  EXPECT_EQ(json::writeCompact(*settings->get("nested")), R"({"added":2,"keep":2.0})");
  Result<json::Value> meta = json::parse(text(card, "meta"));
  ASSERT_TRUE(meta.ok());
  const json::Value& props = *meta->get("chartMain")->get("props");
  EXPECT_EQ(json::writeCompact(*props.get("splitSetting")),
            R"({"isolatedChartTooltip":true,"syncY":true,"titleFormat":{"fontFamily":"sans-serif"}})");
  EXPECT_EQ(json::writeCompact(*meta->get("summary")),
            R"({"aggrType":"NUL","fdId":"","fdType":"STRING","label":"","metaType":"NONE","name":"",)"
            R"("summaryType":"NONE"})");
  // A bar chart shows no custom legend options: the legend keeps its style.
  EXPECT_EQ(json::writeCompact(*props.get("chartLegend")),
            R"j({"bold":false,"color":"rgba(105, 115, 133, 1)","fontFamily":"default","fontSize":12,)j"
            R"("italic":false,"underline":false})");

  // A grouped column keeps the pagination only; a pie without colour or
  // split fields keeps both.
  for (const auto& [code, want] : {std::pair{1, R"({"pagination":true})"},
                                   std::pair{8, R"({"pagination":true,"showNumber":true})"}}) {
    SCOPED_TRACE(code);
    p.setChartType(code);
    p.editChart(".setChartLegend({customLegend: {pagination: true, showNumber: true}})");
    json::Value legendMeta = p.meta(0);
    const json::Value* legend = legendMeta.get("chartMain")->get("props")->get("chartLegend");
    ASSERT_NE(legend, nullptr);
    ASSERT_NE(legend->get("customLegend"), nullptr);
    EXPECT_EQ(json::writeCompact(*legend->get("customLegend")), want);
  }
}

TEST(AttachedCardEditsE2E, ThemeColoursAndDataLabels) {
  EditProject p;
  p.setChartType(21);  // GROUPED_COLUMN_WITH_LINE
  p.write("theme-colors.js",
          "defineThemeColors([\n"
          "  {tcId: 'THEME_SIMPLE', tcType: 'THEME_SIMPLE', colors: ['#1', '#2', '#3'], isDefault: true},\n"
          "  {tcId: 'WARM', tcType: 'CUSTOM', colors: ['#a', '#b', '#c', '#d', '#e'], sequentialPaletteEnabled: true,\n"
          "   sequentialPaletteColors: ['#f1', '#f2']}\n"
          "]);\n");
  p.editChart(".setThemeColor('WARM', ['#ff0000'])"
              ".setDataLabel({show: true, showPercentage: true})"
              ".setMetricAdditionalDataLabel({show: false})");
  json::Value meta = p.meta(0);
  const json::Value& props = *meta.get("chartMain")->get("props");
  EXPECT_EQ(json::writeCompact(*props.get("themeColor")),
            R"({"colors":["#ff0000",null,null,null,null],"tcId":"WARM","theme":"CUSTOM",)"
            R"("useSequentialPalette":false})");
  EXPECT_EQ(json::writeCompact(*props.get("dataLabels")),
            R"j({"metric":{"bold":false,"color":"rgba(52, 61, 80, 1)","fontFamily":"default","fontSize":11,)j"
            R"("italic":false,"showNumber":true,"showPercentage":true,"underline":false},)"
            R"("metricAdditional":{"showCategory":false,"showNumber":false,"showSeries":false}})");

  // Switched off on a stacked column, the explicit key of the same call loses;
  // the sequential palette of the current palette is asked for.
  p.setChartType(22);  // STACKED_COLUMN_WITH_LINE
  p.editChart(".setThemeColor(null, null, {useSequentialPalette: false})"
              ".setDataLabel({show: false, showNumber: true})");
  meta = p.meta(0);
  const json::Value& stacked = *meta.get("chartMain")->get("props");
  EXPECT_EQ(json::writeCompact(*stacked.get("dataLabels")->get("metric")),
            R"j({"bold":false,"color":"rgba(52, 61, 80, 1)","fontFamily":"default","fontSize":11,"italic":false,)j"
            R"("showCategory":false,"showNumber":false,"showPercentage":false,"showSeries":false,"showTotal":false,)"
            R"("underline":false})");
  EXPECT_EQ(json::writeCompact(*stacked.get("themeColor")->get("colors")), "[null,null,null]");

  // A palette without sequential colours cannot switch to them.
  p.editChart(".setThemeColor(null, null, {useSequentialPalette: true})");
  RunOutput r = p.payloads();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, std::string("Error: card_01_payload.js: convert attached card 0 (") + kChart + "): attached card " + kChart +
                       " setThemeColor: tcId \"THEME_SIMPLE\" does not support a sequential palette\n");
}

// Each edit of these families that stops the build, with the card named.
TEST(AttachedCardEditsE2E, RefusedContentAndCurrencyEdits) {
  const std::string prefix = std::string("Error: card_03_detail.js: convert attached card 2 (") + kID + "): attached card " + kID + " ";
  struct Case {
    const char* name;
    int cdType;
    std::string meta;
    std::string calls;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a content file linked from outside", 10, kCustomMeta, ".loadContent('charts/linked')",
       "content path escapes script directory: charts/linked"},
      {"a base name leading out", 10, kCustomMeta, ".loadContent('../outside')",
       "content path escapes script directory: ../outside"},
      {"content of a chart card", 0, "{}", ".setHtml('<p>')",
       "is not a custom chart (cdType=0); loadContent()/setScript()/setHtml()/setCss()/setLibs() only apply to "
       "custom chart cards"},
      {"content of a plugin", 10, R"({"subType":"PLUGIN"})", ".setScript('x')",
       "has subType \"PLUGIN\"; content editing only applies to SDK/ECHARTS_LITE custom charts (COMPLEX_REPORT uses "
       "the Pro workflow; PLUGIN/PLUGIN_LITE content lives in the plugin marketplace; REPORT_FORM is a form "
       "template)"},
      {"currency without meta", 0, "", ".replaceCurrencySymbol('$', '€')",
       "has no card.meta for currency symbol updates"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditProject p;
    std::ofstream(p.tmp() + "/outside.js") << "stolen()";
    stdfs::create_directories(p.root() + "/charts");
    stdfs::create_symlink(p.tmp() + "/outside.js", p.root() + "/charts/linked.js");
    p.attach(c.cdType, c.meta, c.calls);
    RunOutput r = p.payloads();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, prefix + c.message + "\n");
  }
}

}  // namespace
}  // namespace tv::e2e
