// The chart types that scripts name through the framework's ChartType table
// and the chart-type code table of the card payloads must stay in step: a
// chart type a script may create needs a code, and a code table entry the
// scripts cannot reach has to be a deliberate exception.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "payload/code_tables.h"

namespace tv::runtime {
namespace {

using testing::TempProject;

// Code table entries that scripts have no ChartType key for.
const std::vector<std::string> kCodesWithoutScriptName = {"GANTT"};

TEST(ChartTypeCodesTest, ScriptChartTypesAgreeWithTheCodeTableEntryByEntry) {
  TempProject p;
  auto r = RunScripts({p.write("card_x.js",
                               "getWarnings = function () {\n"
                               "  var out = [];\n"
                               "  for (var key in ChartType) out.push(key, ChartType[key]);\n"
                               "  return out;\n"
                               "};\n")});
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::vector<std::string>& flat = (*r)->ValidationWarnings;
  ASSERT_EQ(flat.size() % 2, 0u);

  const payload::NameTable& codes = payload::chartTypeCodes();
  // Each script chart type maps to itself and has a code.
  std::vector<std::pair<int64_t, std::string>> script;
  for (size_t i = 0; i < flat.size(); i += 2) {
    EXPECT_EQ(flat[i], flat[i + 1]) << "ChartType." << flat[i];
    std::optional<int64_t> code = codes.code(flat[i]);
    EXPECT_TRUE(code.has_value()) << "ChartType." << flat[i] << " has no chart-type code";
    script.emplace_back(code.value_or(-1), flat[i]);
  }
  std::sort(script.begin(), script.end());

  // The code table, code = position, less its deliberate exceptions.
  std::vector<std::pair<int64_t, std::string>> table;
  for (size_t i = 0; i < codes.entries().size(); ++i) {
    const payload::NameTable::Entry& e = codes.entries()[i];
    EXPECT_EQ(e.code, static_cast<int64_t>(i)) << e.name;
    std::string name(e.name);
    if (std::find(kCodesWithoutScriptName.begin(), kCodesWithoutScriptName.end(), name) ==
        kCodesWithoutScriptName.end()) {
      table.emplace_back(e.code, std::move(name));
    }
  }
  EXPECT_EQ(script, table);
}

}  // namespace
}  // namespace tv::runtime
