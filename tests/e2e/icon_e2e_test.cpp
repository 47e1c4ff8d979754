// End-to-end tests of icon list against the stand-in sibling client: the
// table, the JSON output, ordering, the group filter and server failures.
#include <gtest/gtest.h>

#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

// Five groups in a deliberately mixed order. gC2 stands before gC1 under the same name, so sorting
// has to fall back to the ID; gA has no icons member while gC2 and gD have an empty list, which
// the JSON output must keep apart; and the colors of gC2 list z before a, to show that keys come
// out sorted.
const char* const kGroups = R"({"body":{"result":"OK","response":[
  {"iconGroupId":"gA","name":"A","isHidden":true,"isBuiltIn":false},
  {"iconGroupId":"gB","name":"B <&>","isHidden":false,"isBuiltIn":false,"icons":[{"iconId":"i1"},{"iconId":"i2"}]},
  {"iconGroupId":"gC2","name":"C","isHidden":false,"isBuiltIn":true,"icons":[],"colors":{"z":"#000","a":"#fff"}},
  {"iconGroupId":"gC1","name":"C","isHidden":false,"isBuiltIn":true,"icons":[{"iconId":"x"}]},
  {"iconGroupId":"gD","name":"D","isHidden":true,"isBuiltIn":true,"icons":[]}
]}})";

// Each test gets a fresh fixture, and with it a fake server of its own, so neither routes nor
// logged requests carry over from one test to the next.
class IconE2E : public ::testing::Test {
 protected:
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  FakeServer fake_;
};

TEST_F(IconE2E, TableSortedVisibleBuiltInNameID) {
  fake_.route("GET", "/api/icon-group/list", kGroups);
  RunOutput r = run({"icon", "list"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Built-in groups come first, then visible before hidden, then name, then ID: gC1 and gC2 tie on
  // the first three and are settled by the ID. A missing and an empty icon list both count 0 and
  // leave blank cells padded to the column width.
  EXPECT_EQ(r.out,
            "BUILT_IN  HIDDEN  NAME   GROUP_ID  ICON_COUNT  ICON_IDS\n"
            "true      false   C      gC1       1           x\n"
            "true      false   C      gC2       0           \n"
            "false     false   B <&>  gB        2           i1,i2\n"
            "true      true    D      gD        0           \n"
            "false     true    A      gA        0           \n");
  EXPECT_EQ(r.err, "");
  std::vector<json::Value> log = fake_.log();
  // One listing costs exactly one request, whose command variable joins the subcommand words with
  // a dot.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].get("env")->get("TARNWERK_REQUEST_COMMAND")->asString(), "icon.list");
}

TEST_F(IconE2E, JsonUnescapedWithNullIcons) {
  fake_.route("GET", "/api/icon-group/list", kGroups);
  // The blanks and capitals are intended: the format is matched after trimming and without regard
  // to case, and the group ID after trimming.
  RunOutput r = run({"icon", "list", "-f", " JSON ", "--group", " gB "});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "[\n"
            "  {\n"
            "    \"iconGroupId\": \"gB\",\n"
            "    \"name\": \"B <&>\",\n"
            "    \"isHidden\": false,\n"
            "    \"isBuiltIn\": false,\n"
            "    \"icons\": [\n"
            "      {\n"
            "        \"iconId\": \"i1\"\n"
            "      },\n"
            "      {\n"
            "        \"iconId\": \"i2\"\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "]\n");
  // gA was sent without icons, which prints as null; the empty list of gC2 below stays [].
  r = run({"icon", "list", "--format", "json", "--group", "gA"});
  EXPECT_NE(r.out.find("\"icons\": null"), std::string::npos) << r.out;
  r = run({"icon", "list", "--format", "json", "--group", "gC2"});
  EXPECT_NE(r.out.find("\"colors\": {\n      \"a\": \"#fff\",\n      \"z\": \"#000\"\n    },\n    \"icons\": []"),
            std::string::npos)
      << r.out;
}

TEST_F(IconE2E, EmptyEnvironment) {
  // The result word is lower case here and upper case in kGroups; both count as success.
  fake_.route("GET", "/api/icon-group/list", R"({"body":{"result":"ok","response":[]}})");
  // Without rows the columns shrink to their headings, so NAME is narrower than in the sorted
  // table.
  EXPECT_EQ(run({"icon", "list"}).out, "BUILT_IN  HIDDEN  NAME  GROUP_ID  ICON_COUNT  ICON_IDS\n");
  EXPECT_EQ(run({"icon", "list", "-f", "json"}).out, "null\n");
}

TEST_F(IconE2E, Failures) {
  fake_.route("GET", "/api/icon-group/list", kGroups);
  RunOutput r = run({"icon", "list", "--group", " none "});
  EXPECT_EQ(r.exitCode, 1);
  // The message quotes the argument as typed, blanks included, although matching trims it.
  EXPECT_EQ(r.err, "Error: cannot find icon group \" none \" in the current BI environment\n");

  // Clearing the log lets the check below speak for the yaml run alone: a bad format is refused
  // before any request.
  fake_.clearLog();
  r = run({"icon", "list", "-f", "yaml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: unsupported format \"yaml\"; use text or json\n");
  EXPECT_TRUE(fake_.log().empty());
}

TEST_F(IconE2E, ServerFailures) {
  struct Case {
    const char* reply;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"status":403,"message":"无权限"})",
            "fetch icon groups: CLI fetch 失败 (GET /api/icon-group/list): API 403 Forbidden (GET /api/icon-group/list): "
            "message=无权限"},
           {R"({"text":"<html>"})", "decode icon groups: "},
           {R"({"body":{"response":{"a":1}}})", "decode icon groups: "},
       }) {
    // A server per case keeps the replies apart, since each case answers the same path.
    FakeServer fake;
    fake.route("GET", "/api/icon-group/list", c.reply);
    RunOutput r = runTarnvue({"icon", "list"}, fake.env());
    EXPECT_EQ(r.exitCode, 1);
    // 7 is the length of "Error: ". Comparing just the start leaves the decoder's own wording
    // after "decode icon groups: " open.
    EXPECT_EQ(r.err.substr(0, 7 + c.error.size()), "Error: " + c.error) << r.err;
  }
}

// A refusal in the answer reads as the command words it: the server's
// message, else its result word, after "fetch icon groups: " alone.
TEST_F(IconE2E, RefusalsAreWordedByTheCommand) {
  struct Case {
    const char* reply;
    std::string err;
  };
  // The last case carries both a refusing result and an empty response list: the refusal must win
  // over an empty table, and its text is taken from error.message as there is no message at the
  // top.
  for (const Case& c : std::vector<Case>{
           {R"({"body":{"result":"fail","message":"服务繁忙"}})", "Error: fetch icon groups: 服务繁忙\n"},
           {R"({"body":{"result":"fail"}})", "Error: fetch icon groups: result=fail\n"},
           {R"({"body":{"result":"DENIED","error":{"message":"无权限"},"response":[]}})",
            "Error: fetch icon groups: 无权限\n"},
       }) {
    FakeServer fake;
    fake.route("GET", "/api/icon-group/list", c.reply);
    RunOutput r = runTarnvue({"icon", "list"}, fake.env());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace tv::e2e
