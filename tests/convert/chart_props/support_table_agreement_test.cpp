// The script framework's support rules and the tool's flattened table must
// accept the same chart types for every method: the test records every
// chart-property method on a card of each script chart type, runs the
// framework's build-time check through the runner and compares its support
// errors with the table, entry by entry.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "convert/chart_props/support_table.h"
#include "runtime/project_fixture.h"
#include "runtime/runner.h"

namespace tv::convert {
namespace {

using runtime::testing::TempProject;

TEST(ChartPropertySupportAgreement, ScriptRulesAndToolTableAgreeEntryByEntry) {
  const ChartPropertySupportTable& table = chartPropertySupportTable();
  std::string names;
  for (const auto& [method, types] : table) names += (names.empty() ? "'" : ", '") + method + "'";

  // Every method the card builder has (placeholders included) and the
  // sub-call records, on a card of each chart type; the warnings carry the
  // method names and the chart types back.
  std::string script =
      "var names = [" + names + "];\n"
      "var proto = Object.getPrototypeOf(createCard(ChartType.PIE, 'c'));\n"
      "var methods = [];\n"
      "for (var key in proto) {\n"
      "  if (typeof proto[key] === 'function' && /^set/.test(key)) methods.push(key);\n"
      "}\n"
      "var recorded = methods.concat(['setComboSetting.line', 'setComboSetting.symbol',\n"
      "  'setBarSetting.showPoint']);\n"
      "var types = [];\n"
      "for (var t in ChartType) {\n"
      "  types.push(ChartType[t]);\n"
      "  var card = createCard(ChartType[t], 'c');\n"
      "  card._chartPropertyCalls = recorded.slice();\n"
      "  card._validateChartPropertyTypes();\n"
      "}\n"
      "getWarnings = function () {\n"
      "  var out = [];\n"
      "  for (var i = 0; i < methods.length; i++) out.push('method:' + methods[i]);\n"
      "  for (var j = 0; j < types.length; j++) out.push('type:' + types[j]);\n"
      "  return out;\n"
      "};\n";
  TempProject p;
  auto r = runtime::RunScripts({p.write("card_x.js", script)});
  ASSERT_TRUE(r.ok()) << r.error().message();

  std::set<std::string> methods;
  std::vector<std::string> types;
  for (const std::string& line : (*r)->ValidationWarnings) {
    if (line.rfind("method:", 0) == 0) methods.insert(line.substr(7));
    if (line.rfind("type:", 0) == 0) types.push_back(line.substr(5));
  }
  ASSERT_EQ(types.size(), 74u);

  // The script side's refusals: method -> chart types.
  const std::regex support(R"(^\[card:c\] (.+)\(\) is not supported for ChartType\.(.+)\.$)");
  std::map<std::string, std::set<std::string>> scriptRefusals;
  for (const std::string& e : (*r)->ValidationErrors) {
    std::smatch m;
    if (std::regex_match(e, m, support)) scriptRefusals[m[1]].insert(m[2]);
  }

  // The table's refusals over the same chart types. A method without an
  // entry is refused nowhere; every table method exists on the builder.
  std::map<std::string, std::set<std::string>> toolRefusals;
  for (const auto& [method, accepted] : table) {
    EXPECT_EQ(methods.count(method), 1u) << method << " is not a method of the card builder";
    for (const std::string& type : types) {
      if (accepted.count(type) == 0) toolRefusals[method].insert(type);
    }
  }
  for (const std::string& method : methods) {
    EXPECT_EQ(scriptRefusals[method], toolRefusals[method]) << method;
  }
  for (const char* sub : {"setComboSetting.line", "setComboSetting.symbol", "setBarSetting.showPoint"}) {
    EXPECT_EQ(scriptRefusals.count(sub), 0u) << sub;
  }
  // Every refusal the script made is of a method the comparison covered.
  for (const auto& [method, refused] : scriptRefusals) EXPECT_EQ(methods.count(method), 1u) << method;
}

}  // namespace
}  // namespace tv::convert
