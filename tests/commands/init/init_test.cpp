// Tests of init: the --alias parsing, and the run with a scripted client in
// place of the server (which checks come before a client is made, and what
// a run writes into the project and onto its streams).
#include "commands/init/init.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/files/fsutil.h"
#include "support/scripted_client.h"

namespace tv::commands {
namespace {

using testsupport::ScriptedClient;

// Checks alias parsing on its own, then whole runs of RunInit in a temporary project with a
// scripted client. parseInitAliases returns one alias per dataset ID, in the order of the IDs,
// with an empty string where none was given. RunInitTest holds the directory, client, streams and
// client counter that deps() hands to a run; GoogleTest builds a new fixture for each test, so
// they start fresh.
TEST(ParseInitAliases, PositionalForm) {
  std::vector<std::string> ids = {"a", "b", "c"};
  EXPECT_EQ(*parseInitAliases("  ", ids), (std::vector<std::string>{"", "", ""}));
  // A blank entry keeps its position, so Z still goes to the third ID. In the next case a list
  // that is too short is filled up with empty aliases.
  EXPECT_EQ(*parseInitAliases("X, ,Z", ids), (std::vector<std::string>{"X", "", "Z"}));
  EXPECT_EQ(*parseInitAliases("X,Y", ids), (std::vector<std::string>{"X", "Y", ""}));
  EXPECT_EQ(*parseInitAliases("_a,$b,c12", ids), (std::vector<std::string>{"_a", "$b", "c12"}));
  EXPECT_EQ(parseInitAliases("W,X,Y,Z", ids).error().message(), "--alias has 4 entries but only 3 dsId(s) given");
  // Empty entries count as well: three commas make four entries for three IDs.
  EXPECT_EQ(parseInitAliases(",,,", ids).error().message(), "--alias has 4 entries but only 3 dsId(s) given");
  // Non-ASCII letters are refused along with a leading digit, a hyphen and an inner blank.
  for (std::string bad : {"1x", "a-b", "数据", "a b", "é"}) {
    EXPECT_EQ(parseInitAliases(bad, ids).error().message(), "alias \"" + bad + "\" is not a valid JS identifier");
  }
}

TEST(ParseInitAliases, PairForm) {
  std::vector<std::string> ids = {"a", "b", "a"};
  // The ID "a" occurs twice, so its pairs are used up in order: X goes to the first "a" and Z to
  // the second, wherever the pair for "b" stands.
  EXPECT_EQ(*parseInitAliases("b=Y, a = X ,a=Z", ids), (std::vector<std::string>{"X", "Y", "Z"}));
  // Empty entries are skipped in this form instead of taking a position.
  EXPECT_EQ(*parseInitAliases("a=X,,", ids), (std::vector<std::string>{"X", "", ""}));
  // The pair is split at its first equals sign, which leaves "X=1" as the alias.
  EXPECT_EQ(parseInitAliases("a=X=1", {"a"}).error().message(), "alias \"X=1\" is not a valid JS identifier");
  // One "a" among the IDs can take one pair, so the second finds nothing left to match.
  EXPECT_EQ(parseInitAliases("a=X,a=Y", {"a"}).error().message(),
            "--alias dsId \"a\" has no (remaining) matching positional argument");
  EXPECT_EQ(parseInitAliases("c=X", ids).error().message(),
            "--alias dsId \"c\" has no (remaining) matching positional argument");
  for (std::string bad : {"=X", "a=", " = ", "X"}) {
    // The leading "a=Q," forces the pair form; a lone "X" would be read as a positional alias. The
    // message quotes the entry after trimming, so " = " appears as "=".
    EXPECT_EQ(parseInitAliases("a=Q," + bad, ids).error().message(),
              "invalid --alias pair \"" + std::string(bad == " = " ? "=" : bad) + "\" (expected dsId=alias)");
  }
  // The first error stops: an invalid alias before a missing dsId.
  EXPECT_EQ(parseInitAliases("a=9,z=Q", ids).error().message(), "alias \"9\" is not a valid JS identifier");
}

class RunInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = files::makeTempDir("tarnvue-init-");
    ASSERT_TRUE(d.ok());
    root_ = *d;
    // Not created here, so a test can tell from its absence that a run wrote nothing.
    dir_ = root_ + "/proj";
  }
  void TearDown() override { (void)files::removeAll(root_); }  // best effort: a leftover under /tmp fails no test

  // A factory handing out `client_`, counting how often it was asked, and
  // the built tarnvue as the program whose build is measured.
  InitDeps deps() {
    // The factory captures the fixture, so the result must not be used beyond the test that asked
    // for it.
    return InitDeps{[this]() -> Result<std::shared_ptr<const clifetch::Doer>> {
                      ++clientsMade_;
                      // The call is counted before this check, so a failing factory still shows up
                      // in clientsMade_.
                      if (clientError_) return clientError_;
                      return std::shared_ptr<const clifetch::Doer>(client_);
                    },
                    Streams{out_, err_}, tool_};
  }

