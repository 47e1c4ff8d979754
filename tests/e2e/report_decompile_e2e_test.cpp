// report decompile through the real binary: the script on standard output or
// in a file written whole, the lossy list on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/json.h"
#include "e2e/run_binary.h"
#include "report/compile/compile.h"
#include "support/temp_dir.h"

namespace tv::e2e {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> dirEntries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ReportDecompileE2E, FromScratchScriptOnStandardOutputOrInAFile) {
  TempDir dir;
  auto v = json::parse(R"({"sheets":[{"name":"销售\n一","operations":[
    {"op":"setValue","cell":"A1","value":"地区","style":{"bold":true}},
    {"op":"setColumnWidth","column":"A","size":20}]}]})");
  ASSERT_TRUE(v.ok());
  auto wb = report::decodeWorkbook(*v);
  ASSERT_TRUE(wb.ok());
  const std::string tpl = dir.file("t.xlsx");
  ASSERT_FALSE(report::Compile(*wb, tpl));
  const std::string script =
      "// Decompiled by `tarnvue report decompile`; review before use.\n"
      "var workbook = createReportWorkbook()\n"
      "    .addSheet(\"销售\\n一\", function (sheet) {\n"
      "        sheet.setValue(\"A1\", \"地区\", {\"bold\":true});\n"
      "        sheet.setColumnWidth(\"A\", 20);\n"
      "    });\n";
  auto r = runTarnvue({"report", "decompile", tpl});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, script);

  const std::string out = dir.file("out.js");
  std::ofstream(out) << "old content";
  r = runTarnvue({"report", "decompile", tpl, "-o", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Workbook DSL written to " + out + "\n");
  EXPECT_EQ(readFile(out), script);
  EXPECT_EQ(dirEntries(dir.path()), (std::vector<std::string>{"out.js", "t.xlsx"}));
}

TEST(ReportDecompileE2E, LossyTemplateGivesAnEditScaffold) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("templates"));
  const std::string tpl = dir.file("templates/f.xlsx");
  std::filesystem::copy_file(std::string(TARNVUE_SOURCE_DIR) + "/tests/report/decompile/fixtures/features.xlsx", tpl);
  const std::string out = dir.file("out.js");
  auto r = runTarnvue({"report", "decompile", "--output", out, tpl});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "template-edit scaffold written to " + out + "\n");
  EXPECT_TRUE(r.err.starts_with("模板包含 Workbook DSL 无法表达的部件（模板基底编辑会原样保留它们）：\n"
                                "  ✗ sheet 销售 carries a comments part the DSL cannot express\n"))
      << r.err;
  EXPECT_TRUE(r.err.ends_with("  ✗ workbook uses workbook structure protection the DSL cannot express\n"
                              "已生成 createReportWorkbook(templatePath).editSheet(...) 增量编辑脚手架，配合 "
                              ".setWorkbook(workbook) 使用。\n"))
      << r.err;
  const std::string js = readFile(out);
  EXPECT_NE(js.find("var workbook = createReportWorkbook(\"templates/f.xlsx\")\n    .editSheet(\"销售\""),
            std::string::npos)
      << js;

  // A template outside the output's directory, or printed without one, is
  // named by its absolute path.
  std::filesystem::create_directories(dir.file("sub"));
  r = runTarnvue({"report", "decompile", tpl, "-o", dir.file("sub/out.js")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(readFile(dir.file("sub/out.js")).find("createReportWorkbook(\"" + tpl + "\")"), std::string::npos);
  r = runTarnvue({"report", "decompile", tpl});
  EXPECT_NE(r.out.find("createReportWorkbook(\"" + tpl + "\")"), std::string::npos);

  // A write that fails leaves nothing behind; the lossy list was shown.
  r = runTarnvue({"report", "decompile", tpl, "-o", dir.file("missing/out.js")});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("模板包含")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

// Conditional formats whose fills use theme and indexed colours with tints
// come out with the colours resolved; those whose fonts do are listed as
// lossy.
TEST(ReportDecompileE2E, ConditionalFormatColoursAreResolved) {
  TempDir dir;
  const std::string tpl = dir.file("cf.xlsx");
  std::filesystem::copy_file(std::string(TARNVUE_SOURCE_DIR) + "/tests/report/decompile/fixtures/cf_colors.xlsx", tpl);
  const std::string out = dir.file("out.js");
  auto r = runTarnvue({"report", "decompile", tpl, "-o", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "template-edit scaffold written to " + out + "\n");
  EXPECT_NE(r.err.find("  ✗ sheet S carries fit-to-page print setup the DSL cannot express\n"
                       "  ✗ sheet S has a conditional format on D1:D10 the DSL cannot express\n"
                       "  ✗ sheet S has a conditional format on E1:E10 the DSL cannot express\n"
                       "  ✗ package carries"),
            std::string::npos)
      << r.err;
  const std::string js = readFile(out);
  EXPECT_NE(js.find("    .editSheet(\"S\", function (sheet) {\n"
                    "        // sheet.setSheetDefaults({\"defaultColumnWidth\":8.7109375});\n"
                    "        // sheet.setValue(\"A1\", 1);\n"
                    "        // sheet.setConditionalFormat(\"A1:A10\", [{\"backgroundColor\":\"#95B3D7\","
                    "\"fontColor\":\"#9C0006\",\"op\":\"\\u003e\",\"value\":\"100\"}]);\n"
                    "        // sheet.setConditionalFormat(\"B1:B10\", [{\"backgroundColor\":\"#9999FF\","
                    "\"formula\":\"B1\\u003c0\",\"stopIfTrue\":true}]);\n"
                    "        // sheet.setConditionalFormat(\"C1:C10\", [{\"backgroundColor\":\"#953734\",\"op\":\"==\","
                    "\"value\":\"0\"}]);\n"
                    "    });\n"),
            std::string::npos)
      << js;
}

TEST(ReportDecompileE2E, UnreadableTemplateFails) {
  TempDir dir;
  std::ofstream(dir.file("bad.xlsx")) << "not a zip";
  auto r = runTarnvue({"report", "decompile", dir.file("bad.xlsx"), "-o", dir.file("out.js")});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.js")));
}

}  // namespace
}  // namespace tv::e2e
