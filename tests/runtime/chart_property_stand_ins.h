// Stand-in builders for tests of the chart-property methods: the framework
// installed on a card builder of a given chart type, on a builder editing
// an existing card (no chart type) and on a metric chart, each with error
// and warning lists of its own. A script sets `out` to what it wants to
// see; standInOutput gives {errors, warnings, out}.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "base/json.h"

namespace tv::runtime::testing {

inline const char* const kStandIns =
    "var errs = [], warns = [];\n"
    "var cp = __tarnvueCreateChartProperties({ChartType: ChartType, ShapeColorType: ShapeColorType,\n"
    "  errors: errs, warnings: warns,\n"
    "  hasOwn: function (o, k) { return o !== null && o !== undefined && Object.prototype.hasOwnProperty.call(o, k); },\n"
    "  cloneSimple: function (v) { return v === null || v === undefined ? v : JSON.parse(JSON.stringify(v)); },\n"
    "  getThemeColor: function () { return null; }, getDefaultThemeColor: function () { return null; },\n"
    "  getThemeColors: function () { return []; }});\n"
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
    "getWarnings = function () { return [JSON.stringify({errors: errs, warnings: warns, out: out})]; };\n";

// {errors, warnings, out} of the script run after the stand-ins (null after
// a test failure).
inline json::Value standInOutput(const std::string& script) {
  TempProject p;
  auto r = RunScripts({p.write("card_x.js", std::string(kStandIns) + script)});
  EXPECT_TRUE(r.ok()) << r.error().message();
  if (!r.ok() || (*r)->ValidationWarnings.size() != 1) return json::Value();
  auto v = json::parse((*r)->ValidationWarnings[0]);
  EXPECT_TRUE(v.ok());
  return v.ok() ? *v : json::Value();
}

}  // namespace tv::runtime::testing
