// End-to-end tests of the files that scripts, bases and packages name, through
// the real binary: a script, a page base, a local image, a template and a
// package that are a pipe, a device or a path holding a NUL are refused at
// once with a clear error (never read, never hanging), an image that is not one is named
// for what it is, a linked themes/ folder is never written through, and
// running out of memory is a failure like any other.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;


class HostileFilesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_ = fake_.workDir() + "/shop";
    write("schema.js", kOneDatasetSchema);
    write("card_a.js", kOneDatasetCard);
    ASSERT_EQ(::mkfifo((fake_.workDir() + "/pipe").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((fake_.workDir() + "/pipe.xlsx").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((fake_.workDir() + "/pipe.zip").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", (fake_.workDir() + "/zero.zip").c_str()), 0);
  }
  void write(const std::string& rel, const std::string& text) { writeUnder(proj_, rel, text); }
  // A page placing the card, with `extra` calls on the page builder.
  void page(const std::string& extra) {
    write("page.js", "registerPage(createPage('Overview').setId('p00000000000000000000001')" + extra +
                         ".addFullWidthCard(0).build());\n");
  }
  RunOutput run(const std::vector<std::string>& args) {
    std::vector<std::string> env = fake_.env();
    env.push_back("TMPDIR=" + fake_.workDir());
    return runTarnvue(args, env);
  }

  FakeServer fake_;
  std::string proj_;
};

TEST_F(HostileFilesE2E, NamedFilesMustBeRegularFilesWithinBounds) {
  const std::string w = fake_.workDir();
  write("img/page.png", "<!DOCTYPE html><html><body>not an image</body></html>");
  write("img/notes.png", "plain notes\n");
  const std::string zip = w + "/out.zip";
  struct Case {
    std::string pageExtra;          // page builder calls; empty: no pack
    std::vector<std::string> args;  // the command when not pack
    std::string error;              // the standard error's last line
  };
  const std::string bg = ".setLayoutSetting({page: {background: {image: {uploadPath: ";
  const std::string image = "Error: resource type 3 p00000000000000000000001 image ";
  const std::vector<Case> cases = {
      // Page bases outside the project are refused before they are opened.
      {".setBasePath('/dev/zero')", {},
       "Error: page Overview: resolve checkout base theme: read base page JSON /dev/zero: /dev/zero lies outside " +
           w + "/shop"},
      {".setBasePath('" + w + "/pipe')", {},
       "Error: page Overview: resolve checkout base theme: read base page JSON " + w + "/pipe: " + w +
           "/pipe lies outside " + w + "/shop"},
      {bg + "'img/page.png\\u0000.png'}}}})", {},
       image + "\"img/page.png\\x00.png\": open img/page.png\\0.png: path holds a NUL character"},
      {bg + "'img/page.png'}}}})", {},
       image + "\"img/page.png\": file content is text/html; charset=utf-8, but extension .png requires image/png"},
      {bg + "'img/notes.png'}}}})", {},
       image + "\"img/notes.png\": file content is text/plain; charset=utf-8, but extension .png requires "
               "image/png"},
      {"", {"preview", "/dev/zero"}, "Error: run scripts: read script /dev/zero: read /dev/zero: not a regular file"},
      {"", {"pack", w + "/pipe", "-o", zip},
       "Error: run scripts: read script " + w + "/pipe: read " + w + "/pipe: not a regular file"},
      {"", {"report", "inspect", w + "/pipe.xlsx"},
       "Error: invalid xlsx zip " + w + "/pipe.xlsx: read " + w + "/pipe.xlsx: not a regular file"},
      {"", {"upload", w + "/pipe.zip"}, "Error: read package: read " + w + "/pipe.zip: not a regular file"},
      {"", {"upload", w + "/zero.zip", "--dry-run"}, "Error: read package: read " + w + "/zero.zip: not a regular file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    if (args.empty()) {
      page(c.pageExtra);
      args = {"pack", proj_, "-o", zip};
    }
    RunOutput r = run(args);
    EXPECT_EQ(r.exitCode, 1) << args[0] << " " << c.pageExtra;
    std::string last = r.err;
    if (!last.empty() && last.back() == '\n') last.pop_back();
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    EXPECT_EQ(last, c.error) << r.err;
    EXPECT_FALSE(stdfs::exists(zip)) << c.pageExtra;
  }
  EXPECT_TRUE(fake_.requests().empty());
}

// The project's configuration files are read as its other files are: a
// pipe or a link to a device in their place is refused at once (never read,
// never hanging, never filling memory).
TEST_F(HostileFilesE2E, ConfigurationFilesMustBeRegularFiles) {
  page("");
  const std::string w = fake_.workDir();
  const std::vector<std::string> configs = {"design-rule.json", "themes/.preference.json", "themes/dark.json",
                                            "themes/.applied.json", ".tarnvue/manifest.json"};
  for (const std::string& rel : configs) {
    for (const std::string& target : {w + "/pipe", std::string("/dev/zero")}) {
      SCOPED_TRACE(rel + " -> " + target);
      stdfs::remove_all(proj_ + "/themes");
      stdfs::remove_all(proj_ + "/.tarnvue");
      stdfs::remove(proj_ + "/design-rule.json");
      // A preference that names the theme, so that its file is read.
      if (rel == "themes/dark.json") write("themes/.preference.json", R"({"themeId":"dark"})");
      stdfs::create_directories(stdfs::path(proj_ + "/" + rel).parent_path());
      ASSERT_EQ(::symlink(target.c_str(), (proj_ + "/" + rel).c_str()), 0);
      for (const char* command : {"preview", "diff"}) {
        RunOutput r = run({command, proj_});
        EXPECT_NE(r.err.find(rel + ": not a regular file"), std::string::npos) << command << "\n" << r.err;
      }
    }
  }
  EXPECT_TRUE(fake_.requests().empty());
}

// The theme cache is written beside the scripts, never through a linked
// folder to wherever the link points.
TEST_F(HostileFilesE2E, LinkedThemesFolderIsNotWrittenThrough) {
  page("");
  fake_.routeThemeLists();
  fake_.writeData("theme_settings", testsupport::FakeServer::readFile(std::string(TARNVUE_SOURCE_DIR) +
                                                                      "/tests/e2e/fixtures/theme_settings.json"));
  ASSERT_EQ(run({"theme", "sync", proj_}).exitCode, 0);
  ASSERT_EQ(run({"theme", "preference", proj_, "--theme-id", "dark"}).exitCode, 0);
  // The cache moves elsewhere and the project keeps a link to it.
  const std::string elsewhere = fake_.workDir() + "/elsewhere";
  stdfs::rename(proj_ + "/themes", elsewhere);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (proj_ + "/themes").c_str()), 0);
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(elsewhere)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();

  RunOutput r = run({"pack", proj_, "-o", fake_.workDir() + "/out.zip"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(" [dark] (source=preference)\n"), std::string::npos) << r.err;  // read through it
  EXPECT_NE(r.err.find("⚠ theme: write .applied.json: " + proj_ +
                       "/themes is a symbolic link; the theme cache is not written through it\n"),
            std::string::npos)
      << r.err;
  r = run({"theme", "preference", proj_, "--clear"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("/themes is a symbolic link; the theme cache is not written through it"), std::string::npos)
      << r.err;
  r = run({"theme", "sync", proj_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(listing(), before);
}

// Running out of memory anywhere ends the run as a failure (status 1 with an
// error), whether the interpreter or the conversion meets the limit first.
TEST_F(HostileFilesE2E, OutOfMemoryIsAFailure) {
  if (!stdfs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
  if (sanitizersHoldMemory()) {
    GTEST_SKIP() << "built with -fsanitize=" << sanitizersOfBuild()
                 << ": the sanitizer reserves its shadow memory at start, which an address-space limit of a few "
                    "hundred MiB refuses, so the tool could not even start";
  }
  write("card_a.js",
        "var s = 'x'; while (s.length < (64 << 20)) s = s + s;\n"
        "registerCard(createCard(ChartType.BASIC_BAR, s).setId('c00000000000000000000001').bindDataset('ds1')\n"
        "  .addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM})).build());\n");
  page("");
  for (int mib : {200, 300, 400}) {
    RunOutput r = runProgram("/usr/bin/prlimit", {"--as=" + std::to_string(mib << 20), "--", TARNVUE_BIN, "pack",
                                                  proj_, "-o", fake_.workDir() + "/out.zip"});
    EXPECT_EQ(r.exitCode, 1) << mib << " MiB: " << r.err;
    EXPECT_NE(r.err.find("Error: "), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tv::e2e
