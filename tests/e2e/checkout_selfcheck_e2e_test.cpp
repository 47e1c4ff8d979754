// End-to-end tests of a checkout through the whole build road: the example
// server's page checked out passes its self-check and packs; a card the
// build refuses fails the self-check and leaves the project for repair; and
// every later build refuses a base copied for a new card or a card cloned
// onto another card's base.
#include <gtest/gtest.h>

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

// Both IDs double as file names under examples/fake-server/data/checkout, since SetUp builds the
// paths from them, and they reappear in the expected messages. Changing one means renaming its
// example file.
const char* const kPageId = "pSalesOverview0000000001";
const char* const kCardId = "cRegionSales000000000001";

// Reads from the source tree through TARNVUE_SOURCE_DIR, so the tests run against the same files
// the example server ships and break when those drift from what checkout accepts.
std::string example(const std::string& rel) {
  return FakeServer::readFile(std::string(TARNVUE_SOURCE_DIR) + "/examples/fake-server/" + rel);
}

// gtest builds a new fixture for each test, so a test may overwrite the fake server's answers or
// the project without affecting the others.
class CheckoutSelfCheckE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.writeData("dynamic_parameters", example("data/dynamic_parameters.json"));
    fake_.writeCheckoutFixture("pages", kPageId, example(std::string("data/checkout/pages/") + kPageId + ".json"));
    fake_.writeCheckoutFixture("cards", kCardId, example(std::string("data/checkout/cards/") + kCardId + ".json"));
    // The page and card answers are copied whole, but the dataset answer sits inside a route file,
    // so only its reply.body is cut out and written as the fixture.
    auto route = json::parse(example("routes/10-dataset-sales.json"));
    // A fatal failure in SetUp keeps the test body from running, and it stops here before the next
    // line reads a value that was never parsed.
    ASSERT_TRUE(route.ok());
    fake_.writeCheckoutFixture("datasets", "ds_sales", json::write(*route->get("reply")->get("body")));
    // Only the parent folder is made. The project folder dir_ is left for checkout to create.
    stdfs::create_directories(fake_.workDir());
    dir_ = fake_.workDir() + "/proj";
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }

  FakeServer fake_;
  std::string dir_;
};

