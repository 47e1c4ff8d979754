// Tests of the page tree: the reply envelope, lookups by ID with their
// paths and parents, the subtree test, the listing of a non-empty directory,
// and the directory commands' checks before and after their one write.
#include "live/page_dir.h"

#include <gtest/gtest.h>

#include <sstream>

#include "bridge/clifetch/api_error.h"
#include "live/routed_client.h"

namespace tv::live {
namespace {

// Root R holds D1 (which holds D2 without a parentDirId, which holds page
// P1) and D3; D3 has a blank-padded parentDirId.
const char* const kTree = R"({"id":"R","name":"根","isPage":false,"contents":[
  {"id":"D1","name":"一","parentDirId":"R","isPage":false,"contents":[
    {"id":"D2","name":"二","isPage":false,"contents":[
      {"id":"P1","name":"页","parentDirId":"D2","isPage":true}]}]},
  {"id":"D3","name":"三","parentDirId":" R ","isPage":false,"contents":[]}]})";

// Builds a new tree on each call. A failure is reported with EXPECT because the ASSERT macros
// return without a value and cannot be used in a function that returns one.
pageDirNode tree() {
  pageDirNode root;
  Error e = decodeJSON(*json::parse(kTree), root);
  EXPECT_FALSE(e) << e.message();
  return root;
}

// If "result" is present it must be exactly "ok"; "OK" is a failure. Without it, a "response"
// member is enough for success, and a status or message without a response is a failure. An
// "error" member overrides "ok" unless its message is blank and it has no status. Messages are
// trimmed before they are quoted.
TEST(DecodePageDirResponse, FailuresAndPayloads) {
  struct Case {
    std::string body;
    std::string error;     // empty: success
    std::string response;  // written payload; "<absent>" when none
  };
  const std::vector<Case> cases = {
      {"", "服务端返回空响应", ""},
      {" \n\t", "服务端返回空响应", ""},
      {R"({"result":"ok"})", "", "<absent>"},
      {R"({"result":"ok","response":null})", "", "null"},
      {R"( {"result":"ok","response":{"dirId":"d1"}} )", "", R"({"dirId":"d1"})"},
      {R"({"response":[1]})", "", "[1]"},
      {R"({"result":"fail"})", "服务端返回失败: result=fail", ""},
      {R"({"result":"fail","message":" 名称重复 "})", "服务端返回失败: 名称重复", ""},
      {R"({"result":"OK","response":1})", "服务端返回失败: result=OK", ""},
      {R"({"status":1004,"message":"有卡片"})", "服务端返回失败: 有卡片 (status=1004)", ""},
      {R"({"status":7})", "服务端返回失败:  (status=7)", ""},
      {R"({"message":"坏了"})", "服务端返回失败: 坏了 (status=0)", ""},
      {R"({"result":"ok","error":{"status":500,"message":"内部错误"}})", "服务端返回错误: 内部错误 (status=500)", ""},
      {R"({"result":"ok","error":{"message":"  "},"response":2})", "", "2"},
      {"null", "", "<absent>"},
  };
  for (const auto& c : cases) {
    Result<RawResponse> got = decodePageDirResponse(c.body);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok()) << c.body;
      EXPECT_EQ(got.error().message(), c.error) << c.body;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.body << ": " << got.error().message();
    // There are two layers here: the Result says whether the envelope was accepted, the optional
    // inside it whether "response" was present. A response of null is present and is written as
    // "null".
    EXPECT_EQ(got->has_value() ? json::write(**got) : "<absent>", c.response) << c.body;
  }
  // The envelope's code stays findable by the business-status test.
  EXPECT_TRUE(clifetch::HasBusinessStatus(decodePageDirResponse(R"({"status":1004,"message":"x"})").error(), {1004}));
  // Not an envelope: members of the wrong kind, lists, broken JSON.
  for (std::string bad : {R"({"status":"1004"})", R"({"result":1})", R"({"error":"x"})", "[1]", "{oops"}) {
    // The added blanks show that the reply is trimmed before it is quoted: the text after "raw="
    // has to be the bare one.
    Result<RawResponse> got = decodePageDirResponse(" " + bad + " ");
    ASSERT_FALSE(got.ok()) << bad;
    // Start and end of the message are pinned; the parser's own wording between them is left open.
    EXPECT_EQ(got.error().message().rfind("响应不是合法 JSON: ", 0), 0u) << got.error().message();
    EXPECT_TRUE(got.error().message().ends_with("; raw=" + bad)) << got.error().message();
  }
}

