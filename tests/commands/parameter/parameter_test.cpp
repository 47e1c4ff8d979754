// Tests of the parameter runs with a scripted client in place of the server:
// a request failing part-way through create, delete or sync leaves the
// project snapshot as it was and prints nothing.
#include "commands/parameter/parameter.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "base/files/fsutil.h"
#include "snapshots/parameter_snapshot.h"
#include "support/scripted_client.h"

namespace tv::commands {
namespace {

using testsupport::ScriptedClient;

// Drives create, delete and sync against a scripted client that answers some requests and fails
// the next, then checks that the run left no trace. The fixture writes a snapshot holding one
// parameter and keeps its bytes; each case names a run, an answer function, the expected error
// text and the number of requests sent by then. An empty answer is turned into the error "boom",
// so a case sets the failing request by what it leaves unanswered. The snapshot directory and the
// output streams are shared by the cases, so they must hold their starting state again after each
// one.
const std::string kA = "aaaaaaaaaaaaaaaaaaaaaaa1";
const std::string kB = "bbbbbbbbbbbbbbbbbbbbbbb2";

// One parameter as the server's query answers it. Both arguments are spliced in unescaped, so they
// must hold no quote or backslash.
std::string record(const std::string& id, const std::string& name) {
  return R"({"dpId":")" + id + R"(","name":")" + name +
         R"(","valueType":"STRING","defaultValue":"a","optionValue":["a"],"freeze":false})";
}

class ParameterRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = files::makeTempDir("tarnvue-parameter-");
    ASSERT_TRUE(d.ok());
    dir_ = *d;
    DynamicParameter p;
    p.DPID = kA;
    p.Name = "region";
    p.ValueType = "STRING";
    p.DefaultValue = "a";
    p.OptionValue = {"a"};
    ASSERT_FALSE(snapshots::writeDynamicParameterSnapshot(dir_, {p}));
    // The bytes are read back from the written file, so the later comparison shows a change of
    // formatting as well as one of content.
    before_ = *files::readFile(snapshotPath());
  }
  void TearDown() override { (void)files::removeAll(dir_); }  // best effort: a leftover under /tmp fails no test
  std::string snapshotPath() const { return dir_ + "/dynamic-parameters.js"; }

  // The built tarnvue is the program whose build of a snapshot is measured.
  ParameterDeps deps(const std::shared_ptr<ScriptedClient>& client) {
    // The lambda holds its own shared pointer, so the client lives as long as the deps do, and the
    // test can still read its request list afterwards.
    return ParameterDeps{[client]() -> Result<std::shared_ptr<const clifetch::Doer>> {
                           return std::shared_ptr<const clifetch::Doer>(client);
                         },
                         Streams{out_, err_}, tool_};
  }

  measure::ToolProgram tool_ = *child::Program::open(TARNVUE_BIN);
  std::string dir_, before_;
  std::ostringstream out_, err_;
};

TEST_F(ParameterRunTest, FailuresPartWayLeaveTheSnapshotAndOutputAlone) {
  struct Case {
    const char* name;
    std::function<Error(const ParameterDeps&)> run;
    // The answer to "<method> <path>": empty means the request fails with "boom".
    std::function<std::string(const std::string&, int)> answer;
    std::string error;
    size_t requests;
  };
  // Create sends this same query twice, before the add and again to read the new parameter back,
  // so the text alone does not tell the two apart.
  const std::string nameQuery = "GET /api/dynamic-parameter/query?freeze=false&name=channel";
  const Case cases[] = {
      {"create: the add fails",
       [this](const ParameterDeps& d) {
         ParameterCreateOptions o;
         o.name = "channel";
         o.type = "text";
         o.defaultValue = "x";
         o.options = {"x"};
         o.dir = dir_;
         return RunParameterCreate(o, d);
       },
       [&](const std::string& req, int) { return req == nameQuery ? std::string("[]") : std::string(); },
       "create global parameter: boom", 2},
      {"create: the read-back fails",
       [this](const ParameterDeps& d) {
         ParameterCreateOptions o;
         o.name = "channel";
         o.type = "text";
         o.defaultValue = "x";
         o.options = {"x"};
         o.dir = dir_;
         return RunParameterCreate(o, d);
       },
       [&](const std::string& req, int n) {
         // n is the number of earlier requests with the same text. The first query (n = 0) finds
         // no parameter of that name, the add gets "{}", and the second query (n = 1) fails, which
         // makes three requests.
         if (req == nameQuery) return n == 0 ? std::string("[]") : std::string();
         return std::string("{}");
       },
       "read created global parameter: query global parameters: boom", 3},
      {"delete: the freeze fails",
       [this](const ParameterDeps& d) {
         ParameterDeleteOptions o;
         // The spaces around the ID are kept in the error text, which is why the expected message
         // has two spaces before the ID and one after it.
         o.dpId = " " + kA + " ";
         o.dir = dir_;
         return RunParameterDelete(o, d);
       },
       [](const std::string&, int) { return std::string(); }, "delete global parameter  " + kA + " : boom", 1},
      {"sync: the second read fails",
       [this](const ParameterDeps& d) {
         ParameterSyncOptions o;
         o.dpIds = {kA, kB};
         o.dir = dir_;
         return RunParameterSync(o, d);
       },
       [](const std::string& req, int) {
         // The first ID is answered with a changed name, so a sync that wrote each parameter as it
         // arrived would alter the snapshot before the second read failed.
         return req.find("dpId=" + kA) != std::string::npos ? "[" + record(kA, "renamed") + "]" : std::string();
       },
       "query global parameters: boom", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, int> calls;
    auto client = std::make_shared<ScriptedClient>(
        [&](const std::string& method, const std::string& path) -> Result<std::string> {
          std::string req = method + " " + path;
          // The post-increment passes the count from before this request, so the first one of its
          // text sees 0.
          std::string a = c.answer(req, calls[req]++);
          if (a.empty()) return Error::New("boom");
          return a;
        });
    // The stream is shared by the cases, so it is emptied to make the check below speak of this
    // run alone.
    out_.str("");
    Error e = c.run(deps(client));
    ASSERT_TRUE(e);
    EXPECT_EQ(e.message(), c.error);
    EXPECT_EQ(client->requests.size(), c.requests);
    EXPECT_EQ(*files::readFile(snapshotPath()), before_);
    EXPECT_EQ(out_.str(), "");
  }
}

}  // namespace
}  // namespace tv::commands