  std::string root_, dir_;
  // Opened while the fixture is constructed, before SetUp, so the program named by TARNVUE_BIN has
  // to exist by then.
  measure::ToolProgram tool_ = *child::Program::open(TARNVUE_BIN);
  std::shared_ptr<ScriptedClient> client_ =
      std::make_shared<ScriptedClient>([](const std::string&, const std::string& path) -> Result<std::string> {
        if (path == "/api/data-source/ds1") {
          return std::string(R"({"response":{"name":"订单","columns":[{"fdId":"f1","name":"金额","fdType":"DOUBLE"}]}})");
        }
        // Every path other than the one for ds1 ends here, so any other dataset ID is unknown to
        // this server.
        return Error::New("API 404");
      });
  Error clientError_;
  int clientsMade_ = 0;
  std::ostringstream out_, err_;
};

TEST_F(RunInitTest, WritesTheSnapshotThroughTheInjectedClientAndStreams) {
  InitOptions opts;
  // The same ID twice with two aliases: the request list below must hold one GET, while the
  // snapshot defines the dataset once per alias.
  opts.dsIds = {"ds1", "ds1"};
  opts.alias = "A,B";
  opts.dir = dir_;
  ASSERT_FALSE(RunInit(opts, deps()));
  EXPECT_EQ(clientsMade_, 1);
  EXPECT_EQ(client_->requests, (std::vector<std::string>{"GET /api/data-source/ds1"}));
  Result<std::string> js = files::readFile(dir_ + "/schema.js");
  ASSERT_TRUE(js.ok());
  EXPECT_NE(js->find("defineDataset(\"ds1\", [\n"
                     "    { fdId: \"f1\", name: \"金额\", fdType: \"DOUBLE\" }\n"
                     "], { alias: \"A\" });\n"),
            std::string::npos)
      << *js;
  EXPECT_NE(js->find("], { alias: \"B\" });\n"), std::string::npos) << *js;
  // Progress goes to the error stream and the field list to standard output. "Fetched" appears
  // once for the single request, yet two datasets are counted.
  EXPECT_EQ(err_.str(), "Fetched 订单: 1 fields\nGenerated " + dir_ + "/schema.js (2 dataset(s))\n");
  EXPECT_EQ(out_.str(),
            "字段清单（card 脚本用 f(\"字段名\") 按名称引用，无需再读 schema.js）：\n"
            "## 订单（dsId ds1，JS 变量 A，1 字段）\n"
            "- 金额 [DOUBLE]\n"
            "## 订单（dsId ds1，JS 变量 B，1 字段）\n"
            "- 金额 [DOUBLE]\n");
}

TEST_F(RunInitTest, RefusedInputNeverMakesAClient) {
  clientError_ = Error::New("no client here");
  struct Case {
    std::vector<std::string> dsIds;
    std::string alias;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{"ds1"}, "A,B", "--alias has 2 entries but only 1 dsId(s) given"},
           {{"ds1", "../x"}, "", "dataset ID "},
           {{"ds1"}, "", "auth: no client here"},  // valid input: the factory's failure, wrapped
       }) {
    InitOptions opts;
    opts.dsIds = c.dsIds;
    opts.alias = c.alias;
    opts.dir = dir_;
    // The fixture lives through all rows, so the counter has to be reset for each of them.
    clientsMade_ = 0;
    Error e = RunInit(opts, deps());
    ASSERT_TRUE(e) << c.error;
    // rfind with position 0 tests for a prefix, which lets the second row give just the start of
    // its message.
    EXPECT_EQ(e.message().rfind(c.error, 0), 0u) << e.message();
    EXPECT_EQ(clientsMade_, c.error.rfind("auth:", 0) == 0 ? 1 : 0) << c.error;
  }
  // Also covers the row with valid input: the directory is not created when the factory fails.
  EXPECT_FALSE(files::fileExists(dir_));
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(RunInitTest, AFailedFetchWritesNothing) {
  std::string before = "// hand-made\n";
  ASSERT_FALSE(files::makeDirAll(dir_, 0755));
  ASSERT_FALSE(files::atomicWriteFile(dir_ + "/schema.js", before));
  InitOptions opts;
  // The first ID can be fetched and the second cannot, so a run that wrote after each fetch would
  // already have changed the file.
  opts.dsIds = {"ds1", "gone"};
  opts.dir = dir_;
  // With force set, the existing schema.js is no ground for refusal, and the error has to come
  // from the fetch.
  opts.force = true;
  Error e = RunInit(opts, deps());
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "fetch schema for gone: 数据集 gone 不存在，按名称搜索也未找到匹配项");
  EXPECT_EQ(*files::readFile(dir_ + "/schema.js"), before);
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace tv::commands
