// Tests of the snapshot scripts the tool writes: schema.js, metrics.js,
// dynamic-parameters.js and theme-colors.js holding server texts with line
// terminators and control characters, loaded back through the script
// runner with every text intact; refused past what the project reads back;
// split past what one function compiles.
#include <gtest/gtest.h>

#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "runtime/vm.h"
#include "scripttext/script_text.h"
#include "snapshots/metrics.h"
#include "snapshots/parameter_snapshot.h"
#include "snapshots/schema.h"
#include "snapshots/theme_colors.h"
#include "support/script_compile.h"

namespace tv::snapshots {
namespace {

using runtime::testing::TempProject;

// Every renderer refuses a snapshot the project's script reader would not
// take (more than 64 MiB), naming its size and the limit; one of exactly
// the limit passes.
TEST(ReadableSnapshot, EveryRendererRefusesWhatTheProjectCouldNotRead) {
  EXPECT_FALSE(scripttext::checkReadableSnapshot("page.js", size_t(64) << 20));
  EXPECT_EQ(scripttext::checkReadableSnapshot("page.js", (size_t(64) << 20) + 1).message(),
            "page.js would be 67108865 bytes, larger than the 67108864 bytes the project reads back from a script; "
            "nothing was written");

  // A text that the escaper doubles: 32 MiB of line separators become 64 MiB.
  std::string big;
  for (size_t i = 0; i < ((size_t(32) << 20) / 3) + 1; ++i) big += "\xE2\x80\xA8";
  datasetSchema ds;
  ds.DsID = "ds1";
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
    ASSERT_FALSE(c.text) << c.name;
    const std::string m = c.text.error().message();
    const std::string head = c.name + " would be ";
    const std::string tail = " bytes, larger than the 67108864 bytes the project reads back from a script; nothing "
                             "was written";
    ASSERT_EQ(m.substr(0, head.size()), head) << m;
    ASSERT_GT(m.size(), head.size() + tail.size()) << m;
    EXPECT_EQ(m.substr(m.size() - tail.size()), tail) << m;
    EXPECT_GT(std::stoll(m.substr(head.size())), int64_t(64) << 20) << m;
  }
}

// Texts a server may hand out, each of which once broke a generated file.
const std::vector<std::string>& awkwardTexts() {
  static const std::vector<std::string> texts = {
      "cr\rinside", "ls\xE2\x80\xA8inside", "ps\xE2\x80\xA9inside", "tab\tbell\x07", "del\x7f nel\xC2\x85",
      "quote\" back\\slash", "lf\nend",
  };
  return texts;
}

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
  auto run = runtime::RunScripts({schema, metricsFile, paramFile, probe});
  ASSERT_TRUE(run) << run.error().message();
  const runtime::RunResults& res = **run;
  EXPECT_TRUE(res.ValidationErrors.empty()) << res.ValidationErrors[0];

  const auto& columns = res.Schemas.at("ds1")->Columns;
  ASSERT_EQ(columns.size(), awkwardTexts().size());
  ASSERT_EQ(res.Schemas.at("ds1")->DynamicParameters.size(), 1u);
  ASSERT_EQ(res.Parameters.size(), awkwardTexts().size());
  ASSERT_EQ(res.Selectors.size(), 1u);
  const json::Value* names = res.Selectors[0]->Raw.find("values");
  ASSERT_NE(names, nullptr);
  for (size_t i = 0; i < awkwardTexts().size(); ++i) {
    const std::string& want = awkwardTexts()[i];
    EXPECT_EQ(columns[i].Name, want);
    EXPECT_EQ(columns[i].Formula, want);
    EXPECT_EQ(res.Parameters[i].DefaultValue, want);
    EXPECT_EQ(res.Parameters[i].Description, want);
    EXPECT_EQ(names->asArray()[i].asString(), want);
  }
}

