// A project around one complex report, for tests that make templates with
// openpyxl or XlsxWriter, run the binary on them (decompile, pack, edit a
// sheet of the template as a base) and read the results back with Python.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/openpyxl_plain.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "e2e/workbook_description.h"
#include "support/fake_server.h"
#include "support/temp_dir.h"
#include "support/zip_probe.h"

namespace tv::e2e {

using testsupport::FakeServer;

// The data view every report of these projects binds, as "sales".
inline constexpr const char* kViews =
    "var sales = createCard(ChartType.DATA_GRID, 's').setId('v00000000000000000000001').bindDataset('ds1')\n"
    "  .addRow(f('Region')).addMetric(f('Sales'));\n";

class ReportTemplateProject : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_ = tmp_.path() + "/proj";
    sysTmp_ = tmp_.path() + "/systmp";
    std::filesystem::create_directories(proj_);
    std::filesystem::create_directories(sysTmp_);
    writeUnder(proj_, "schema.js", kOneDatasetSchema);
    writeUnder(proj_, "page.js",
               "registerPage(createPage('Reports').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
  }

  RunOutput run(const std::vector<std::string>& args) {
    std::vector<std::string> env = fixedRunEnv();
    env.push_back("TMPDIR=" + sysTmp_);
    return runTarnvue(args, env);
  }

