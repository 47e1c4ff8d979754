// Tests of the text the tool writes into generated scripts: the escaper on
// its own, and schema.js, metrics.js and dynamic-parameters.js holding
// server texts with line terminators and control characters, loaded back
// through the script runner with every text intact.
#include "snapshots/script_text.h"

#include <gtest/gtest.h>

#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "snapshots/metrics.h"
#include "snapshots/parameter_snapshot.h"
#include "snapshots/schema.h"
#include "snapshots/theme_colors.h"

namespace tv::snapshots {
namespace {

using runtime::testing::TempProject;

TEST(EscapeJS, EscapesWhatCouldEndALiteralOrALine) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"plain name_1", "plain name_1"},
           {"销售额 😀 ü €", "销售额 😀 ü €"},  // ordinary names keep their bytes
           {"a\\b\"c'd", "a\\\\b\\\"c'd"},
           {"l\nc\rt\tb\bf\f", "l\\nc\\rt\\tb\\bf\\f"},
           {std::string("nul\0x", 5) + "\x01\x1f\v", "nul\\x00x\\x01\\x1f\\v"},
           {"del\x7f nel\xC2\x85 c1\xC2\x9F nbsp\xC2\xA0", "del\\x7f nel\\u0085 c1\\u009f nbsp\\u00a0"},
           // Invisible format characters show as escapes; above U+FFFF as surrogates.
           {"zw\xE2\x80\x8B bom\xEF\xBB\xBF tag\xF3\xA0\x80\x81", "zw\\u200b bom\\ufeff tag\\udb40\\udc01"},
           {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},
           {"bad\xFF\xC3", "bad\\ufffd\\ufffd"},
       }) {
    EXPECT_EQ(escapeJS(c.in), c.want) << c.in;
  }
}

// Every renderer refuses a snapshot the project's script reader would not
// take (more than 64 MiB), naming its size and the limit; one of exactly
// the limit passes.
TEST(ReadableSnapshot, EveryRendererRefusesWhatTheProjectCouldNotRead) {
  // The limit is inclusive: 64 << 20 is 67108864 bytes and gives no error, while one byte more
  // does.
  EXPECT_FALSE(checkReadableSnapshot("page.js", size_t(64) << 20));
  EXPECT_EQ(checkReadableSnapshot("page.js", (size_t(64) << 20) + 1).message(),
            "page.js would be 67108865 bytes, larger than the 67108864 bytes the project reads back from a script; "
            "nothing was written");

  // A text that the escaper doubles: 32 MiB of line separators become 64 MiB.
  std::string big;
  for (size_t i = 0; i < ((size_t(32) << 20) / 3) + 1; ++i) big += "\xE2\x80\xA8";
  datasetSchema ds;
  ds.DsID = "ds1";
  // These values are positional, so a change to the field order of datasetColumn has to be
  // followed here to keep the big text in the name.
  ds.Columns.push_back(datasetColumn{"f1", big, "", "", "STRING", "", "", "", false, false});
  metricDefinition metric;
  metric.ID = "m1";
  metric.Name = big;
  DynamicParameter param;
  param.DPID = "dp1";
  param.Name = "p";
  param.ValueType = "STRING";
  param.Description = big;
  chartThemeColor colour;
  colour.TcID = "tc1";
  colour.Name = big;
  struct Case {
    std::string name;
    Result<std::string> text;
  };
  const std::vector<Case> cases = {
      {"schema.js", generateSchemaJS({ds})},
      {"metrics.js", generateMetricsJS({metric})},
      {"dynamic-parameters.js", renderDynamicParameterSnapshot({param})},
      {"theme-colors.js", generateThemeColorsJS({colour}, nullptr)},
  };
  for (const Case& c : cases) {
    // Stops before error() is read from a result that holds a text.
    ASSERT_FALSE(c.text) << c.name;
    const std::string m = c.text.error().message();
    const std::string head = c.name + " would be ";
    const std::string tail = " bytes, larger than the 67108864 bytes the project reads back from a script; nothing "
                             "was written";
    ASSERT_EQ(m.substr(0, head.size()), head) << m;
    // Guarantees at least one character between head and tail, and keeps the subtraction below
    // from wrapping around.
    ASSERT_GT(m.size(), head.size() + tail.size()) << m;
    EXPECT_EQ(m.substr(m.size() - tail.size()), tail) << m;
    // The script text around the big value differs by renderer, so the size is only bounded, not
    // matched exactly. stoll stops at the space before "bytes".
    EXPECT_GT(std::stoll(m.substr(head.size())), int64_t(64) << 20) << m;
  }
}