// Every snapshot renderer writes its own text while it compiles, and past
// that a form that compiles and reads back the same values through the
// script runner; a script that no form compiles is refused.
TEST(GeneratedScripts, PastWhatOneFunctionCompilesReadBackTheSame) {
  TempProject p;
  auto column = [](int i) {
    return datasetColumn{"fd" + std::to_string(i), "name" + std::to_string(i), "", "", "STRING",
                         "", "", "", false, false};
  };
  datasetSchema small;
  small.DsID = "small";
  for (int i = 0; i < 21000; ++i) small.Columns.push_back(column(i));  // about 42,000 constants
  datasetSchema large;
  large.DsID = "large";
  large.DisplayType = "PG";
  for (int i = 0; i < 40000; ++i) large.Columns.push_back(column(i));
  large.Columns.back().Alias = "last";
  Result<std::string> smallText = generateSchemaJS({small});
  ASSERT_TRUE(smallText);
  EXPECT_EQ(smallText->find("function"), std::string::npos);
  Result<std::string> largeText = generateSchemaJS({large, small});
  ASSERT_TRUE(largeText) << largeText.error().message();
  EXPECT_NE(largeText->find("[].concat((function () { return [\n    { fdId: \"fd0\""), std::string::npos);

  metricDefinition metric;
  metric.ID = "m1";
  metric.Name = "M";
  json::Array dims;
  for (int i = 0; i < 70000; ++i) dims.push_back(json::Value("dim" + std::to_string(i)));
  metric.ApplicableDims = json::Value(std::move(dims));
  Result<std::string> metricsText = generateMetricsJS({metric});
  ASSERT_TRUE(metricsText) << metricsText.error().message();

  std::vector<DynamicParameter> params(22000);
  for (size_t i = 0; i < params.size(); ++i) {
    params[i].DPID = std::string(18, 'a') + std::to_string(100000 + i);
    params[i].Name = "p" + std::to_string(i);
    params[i].ValueType = "STRING";
    params[i].Description = "d" + std::to_string(i);
  }
  Result<std::string> paramText = renderDynamicParameterSnapshot(params);
  ASSERT_TRUE(paramText) << paramText.error().message();

  chartThemeColor colour;
  colour.TcID = "tc1";
  colour.Name = "c";
  colour.TcType = "CATEGORY";
  colour.Colors.emplace();
  for (int i = 0; i < 70000; ++i) colour.Colors->push_back("#" + std::to_string(100000 + i));
  Result<std::string> colourText = generateThemeColorsJS({colour}, nullptr);
  ASSERT_TRUE(colourText) << colourText.error().message();

  for (const std::string* text : {&*largeText, &*metricsText, &*paramText, &*colourText}) {
    EXPECT_NE(text->find("(function () { return"), std::string::npos) << text->substr(0, 300);
    EXPECT_EQ(testsupport::compileError(*text), std::nullopt);
  }
  auto run = runtime::RunScripts({p.write("schema.js", *largeText), p.write("metrics.js", *metricsText),
                                  p.write("dynamic-parameters.js", *paramText),
                                  p.write("theme-colors.js", *colourText)});
  ASSERT_TRUE(run) << run.error().message();
  const runtime::RunResults& res = **run;
  ASSERT_TRUE(res.ValidationErrors.empty()) << res.ValidationErrors[0];
  const auto& columns = res.Schemas.at("large")->Columns;
  ASSERT_EQ(columns.size(), 40000u);
  EXPECT_EQ(columns[39999].FdID, "fd39999");
  EXPECT_EQ(columns[39999].Alias, "last");
  EXPECT_EQ(res.Schemas.at("large")->DisplayType, "PG");
  EXPECT_EQ(res.Schemas.at("small")->Columns.size(), 21000u);
  ASSERT_EQ(res.Parameters.size(), params.size());
  EXPECT_EQ(res.Parameters.back().Description, "d21999");

  // Past what even the split form compiles (each dataset's call stays in the
  // script's own code): refused, naming the file and the limit.
  std::vector<datasetSchema> many(70000);
  for (size_t i = 0; i < many.size(); ++i) many[i].DsID = "ds" + std::to_string(i);
  Result<std::string> refused = generateSchemaJS(many);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("schema.js would hold "), std::string::npos);
  EXPECT_NE(refused.error().message().find("more than the 65536 the script interpreter compiles; nothing was written"),
            std::string::npos)
      << refused.error().message();
}

// Metrics none of which is too large alone but too many together for the
// script's top level (33 of 1,000 dimensions): metrics.js makes each
// metric's lists by functions of their own, as schema.js does each
// dataset's columns; it compiles, every metric reads back as it was given,
// and each ID stays first in its call, where the reference checks read it.
TEST(GeneratedScripts, ManyMetricsSplitAcrossMetricsAndReadBackTheSame) {
  std::vector<metricDefinition> metrics(33);
  for (size_t k = 0; k < metrics.size(); ++k) {
    metrics[k].ID = "m" + std::to_string(k);
    metrics[k].Name = "指标" + std::to_string(k);
    json::Array dims;
    for (int i = 0; i < 1000; ++i) {
      json::Object dim = json::Object::record();
      dim.set("fdId", json::Value(metrics[k].ID + "_d" + std::to_string(i)));
      dim.set("name", json::Value("维度" + std::to_string(k) + "_" + std::to_string(i)));
      dims.push_back(json::Value(std::move(dim)));
    }
    metrics[k].ApplicableDims = json::Value(std::move(dims));
    metrics[k].TimeDim = R"({"fdId":"t","granularity":"MONTH"})";
  }
  Result<std::string> text = generateMetricsJS(metrics);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(testsupport::compileError(*text), std::nullopt);
  json::Array want;
  for (const metricDefinition& m : metrics) {
    EXPECT_NE(text->find("\ndefineMetric({\"id\":\"" + m.ID + "\",\"name\":\"" + m.Name +
                         "\",\"applicableDims\":[].concat((function () { return [{\"fdId\":\"" + m.ID + "_d0\","),
              std::string::npos)
        << m.ID;
    want.push_back(m.toJSON());
  }
  runtime::VM vm;
  ASSERT_FALSE(vm.evalScript("var all = []; function defineMetric(m) { all.push(m); }\n" + *text + "\nall", "m.js"));
  Result<json::Value> back = vm.exportCompletionValue();
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(json::writeCompact(*back) == json::writeCompact(*json::parse(json::writeCompact(json::Value(want)))))
      << json::writeCompact(*back).substr(0, 300);
}

}  // namespace
}  // namespace tv::snapshots