  RunOutput python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram("/usr/bin/python3", argv);
  }

  // A template of one sheet S that `body` fills with openpyxl (ws is the
  // sheet); `patch` edits the text x of each part (its name in `name`).
  // Unless `keepStandardParts`, the parts every openpyxl
  // file carries and no script rebuilds (theme, document properties, page
  // set-up) are left out.
  std::string openpyxlTemplate(const std::string& file, const std::string& body, const std::string& patch = "",
                               bool keepStandardParts = false) {
    const std::string path = proj_ + "/templates/" + file;
    std::filesystem::create_directories(proj_ + "/templates");
    RunOutput made = python(openpyxlWorkbookScript(body, patch), {path});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    if (!keepStandardParts) {
      made = python(kOpenpyxlPlain, {path});
      EXPECT_EQ(made.exitCode, 0) << made.err;
    }
    return path;
  }

  // templates/x.xlsx, written by the Python script `make` (given that path
  // as its one argument).
  void makeTemplate(const std::string& make) {
    std::filesystem::create_directories(proj_ + "/templates");
    RunOutput made = python(make, {proj_ + "/templates/x.xlsx"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  // The project's one report: `script` defines its workbook (the data view
  // `sales` is there to bind); `settings` are calls on the report's builder
  // before the workbook is set.
  void writeReport(const std::string& script, const std::string& settings = "") {
    writeUnder(proj_, "card_report.js",
               std::string(kViews) + script +
                   "registerComplexReportPro(createComplexReportPro('RT').setId('r00000000000000000000001')\n"
                   "  " + settings + ".setWorkbook(workbook).addDataView('sales', sales).build());\n");
  }
  // The report edits `sheet` of templates/x.xlsx with `edits` (calls on s).
  void editSheet(const std::string& sheet, const std::string& edits) {
    writeReport("var workbook = createReportWorkbook('templates/x.xlsx').editSheet('" + sheet +
                    "', function (s) {\n  s" + edits + ";\n});\n",
                ".setTemplateVersion(3)");
  }

  // Packs the project and returns the template the pack carries, written to
  // `name`.xlsx; "" when the pack fails, which fails the test unless its
  // output is wanted in *out.
  std::string packedTemplate(const std::string& name, RunOutput* out = nullptr) {
    const std::string zip = tmp_.path() + "/" + name + ".zip";
    RunOutput packed = run({"pack", proj_, "-o", zip});
    if (out != nullptr) {
      *out = packed;
    } else {
      EXPECT_EQ(packed.exitCode, 0) << packed.err;
    }
    if (packed.exitCode != 0) return "";
    testsupport::PyZipListing listing = testsupport::readZipWithPython(FakeServer::readFile(zip));
    for (const testsupport::PyZipEntry& e : listing.entries) {
      if (e.name.ends_with(".xlsx")) {
        const std::string xlsx = tmp_.path() + "/" + name + ".xlsx";
        std::ofstream(xlsx, std::ios::binary) << e.content;
        return xlsx;
      }
    }
    ADD_FAILURE() << "the pack carries no template";
    return "";
  }
  // Packs the project with one report whose workbook `script` defines (as
  // report decompile writes it): the template the pack carries, written to
  // `name`.xlsx ("" when the pack fails).
  std::string packed(const std::string& script, const std::string& name) {
    writeReport(script);
    return packedTemplate(name);
  }

  // The output of the Python script `read` on the workbook at path.
  std::string readWith(const char* read, const std::string& path) {
    RunOutput got = python(read, {path});
    EXPECT_EQ(got.exitCode, 0) << got.err;
    return got.out;
  }

  // The workbook at path as a spreadsheet program shows it (kDescribeWorkbook).
  std::string described(const std::string& xlsx) { return readWith(kDescribeWorkbook, xlsx); }

  // One part of a package.
  std::string part(const std::string& xlsx, const std::string& name) {
    RunOutput r = python("import sys, zipfile\nsys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())",
                         {xlsx, name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  testsupport::TempDir tmp_;
  std::string proj_;
  std::string sysTmp_;
};

// What report decompile writes for one sheet S: the script from scratch,
// or the edit scaffold, and the lossy list.
inline constexpr const char* kLossyHead = "模板包含 Workbook DSL 无法表达的部件（模板基底编辑会原样保留它们）：\n";
inline constexpr const char* kLossyFoot =
    "已生成 createReportWorkbook(templatePath).editSheet(...) 增量编辑脚手架，配合 .setWorkbook(workbook) 使用。\n";

// The script of one sheet S holding `ops` (the calls after "sheet"), from
// scratch.
inline std::string scratchScript(const std::vector<std::string>& ops) {
  std::string out = "// Decompiled by `tarnvue report decompile`; review before use.\n"
                    "var workbook = createReportWorkbook()\n"
                    "    .addSheet(\"S\", function (sheet) {\n";
  for (const std::string& op : ops) out += "        sheet" + op + ";\n";
  return out + "    });\n";
}

// The edit scaffold over `tpl` that keeps `lossy`, with `ops` as comments.
inline std::string editScaffold(const std::string& tpl, const std::vector<std::string>& lossy,
                                const std::vector<std::string>& ops) {
  std::string out = "// Edit scaffold generated by `tarnvue report decompile`.\n"
                    "// The template contains parts the Workbook DSL cannot express; editing on\n"
                    "// the template base keeps them intact and only applies the operations you\n"
                    "// write below.\n";
  for (const std::string& l : lossy) out += "//   kept as-is: " + l + "\n";
  out += "//\n"
         "// Existing template cells are listed as comments for reference. Uncomment\n"
         "// and edit the ones you want to change — add { overwrite: true } to the\n"
         "// options when replacing a cell that already holds a template expression.\n"
         "// edit-only primitives: sheet.clearCell(\"A1\") / sheet.unmerge(\"A1:C1\").\n"
         "// Use with: report.setWorkbook(workbook)  // instead of .setTemplate(...)\n"
         "var workbook = createReportWorkbook(\"" + tpl + "\")\n"
         "    .editSheet(\"S\", function (sheet) {\n";
  for (const std::string& op : ops) out += "        // sheet" + op + ";\n";
  return out + "    });\n";
}

// What report decompile prints on standard error for these lossy lines.
inline std::string lossyReport(const std::vector<std::string>& lossy) {
  if (lossy.empty()) return "";
  std::string out = kLossyHead;
  for (const std::string& l : lossy) out += "  ✗ " + l + "\n";
  return out + kLossyFoot;
}

inline void expectLines(const std::string& text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

}  // namespace tv::e2e
