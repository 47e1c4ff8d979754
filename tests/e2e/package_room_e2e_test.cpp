// The room `pack` takes, through the real binary under a limit on the size
// of any file it writes (prlimit's RLIMIT_FSIZE, which needs no privilege;
// SIGXFSZ ignored, so that a write past it fails with "file too large"):
// the descriptor is deflated into the archive as it is written, never put
// anywhere whole and uncompressed, so a package whose descriptor is many
// times the limit packs under it, the very bytes it packs without it, to a
// file or to a pipe; and an archive that cannot be written is named with
// the entry and the folder it was being written in, leaving nothing behind.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/fixture.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;
namespace stdfs = std::filesystem;

constexpr const char* kPageID = "p00000000000000000000001";

class PackageRoomE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::signal(SIGXFSZ, SIG_IGN);  // inherited by the children
    proj_ = tmp_.path() + "/shop";
    sysTmp_ = tmp_.path() + "/tmp";
    stdfs::create_directories(proj_);
    stdfs::create_directories(sysTmp_);
  }
  void TearDown() override { std::signal(SIGXFSZ, previous_); }
  void write(const std::string& rel, const std::string& text) { writeUnder(proj_, rel, text); }
  // `cards` bar cards on one dataset of `columns` columns (each card's
  // dataset info lists every column), placed by one page.
  void wideProject(int cards, int columns, const std::string& pageExtra = "") {
    std::string schema = "defineDataset('ds_wide', [\n";
    for (int i = 0; i < columns; ++i) {
      schema += "  {fdId: 'fd_" + std::to_string(i) + "', name: 'name_" + std::to_string(i) +
                "', fdType: 'STRING', alias: 'al_" + std::to_string(i) + "'},\n";
    }
    write("schema.js", schema + "], {displayType: 'MYSQL'});\n");
    std::string page = "var page = createPage('All').setId('" + std::string(kPageID) + "')" + pageExtra + ";\n";
    for (int i = 0; i < cards; ++i) {
      char id[32];
      std::snprintf(id, sizeof id, "w%023d", i);
      write("card_" + std::to_string(i) + ".js",
            "registerCard(createCard(ChartType.BASIC_BAR, 'wide " + std::to_string(i) + "').setId('" + id +
                "').bindDataset('ds_wide').addRow(f('name_" + std::to_string(i % columns) +
                "')).addMetric(f('name_" + std::to_string((i + 1) % columns) +
                "', {aggrType: AggrType.COUNT})).build());\n");
    }
    page += "for (var i = 0; i < " + std::to_string(cards) + "; i++) page.addFullWidthCard(i);\n";
    write("page.js", page + "registerPage(page.build());\n");
  }
  // pack under a limit of `limit` bytes per file written (none for 0).
  RunOutput pack(const std::string& output, long limit = 0) {
    std::vector<std::string> env = fixedRunEnv();
    env.push_back("TMPDIR=" + sysTmp_);
    std::vector<std::string> args = {"pack", proj_, "-o", output};
    if (limit == 0) return runTarnvue(args, env);
    args.insert(args.begin(), {"--fsize=" + std::to_string(limit), TARNVUE_BIN});
    return runProgram("/usr/bin/prlimit", args, env);
  }
  std::string out(const std::string& name) { return tmp_.path() + "/" + name; }

  TempDir tmp_;
  std::string proj_, sysTmp_;
  void (*previous_)(int) = nullptr;
};

TEST_F(PackageRoomE2E, ADescriptorManyTimesTheLimitPacksUnderIt) {
  wideProject(100, 1500);
  const RunOutput free = pack(out("free.zip"));
  ASSERT_EQ(free.exitCode, 0) << free.err;
  const std::string package = FakeServer::readFile(out("free.zip"));
  auto entries = testsupport::readZipWithLibzip(package);
  ASSERT_EQ(entries.size(), 2u);
  const size_t limit = 4 << 20;
  ASSERT_GT(entries[1].content.size(), 4 * limit);  // the descriptor, uncompressed
  ASSERT_LT(package.size(), limit);

  const RunOutput limited = pack(out("limited.zip"), long(limit));
  ASSERT_EQ(limited.exitCode, 0) << limited.err;
  EXPECT_EQ(limited.err, free.err.substr(0, free.err.find("Package saved")) + "Package saved to " +
                             out("limited.zip") + " (100 cards, 1 page(s))\n");
  EXPECT_TRUE(FakeServer::readFile(out("limited.zip")) == package);
  // To a pipe, through a file of the temporary folder.
  const RunOutput piped = pack("/dev/stdout", long(limit));
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_TRUE(piped.out == package);
  EXPECT_TRUE(stdfs::is_empty(sysTmp_));
  EXPECT_EQ(listDir(tmp_.path()), (std::vector<std::string>{"free.zip", "limited.zip", "shop", "tmp"}));
}

TEST_F(PackageRoomE2E, AnArchiveThatCannotBeWrittenIsNamedAndLeavesNothing) {
  wideProject(2, 3, ".setLayoutSetting({page: {background: {image: {uploadPath: 'img/bg.png'}}}})");
  // A picture that does not compress, past the limit.
  std::string picture(std::string("\x89PNG\r\n\x1a\n", 8));
  uint32_t x = 7;
  while (picture.size() < (3u << 20)) {
    x = x * 1103515245u + 12345u;
    picture.push_back(char(x >> 16));
  }
  write("img/bg.png", picture);
  const std::string zip = out("old.zip");
  writeUnder(tmp_.path(), "old.zip", "old package bytes");

  // Into the temporary file beside the output: the output's folder is named.
  RunOutput r = pack(zip, 1 << 20);
  EXPECT_EQ(r.exitCode, 1);
  const std::string tail = ".png: write archive in " + tmp_.path() + ": file too large\n";
  const size_t at = r.err.find("Error: build package: write zip entry PK-");
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
  EXPECT_EQ(FakeServer::readFile(zip), "old package bytes");
  EXPECT_EQ(listDir(tmp_.path()), (std::vector<std::string>{"old.zip", "shop", "tmp"}));

  // Into a file of the temporary folder, for a pipe: its run folder is named.
  r = pack("/dev/stdout", 1 << 20);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  const std::string named = "write archive in " + sysTmp_ + "/tarnvue-zip-";
  EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - std::string(": file too large\n").size()), ": file too large\n");
  EXPECT_TRUE(stdfs::is_empty(sysTmp_));
}

}  // namespace
}  // namespace tv::e2e
