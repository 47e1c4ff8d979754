// A project whose one report edits a template base with pivot tables that
// LibreOffice saved (one of fixtures/pivot/), copied to templates/x.xlsx.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/report_template_project.h"

namespace tv::e2e {

inline constexpr const char* kPivotCachePart = "xl/pivotCache/pivotCacheDefinition1.xml";
inline constexpr const char* kPivotTablePart = "xl/pivotTables/pivotTable1.xml";
inline constexpr const char* kPivotRecordsPart = "xl/pivotCache/pivotCacheRecords1.xml";

// The text with each (from, to) replaced once; from must be there.
inline std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
  for (const auto& [from, to] : edits) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

class ReportPivotProject : public ReportTemplateProject {
 protected:
  explicit ReportPivotProject(std::string fixture) : fixture_(std::move(fixture)) {}

  void SetUp() override {
    ReportTemplateProject::SetUp();
    std::filesystem::create_directories(proj_ + "/templates");
    base_ = proj_ + "/templates/x.xlsx";
    freshBase();
  }
  // The base as the fixture holds it.
  void freshBase() {
    std::filesystem::copy_file(std::string(TARNVUE_SOURCE_DIR) + "/tests/e2e/fixtures/pivot/" + fixture_, base_,
                               std::filesystem::copy_options::overwrite_existing);
  }
  // The base patched by a rewrite_parts script.
  void patchBase(const char* patch) {
    RunOutput made = python(std::string(kRewriteParts) + patch, {base_});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  // Packs the report whose edits of each sheet are given: the template it
  // carries ("" when the pack fails, its output in *out).
  std::string packEdits(const std::vector<std::pair<std::string, std::string>>& sheets, RunOutput* out) {
    std::string script = "var workbook = createReportWorkbook('templates/x.xlsx')";
    for (const auto& [sheet, edits] : sheets) {
      script += "\n  .editSheet('" + sheet + "', function (s) {\n  s" + edits + ";\n})";
    }
    writeReport(script + ";\n", ".setTemplateVersion(3)");
    return packedTemplate("out", out);
  }

  // The message of a failed run: its standard error from "Error: " on.
  static std::string errorOf(const RunOutput& out) {
    const size_t error = out.err.find("Error: ");
    return error == std::string::npos ? out.err : out.err.substr(error);
  }

  std::string fixture_;
  std::string base_;
};

}  // namespace tv::e2e
