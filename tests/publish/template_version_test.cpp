// The template-version bump: the comment and string scan, the card-ID test,
// the call replacement, and the bump over a project's scripts with each of
// its warnings.
#include "publish/template_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/files/fsutil.h"
#include "support/temp_dir.h"

namespace tv::publish {
namespace {

TEST(NonCodeSpans, ScanAndMask) {
  // The quotes inside the line comment must not open a string, the escaped quote must not close
  // one, and the final string has no closing quote, so it runs to the end of the text.
  const std::string text = "a('x\\'y') // c \"q\"\nb(`t\n${u}`) /* m\n*/ \"open";
  std::vector<std::string> spans;
  // Puts the kind letter in front of the covered text, so one comparison checks both the kind and
  // the half-open range from..to.
  for (const nonCodeSpan& s : scanNonCodeSpans(text)) spans.push_back(std::string(1, s.kind) + text.substr(s.from, s.to - s.from));
  EXPECT_EQ(spans, (std::vector<std::string>{"s'x\\'y'", "c// c \"q\"", "s`t\n${u}`", "c/* m\n*/", "s\"open"}));
  // With false only comments are blanked, with true strings are too. Each blanked character
  // becomes one space and newlines stay, so an offset or line found in the masked text is valid in
  // the original.
  EXPECT_EQ(maskNonCodeSpans(text, false), "a('x\\'y')         \nb(`t\n${u}`)     \n   \"open");
  EXPECT_EQ(maskNonCodeSpans(text, true), "a(      )         \nb(  \n     )     \n        ");
  // The result is a predicate over byte offsets. Offset 2 is the opening quote itself, which
  // already counts as inside the string.
  auto in = nonCodeSpansOf(text);
  EXPECT_FALSE(in(0));
  EXPECT_TRUE(in(2));
  EXPECT_TRUE(in(text.size() - 1));
  // A comment with no newline after it ends at the text's size: 7 characters of code and space
  // plus 13 of comment make 20.
  EXPECT_EQ(scanNonCodeSpans("x = 1; // to the end").back().to, 20u);
}

TEST(TemplateVersionCalls, Replacement) {
  struct Case {
    std::string text;
    int64_t n;
    std::string want;
    bool replaced;
  };
  // Only the first matching call in code changes; calls in comments or strings are passed over. A
  // number too large for int64_t does not stop the search, which goes on to the next call. Space,
  // tab, newline, carriage return and form feed are accepted around the number and dropped, but a
  // vertical tab prevents the match.
  for (const Case& c : std::vector<Case>{
           {"r.setTemplateVersion( 4 )\n  .build();", 4, "r.setTemplateVersion(5)\n  .build();", true},
           {"a.setTemplateVersion(4); b.setTemplateVersion(4);", 4, "a.setTemplateVersion(5); b.setTemplateVersion(4);",
            true},
           {"// .setTemplateVersion(4)\nx.setTemplateVersion(3).setTemplateVersion(4)", 4,
            "// .setTemplateVersion(4)\nx.setTemplateVersion(3).setTemplateVersion(5)", true},
           {"s = '.setTemplateVersion(4)'; /* .setTemplateVersion(4) */", 4,
            "s = '.setTemplateVersion(4)'; /* .setTemplateVersion(4) */", false},
           {".setTemplateVersion(99999999999999999999999).setTemplateVersion(0)", 0,
            ".setTemplateVersion(99999999999999999999999).setTemplateVersion(1)", true},
           {".setTemplateVersion(\t\n4\r\f)", 4, ".setTemplateVersion(5)", true},
           {".setTemplateVersion(4\v)", 4, ".setTemplateVersion(4\v)", false},
       }) {
    // The second argument is the version to look for, and the call found is rewritten to one more:
    // 4 becomes 5.
    templateVersionReplacement r = replaceTemplateVersionCall(c.text, c.n);
    EXPECT_EQ(r.text, c.want) << c.text;
    EXPECT_EQ(r.replaced, c.replaced) << c.text;
  }
}

TEST(TemplateVersionCalls, CardIDs) {
  EXPECT_TRUE(fileSetsCardID("createComplexReportPro('R').setId( \"r.1\" )", "r.1"));
  // The opening and closing quotes need not be of the same kind.
  EXPECT_TRUE(fileSetsCardID("x.setId(`r.1')", "r.1"));
  EXPECT_FALSE(fileSetsCardID("x.setId('rX1')", "r.1")) << "the point is no wildcard";
  EXPECT_FALSE(fileSetsCardID("// x.setId('r.1')\nx.setId('r2')", "r.1"));
  EXPECT_FALSE(fileSetsCardID("s = \"x.setId('r.1')\";", "r.1"));
  // A match inside a comment is skipped rather than ending the search, so the later call in code
  // still counts.
  EXPECT_TRUE(fileSetsCardID("// x.setId('r.1')\nx.setId('r.1')", "r.1"));
}

class TemplateBumpTest : public ::testing::Test {
 protected:
  // A failed ASSERT here ends only this helper; the calling test runs on, though it is marked as
  // failed.
  void write(const std::string& name, const std::string& text) { ASSERT_FALSE(files::writeFile(dir_.file(name), text)); }
  // Dereferences the result unchecked, so the file must exist and be readable.
  std::string read(const std::string& name) { return *files::readFile(dir_.file(name)); }
  static std::shared_ptr<runtime::ComplexReportProResult> report(const std::string& id, int64_t version) {
    auto r = std::make_shared<runtime::ComplexReportProResult>();
    r->CardID = id;
    r->TemplateVersion = version;
    return r;
  }
  // Returns what the bump wrote to its stream. The tests judge the outcome by this text and by the
  // scripts left on disk.
  std::string bump(const std::vector<std::shared_ptr<runtime::ComplexReportProResult>>& reports) {
    std::ostringstream err;
    bumpComplexReportTemplateVersions(dir_.path(), reports, err);
    return err.str();
  }
  // The leading comment names the ID without a setId call, so it does not count as setting it.
  // Joining two of these scripts gives a file with two registrations.
  static std::string script(const std::string& id, const std::string& versionCall) {
    return "// report " + id + "\nregisterComplexReportPro(createComplexReportPro('R').setId('" + id + "')" +
           versionCall + ".build());\n";
  }