TEST_F(CheckoutSelfCheckE2E, TheExamplePagePassesItsSelfCheckAndPacks) {
  RunOutput r = run({"checkout", kPageId, "-d", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Comparing from the last "Checked out" to the end of stderr requires the summary to be the
  // final output. If the phrase is missing, rfind gives npos and substr throws, which also fails
  // the test.
  EXPECT_EQ(r.err.substr(r.err.rfind("Checked out")),
            std::string("Checked out page ") + kPageId + " (销售概览) to " + dir_ + " with 1 card(s)\n");
  RunOutput pack = run({"pack", dir_, "-o", fake_.workDir() + "/p.zip"});
  EXPECT_EQ(pack.exitCode, 0) << pack.err;
  EXPECT_NE(pack.err.find("(1 cards, 1 page(s))"), std::string::npos) << pack.err;
}

TEST_F(CheckoutSelfCheckE2E, ACardTheBuildRefusesFailsTheSelfCheckAndStays) {
  std::string card = example(std::string("data/checkout/cards/") + kCardId + ".json");
  const std::string from = "\"chartType\":\"BASIC_BAR\"";
  ASSERT_NE(card.find(from), std::string::npos);
  // The answer is edited as text so that the chart type is the only difference from the card that
  // passes in the test above.
  card.replace(card.find(from), from.size(), "\"chartType\":\"NO_SUCH_CHART\"");
  // Replaces the answer SetUp stored, so it has to come before the checkout that fetches it.
  fake_.writeCheckoutFixture("cards", kCardId, card);
  RunOutput r = run({"checkout", kPageId, "-d", dir_});
  EXPECT_EQ(r.exitCode, 1);
  const std::string head = "Error: checkout 工程已写入 " + dir_ + "，但自检未通过（修复后才能 preview/publish）: ";
  EXPECT_NE(r.err.find(head), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("NO_SUCH_CHART"), std::string::npos) << r.err;
  // The exit code is 1, yet the manifest and page.js must both be there, because the error tells
  // the user to repair the project in place.
  EXPECT_TRUE(stdfs::exists(dir_ + "/.tarnvue/manifest.json"));
  EXPECT_TRUE(stdfs::exists(dir_ + "/page.js"));
}

TEST_F(CheckoutSelfCheckE2E, LaterBuildsRefuseCopiedAndClonedBases) {
  ASSERT_EQ(run({"checkout", kPageId, "-d", dir_}).exitCode, 0);
  // Both paths are relative to the project folder, the form attachCard takes in a script. The
  // second lacks only the final "o", so it names no file.
  const std::string base = std::string(".tarnvue/base/cards/") + kCardId + ".json";
  const std::string mistyped = std::string(".tarnvue/base/cards/") + kCardId + ".jsn";
  struct Case {
    const char* name;
    std::string script;
    std::string want;
  };
  // In the last case the first registration is the legitimate one. Only the second breaks the
  // rule, by pairing another ID with a base whose own card is kCardId.
  const std::vector<Case> cases = {
      {"copied base",
       "registerCard(attachCard(\"" + std::string(kCardId) + "\", \"mine.json\").build());\n",
       std::string("attached card ") + kCardId +
           " uses mine.json, which is not recorded in checkout manifest; do not copy checkout JSON to create new "
           "resources, use createCard/createSelector/etc. instead"},
      {"mistyped base path: told first that no such file is there",
       "registerCard(attachCard(\"" + std::string(kCardId) + "\", \"" + mistyped + "\").build());\n",
       std::string("attached card ") + kCardId + " uses " + mistyped +
           ", which does not exist; the checkout's base snapshots are the files under .tarnvue/ that its scripts "
           "name"},
      {"cloned card",
       "registerCard(attachCard(\"" + std::string(kCardId) + "\", \"" + base + "\").build());\n" +
           "registerCard(attachCard(\"cOther0000000000000000001\", \"" + base + "\").build());\n",
       std::string("attached card cOther0000000000000000001 uses base JSON for card ") + kCardId +
           "; attachCard must keep the checkout card id, create a new card with createCard instead of cloning JSON"},
  };
  // The copy really exists and has the same bytes as the recorded base, so the first case can only
  // be refused for being absent from the manifest, not for a missing file.
  stdfs::copy_file(dir_ + "/" + base, dir_ + "/mine.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The checked-out script is replaced by one that breaks the rule.
    for (const auto& e : stdfs::directory_iterator(dir_)) {
      // rfind with position 0 is a starts-with test. It also removes the previous case's
      // card_01_x.js, so each pack sees one card script, while page.js stays.
      if (e.path().filename().string().rfind("card_", 0) == 0) stdfs::remove(e.path());
    }
    FakeServer::writeFile(dir_ + "/card_01_x.js", c.script);
    RunOutput r = run({"pack", dir_, "-o", fake_.workDir() + "/p.zip"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("checkout project " + dir_ + ": " + c.want), std::string::npos) << r.err;
  }
}

// A card answer that names no card could not be read back as the card's
// base: both roads refuse it before anything is written, with one message,
// and leave the tree as it was.
TEST_F(CheckoutSelfCheckE2E, ACardAnswerThatNamesNoCardIsRefusedBeforeWriting) {
  // A good checkout comes first so that --overwrite and --refresh-base have a complete project
  // they could damage.
  ASSERT_EQ(run({"checkout", kPageId, "-d", dir_}).exitCode, 0);
  struct Case {
    std::string answer;
    std::string why;
  };
  const std::vector<Case> cases = {
      {R"({"result":"ok","response":null})", "its response is a JSON null"},
      {R"({"result":"ok","response":"gone"})", "its response is a JSON string"},
      {R"({"result":"ok","response":{"name":"没有编号"}})", "its response holds no cdId"},
      {R"({"result":"ok"})", "it holds no cdId and no response"},
      {R"([{"cdId":"x"}])", "it is a JSON array"},
  };
  const std::string other = fake_.workDir() + "/fresh";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    fake_.writeCheckoutFixture("cards", kCardId, c.answer);
    // Taken after the answer is swapped, so any difference found later comes from the binary. The
    // same snapshot serves all three runs, and since it has no "fresh" folder, even creating an
    // empty one would fail if treeContents lists folders.
    const auto before = treeContents(fake_.workDir());
    const std::string want = std::string("Error: card ") + kCardId + ": the answer names no card (" + c.why +
                             "), so the project could not read it back as the card's base; nothing was written\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"checkout", kPageId, "-d", other},
          std::vector<std::string>{"checkout", kPageId, "-d", dir_, "--overwrite"},
          std::vector<std::string>{"checkout", kPageId, "-d", dir_, "--refresh-base"}}) {
      RunOutput r = run(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "");
      // Equality rather than a search: stderr may hold this one line and nothing else, whichever
      // way checkout was called.
      EXPECT_EQ(r.err, want);
      EXPECT_EQ(treeContents(fake_.workDir()), before);
    }
  }
}

// A refresh whose swap is complete keeps the new bases even when the
// self-check then fails; the message says so and names the script that no
// longer fits them.
TEST_F(CheckoutSelfCheckE2E, ARefreshKeepsItsNewBasesAndNamesTheScriptThatNoLongerFits) {
  // The script is generated while the card is still BASIC_BAR. The answer changes only afterwards,
  // so the refresh brings in a base the existing script was not written for.
  ASSERT_EQ(run({"checkout", kPageId, "-d", dir_}).exitCode, 0);
  std::string card = example(std::string("data/checkout/cards/") + kCardId + ".json");
  const std::string from = "\"chartType\":\"BASIC_BAR\"";
  ASSERT_NE(card.find(from), std::string::npos);
  card.replace(card.find(from), from.size(), "\"chartType\":\"NO_SUCH_CHART\"");
  fake_.writeCheckoutFixture("cards", kCardId, card);
  RunOutput r = run({"checkout", kPageId, "-d", dir_, "--refresh-base"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string script = std::string("card_01_") + kCardId + ".js";
  const std::string base = dir_ + "/.tarnvue/base/cards/" + kCardId + ".json";
  const std::string tail = "Error: --refresh-base 已完成，新基底已保留在 " + dir_ + "（不会回滚），但自检未通过：脚本 " + script +
                           " 与新基底不再相符，请按新基底修改它（修复后才能 preview/publish）: " + script +
                           ": convert attached card 0 (" + kCardId + "): normalize base JSON " + base + ": card " +
                           kCardId +
                           ": unsupported chartType \"NO_SUCH_CHART\"; this tarnvue version cannot republish this card "
                           "type safely\n";
  // Guards the unsigned subtraction below, which would wrap around if stderr were shorter than the
  // expected tail.
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
  // Together these show a finished swap despite exit code 1: the base on disk already holds the
  // new chart type, and no backup folder remains to roll back from.
  EXPECT_NE(FakeServer::readFile(base).find("NO_SUCH_CHART"), std::string::npos);
  EXPECT_FALSE(stdfs::exists(dir_ + "/.tarnvue-refresh-backup"));
}

}  // namespace
}  // namespace tv::e2e
