// Script cases of the chart-property methods through the runner. A case
// names a builder expression, the calls chained on it, a dotted path into
// what the builder left and the stored value expected there, with the
// chart-property errors and warnings of the run.
//
// Builders:
//   card(ChartType.X)          a card "c" of the card builder, bound to the
//                              dataset ds1 (fields Region, Sales, Cost); it
//                              is built and registered, and the path reads
//                              the registered card ("props.axes"). Any other
//                              expression giving a card builder works alike.
//   attached()                 a stand-in edit of the existing card "cid1";
//   metric(ChartType.X[, zones]) a stand-in metric chart "m" with the given
//                              zones: both get the framework's methods from
//                              its factory (as card_builder.js installs
//                              them), a metric chart runs the build-time
//                              steps, and the path reads the builder's own
//                              fields ("_props.axes", "_themeColorOps").
// Stand-ins look theme colours up in the script list `standInPalettes`.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "runtime/project_fixture.h"
#include "runtime/runner.h"

namespace tv::runtime::testing {

inline const char* const kChartPropsSchema =
    "defineDataset('ds1', [\n"
    "  {fdId: 'f1', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f2', name: 'Sales', fdType: 'DOUBLE'},\n"
    "  {fdId: 'f3', name: 'Cost', fdType: 'DOUBLE'}\n"
    "], {displayType: 'MYSQL'});\n";

// card(chartType) is a card named "c" with an ID, bound to ds1.
inline const char* const kChartPropsPrelude =
    "function card(chartType) {\n"
    "  return createCard(chartType, 'c').setId('c00000000000000000000001').bindDataset('ds1');\n"
    "}\n";

// Runs one card script after the schema and the prelude.
inline Result<std::shared_ptr<RunResults>> runChartPropScript(const std::string& script) {
  TempProject p;
  return RunScripts({p.write("schema.js", kChartPropsSchema),
                     p.write("card_x.js", std::string(kChartPropsPrelude) + script)});
}

inline std::vector<std::string> containing(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Installs the framework on three stand-in builders, a new card, one editing
// an existing card (no chart type) and one metric chart, with lists of their
// own; the
// script sets `out`, and getWarnings hands back {errors, warnings, out}.
inline const char* const kStandIns =
    "var errs = [], warns = [], standInPalettes = [];\n"
    "function standInPalette(id) {\n"
    "  for (var i = 0; i < standInPalettes.length; i++) if (standInPalettes[i].tcId === id) return standInPalettes[i];\n"
    "  return null;\n"
    "}\n"
    "function standInDefault() {\n"
    "  for (var i = 0; i < standInPalettes.length; i++) if (standInPalettes[i].isDefault) return standInPalettes[i];\n"
    "  return null;\n"
    "}\n"
    "var cp = __tarnvueCreateChartProperties({ChartType: ChartType, ShapeColorType: ShapeColorType,\n"
    "  errors: errs, warnings: warns,\n"
    "  hasOwn: function (o, k) { return o !== null && o !== undefined && Object.prototype.hasOwnProperty.call(o, k); },\n"
    "  cloneSimple: function (v) { return v === null || v === undefined ? v : JSON.parse(JSON.stringify(v)); },\n"
    "  getThemeColor: standInPalette, getDefaultThemeColor: standInDefault,\n"
    "  getThemeColors: function () { return standInPalettes.slice(); }});\n"
    "function Card(chartType) {\n"
    "  this._chartType = chartType; this._name = 'c'; this._props = {}; this._settings = {}; this._zones = {};\n"
    "  this._grandTotal = null; this._miniChartOps = [];\n"
    "}\n"
    "function Attached(cardId) {\n"
    "  this._isAttachedCard = true; this._cardId = cardId; this._chartType = ''; this._name = '';\n"
    "  this._props = {}; this._settings = {};\n"
    "}\n"
    "function Metric(chartType, name) {\n"
    "  this._isMetricChart = true; this._chartType = chartType; this._name = name; this._props = {};\n"
    "  this._settings = {}; this._zones = {};\n"
    "}\n"
    "cp.installCardBuilder(Card.prototype);\n"
    "cp.installAttachedCardBuilder(Attached.prototype);\n"
    "cp.installMetricChartBuilder(Metric.prototype);\n"
    "function attached() { return new Attached('cid1'); }\n"
    "function metric(chartType, zones) {\n"
    "  var m = new Metric(chartType, 'm');\n"
    "  if (zones) m._zones = zones;\n"
    "  return m;\n"
    "}\n"
    "getWarnings = function () { return [JSON.stringify({errors: errs, warnings: warns, out: out})]; };\n";

// Runs a stand-in script and returns its {errors, warnings, out}.
inline json::Value standInOutput(const std::string& script) {
  auto r = runChartPropScript(std::string(kStandIns) + script);
  EXPECT_TRUE(r.ok()) << r.error().message();
  // The script's own getter gives the one warning: a run names no script
  // on what a replaced getter returns.
  if (!r.ok() || (*r)->ValidationWarnings.size() != 1) return json::Value();
  auto v = json::parse((*r)->ValidationWarnings[0]);
  EXPECT_TRUE(v.ok());
  return v.ok() ? *v : json::Value();
}

struct ChartPropCase {
  std::string name;
  std::string builder;  // card(...), attached() or metric(...)
  std::string calls;    // chained on the builder
  std::string path;     // dotted path of the stored value
  std::string want;     // its JSON; empty when the path must be absent
  std::vector<std::string> errors = {};
  std::vector<std::string> warnings = {};
};

inline const json::Value* valueAt(const json::Value& root, const std::string& path) {
  const json::Value* v = &root;
  std::stringstream parts(path);
  std::string part;
  while (v != nullptr && std::getline(parts, part, '.')) v = v->get(part);
  return v;
}

inline std::vector<std::string> jsonStrings(const json::Value* list) {
  std::vector<std::string> out;
  if (list == nullptr || !list->isArray()) return out;
  for (const json::Value& v : list->asArray()) out.push_back(v.isString() ? v.asString() : json::write(v));
  return out;
}

// Messages of the run without the card builder's own ("[c] ...").
inline std::vector<std::string> withoutCardMessages(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.rfind("card_x.js: [c] ", 0) != 0) out.push_back(line);
  }
  return out;
}

