// Tests of page rename, move and delete: the page detail, the checks against
// the tree, the read-back after the write (with the server's cut of long
// names) and the translation of refused deletes.
#include "live/page_mutation.h"

#include <gtest/gtest.h>

#include <sstream>

#include "bridge/clifetch/api_error.h"
#include "live/routed_client.h"

namespace tv::live {
namespace {

// Root R holds directory D (with page P) and page Q whose parentDirId names
// a directory missing from the tree.
const std::string kTree = *okReply(R"({"id":"R","name":"根","contents":[
  {"id":"D","name":"目录","parentDirId":"R","contents":[{"id":"P","name":"页","parentDirId":"D","isPage":true}]},
  {"id":"Q","name":"孤页","parentDirId":"GONE","isPage":true}]})");

// Builds the detail reply of page P. Name and parent are spliced into the JSON unescaped, so a
// test may only pass text that needs no escaping. The `*` unwraps the Result, which holds a value
// because okReply has no error path.
std::string detail(const std::string& name, const std::string& parent, const std::string& extra = "") {
  return *okReply(R"({"pgId":"P","name":")" + name + R"(","parentDirId":")" + parent + "\"" + extra + "}");
}

// Runs fetchPageSnapshot for page P over one reply per case, covering usable details, a reply
// without a detail, card lists that do not decode, a refusal by the server and a failed request.
TEST(FetchPageSnapshot, DetailShapes) {
  struct Case {
    Result<std::string> reply;
    std::string error;  // empty: success
    std::string pgId;
    // Expected CardCount, which counts array entries and not usable IDs: `[{"cdId":"a"},{},null]`
    // gives 3, and a detail without `cards` gives 0.
    int64_t cards;
  };
  // An empty pgId in the detail falls back to the requested "P", while a filled one such as "P2"
  // wins. The last two cases differ on purpose: a refusal inside the reply carries the server's
  // message, and a request that failed itself gets the hint about pgId and permissions.
  const std::vector<Case> cases = {
      {*okReply(R"({"pgId":"","name":"页","cards":[{"cdId":"a"},{},null]})"), "", "P", 3},
      {*okReply(R"({"pgId":"P2","name":"","pgType":"DASHBOARD"})"), "", "P2", 0},
      {std::string(R"({"result":"ok"})"), "页面 P 详情为空，可能已被删除或当前账号无权限", "", 0},
      {*okReply(R"({"name":"x","cards":[1]})"), "解析页面 P 详情失败: ", "", 0},
      {*okReply(R"({"name":"x","cards":[{"cdId":1}]})"), "解析页面 P 详情失败: ", "", 0},
      {std::string(R"({"result":"fail","message":"无权限"})"), "获取页面 P 详情失败: 服务端返回失败: 无权限", "", 0},
      {Error::New("gone"), "获取页面 P 详情失败（请确认 pgId 正确且当前账号有权限）: gone", "", 0},
  };
  for (const auto& c : cases) {
    auto client = routedClient({{"GET /api/page/P", {c.reply}}});
    Result<pageSnapshot> got = fetchPageSnapshot(client, "P");
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(got->PgID, c.pgId);
      EXPECT_EQ(got->CardCount, c.cards);
    } else {
      ASSERT_FALSE(got.ok()) << c.error;
      // `rfind(x, 0) == 0` is a prefix test. The two decode cases give only the start of the
      // message, since what follows is the JSON decoder's own wording.
      EXPECT_EQ(got.error().message().rfind(c.error, 0), 0u) << got.error().message();
    }
  }
}