  testsupport::TempDir dir_;
};

TEST_F(TemplateBumpTest, BumpsTheReportsScript) {
  // a_ sets the ID but has another version: the search goes on to b_.
  write("a_other.js", script("r1", ".setTemplateVersion(2)"));
  // Both this file and c_later.js match card r1 at version 4; only the first in name order is
  // rewritten. The spaces around the 4 are lost in the rewrite.
  write("b_report.js", script("r1", ".setTemplateVersion( 4 )"));
  // 0600 is narrower than the mode a new file usually gets, so a rewrite that replaced the file
  // without carrying over its mode would fail the stat check below.
  ASSERT_EQ(::chmod(dir_.file("b_report.js").c_str(), 0600), 0);
  write("c_later.js", script("r1", ".setTemplateVersion(4)"));
  const std::string err = bump({report("r1", 4)});
  EXPECT_EQ(err,
            "Bumped .setTemplateVersion(4) → .setTemplateVersion(5) in b_report.js (card r1); the published version "
            "stays 4, the next publish uses 5\n");
  EXPECT_EQ(read("b_report.js"), script("r1", ".setTemplateVersion(5)"));
  EXPECT_EQ(read("a_other.js"), script("r1", ".setTemplateVersion(2)"));
  EXPECT_EQ(read("c_later.js"), script("r1", ".setTemplateVersion(4)"));
  struct stat st {};
  ASSERT_EQ(::stat(dir_.file("b_report.js").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(files::readDir(dir_.path())->size(), 3u) << "no temporary file is left";

  EXPECT_EQ(bump({}), "");
}

TEST_F(TemplateBumpTest, Warnings) {
  // The replacement function takes no card ID and changes the first matching call, so with two
  // reports at version 1 it could change the wrong one. The bump therefore warns and leaves the
  // file alone.
  write("both.js", script("r1", ".setTemplateVersion(1)") + script("r2", ".setTemplateVersion(1)"));
  // The only setId for r3 is in a comment, so the version call below it is not taken as belonging
  // to r3.
  write("commented.js", "// x.setId('r3')\nregisterComplexReportPro(x.setTemplateVersion(1).build());\n");
  ASSERT_FALSE(files::makeDirAll(dir_.file("sub")));
  // Scripts in subdirectories are not searched: r4 gets the same warning as r3, and its file stays
  // as it is.
  write("sub/r4.js", script("r4", ".setTemplateVersion(1)"));
  // The null report and the one with a blank ID yield no line; the other three warn in the order
  // given.
  const std::string err = bump({report("r1", 1), nullptr, report(" ", 1), report("r3", 1), report("r4", 1)});
  const std::string dir = dir_.path();
  EXPECT_EQ(err,
            "⚠ both.js registers multiple complex reports; bump .setTemplateVersion(1) for card r1 to 2 manually\n"
            "⚠ card r3 published templateVersion 1, but no .setTemplateVersion(1) call was found in " + dir +
                "; add .setTemplateVersion(2) before the next template edit to avoid the server-side template cache\n"
                "⚠ card r4 published templateVersion 1, but no .setTemplateVersion(1) call was found in " + dir +
                "; add .setTemplateVersion(2) before the next template edit to avoid the server-side template cache\n");
  EXPECT_EQ(read("sub/r4.js"), script("r4", ".setTemplateVersion(1)"));

  std::ostringstream missing;
  bumpComplexReportTemplateVersions(dir + "/nowhere", {report("r1", 1)}, missing);
  // Only the start is compared, because the reason for the failed read follows it.
  EXPECT_EQ(missing.str().rfind("⚠ templateVersion bump: read " + dir + "/nowhere: ", 0), 0u) << missing.str();
}

TEST_F(TemplateBumpTest, AFailedWriteLeavesTheScript) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  write("r.js", script("r1", ".setTemplateVersion(7)"));
  // Takes write permission from the directory, not from r.js, so it is creating or replacing an
  // entry beside the script that fails. The mode is put back right after the bump, since entries
  // could not be removed otherwise.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  const std::string err = bump({report("r1", 7)});
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(err.rfind("⚠ templateVersion bump: write " + dir_.file("r.js") + ": ", 0), 0u) << err;
  EXPECT_NE(err.find("(原文件未改动；请手动把 .setTemplateVersion(7) 改为 8，否则下次发布会命中旧模板缓存)\n"),
            std::string::npos);
  EXPECT_EQ(read("r.js"), script("r1", ".setTemplateVersion(7)"));
}

}  // namespace
}  // namespace tv::publish