inline void expectStored(const ChartPropCase& c, const json::Value* got) {
  if (c.want.empty()) {
    EXPECT_EQ(got, nullptr) << c.name << ": " << (got ? json::write(*got) : "");
    return;
  }
  ASSERT_NE(got, nullptr) << c.name << ": nothing at " << c.path;
  auto want = json::parse(c.want);
  ASSERT_TRUE(want.ok()) << c.name << ": bad expected JSON";
  EXPECT_EQ(json::write(*got), json::write(*want)) << c.name;
}

// Runs each case in a fresh run; `setup` runs before the builder is made.
inline void runChartPropCases(const std::vector<ChartPropCase>& cases, const std::string& setup = "") {
  for (const ChartPropCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool standIn = c.builder.rfind("attached(", 0) == 0 || c.builder.rfind("metric(", 0) == 0;
    if (!standIn) {
      auto r = runChartPropScript(setup + "var b = " + c.builder + c.calls + ";\nregisterCard(b.build());\n");
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
      EXPECT_EQ(withoutCardMessages((*r)->ValidationErrors), fromScript("card_x.js", c.errors)) << c.name;
      EXPECT_EQ(withoutCardMessages((*r)->ValidationWarnings), fromScript("card_x.js", c.warnings)) << c.name;
      ASSERT_EQ((*r)->Cards.size(), 1u) << c.name;
      json::Value card((*r)->Cards[0]->Raw);
      expectStored(c, valueAt(card, c.path));
    } else {
      json::Value v = standInOutput(setup + "var b = " + c.builder + c.calls + ";\n"
                                    "if (typeof b._validateChartPropertyTypes === 'function') {\n"
                                    "  b._normalizeLegend();\n"
                                    "  b._validateChartPropertyTypes();\n"
                                    "}\n"
                                    "var out = b;\n");
      EXPECT_EQ(jsonStrings(v.get("errors")), c.errors) << c.name;
      EXPECT_EQ(jsonStrings(v.get("warnings")), c.warnings) << c.name;
      const json::Value* out = v.get("out");
      ASSERT_NE(out, nullptr) << c.name;
      expectStored(c, valueAt(*out, c.path));
    }
  }
}

}  // namespace tv::runtime::testing