// Paths join the names from the root down with " / ". The parent comes from parentDirId after
// trimming, so " R " gives R, and from the directory that lists the node when the member is
// missing, as with D2. The root has an empty parent.
TEST(ResolvePageDir, PathsParentsAndRoot) {
  pageDirNode root = tree();
  struct Case {
    std::string id;
    std::string path, parent;
    bool isRoot;
  };
  for (const auto& c : std::vector<Case>{{"R", "根", "", true},
                                         {" D1 ", "根 / 一", "R", false},
                                         {"D2", "根 / 一 / 二", "D1", false},  // no parentDirId: the listing directory
                                         {"P1", "根 / 一 / 二 / 页", "D2", false},
                                         {"D3", "根 / 三", "R", false}}) {
    std::optional<pageDirLookup> got = resolvePageDir(root, c.id);
    ASSERT_TRUE(got.has_value()) << c.id;
    EXPECT_EQ(got->Path, c.path) << c.id;
    EXPECT_EQ(got->ParentID, c.parent) << c.id;
    EXPECT_EQ(got->IsRoot, c.isRoot) << c.id;
  }
  // A blank ID finds nothing. IDs match in full and by case, so neither "d1" nor the beginning "D"
  // finds D1.
  EXPECT_FALSE(resolvePageDir(root, "  "));
  EXPECT_FALSE(resolvePageDir(root, "d1"));
  EXPECT_FALSE(resolvePageDir(root, "D"));

  // resolvePageDir finds pages as well as directories; requirePageDir is the stricter step that
  // refuses a page. Its last argument opens the error, so a caller can say which of two IDs was
  // wrong.
  EXPECT_EQ(requirePageDir(root, "P1", "目录").error().message(), "目录 P1 是页面（页）不是目录");
  EXPECT_EQ(requirePageDir(root, "X", "父目录").error().message(),
            "父目录 X 不存在，请先用 tarnctl page tree --type dir 查看目录树");
  EXPECT_TRUE(requirePageDir(root, "R", "父目录").ok());
}

// The first ID is the top of the subtree, the second the node looked for. A node counts as part of
// its own subtree, and a page counts like a directory. The relation goes downward: D1 does not
// contain R.
TEST(PageDirSubtreeContains, SelfDescendantsAndStrangers) {
  pageDirNode root = tree();
  EXPECT_TRUE(pageDirSubtreeContains(root, "D1", "D1"));
  EXPECT_TRUE(pageDirSubtreeContains(root, "D1", "D2"));
  EXPECT_TRUE(pageDirSubtreeContains(root, "D1", "P1"));
  EXPECT_FALSE(pageDirSubtreeContains(root, "D1", "D3"));
  EXPECT_FALSE(pageDirSubtreeContains(root, "D1", "R"));
  // A top that is not in the tree contains nothing, not even itself.
  EXPECT_FALSE(pageDirSubtreeContains(root, "X", "X"));
  EXPECT_FALSE(pageDirSubtreeContains(root, "X", "D1"));
}

TEST(FormatPageDirChildren, TwentyLinesDirectoriesFirst) {
  std::vector<pageDirNode> nodes(25);
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].ID = "n" + std::to_string(i);
    nodes[i].Name = "名" + std::to_string(i);
  }
  // Both lists point into nodes, so that vector must keep its size while they are in use.
  std::vector<const pageDirNode*> dirs = {&nodes[0]}, pages;
  for (size_t i = 1; i < 20; ++i) pages.push_back(&nodes[i]);
  // One directory and 19 pages make exactly twenty lines. The limit covers both kinds together,
  // and at twenty there is no line about a remainder.
  std::string twenty = formatPageDirChildren(dirs, pages);
  EXPECT_EQ(twenty.rfind("  [目录] 名0 (n0)\n  [页面] 名1 (n1)\n", 0), 0u) << twenty;
  EXPECT_TRUE(twenty.ends_with("  [页面] 名19 (n19)")) << twenty;
  EXPECT_EQ(twenty.find("其余"), std::string::npos);

  pages.push_back(&nodes[20]);
  // With 21 entries the first twenty are listed and the last is counted in a closing line, so the
  // text has 21 lines.
  std::string over = formatPageDirChildren(dirs, pages);
  EXPECT_TRUE(over.ends_with("  [页面] 名19 (n19)\n  ... 其余 1 项未列出")) << over;
  EXPECT_EQ(formatPageDirChildren({}, {}), "");
}

