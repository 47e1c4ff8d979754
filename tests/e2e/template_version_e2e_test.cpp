// End-to-end tests of template versions through the real binary against the
// stand-in: a publish of a complex report bumps the .setTemplateVersion(N)
// call of its script as soon as the import was submitted, whatever becomes
// of it (a failed import, a Ctrl-C during the wait; a dry run leaves the
// script), waiting for a run that holds the project lock, and clearing what
// stopped runs left in the folder a linked script leads to; and a report whose
// template base snapshot is older than the version to publish is warned
// about by diff.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/fixture.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;


// A report of one data view, its version call written as given.
std::string reportScript(const std::string& versionCall) {
  return "var sales = createCard(ChartType.DATA_GRID, 's').setId('v00000000000000000000001').bindDataset('ds1')\n"
         "  .addRow(f('Region')).addMetric(f('Sales'));\n"
         "// .setTemplateVersion(3) in a comment stays\n"
         "registerComplexReportPro(createComplexReportPro('Report').setId('r00000000000000000000001')\n"
         "  " + versionCall + ".setWorkbook(createReportWorkbook().addSheet('S', function (s) {\n"
         "    s.setRow('A1', ['Region', 'Sales']).bindDimension('A2', reportField('sales', 'Region'))\n"
         "     .bindMetric('B2', reportField('sales', 'Sales'));\n"
         "  }))\n  .addDataView('sales', sales)\n  .build());\n";
}

class TemplateVersionE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_ = fake_.workDir() + "/reports";
    tmp_ = fake_.workDir() + "/tmp";
    stdfs::create_directories(tmp_);
    write("schema.js", kOneDatasetSchema);
    write("card_report.js", reportScript(".setTemplateVersion( 3 )"));
    write("page.js", "registerPage(createPage('Reports').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
    routeOneDatasetPublish(fake_);
  }
  void write(const std::string& rel, const std::string& text) { writeUnder(proj_, rel, text); }
  std::string file(const std::string& rel) const { return FakeServer::readFile(proj_ + "/" + rel); }
  RunOutput run(std::vector<std::string> args) {
    std::vector<std::string> env = fake_.env();
    env.push_back("TMPDIR=" + tmp_);
    return runTarnvue(args, env);
  }

  FakeServer fake_;
  std::string proj_;
  std::string tmp_;
};

