// End-to-end tests of the files commands write their output to, through the
// real binary: `pack -o` and `report decompile -o` refuse an output that is
// one of their inputs (by file identity, however the path is spelled), and
// write through a symbolic link that stays inside the folder it stands in
// while refusing, by name, one that leads elsewhere; the template-version
// bump of publish treats a linked card script the same way, and removes the
// temporary files that a killed bump left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

// A report that edits the template templates/r.xlsx; its version call as given.
std::string reportScript(const std::string& versionCall) {
  return "var sales = createCard(ChartType.DATA_GRID, 's').setId('v00000000000000000000001').bindDataset('ds1')\n"
         "  .addRow(f('Region')).addMetric(f('Sales'));\n"
         "registerComplexReportPro(createComplexReportPro('Report').setId('r00000000000000000000001')\n"
         "  " + versionCall + ".setWorkbook(createReportWorkbook('templates/r.xlsx').editSheet('S', function (s) {\n"
         "    s.bindDimension('A2', reportField('sales', 'Region')).bindMetric('B2', reportField('sales', 'Sales'));\n"
         "  }))\n  .addDataView('sales', sales)\n  .build());\n";
}

class OutputsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_ = fake_.workDir() + "/reports";
    tmp_ = fake_.workDir() + "/tmp";
    stdfs::create_directories(tmp_);
    write("schema.js", kOneDatasetSchema);
    write("card_report.js", reportScript(".setTemplateVersion(3)"));
    write("page.js",
          "registerPage(createPage('Reports').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
    stdfs::create_directories(proj_ + "/templates");
    RunOutput made = runProgram("/usr/bin/python3", {"-c",
                                                     "import sys, openpyxl\n"
                                                     "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'S'\n"
                                                     "ws['A1'] = 'Region'; ws['B1'] = 'Sales'\n"
                                                     "wb.save(sys.argv[1])\n",
                                                     proj_ + "/templates/r.xlsx"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    routeOneDatasetPublish(fake_);
  }
  void write(const std::string& rel, const std::string& text) { writeUnder(proj_, rel, text); }
  std::string file(const std::string& path) const { return FakeServer::readFile(path); }
  RunOutput run(const std::vector<std::string>& args) {
    std::vector<std::string> env = fake_.env();
    env.push_back("TMPDIR=" + tmp_);
    return runTarnvue(args, env);
  }
  static void link(const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
  }

  FakeServer fake_;
  std::string proj_;
  std::string tmp_;
};

// However it is named (another spelling, a link, a second hard link), an
// output that is one of the files the command read is refused and the file
// stays as it was.
TEST_F(OutputsE2E, AnOutputThatIsAnInputIsRefused) {
  const std::string w = fake_.workDir();
  const std::string tpl = proj_ + "/templates/r.xlsx";
  link(proj_ + "/page.js", w + "/page-link.js");
  ASSERT_EQ(::link(tpl.c_str(), (w + "/hard.xlsx").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string output;  // as named on the command line
    std::string file;    // the input it is
  };
  const std::vector<Case> cases = {
      {{"pack", proj_, "-o", tpl}, tpl, tpl},
      {{"pack", proj_, "-o", proj_ + "/./card_report.js"}, proj_ + "/./card_report.js", proj_ + "/card_report.js"},
      {{"pack", proj_, "-o", proj_ + "/schema.js"}, proj_ + "/schema.js", proj_ + "/schema.js"},
      {{"pack", proj_, "-o", w + "/page-link.js"}, w + "/page-link.js", proj_ + "/page.js"},
      {{"report", "decompile", tpl, "-o", tpl}, tpl, tpl},
      {{"report", "decompile", tpl, "-o", w + "/hard.xlsx"}, w + "/hard.xlsx", tpl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " -o " + c.output);
    const std::string before = file(c.file);
    RunOutput r = run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    const std::string prefix = c.args[0] == "pack" ? "Error: save package: " : "Error: ";
    EXPECT_NE(r.err.find(prefix + c.output + " is one of this command's inputs; write the output elsewhere\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(file(c.file), before);
  }
  EXPECT_TRUE(stdfs::is_symlink(w + "/page-link.js"));
  RunOutput ok = run({"pack", proj_, "-o", w + "/out.zip"});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
}

// A link at the output is written through when it leads inside the folder
// it stands in (the project for pack, its own folder otherwise); one that
// leads elsewhere is refused by name and its target left alone.
TEST_F(OutputsE2E, OutputLinksAreWrittenThroughOnlyInsideTheirFolder) {
  const std::string w = fake_.workDir();
  const std::string tpl = proj_ + "/templates/r.xlsx";
  stdfs::create_directories(proj_ + "/dist");
  stdfs::create_directories(w + "/out/sub");
  link("dist/latest.zip", proj_ + "/package.zip");
  link(w + "/elsewhere.zip", proj_ + "/escape.zip");
  link("sub/real.js", w + "/out/report.js");
  link("../stray.js", w + "/out/stray.js");
  FakeServer::writeFile(w + "/stray.js", "// not to be replaced\n");

  RunOutput inside = run({"pack", proj_, "-o", proj_ + "/package.zip"});
  ASSERT_EQ(inside.exitCode, 0) << inside.err;
  EXPECT_TRUE(stdfs::is_symlink(proj_ + "/package.zip"));
  EXPECT_EQ(file(proj_ + "/dist/latest.zip").substr(0, 2), "PK");

  RunOutput outside = run({"pack", proj_, "-o", proj_ + "/escape.zip"});
  EXPECT_EQ(outside.exitCode, 1);
  EXPECT_NE(outside.err.find("Error: save package: " + proj_ + "/escape.zip is a symbolic link leading outside " +
                             proj_ + " (to " + w + "/elsewhere.zip); name a file inside it or remove the link\n"),
            std::string::npos)
      << outside.err;
  EXPECT_FALSE(stdfs::exists(w + "/elsewhere.zip"));
  EXPECT_TRUE(stdfs::is_symlink(proj_ + "/escape.zip"));

  RunOutput script = run({"report", "decompile", tpl, "-o", w + "/out/report.js"});
  ASSERT_EQ(script.exitCode, 0) << script.err;
  EXPECT_TRUE(stdfs::is_symlink(w + "/out/report.js"));
  EXPECT_NE(file(w + "/out/sub/real.js").find("createReportWorkbook("), std::string::npos);

  RunOutput stray = run({"report", "decompile", tpl, "-o", w + "/out/stray.js"});
  EXPECT_EQ(stray.exitCode, 1);
  EXPECT_NE(stray.err.find("Error: " + w + "/out/stray.js is a symbolic link leading outside " + w + "/out (to " + w +
                           "/stray.js); name a file inside it or remove the link\n"),
            std::string::npos)
      << stray.err;
  EXPECT_EQ(file(w + "/stray.js"), "// not to be replaced\n");
}

// The bump of a card script that is a link: written through when the link
// stays inside the project (the link stays a link), refused by name when it
// leads outside; temporary files of a bump that was killed are removed.
TEST_F(OutputsE2E, TheVersionBumpWritesThroughLinksInsideTheProject) {
  const std::string w = fake_.workDir();
  stdfs::remove(proj_ + "/card_report.js");
  write("reports/report.js.txt", reportScript(".setTemplateVersion(3)"));
  link("reports/report.js.txt", proj_ + "/card_report.js");
  FakeServer::writeFile(proj_ + "/card_report.js.tmp-2849", "half a script");

  RunOutput r = run({"publish", proj_, "--page-parent-dir", "dSales"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Bumped .setTemplateVersion(3) → .setTemplateVersion(4) in card_report.js"), std::string::npos)
      << r.err;
  EXPECT_TRUE(stdfs::is_symlink(proj_ + "/card_report.js"));
  EXPECT_EQ(file(proj_ + "/reports/report.js.txt"), reportScript(".setTemplateVersion(4)"));
  EXPECT_FALSE(stdfs::exists(proj_ + "/card_report.js.tmp-2849"));
  EXPECT_NE(r.err.find("removed " + proj_ + "/card_report.js.tmp-2849, left by a script replacement that was stopped\n"),
            std::string::npos)
      << r.err;

  stdfs::remove(proj_ + "/card_report.js");
  writeUnder(w, "shared/report.js", reportScript(".setTemplateVersion(4)"));
  link(w + "/shared/report.js", proj_ + "/card_report.js");
  RunOutput out = run({"publish", proj_, "--page-parent-dir", "dSales", "--allow-overwrite"});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  EXPECT_NE(out.err.find("⚠ templateVersion bump: " + proj_ + "/card_report.js is a symbolic link leading outside " +
                         proj_ + " (to " + w + "/shared/report.js) and is not written through; change "
                         ".setTemplateVersion(4) to 5 in it by hand"),
            std::string::npos)
      << out.err;
  EXPECT_EQ(out.err.find("no .setTemplateVersion(4) call was found"), std::string::npos) << out.err;
  EXPECT_EQ(file(w + "/shared/report.js"), reportScript(".setTemplateVersion(4)"));
  EXPECT_TRUE(stdfs::is_symlink(proj_ + "/card_report.js"));
}

}  // namespace
}  // namespace tv::e2e