TEST(MarshalPageDirBody, SortedAndEscaped) {
  EXPECT_EQ(marshalPageDirBody("a<b", "R"), R"({"dirType":"PAGE","name":"a\u003cb","parentDirId":"R"})");
}

// ---- the commands -------------------------------------------------------------------

const std::string kTreeReply = *okReply(kTree);

struct Run {
  Error err;
  std::string out;
};

// Creating takes three steps: read the tree to check the parent, send the write, read the tree
// again to check the outcome. Once the write is accepted, the errors say that the directory exists
// or that the request was submitted, so a user does not simply repeat it.
TEST(RunPageDirCreate, IdOnlyReplyAndReadBackChecks) {
  // N is listed directly under the root but names D3 as its parent. The printed path follows the
  // listing (根 / 新), while the parent check follows parentDirId.
  const std::string created = *okReply(R"({"id":"R","name":"根","contents":[
      {"id":"N","name":"新","parentDirId":"D3","isPage":false}]})");
  struct Case {
    std::string createReply;
    // The tree as read after the write; a Result, so that this second read can fail as well.
    Result<std::string> secondTree;
    std::string error;  // empty: success
  };
  // The new ID is taken from dirId, or from id when dirId is blank or missing, and is trimmed. A
  // dirId that is a number is a decode error, not a missing ID. In the read-back, parent, name and
  // kind are each compared with what was asked for.
  const std::vector<Case> cases = {
      {*okReply(R"({"id":" N "})"), created, ""},
      {*okReply(R"({"dirId":"","id":"N"})"), created, ""},
      {R"({"result":"ok"})", created, R"(创建目录响应缺少 dirId: {"result":"ok"})"},
      {*okReply(R"({"dirId":5})"), created, "解析创建目录响应失败: "},
      {R"({"result":"fail"})", created, "创建页面目录失败: 服务端返回失败: result=fail"},
      {*okReply(R"({"dirId":"N"})"), Error::New("boom"), "目录已创建 (N)，但回读目录树失败: 获取页面目录树失败: boom"},
      {*okReply(R"({"dirId":"Z"})"), created, "创建请求已提交，但回读时目录 Z 不在目录树中"},
      {*okReply(R"({"dirId":"N"})"),
       *okReply(R"({"id":"R","name":"根","contents":[{"id":"N","name":"旧","parentDirId":"D1"}]})"),
       R"(创建请求已提交，但回读父目录为 "D1"，期望 "D3")"},
      {*okReply(R"({"dirId":"N"})"),
       *okReply(R"({"id":"R","name":"根","contents":[{"id":"N","name":"旧","parentDirId":"D3"}]})"),
       R"(创建请求已提交，但回读名称为 "旧"，期望 "新")"},
      {*okReply(R"({"dirId":"N"})"),
       *okReply(R"({"id":"R","name":"根","contents":[{"id":"N","name":"新","parentDirId":"D3","isPage":true}]})"),
       "创建请求已提交，但回读时 N 是页面不是目录"},
  };
  for (const auto& c : cases) {
    // The two replies of the tree route are used in order: the first before the write, the second
    // for the read-back.
    auto client = routedClient({{"GET /api/page-v3", {kTreeReply, c.secondTree}},
                                {"POST /api/directory", {c.createReply}}});
    std::ostringstream out;
    Error err = runPageDirCreate(out, client, " 新 ", " D3 ");
    // Entry 0 is the first tree read, entry 1 the write. This holds for the failing rows too, as
    // they all fail after sending it. Name and parent are sent trimmed.
    EXPECT_EQ(client.requests.at(1), R"(POST /api/directory {"dirType":"PAGE","name":"新","parentDirId":"D3"})");
    if (c.error.empty()) {
      ASSERT_FALSE(err) << err.message();
      EXPECT_EQ(out.str(),
                "✓ 页面目录 \"新\" 创建成功\n  dirId: N\n  父目录: 根 / 三 (D3)\n  路径: 根 / 新\n"
                "  可直接用于: tarnvue publish <项目目录> --page-parent-dir N\n");
    } else {
      ASSERT_TRUE(err) << c.createReply;
      EXPECT_EQ(err.message().rfind(c.error, 0), 0u) << err.message();
      // Success is printed after the last check, so a failed read-back leaves no misleading
      // output.
      EXPECT_EQ(out.str(), "");
    }
  }
}

