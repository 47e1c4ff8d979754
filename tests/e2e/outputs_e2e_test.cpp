// End-to-end tests of the files commands write their output to, through the
// real binary: `pack -o` and `report decompile -o` refuse an output that is
// one of their inputs (by file identity, however the path is spelled), and
// write through a symbolic link that stays inside the folder it stands in
// while refusing, by name, one that leads elsewhere; the template-version
// bump of publish treats a linked card script the same way, and removes the
// temporary files that a killed bump left behind. A device, a pipe or
// standard output named as the output is written into, never replaced; a
// directory is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <future>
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

// What the folder holds, each entry with its kind and, for a file, its
// bytes: a run that leaves it as it was changed nothing there.
std::vector<std::string> folderState(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string line = e.path().string() + " " + std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) line += " " + FakeServer::readFile(e.path().string());
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Reads a named pipe to its end on another thread.
std::future<std::string> readPipe(const std::string& path) {
  return std::async(std::launch::async, [path] { return FakeServer::readFile(path); });
}

// A device, a pipe or standard output named as the output of pack or report
// decompile is opened and written into: it gets the same bytes a file gets,
// stays what it was, and nothing is made beside it. A directory is refused.
TEST_F(OutputsE2E, DevicesPipesAndStandardOutputAreWrittenInto) {
  const std::string w = fake_.workDir();
  const std::string tpl = proj_ + "/templates/r.xlsx";
  const std::string devs = w + "/devs";
  stdfs::create_directories(devs);
  // The same bytes as a file gets (the package is the same for the same
  // project and clock).
  std::vector<std::string> env = fake_.env();
  env.push_back("TMPDIR=" + tmp_);
  for (const std::string& e : fixedRunEnv()) env.push_back(e);
  ASSERT_EQ(runTarnvue({"pack", proj_, "-o", w + "/p.zip"}, env).exitCode, 0);
  // The scaffold names the template by its absolute path from a folder
  // that does not hold it, as from the devices' folder.
  stdfs::create_directories(w + "/ref");
  ASSERT_EQ(runTarnvue({"report", "decompile", tpl, "-o", w + "/ref/r.js"}, env).exitCode, 0);
  const std::string zip = file(w + "/p.zip"), js = file(w + "/ref/r.js");
  ASSERT_EQ(zip.substr(0, 2), "PK");
  const std::vector<std::string> project = folderState(proj_);

  struct Case {
    std::vector<std::string> args;  // without the output
    std::string bytes;              // what the output gets
  };
  const std::vector<Case> cases = {{{"pack", proj_, "-o"}, zip}, {{"report", "decompile", tpl, "-o"}, js}};
  const bool mayMakeDevices = ::mknod((devs + "/probe").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  stdfs::remove(devs + "/probe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto withOutput = [&](const std::string& out) {
      std::vector<std::string> args = c.args;
      args.push_back(out);
      return args;
    };
    // A pipe with a reader.
    const std::string fifo = devs + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::future<std::string> read = readPipe(fifo);
    RunOutput piped = runTarnvue(withOutput(fifo), env);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    // A run that never opened the pipe must not leave the reader waiting.
    if (int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    EXPECT_EQ(read.get(), c.bytes);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    stdfs::remove(fifo);

    // Standard output (a pipe to the test here).
    RunOutput out = runTarnvue(withOutput("/dev/stdout"), env);
    EXPECT_EQ(out.exitCode, 0) << out.err;
    // decompile says where it wrote, after the script.
    EXPECT_EQ(out.out.substr(0, c.bytes.size()), c.bytes);
    const std::string said = out.out.substr(c.bytes.size());
    EXPECT_TRUE(c.args[0] == "pack" ? said.empty() : said.ends_with(" written to /dev/stdout\n")) << said;

    // Standard output that a shell sent into a file (`-o /dev/stdout >
    // out`): the file is written through the descriptor, not replaced, and
    // the names of the descriptor lead to the same place.
    for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
      SCOPED_TRACE(name);
      const std::string sent = w + "/sent.out", errs = w + "/sent.err";
      FakeServer::writeFile(sent, "");
      struct stat before {};
      ASSERT_EQ(::stat(sent.c_str(), &before), 0);
      const pid_t pid = startTarnvue(withOutput(name), env, "/dev/null", sent, errs);
      ASSERT_GT(pid, 0);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << file(errs);
      const std::string got = file(sent);
      EXPECT_EQ(got.substr(0, c.bytes.size()), c.bytes);
      EXPECT_TRUE(c.args[0] == "pack" ? got.size() == c.bytes.size()
                                      : got.substr(c.bytes.size()).ends_with(" written to " + name + "\n"))
          << got.substr(std::min(got.size(), c.bytes.size()));
      struct stat after {};
      ASSERT_EQ(::lstat(sent.c_str(), &after), 0);
      EXPECT_TRUE(S_ISREG(after.st_mode));
      EXPECT_EQ(after.st_ino, before.st_ino);
    }

    // A character device (the null device's numbers) made in the test's
    // folder, where the system allows it.
    if (mayMakeDevices) {
      const std::string dev = devs + "/null";
      ASSERT_EQ(::mknod(dev.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
      RunOutput r = runTarnvue(withOutput(dev), env);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      ASSERT_EQ(::lstat(dev.c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode));
      EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
      stdfs::remove(dev);
    }
    EXPECT_TRUE(stdfs::is_empty(devs));

    // A directory is neither replaced nor written into.
    RunOutput dir = runTarnvue(withOutput(devs), env);
    EXPECT_EQ(dir.exitCode, 1);
    EXPECT_NE(dir.err.find(devs + " is a directory; name a file, a device or a pipe to write the output into\n"),
              std::string::npos)
        << dir.err;
    EXPECT_TRUE(stdfs::is_empty(devs));
  }
  if (!mayMakeDevices) std::cout << "[ SKIPPED ] the character device: mknod is not allowed here\n";
  EXPECT_EQ(folderState(proj_), project);
}

// A regular file named as the output is replaced whole and keeps its
// permission bits; a second name of it (a hard link) keeps the old bytes.
TEST_F(OutputsE2E, ARegularOutputIsReplacedKeepingItsMode) {
  const std::string w = fake_.workDir();
  const std::string out = w + "/kept.zip";
  FakeServer::writeFile(out, "old");
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  RunOutput r = run({"pack", proj_, "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(file(out).substr(0, 2), "PK");
  EXPECT_EQ(stdfs::status(out).permissions(), stdfs::perms(0640));
  std::vector<std::string> left;
  for (const auto& e : stdfs::directory_iterator(w)) left.push_back(e.path().filename().string());
  for (const std::string& name : left) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// The bump of a card script that is a link: written through when the link
// stays inside the project (the link stays a link), refused by name when it
// leads outside. The bump's temporary file stands beside the file the link
// leads to, so a "<name>.js.tmp-<digits>" beside the link is not one of its
// own and stays.
TEST_F(OutputsE2E, TheVersionBumpWritesThroughLinksInsideTheProject) {
  const std::string w = fake_.workDir();
  stdfs::remove(proj_ + "/card_report.js");
  write("reports/report.js.txt", reportScript(".setTemplateVersion(3)"));
  link("reports/report.js.txt", proj_ + "/card_report.js");
  FakeServer::writeFile(proj_ + "/card_report.js.tmp-2849", "half a script");
  ASSERT_EQ(::chmod((proj_ + "/card_report.js.tmp-2849").c_str(), 0600), 0);

  RunOutput r = run({"publish", proj_, "--page-parent-dir", "dSales"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Bumped .setTemplateVersion(3) → .setTemplateVersion(4) in card_report.js"), std::string::npos)
      << r.err;
  EXPECT_TRUE(stdfs::is_symlink(proj_ + "/card_report.js"));
  EXPECT_EQ(file(proj_ + "/reports/report.js.txt"), reportScript(".setTemplateVersion(4)"));
  EXPECT_EQ(file(proj_ + "/card_report.js.tmp-2849"), "half a script");
  EXPECT_EQ(r.err.find("card_report.js.tmp-2849"), std::string::npos) << r.err;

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