// The arguments are the wanted name, the name before the write and the name read back. Which
// message comes out depends on whether the third is a shortened form of the first, and then on
// whether it equals the second.
TEST(PageRenameReadbackError, TruncationToldApart) {
  const std::string wanted = "一二三四五六";
  // "一二三" is the first 3 of the 6 wanted characters and differs from the old name, so the page was
  // renamed, only to a shorter name than asked. The count is in characters, not in UTF-8 bytes, of
  // which there are 9.
  EXPECT_EQ(pageRenameReadbackError(wanted, "旧名", "一二三").message(),
            "服务端把页面名称截断到 3 个字符后才保存: \"一二三\"\n"
            "页面已经改名（截断版本），不是没生效；如需完整名称请缩短后重新执行 rename");
  // The same cut, but the old name was already "一二三", so the cut name equals it and nothing
  // changed. Repeating the command would end the same way, hence the different advice.
  EXPECT_EQ(pageRenameReadbackError(wanted, "一二三", "一二三").message(),
            "服务端把页面名称截断到 3 个字符后与原名相同，页面名称实际没有变化: \"一二三\"\n"
            "原名已经顶到长度上限，换个更短的新名称才能改动");
  // None of these counts as a cut: the empty string, although it is a prefix of any name, a piece
  // from the middle, and a name longer than the wanted one. They get the general mismatch message.
  for (std::string other : {"", "二三", "一二三四五六七"}) {
    EXPECT_EQ(pageRenameReadbackError(wanted, "旧名", other).message(),
              "重命名请求已提交，但回读页面名称为 \"" + other + "\"（期望 \"一二三四五六\"），请确认服务端实际状态");
  }
  // A cut inside a character still counts the broken byte as one.
  EXPECT_EQ(pageRenameReadbackError("ab一", "x", "ab\xe4").message().rfind("服务端把页面名称截断到 3 个字符后才保存", 0), 0u);
}

// A rename must change the name and nothing else, so the read-back checks the parent directory as
// well. One case succeeds, one finds the page moved to R, and one finds another name.
TEST(RunPageRename, ChecksAndReadBack) {
  struct Case {
    std::string after, error;
  };
  for (const auto& c : std::vector<Case>{
           {detail("新名", "D"), ""},
           {detail("新名", "R"), R"(重命名请求已提交，但页面 P 的父目录被改成了 "R"（期望保持 "D"），请确认服务端实际状态)"},
           {detail("别名", "D"), R"(重命名请求已提交，但回读页面名称为 "别名"（期望 "新名"），请确认服务端实际状态)"},
       }) {
    // The detail route has two answers: the first is read before the write and supplies the old
    // name and parent, the second is the read-back. Swapping them would test a different story.
    auto client = routedClient({{"GET /api/page-v3", {kTree}},
                                {"GET /api/page/P", {detail("页", "D"), c.after}},
                                {"POST /api/page/rename", {std::string(R"({"result":"ok"})")}}});
    std::ostringstream out;
    Error err = runPageRename(out, client, " P ", " 新名 ");
    // Index 2 is the write, after the tree and the detail. The ID and name were given with spaces
    // around them, and the body shows both trimmed.
    EXPECT_EQ(client.requests.at(2), R"(POST /api/page/rename {"name":"新名","pgId":"P"})");
    // For the successful case the expected text is empty, which an Error without a failure
    // matches.
    EXPECT_EQ(err.message(), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(out.str(), "✓ 页面 P 已从 \"页\" 重命名为 \"新名\"\n");
    }
  }

  // No rename route is scripted, so a write would fail the test through the client. The name
  // already matches, and the command reports success after the tree and the detail alone.
  auto same = routedClient({{"GET /api/page-v3", {kTree}}, {"GET /api/page/P", {detail("页", "D")}}});
  std::ostringstream out;
  ASSERT_FALSE(runPageRename(out, same, "P", "页"));
  EXPECT_EQ(out.str(), "✓ 页面 P 名称已经是 \"页\"，无需修改\n");
  EXPECT_EQ(same.requests.size(), 2u);

  // A directory ID is refused before the page detail is read.
  auto dir = routedClient({{"GET /api/page-v3", {kTree}}});
  EXPECT_EQ(runPageRename(out, dir, "D", "x").message(),
            "页面 D 是页面目录（目录）不是页面；目录的改名/移动/删除请用 tarnvue dir 子命令");
  EXPECT_EQ(runPageRename(out, dir, "Z", "x").message(),
            "页面 Z 不在当前账号的页面目录树中（pgId 拼写错误、页面已被删除，或当前账号无权限），可先用 tarnctl page tree "
            "或 tarnctl page search <关键词> 确认");
  // One tree read for each of the two refused calls. A detail read would have raised the count and
  // also hit a route that does not exist.
  EXPECT_EQ(dir.requests.size(), 2u);
}