TEST(RunPageDirCreate, RefusalsBeforeAnyWrite) {
  struct Case {
    std::string name, parent, error;
    // How many requests may have been sent by the time of the refusal. Blank arguments are refused
    // before the tree is read; judging the parent needs that one read.
    size_t requests;
  };
  for (const auto& c : std::vector<Case>{
           {" ", "R", "必须通过 --name 指定非空的目录名称", 0},
           {"x", "\t", "必须通过 --parent 指定父目录 dirId（根目录也有真实 id，不能用空串）", 0},
           {"x", "P1", "父目录 P1 是页面（页）不是目录", 1},
           {"x", "Q", "父目录 Q 不存在，请先用 tarnctl page tree --type dir 查看目录树", 1},
       }) {
    auto client = routedClient({{"GET /api/page-v3", {kTreeReply}}});
    std::ostringstream out;
    Error err = runPageDirCreate(out, client, c.name, c.parent);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(client.requests.size(), c.requests) << c.error;
  }
}

TEST(RunPageDirRename, NoChangeRootAndReadBack) {
  std::ostringstream out;
  auto same = routedClient({{"GET /api/page-v3", {kTreeReply}}});
  ASSERT_FALSE(runPageDirRename(out, same, "D2", "二"));
  EXPECT_EQ(out.str(), "✓ 页面目录 D2 名称已经是 \"二\"，无需修改\n");
  // The one request is the tree read. An unchanged name ends the command without a write.
  EXPECT_EQ(same.requests.size(), 1u);

  // The root is refused although it is a directory, a page because it is none.
  EXPECT_EQ(runPageDirRename(out, same, "R", "x").message(), "根目录 R 不可重命名");
  EXPECT_EQ(runPageDirRename(out, same, "P1", "x").message(), "目录 P1 是页面（页）不是目录");

  // D2 is listed by D1 without its own parentDirId: the rename sends D1.
  struct Case {
    std::string secondTree, error;
  };
  // The name is compared before the parent: in the third row both are wrong, and the message is
  // about the name. A parent that changed is reported because a rename must leave the directory
  // where it was.
  for (const auto& c : std::vector<Case>{
           {R"({"id":"R","name":"根","contents":[{"id":"D2","name":"新","parentDirId":"D1"}]})", ""},
           {R"({"id":"R","name":"根","contents":[{"id":"D2","name":"新","parentDirId":"R"}]})",
            R"(重命名请求已提交，但目录 D2 的父目录被改成了 "R"（期望保持 "D1"）)"},
           {R"({"id":"R","name":"根","contents":[{"id":"D2","name":"旧","parentDirId":"R"}]})",
            R"(重命名请求已提交，但回读名称为 "旧"，期望 "新")"},
           {R"({"id":"R","name":"根"})", "重命名请求已提交，但回读时目录 D2 不存在"},
       }) {
    auto client = routedClient({{"GET /api/page-v3", {kTreeReply, *okReply(c.secondTree)}},
                                {"POST /api/oriput/directory/D2", {std::string(R"({"result":"ok"})")}}});
    std::ostringstream o;
    Error err = runPageDirRename(o, client, " D2 ", " 新 ");
    // The write carries name and parent together, so a rename has to repeat the current parent.
    // For D2 that is D1, taken from the listing.
    EXPECT_EQ(client.requests.at(1),
              R"(POST /api/oriput/directory/D2 {"dirType":"PAGE","name":"新","parentDirId":"D1"})");
    EXPECT_EQ(err.message(), c.error);
    if (c.error.empty()) {
      // The path comes from the tree read after the write, where D2 is listed directly under the
      // root.
      EXPECT_EQ(o.str(), "✓ 页面目录 D2 已从 \"二\" 重命名为 \"新\"\n  父目录未变: D1\n  路径: 根 / 新\n");
    }
  }
}