TEST_F(TemplateVersionE2E, APublishBumpsTheVersionCall) {
  RunOutput dry = run({"publish", proj_, "--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(file("card_report.js"), reportScript(".setTemplateVersion( 3 )")) << "a dry run changes nothing";

  RunOutput r = run({"publish", proj_, "--page-parent-dir", "dSales"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Bumped .setTemplateVersion(3) → .setTemplateVersion(4) in card_report.js (card "
                       "r00000000000000000000001); the published version stays 3, the next publish uses 4\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(file("card_report.js"), reportScript(".setTemplateVersion(4)"));
  // The bump comes once the import is submitted, before its wait ends.
  EXPECT_LT(r.err.find("Import task submitted"), r.err.find("Bumped "));
  EXPECT_LT(r.err.find("Bumped "), r.err.find("Import finished"));

  // A failed import bumps too: the server may have seen the version.
  fake_.writeData("import_options", R"({"states":["RUNNING","failed"],"errorReports":["模板版本不兼容"]})");
  RunOutput failed = run({"publish", proj_, "--page-parent-dir", "dSales", "--allow-overwrite"});
  EXPECT_EQ(failed.exitCode, 1) << failed.err;
  EXPECT_NE(failed.err.find("Bumped .setTemplateVersion(4) → .setTemplateVersion(5)"), std::string::npos)
      << failed.err;
  EXPECT_EQ(file("card_report.js"), reportScript(".setTemplateVersion(5)"));
}

// Ctrl-C while publish waits for the import: the version was raised when the
// import was submitted. A run that holds the project lock (a checkout
// --overwrite or --refresh-base) makes the bump wait for it.
TEST_F(TemplateVersionE2E, TheBumpSurvivesCtrlCAndWaitsForTheLock) {
  fake_.writeData("import_options", R"({"states":["RUNNING"]})");
  const int held = ::open(proj_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  const std::string errPath = fake_.workDir() + "/publish.err";
  std::vector<std::string> env = fake_.env();
  env.push_back("TMPDIR=" + tmp_);
  env.push_back("TARNCTL_CONFIG_DIR=" + fake_.configDir());
  env.push_back("HOME=" + fake_.workDir());
  const pid_t pid = startTarnvue({"publish", proj_, "--page-parent-dir", "dSales"}, env, "/dev/null", "/dev/null",
                                 errPath);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(waitFor([&] {
    return FakeServer::readFile(errPath).find("waiting for another tarnvue run to finish changing " + proj_ +
                                              " before the templateVersion bump...\n") != std::string::npos;
  })) << FakeServer::readFile(errPath);
  EXPECT_EQ(file("card_report.js"), reportScript(".setTemplateVersion( 3 )")) << "no bump under another run's lock";
  ::close(held);
  EXPECT_TRUE(waitFor([&] { return FakeServer::readFile(errPath).find("Bumped ") != std::string::npos; }))
      << FakeServer::readFile(errPath);

  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(FakeServer::readFile(errPath).find("Import finished"), std::string::npos);
  EXPECT_EQ(file("card_report.js"), reportScript(".setTemplateVersion(4)"));
  for (const auto& e : stdfs::directory_iterator(proj_)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
  EXPECT_TRUE(stdfs::is_empty(tmp_)) << "the package copy goes on the signal";
}

// A script linked to a file elsewhere in the project is bumped in that
// file's folder, and what a stopped run left there goes first: here the
// temporary file of a parameter sync into that folder, killed before its
// rename.
TEST_F(TemplateVersionE2E, TheBumpBehindALinkClearsWhatAStoppedRunLeftThere) {
  write("lib/report.src", reportScript(".setTemplateVersion( 3 )"));
  stdfs::remove(proj_ + "/card_report.js");
  ASSERT_EQ(::symlink("lib/report.src", (proj_ + "/card_report.js").c_str()), 0);
  fake_.routeParameterStore();
  fake_.writeData("dynamic_parameters",
                  R"([{"dpId":"dpRegion0000000000000001","name":"region","valueType":"STRING",)"
                  R"("defaultValue":"东","optionValue":["东"],"customize":false,"multiple":false,"freeze":false}])");
  const std::string lib = stdfs::canonical(proj_ + "/lib").string();
  std::vector<std::string> env = fake_.env();
  env.push_back("TMPDIR=" + tmp_);
  env.push_back("TARNVUE_TEST_KILL_AT=temporary file made");
  RunOutput killed = runTarnvue({"parameter", "sync", "dpRegion0000000000000001", "-d", lib}, env);
  ASSERT_NE(killed.exitCode, 0);
  ASSERT_NE(killed.err.find("killed at temporary file made\n"), std::string::npos) << killed.err;
  std::string temp;
  for (const std::string& name : listDir(lib)) {
    if (name.rfind("dynamic-parameters.js.tmp-", 0) == 0) temp = name;
  }
  ASSERT_FALSE(temp.empty()) << killed.err;

  RunOutput r = run({"publish", proj_, "--page-parent-dir", "dSales"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("removed " + lib + "/" + temp + ", left by a tarnvue run that was stopped\n"), std::string::npos)
      << r.err;
  EXPECT_LT(r.err.find("removed "), r.err.find("Bumped "));
  EXPECT_EQ(listDir(lib), std::vector<std::string>{"report.src"});
  EXPECT_EQ(file("lib/report.src"), reportScript(".setTemplateVersion(4)"));
  EXPECT_TRUE(stdfs::is_symlink(proj_ + "/card_report.js"));
}

TEST_F(TemplateVersionE2E, AReportWithoutAVersionCallIsNamed) {
  write("card_report.js", reportScript(""));
  RunOutput r = run({"publish", proj_, "--page-parent-dir", "dSales"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("⚠ card r00000000000000000000001 published templateVersion 0, but no .setTemplateVersion(0) "
                       "call was found in " + proj_ + "; add .setTemplateVersion(1) before the next template edit"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(file("card_report.js"), reportScript(""));
}

// A report on a template base whose snapshot (version 3) is older than the
// version about to be built (6): diff warns with the validation messages.
TEST_F(TemplateVersionE2E, AStaleTemplateBaseIsWarnedAbout) {
  write("base/r.json", R"({"result":"ok","response":{"cdId":"r00000000000000000000001",)"
                       R"("content":{"props":{"complexReportProConfig":{"templateVersion":3}}}}})");
  std::string script = reportScript(".setBasePath('base/r.json').setTemplateVersion(6)");
  const std::string from = "createReportWorkbook().addSheet('S'";
  script.replace(script.find(from), from.size(), "createReportWorkbook('templates/r.xlsx').editSheet('S'");
  write("card_report.js", script);
  RunOutput d = run({"diff", proj_});
  EXPECT_NE(d.err.find("⚠ card r00000000000000000000001 (Report): 本地模板基底快照已落后于线上（base v3，工程即将发布 "
                       "v6，说明此前已发布过 2 轮）。\n"),
            std::string::npos)
      << d.err;
  EXPECT_NE(d.err.find("`tarnvue checkout p00000000000000000000001 -d <dir> --refresh-base`"), std::string::npos);
}

}  // namespace
}  // namespace tv::e2e