TEST(RunPageMove, ChecksAndReadBack) {
  // The first detail has a blank parent, which the success line prints as (未知). The second, read
  // after the write, already names R.
  auto client = routedClient({{"GET /api/page-v3", {kTree}},
                              {"GET /api/page/P", {detail("页", " "), detail("页", "R")}},
                              {"POST /api/page/P/move", {std::string(R"({"result":"ok"})")}}});
  std::ostringstream out;
  ASSERT_FALSE(runPageMove(out, client, "P", " R "));
  // The target was passed as " R " and is sent trimmed. The page ID goes into the path, so the
  // body holds only the new parent.
  EXPECT_EQ(client.requests.at(2), R"(POST /api/page/P/move {"parentDirId":"R"})");
  EXPECT_EQ(out.str(), "✓ 页面 P (页) 已从目录 (未知) 移动到 R\n  目标目录路径: 根\n");

  struct Case {
    std::string after, error;
  };
  // The mirror of the rename checks: first the parent must be the requested one, and then the name
  // must be unchanged. A write answered with "ok" is not enough for success in either case.
  for (const auto& c : std::vector<Case>{
           {detail("页", "D"), R"(移动请求已提交，但回读 parentDirId 仍是 "D"（期望 "R"），请确认服务端实际状态)"},
           {detail("页2", "R"), R"(移动请求已提交，但页面 P 的名称被改成了 "页2"（期望保持 "页"），请确认服务端实际状态)"},
       }) {
    auto odd = routedClient({{"GET /api/page-v3", {kTree}},
                             {"GET /api/page/P", {detail("页", "D"), c.after}},
                             {"POST /api/page/P/move", {std::string(R"({"result":"ok"})")}}});
    EXPECT_EQ(runPageMove(out, odd, "P", "R").message(), c.error);
  }

  std::ostringstream here;
  // This client has no move route and serves the remaining calls, so a write in any of them fails
  // the test.
  auto noop = routedClient({{"GET /api/page-v3", {kTree}}, {"GET /api/page/P", {detail("页", "D")}}});
  ASSERT_FALSE(runPageMove(here, noop, "P", "D"));
  EXPECT_EQ(here.str(), "✓ 页面 P (页) 已在目录 D 下，无需移动\n");

  EXPECT_EQ(runPageMove(here, noop, "P", " ").message(),
            "必须通过 --parent-dir 指定目标目录 dirId（根目录也有真实 id，不能用空串）\n"
            "可执行: tarnctl page tree --type dir 查看有效目录 id");
  EXPECT_EQ(runPageMove(here, noop, "P", "Q").message(), "目标目录 Q 是页面（孤页）不是目录");
}

TEST(PageDirParentPath, ParentOrOwnPathLessLastSegment) {
  pageDirNode root;
  // Both pages name a parent that is not in the tree, so the path cannot come from parentDirId and
  // has to come from where the page is nested.
  ASSERT_FALSE(decodeJSON(*json::parse(R"({"id":"R","name":"根","contents":[
      {"id":"D","name":"目录","parentDirId":"R","contents":[{"id":"P","name":"页","parentDirId":"GONE","isPage":true}]},
      {"id":"S","name":"怪","parentDirId":"GONE","isPage":true}]})"),
                          root));
  // P's own path is 根 / 目录 / 页; without its last segment, 根 / 目录 remains. The root has a single
  // segment, so it yields an empty path, as does a lookup that found nothing.
  EXPECT_EQ(pageDirParentPath(root, resolvePageDir(root, "P")), "根 / 目录");
  EXPECT_EQ(pageDirParentPath(root, resolvePageDir(root, "S")), "根");
  EXPECT_EQ(pageDirParentPath(root, resolvePageDir(root, "R")), "");
  EXPECT_EQ(pageDirParentPath(root, std::nullopt), "");
}