TEST(RunPageDirMove, CycleGuardRootAndReadBack) {
  struct Refusal {
    std::string id, target, error;
  };
  // A target inside the moved subtree would cut it off from the root: D2 lies below D1, so moving
  // D1 there would make a cycle. Moving onto itself has its own message. The last row is refused
  // because the ID becomes part of the request path.
  for (const auto& c : std::vector<Refusal>{
           {"D1", "D1", "不能把目录 D1 移动到它自己下面（会成环）"},
           {"D1", "D2", "不能把目录 D1 (一) 移动到它的后代目录 D2 (二) 下（会成环）"},
           {"R", "D3", "根目录 R 不可移动"},
           {"D1", "P1", "目标父目录 P1 是页面（页）不是目录"},
           {"D1", "Q", "目标父目录 Q 不存在，请先用 tarnctl page tree --type dir 查看目录树"},
           {"../x", "R", "dirId \"../x\" 不能用作请求路径的一段：不能包含 \"..\""},
       }) {
    auto client = routedClient({{"GET /api/page-v3", {kTreeReply}}});
    std::ostringstream out;
    EXPECT_EQ(runPageDirMove(out, client, c.id, c.target).message(), c.error);
    // Tree reads are allowed, a write is not. The loop also passes when nothing was sent at all.
    for (const auto& r : client.requests) EXPECT_EQ(r, "GET /api/page-v3") << c.error;
  }

  auto client = routedClient(
      {{"GET /api/page-v3",
        {kTreeReply, *okReply(R"({"id":"R","name":"根","contents":[{"id":"D2","name":"二","parentDirId":"R"}]})")}},
       {"POST /api/oriput/directory/D2", {std::string(R"({"result":"ok"})")}}});
  std::ostringstream out;
  ASSERT_FALSE(runPageDirMove(out, client, "D2", "R"));
  // The mirror image of the rename: the parent is the new one, and the current name is sent along
  // unchanged.
  EXPECT_EQ(client.requests.at(1), R"(POST /api/oriput/directory/D2 {"dirType":"PAGE","name":"二","parentDirId":"R"})");
  EXPECT_EQ(out.str(), "✓ 页面目录 D2 (二) 已从 D1 移动到 R 下\n  路径: 根 / 二\n");

  auto renamed = routedClient(
      {{"GET /api/page-v3",
        {kTreeReply, *okReply(R"({"id":"R","name":"根","contents":[{"id":"D2","name":"x","parentDirId":"R"}]})")}},
       {"POST /api/oriput/directory/D2", {std::string(R"({"result":"ok"})")}}});
  // Since the name is part of the write, the read-back checks it too: D2 did reach R, but under
  // another name, and that is an error.
  EXPECT_EQ(runPageDirMove(out, renamed, "D2", "R").message(),
            R"(移动请求已提交，但目录 D2 的名称被改成了 "x"（期望保持 "二"）)");

  std::ostringstream here;
  auto noop = routedClient({{"GET /api/page-v3", {kTreeReply}}});
  // D3 gives its parent as " R ". Trimmed, that equals the target, so the command ends without a
  // write.
  ASSERT_FALSE(runPageDirMove(here, noop, "D3", "R"));
  EXPECT_EQ(here.str(), "✓ 页面目录 D3 (三) 已在目录 R 下，无需移动\n");
}

