// Template versions of report base snapshots and the stale-base warning:
// where the version is read from, which bases say nothing, and when the
// warning is printed with its counts and page ID.
#include "package/template_base.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/files/fsutil.h"
#include "support/temp_dir.h"

namespace tv::package {
namespace {

class TemplateBaseTest : public ::testing::Test {
 protected:
  // writeFile returns a value that is true on failure. ASSERT_FALSE in a helper leaves only the
  // helper, so the calling test runs on and will usually report a second failure.
  void write(const std::string& name, const std::string& text) { ASSERT_FALSE(files::writeFile(dir_.file(name), text)); }

  // An empty templatePath leaves Workbook unset, which stands for a report that is not built from
  // a template. Card ID and name are fixed because the expected warning quotes them.
  std::shared_ptr<runtime::ComplexReportProResult> report(const std::string& basePath, int64_t version,
                                                          const std::string& templatePath = "templates/r.xlsx") {
    auto r = std::make_shared<runtime::ComplexReportProResult>();
    r->CardID = "r1";
    r->Name = "月报";
    r->BasePath = basePath;
    r->TemplateVersion = version;
    if (!templatePath.empty()) {
      json::Object wb;
      wb.set("templatePath", templatePath);
      r->Workbook = json::Value(wb);
    }
    return r;
  }
  // An empty result means that no warning was printed.
  std::string warnings(const runtime::RunResults& results) {
    std::ostringstream err;
    warnStaleTemplateBases(results, err);
    return err.str();
  }

  testsupport::TempDir dir_;
};

// The version is found either in a content object or, in a stored response, inside meta, which is
// itself JSON text and has to be parsed a second time. A version given as the string "3" is
// refused.
TEST_F(TemplateBaseTest, VersionSources) {
  write("content.json", R"({"content":{"props":{"complexReportProConfig":{"templateVersion":3}}},"meta":"x"})");
  write("wrapped.json", R"({"result":"ok","response":{"cdId":"r1",)"
                        R"("meta":"{\"props\":{\"complexReportProConfig\":{\"templateVersion\":7}}}"}})");
  write("none.json", R"({"response":{"content":{"props":{}}}})");
  write("text.json", R"({"content":{"props":{"complexReportProConfig":{"templateVersion":"3"}}}})");
  // Blanks around the path are trimmed, and a relative path is resolved against the directory
  // given second. The next line shows that an absolute path inside that directory works too.
  EXPECT_EQ(*templateBaseVersion(" content.json ", dir_.path()), 3);
  EXPECT_EQ(*templateBaseVersion(dir_.file("content.json"), dir_.path()), 3);
  EXPECT_EQ(*templateBaseVersion("wrapped.json", dir_.path()), 7);
  EXPECT_EQ(templateBaseVersion("none.json", dir_.path()).error().message(),
            "base none.json has no complexReportProConfig.templateVersion");
  EXPECT_FALSE(templateBaseVersion("text.json", dir_.path()).ok());
  EXPECT_FALSE(templateBaseVersion("missing.json", dir_.path()).ok());
  // A base outside the report's directory is not read.
  EXPECT_FALSE(templateBaseVersion("../content.json", dir_.path() + "/sub").ok());
}

TEST_F(TemplateBaseTest, StaleBasesAreWarnedAbout) {
  write("base.json", R"({"content":{"props":{"complexReportProConfig":{"templateVersion":3}}}})");
  write("plain.json", R"({"content":{}})");
  runtime::RunResults results;
  results.ScriptDir = dir_.path();

  // Base 3 and version 4 are one apart, so no published round lies between them.
  results.ComplexReports = {report("base.json", 4)};
  EXPECT_EQ(warnings(results), "") << "the next version after the base is the normal case";
  // Only the first of the five reports may warn: 6 - 3 - 1 gives the 2 rounds in the text. The
  // others have a base without a version, no template path, a blank base path, or are null.
  // Comparing the full output shows that they add nothing.
  results.ComplexReports = {report("base.json", 6), report("plain.json", 9), report("base.json", 9, ""),
                            report("  ", 9), nullptr};
  EXPECT_EQ(warnings(results),
            "⚠ card r1 (月报): 本地模板基底快照已落后于线上（base v3，工程即将发布 v6，说明此前已发布过 2 轮）。\n"
            "  基底编辑的发布结果 = 本地 templates/ 快照 + 当前 JS 里的全部 editSheet 操作；\n"
            "  若上一轮已发布的操作不在当前 JS 中，它们将从线上静默消失。\n"
            "  请确认操作已累积保留；或运行 `tarnvue checkout <pageId> -d <dir> --refresh-base` "
            "刷新基底后，删除已发布的旧操作再写新增量。\n");

  // The first page with an ID names the page; a report's own source
  // directory holds its base.
  auto page = std::make_shared<runtime::PageResult>();
  page->PgID = "pMonthly";
  // The leading page has no ID and must be skipped, so pMonthly replaces the placeholder used
  // above when there were no pages.
  results.Pages = {std::make_shared<runtime::PageResult>(), page};
  ASSERT_FALSE(files::makeDirAll(dir_.file("sub")));
  write("sub/base.json", R"({"content":{"props":{"complexReportProConfig":{"templateVersion":1}}}})");
  auto inSub = report("base.json", 6);
  // ScriptDir still holds a base.json with version 3. The expected v1 and 6 - 1 - 1 = 4 rounds can
  // only come from the file in the report's own directory.
  inSub->SourceDir = dir_.file("sub");
  results.ComplexReports = {inSub};
  const std::string text = warnings(results);
  EXPECT_NE(text.find("（base v1，工程即将发布 v6，说明此前已发布过 4 轮）"), std::string::npos) << text;
  EXPECT_NE(text.find("`tarnvue checkout pMonthly -d <dir> --refresh-base`"), std::string::npos) << text;
}

}  // namespace
}  // namespace tv::package