TEST(RunPageDelete, PreviewGateAndReadBack) {
  // The name is empty here, so the 页 in the outputs below has to come from the tree.
  const std::string withCards = *okReply(R"({"pgId":"P","name":"","parentDirId":"D","cards":[{"cdId":"a"},{"cdId":"b"}]})");
  std::ostringstream out;
  auto preview = routedClient({{"GET /api/page-v3", {kTree}}, {"GET /api/page/P", {withCards}}});
  // The flags are confirmation and force, in that order. Force does not stand in for confirmation:
  // the preview is printed and the command stops after its two reads.
  EXPECT_EQ(runPageDelete(out, preview, "P", false, true).message(), "操作已取消");
  EXPECT_EQ(out.str(),
            "即将删除页面: 页\n  pgId: P\n  页面类型: (未知)\n  目录路径: 根 / 目录\n  卡片数: 2\n"
            "警告: 页面删除是软删，页面连同卡片与权限一起进回收站；tarnvue 不提供恢复命令，需要恢复请人工登录 BI "
            "网页端，在回收站里找到该页面并还原\n确认无误请重跑并加上 --yes\n");
  EXPECT_EQ(preview.requests.size(), 2u);

  // The tree route has two answers: the first still holds P, the second only the root, so the
  // read-back finds the page gone. Force shows up as the query `?force=true`.
  auto forced = routedClient({{"GET /api/page-v3", {kTree, *okReply(R"({"id":"R","name":"根"})")}},
                              {"GET /api/page/P", {withCards}},
                              {"POST /api/oridel/page/P?force=true", {std::string(R"({"result":"ok"})")}}});
  std::ostringstream done;
  ASSERT_FALSE(runPageDelete(done, forced, "P", true, true));
  EXPECT_TRUE(done.str().ends_with("✓ 页面 页 (P) 已删除\n  页面删除是软删，页面连同卡片与权限一起进回收站；tarnvue "
                                   "不提供恢复命令，需要恢复请人工登录 BI 网页端，在回收站里找到该页面并还原\n"))
      << done.str();
  EXPECT_EQ(done.str().find("服务端会拒绝删除"), std::string::npos);

  // With a single tree answer, the read-back gets the same tree again and still finds P, so the
  // "ok" of the delete does not count as success.
  auto still = routedClient({{"GET /api/page-v3", {kTree}},
                             {"GET /api/page/P", {detail("页", "D")}},
                             {"POST /api/oridel/page/P", {std::string(R"({"result":"ok"})")}}});
  EXPECT_EQ(runPageDelete(out, still, "P", true, false).message(),
            "删除请求已提交，但回读时页面 P 仍在页面目录树中，请确认服务端实际状态");

  // The refusal comes as a reply body with status 1004, not as a failed request, and must still
  // lead to the --force advice. The 2 in the message is the card count from the detail.
  auto envelope = routedClient({{"GET /api/page-v3", {kTree}},
                                {"GET /api/page/P", {withCards}},
                                {"POST /api/oridel/page/P", {std::string(R"({"status":1004,"message":"有内容"})")}}});
  std::ostringstream warned;
  EXPECT_EQ(runPageDelete(warned, envelope, "P", true, false).message(),
            "页面上还有 2 张卡片，确认连同卡片一起删除请追加 --force（原始报错: 服务端返回失败: 有内容 (status=1004)）");
  EXPECT_NE(warned.str().find("警告: 页面上还有 2 张卡片，服务端会拒绝删除；连同卡片一起删除需要追加 --force\n"),
            std::string::npos);
}

// A block caused by cards can be lifted with --force, other blocks cannot, so the translation must
// not mix them up.
TEST(TranslatePageDeleteError, CardBlockOrHardBlock) {
  clifetch::APIError payload;
  payload.StatusCode = 200;
  payload.BusinessStatus = 1004;
  // The text says nothing about cards, so code 1004 alone decides here. In the next check there is
  // no code and the wording decides; its count of 0 drops the number from the message.
  Error coded = clifetch::makeAPIError(payload, "CLI fetch 失败 (POST /x): 拒绝");
  EXPECT_EQ(translatePageDeleteError(coded, 3).message(),
            "页面上还有 3 张卡片，确认连同卡片一起删除请追加 --force（原始报错: CLI fetch 失败 (POST /x): 拒绝）");
  EXPECT_EQ(translatePageDeleteError(Error::New("无法删除包含卡片的页面"), 0).message(),
            "页面上还有卡片，确认连同卡片一起删除请追加 --force（原始报错: 无法删除包含卡片的页面）");
  payload.BusinessStatus = 1005;
  Error other = clifetch::makeAPIError(payload, "门户引用 status=1004");  // the payload's code wins over the text
  Error hard = translatePageDeleteError(other, 3);
  EXPECT_EQ(hard.message(),
            "删除页面失败: 门户引用 status=1004\n若报错提示页面被 Quillon/门户等资源引用，或页面属于概览页之类的特殊页面，"
            "服务端会硬阻断，--force 也绕不过；请先在 BI 网页端解除引用，或改用对应入口删除");
  // The translated error still gives access to the API payload, so a caller can read the status
  // codes behind the new text.
  EXPECT_NE(hard.as<clifetch::APIError>(), nullptr);
  // No error in, no error out.
  EXPECT_FALSE(translatePageDeleteError(Error(), 3));
}

}  // namespace
}  // namespace tv::live