TEST(ScriptJSON, KeepsTheWritersTextAndEscapesTheRestOfTheControls) {
  json::Object o;
  o.set("name", json::Value(std::string("a\"b\n\r\xE2\x80\xA8 \x7f\xC2\x85 <x> 名")));
  std::string text = json::writeIndented(json::Value(o));
  EXPECT_EQ(scriptJSON(text), "{\n  \"name\": \"a\\\"b\\n\\r\\u2028 \\u007f\\u0085 \\u003cx\\u003e 名\"\n}");
}

// Texts a server may hand out, each of which once broke a generated file.
const std::vector<std::string>& awkwardTexts() {
  // The probe script below counts to a literal 7, the size of this list, so a text added here
  // needs that number raised too.
  static const std::vector<std::string> texts = {
      "cr\rinside", "ls\xE2\x80\xA8inside", "ps\xE2\x80\xA9inside", "tab\tbell\x07", "del\x7f nel\xC2\x85",
      "quote\" back\\slash", "lf\nend",
  };
  return texts;
}

// Renders the three snapshots, writes them into a temporary project, runs them together and
// compares what the runner collected with the original texts.
TEST(GeneratedScripts, LoadBackWithEveryTextIntact) {
  TempProject p;
  datasetSchema ds;
  ds.DsID = "ds1";
  ds.Name = "n\xE2\x80\xA8m";
  for (size_t i = 0; i < awkwardTexts().size(); ++i) {
    datasetColumn c;
    c.FdID = "f" + std::to_string(i);
    c.Name = awkwardTexts()[i];
    c.Formula = awkwardTexts()[i];
    ds.Columns.push_back(c);
  }
  json::Object dp;
  // Index 1 is the text with the U+2028 separator. Only the number of dynamic parameters is
  // checked later, so this label matters through the script having to load.
  dp.set("label", json::Value(awkwardTexts()[1]));
  ds.DynamicParameters.push_back(json::Value(dp));
  std::string schema = p.write("schema.js", *generateSchemaJS({ds}));

  std::vector<metricDefinition> metrics;
  for (size_t i = 0; i < awkwardTexts().size(); ++i) {
    metricDefinition m;
    m.ID = "m" + std::to_string(i);
    m.Name = awkwardTexts()[i];
    metrics.push_back(m);
  }
  std::string metricsFile = p.write("metrics.js", *generateMetricsJS(metrics));

  std::vector<DynamicParameter> params;
  for (size_t i = 0; i < awkwardTexts().size(); ++i) {
    DynamicParameter dpm;
    // 23 letters and one digit make an ID of 24 characters, distinct for each index while the
    // index stays below 10.
    dpm.DPID = std::string(23, 'a') + std::to_string(i);
    dpm.Name = "p" + std::to_string(i);
    dpm.ValueType = "STRING";
    dpm.Customize = true;
    dpm.DefaultValue = awkwardTexts()[i];
    dpm.Description = awkwardTexts()[i];
    params.push_back(dpm);
  }
  Result<std::string> paramText = renderDynamicParameterSnapshot(params);
  ASSERT_TRUE(paramText) << paramText.error().message();
  std::string paramFile = p.write("dynamic-parameters.js", *paramText);

  // A probe hands the metric names back through a registered selector.
  std::string probe = p.write("probe.js",
                              "var names = [];\n"
                              "for (var i = 0; i < 7; i++) names.push(getMetric('m' + i).name);\n"
                              "registerSelector({type: 'selector', name: 'probe', values: names});\n");
  // The probe goes last because it calls getMetric for the metrics that metrics.js defines.
  auto run = runtime::RunScripts({schema, metricsFile, paramFile, probe});
  ASSERT_TRUE(run) << run.error().message();
  const runtime::RunResults& res = **run;
  EXPECT_TRUE(res.ValidationErrors.empty()) << res.ValidationErrors[0];

  const auto& columns = res.Schemas.at("ds1")->Columns;
  // The size checks are assertions because the loop below indexes these lists without bounds
  // checks.
  ASSERT_EQ(columns.size(), awkwardTexts().size());
  ASSERT_EQ(res.Schemas.at("ds1")->DynamicParameters.size(), 1u);
  ASSERT_EQ(res.Parameters.size(), awkwardTexts().size());
  ASSERT_EQ(res.Selectors.size(), 1u);
  const json::Value* names = res.Selectors[0]->Raw.find("values");
  ASSERT_NE(names, nullptr);
  // Matching by index also checks that columns, parameters and metric names keep the order in
  // which they were written.
  for (size_t i = 0; i < awkwardTexts().size(); ++i) {
    const std::string& want = awkwardTexts()[i];
    EXPECT_EQ(columns[i].Name, want);
    EXPECT_EQ(columns[i].Formula, want);
    EXPECT_EQ(res.Parameters[i].DefaultValue, want);
    EXPECT_EQ(res.Parameters[i].Description, want);
    EXPECT_EQ(names->asArray()[i].asString(), want);
  }
}

}  // namespace
}  // namespace tv::snapshots
