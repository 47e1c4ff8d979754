// A project whose complex report edits one sheet of a template base written
// by a Python script, packed through the real binary: the ground of the
// structural-edit tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/temp_dir.h"
#include "support/zip_probe.h"

namespace tv::e2e {

class ReportBaseEditE2E : public ::testing::Test {
 protected:
  // The project, with templates/x.xlsx written by the Python script `make`
  // (given that path as its one argument).
  void makeProject(const char* make) {
    proj_ = tmp_.path() + "/proj";
    std::filesystem::create_directories(proj_ + "/templates");
    writeUnder(proj_, "schema.js",
               "defineDataset('ds1', [{fdId: 'f_region', name: 'Region', fdType: 'STRING'},\n"
               "  {fdId: 'f_sales', name: 'Sales', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n");
    writeUnder(proj_, "page.js",
               "registerPage(createPage('Reports').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
    RunOutput made = runProgram("/usr/bin/python3", {"-c", make, proj_ + "/templates/x.xlsx"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  // The report edits `sheet` of the template with `edits` (calls on s).
  void editSheet(const std::string& sheet, const std::string& edits) {
    writeUnder(proj_, "card_report.js",
               "var sales = createCard(ChartType.DATA_GRID, 's').setId('v00000000000000000000001')"
               ".bindDataset('ds1').addRow(f('Region')).addMetric(f('Sales'));\n"
               "var workbook = createReportWorkbook('templates/x.xlsx').editSheet('" + sheet +
                   "', function (s) {\n  s" + edits + ";\n});\n"
               "registerComplexReportPro(createComplexReportPro('RT').setId('r00000000000000000000001')\n"
               "  .setTemplateVersion(3).setWorkbook(workbook).addDataView('sales', sales).build());\n");
  }
  // Packs the project and writes the packed template to a file: its path,
  // or "" when the pack fails (the run's output in *out).
  std::string packedTemplate(RunOutput* out = nullptr) {
    const std::string zip = tmp_.path() + "/out.zip";
    RunOutput packed = runTarnvue({"pack", proj_, "-o", zip}, fixedRunEnv());
    if (out != nullptr) *out = packed;
    if (packed.exitCode != 0) return "";
    testsupport::PyZipListing py = testsupport::readZipWithPython(testsupport::FakeServer::readFile(zip));
    if (py.entries.size() != 3) return "";
    const std::string xlsx = tmp_.path() + "/out.xlsx";
    std::ofstream(xlsx, std::ios::binary) << py.entries[2].content;
    return xlsx;
  }
  // The output of the Python script `read` on the workbook at path.
  std::string readWith(const char* read, const std::string& path) {
    RunOutput got = runProgram("/usr/bin/python3", {"-c", read, path});
    EXPECT_EQ(got.exitCode, 0) << got.err;
    return got.out;
  }

  testsupport::TempDir tmp_;
  std::string proj_;
};

}  // namespace tv::e2e