// A delete needs the flag, an empty directory and an ID other than the root's. After the write the
// tree is read again, and the directory must be gone.
TEST(RunPageDirDelete, GateWriteAndReadBack) {
  std::ostringstream out;
  auto preview = routedClient({{"GET /api/page-v3", {kTreeReply}}});
  // Without the flag the command describes what would be deleted and then returns an error, so a
  // caller cannot take the preview for a finished delete.
  EXPECT_EQ(runPageDirDelete(out, preview, "D3", false).message(), "操作已取消");
  EXPECT_EQ(preview.requests, std::vector<std::string>{"GET /api/page-v3"});
  // The later calls share this stream, so its text is compared before they run.
  EXPECT_EQ(out.str(),
            "即将删除页面目录: 三\n  dirId: D3\n  路径: 根 / 三\n  父目录: R\n  目录为空（0 个子目录、0 个页面）\n"
            "警告: 目录删除是物理删除，不进回收站，不可恢复（与页面删除不同，页面删除会进回收站）\n"
            "确认无误请重跑并加上 --yes\n");

  // The flag does not override the check for contents. D2 holds one page, and the error lists it
  // in the format of formatPageDirChildren.
  EXPECT_EQ(runPageDirDelete(out, preview, "D2", true).message(),
            "目录 D2 (二) 非空，含 0 个子目录、1 个页面:\n  [页面] 页 (P1)\n请先手动清空或移走这些内容（本命令不提供级联删除）");
  EXPECT_EQ(runPageDirDelete(out, preview, "R", true).message(), "根目录 R 不可删除");

  // One scripted tree answers both reads, so D3 is still listed after a write that reported
  // success. The reply to the write alone is not enough.
  auto still = routedClient({{"GET /api/page-v3", {kTreeReply}},
                             {"POST /api/oridel/directory/D3", {std::string(R"({"result":"ok"})")}}});
  EXPECT_EQ(runPageDirDelete(out, still, "D3", true).message(), "删除请求已提交，但回读时目录 D3 仍存在");

  auto refused = routedClient({{"GET /api/page-v3", {kTreeReply}},
                               {"POST /api/oridel/directory/D3", {std::string(R"({"status":1004,"message":"忙"})")}}});
  // The call itself succeeds here; the status inside the envelope is what makes it a failure.
  EXPECT_EQ(runPageDirDelete(out, refused, "D3", true).message(), "删除页面目录失败: 服务端返回失败: 忙 (status=1004)");
}

// A slash, a question mark, a blank or a percent sign would change the meaning of a request path
// that holds the ID. All three commands refuse such an ID before the first tree read, which is why
// the log must stay empty.
TEST(PageDirCommands, RefusedIDsSendNothing) {
  std::ostringstream out;
  for (std::string bad : {"a/b", "a?b", "a b", "%2e"}) {
    auto client = routedClient({});
    EXPECT_TRUE(runPageDirRename(out, client, bad, "x")) << bad;
    EXPECT_TRUE(runPageDirMove(out, client, bad, "R")) << bad;
    EXPECT_TRUE(runPageDirDelete(out, client, bad, true)) << bad;
    EXPECT_TRUE(client.requests.empty()) << bad;
  }
}

// A missing response and a null one fail at different points. The first is an error of the fetch
// and quotes the raw reply. The second decodes to a node without an ID and is stopped by the check
// that the root has one.
TEST(FetchPageDirTree, Failures) {
  struct Case {
    Result<std::string> reply;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {Error::New("CLI fetch 失败"), "获取页面目录树失败: CLI fetch 失败"},
           {std::string(R"({"result":"ok"})"), R"(获取页面目录树失败: 响应缺少 response 字段; raw={"result":"ok"})"},
           {*okReply(R"({"name":"根"})"), "页面目录树缺少根目录 id"},
           {*okReply("null"), "页面目录树缺少根目录 id"},
           {*okReply(R"({"id":"R","contents":{}})"), "解析页面目录树失败: "},
       }) {
    auto client = routedClient({{"GET /api/page-v3", {c.reply}}});
    Result<pageDirNode> got = fetchPageDirTree(client);
    ASSERT_FALSE(got.ok()) << c.error;
    // Compares the start of the message, because the last row leaves the decoder's own wording
    // open.
    EXPECT_EQ(got.error().message().rfind(c.error, 0), 0u) << got.error().message();
  }
}

}  // namespace
}  // namespace tv::live
