// End-to-end tests of the dir, page and card commands against the stand-in's
// page tree (tests/e2e/fixtures/page_tree.json): what each command prints,
// which requests it makes (none that write when a check refuses) and what
// the server holds afterwards.
#include <gtest/gtest.h>

#include "e2e/fixture.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

// Twelve times the same four characters plus two more make 50 characters, or 150 bytes in UTF-8.
// The multi-byte text matters: a cut counted in bytes would land elsewhere than one counted in
// characters.
const std::string kName50 =
    "经营分析经营分析经营分析经营分析经营分析经营分析经营分析经营分析经营分析经营分析经营分析经营分析经营";
// Ten characters past a limit of 50, so the server's cut of this name is exactly kName50.
const std::string kName60 = kName50 + "0123456789";

// gtest builds a new fixture object for each test, so the stored tree, the options and the request
// log start afresh. Within one test they carry over from command to command, which is why later
// expected texts and log positions depend on the earlier runs. A test calls serve() before its
// first run().
class PageTreeE2E : public ::testing::Test {
 protected:
  void serve(const std::string& options = "{}") { fake_.routePageTree(fixture("page_tree.json"), options); }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  // The stored node of an ID (null when there is none).
  json::Value node(const std::string& id) const {
    // The store is read again on each call, so the result shows what the last command left behind.
    // It stays in a named local because the loop walks an array inside it.
    json::Value store = fake_.data("page_tree");
    for (const auto& n : store.get("nodes")->asArray()) {
      if (n.get("id")->asString() == id) return n;
    }
    return json::Value();
  }
  // A missing key and a value that is no string both give "", so comparing with "" does not prove
  // that the key is there.
  std::string str(const std::string& id, const std::string& key) const {
    // The node is held in a local because v points into it until the string is copied out.
    json::Value n = node(id);
    const json::Value* v = n.get(key);
    return v != nullptr && v->isString() ? v->asString() : "";
  }
  // Picks the requests that change something by their method. Deletions go out as POST too, so
  // they are counted; a command that wrote with another method would slip past the checks for no
  // writes.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& r : fake_.requests()) {
      if (r.rfind("POST ", 0) == 0) out.push_back(r);
    }
    return out;
  }
  // The position counts every logged request from zero, reads included, since the start or the
  // last clearLog(). A command that makes one more read shifts the numbers used after it.
  std::string body(size_t n) const { return fake_.log().at(n).get("stdin")->asString(); }

  FakeServer fake_;
};

// ---- dir -------------------------------------------------------------------------------

TEST_F(PageTreeE2E, DirCreateReadsBackAndPrintsThePaths) {
  serve();
  // The blanks around the name and the parent ID are trimmed: the request body and the stored node
  // below hold neither.
  RunOutput r = run({"dir", "create", "--name", " 华南 ", "--parent", " dSales "});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string id = "d00000000000000000000001";
  EXPECT_EQ(r.out, "✓ 页面目录 \"华南\" 创建成功\n  dirId: " + id +
                       "\n  父目录: 根目录 / 销售 (dSales)\n  路径: 根目录 / 销售 / 华南\n"
                       "  可直接用于: tarnvue publish <项目目录> --page-parent-dir " +
                       id + "\n");
  EXPECT_EQ(r.err, "");
  // The tree is read before the write to check the parent and again after it, so the printed path
  // comes from what the server holds. The POST is therefore at position 1.
  EXPECT_EQ(fake_.requests(), (std::vector<std::string>{"GET /api/page-v3", "POST /api/directory", "GET /api/page-v3"}));
  EXPECT_EQ(body(1), R"({"dirType":"PAGE","name":"华南","parentDirId":"dSales"})");
  EXPECT_EQ(str(id, "name"), "华南");
  EXPECT_EQ(str(id, "parentDirId"), "dSales");
  // Each log entry keeps the environment its request was made with, and this variable carries the
  // command's name in dotted form.
  EXPECT_EQ(fake_.log().at(0).get("env")->get("TARNWERK_REQUEST_COMMAND")->asString(), "dir.create");

  // The root is a parent like any other; a reply that names the new
  // directory by "id" only is read too.
  fake_.writeData("page_tree_options", R"({"createReply":"id"})");
  r = run({"dir", "create", "--name", "顶层", "--parent", "dRoot"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("  路径: 根目录 / 顶层\n"), std::string::npos) << r.out;

  // The reply still says "ok", but without an ID the command has nothing to report, so it fails
  // and quotes the reply as it came.
  fake_.writeData("page_tree_options", R"({"createReply":"none"})");
  r = run({"dir", "create", "--name", "x", "--parent", "dRoot"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: 创建目录响应缺少 dirId: {\"result\":\"ok\"}\n");
}

// The first two cases fail on the flags alone. The third needs the tree to learn that pMonthly is
// a page, so the closing check rules out writes, not reads.
TEST_F(PageTreeE2E, DirCreateRefusals) {
  serve();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{
           {{"dir", "create", "--name", " ", "--parent", "dRoot"}, "Error: 必须通过 --name 指定非空的目录名称\n"},
           {{"dir", "create", "--name", "x", "--parent", ""},
            "Error: 必须通过 --parent 指定父目录 dirId（根目录也有真实 id，不能用空串）\n"},
           {{"dir", "create", "--name", "x", "--parent", "pMonthly"}, "Error: 父目录 pMonthly 是页面（月度看板）不是目录\n"},
       }) {
    RunOutput r = run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(writes().empty());
}

TEST_F(PageTreeE2E, DirMoveIntoDescendantIsRefusedBeforeAnyWrite) {
  serve();
  // dEast lies under dSales, so the move would cut both off from the root in a ring. The command
  // finds this in the tree it has read and does not leave it to the server.
  RunOutput r = run({"dir", "move", "dSales", "--parent", "dEast"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: 不能把目录 dSales (销售) 移动到它的后代目录 dEast (华东) 下（会成环）\n");
  // A directory is not its own descendant, so this case has its own check and its own message.
  r = run({"dir", "move", "dSales", "--parent", "dSales"});
  EXPECT_EQ(r.err, "Error: 不能把目录 dSales 移动到它自己下面（会成环）\n");
  // One read for each of the two commands and no write.
  EXPECT_EQ(fake_.requests(), (std::vector<std::string>{"GET /api/page-v3", "GET /api/page-v3"}));
  EXPECT_EQ(str("dSales", "parentDirId"), "dRoot");
}

TEST_F(PageTreeE2E, DirMoveAndRename) {
  serve();
  RunOutput r = run({"dir", "move", "dEast", "--parent", "dRoot"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "✓ 页面目录 dEast (华东) 已从 dSales 移动到 dRoot 下\n  路径: 根目录 / 华东\n");
  // The update carries the name as well as the parent, so a move has to send the current name
  // along with the new parent.
  EXPECT_EQ(body(1), R"({"dirType":"PAGE","name":"华东","parentDirId":"dRoot"})");
  EXPECT_EQ(str("dEast", "parentDirId"), "dRoot");

  // Follows on from the move above: the parent reported as unchanged is dRoot, no longer dSales.
  r = run({"dir", "rename", "dEast", "--name", "华东大区"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "✓ 页面目录 dEast 已从 \"华东\" 重命名为 \"华东大区\"\n  父目录未变: dRoot\n  路径: 根目录 / 华东大区\n");
  // The move took positions 0 to 2 (read, write, read) and the rename reads at 3, so its write is
  // at 4. It sends the unchanged parent along with the new name.
  EXPECT_EQ(body(4), R"({"dirType":"PAGE","name":"华东大区","parentDirId":"dRoot"})");

  // dLoose comes without a parentDirId: the directory that lists it is its parent.
  fake_.clearLog();
  r = run({"dir", "move", "dLoose", "--parent", "dRoot"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "✓ 页面目录 dLoose (旧目录) 已在目录 dRoot 下，无需移动\n");
  r = run({"dir", "rename", "dLoose", "--name", "旧目录"});
  EXPECT_EQ(r.out, "✓ 页面目录 dLoose 名称已经是 \"旧目录\"，无需修改\n");
  // The root is refused for renaming although it is accepted as a parent.
  r = run({"dir", "rename", "dRoot", "--name", "x"});
  EXPECT_EQ(r.err, "Error: 根目录 dRoot 不可重命名\n");
  r = run({"dir", "rename", "pMonthly", "--name", "x"});
  EXPECT_EQ(r.err, "Error: 目录 pMonthly 是页面（月度看板）不是目录\n");
  // An ID with slashes is refused by its form, before the tree is read.
  r = run({"dir", "rename", "d/../x", "--name", "x"});
  EXPECT_EQ(r.exitCode, 1);
  // Five commands have run since the log was cleared, and the first four read the tree once each.
  EXPECT_EQ(fake_.requests().size(), 4u);  // the refused ID asked nothing
  EXPECT_TRUE(writes().empty());
}

TEST_F(PageTreeE2E, DirDeleteListsANonEmptyDirectory) {
  serve();
  RunOutput r = run({"dir", "delete", "dFull", "--yes"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  std::string listing =
      "Error: 目录 dFull (满目录) 非空，含 3 个子目录、22 个页面:\n"
      "  [目录] 子目录1 (dFull1)\n  [目录] 子目录2 (dFull2)\n  [目录] 子目录3 (dFull3)\n";
  // The listing stops at 20 entries with directories first: 3 directories and 17 pages are shown,
  // and 25 - 20 = 5 are only counted.
  for (int i = 1; i <= 17; ++i) {
    // A line takes 30 bytes, as each Chinese character is three bytes long, so 64 leaves ample
    // room for the terminating null.
    char line[64];
    std::snprintf(line, sizeof line, "  [页面] 页面%02d (pFull%02d)\n", i, i);
    listing += line;
  }
  listing += "  ... 其余 5 项未列出\n请先手动清空或移走这些内容（本命令不提供级联删除）\n";
  EXPECT_EQ(r.err, listing);
  // Without --yes the non-empty refusal comes instead of the preview.
  EXPECT_EQ(run({"dir", "delete", "dFull"}).err, listing);
  EXPECT_TRUE(writes().empty());
}

TEST_F(PageTreeE2E, DirDeleteGate) {
  serve();
  // Without --yes the preview goes to standard output and the cancellation to standard error, with
  // exit code 1, so a script cannot take the preview for a deletion.
  RunOutput r = run({"dir", "delete", "dEmpty"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "即将删除页面目录: 空目录\n  dirId: dEmpty\n  路径: 根目录 / 空目录\n  父目录: dRoot\n"
            "  目录为空（0 个子目录、0 个页面）\n"
            "警告: 目录删除是物理删除，不进回收站，不可恢复（与页面删除不同，页面删除会进回收站）\n"
            "确认无误请重跑并加上 --yes\n");
  EXPECT_EQ(r.err, "Error: 操作已取消\n");
  EXPECT_TRUE(writes().empty());
  EXPECT_FALSE(node("dEmpty").isNull());

  // With --yes the preview is left out and only the result is printed. Page deletion differs: it
  // prints its preview either way.
  r = run({"dir", "delete", "dEmpty", "--yes"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "✓ 页面目录 dEmpty (空目录) 已删除\n"
            "  目录删除是物理删除，不进回收站，不可恢复（与页面删除不同，页面删除会进回收站）\n");
  EXPECT_EQ(writes(), std::vector<std::string>{"POST /api/oridel/directory/dEmpty"});
  // The node is gone from the store altogether, whereas a deleted page stays there with a mark.
  EXPECT_TRUE(node("dEmpty").isNull());
}

// ---- page rename, move, delete -----------------------------------------------------------

TEST_F(PageTreeE2E, PageRenameCutByTheServer) {
  serve(R"({"nameLimit":50})");
  RunOutput r = run({"page", "rename", "pMonthly", "--name", kName60});
  // The exit code is 1 although the server has saved a name. The message has to say so, because a
  // caller would otherwise take the failure for no change.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: 服务端把页面名称截断到 50 个字符后才保存: \"" + kName50 +
                       "\"\n页面已经改名（截断版本），不是没生效；如需完整名称请缩短后重新执行 rename\n");
  EXPECT_EQ(str("pMonthly", "name"), kName50);
  // The full 60 characters are sent: the command does not shorten the name itself but reports what
  // the server made of it.
  EXPECT_EQ(body(2), R"({"name":")" + kName60 + R"(","pgId":"pMonthly"})");

  // A page whose name is already the cut of the new name does not change.
  r = run({"page", "rename", "pLong", "--name", kName60});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: 服务端把页面名称截断到 50 个字符后与原名相同，页面名称实际没有变化: \"" + kName50 +
                       "\"\n原名已经顶到长度上限，换个更短的新名称才能改动\n");

  r = run({"page", "rename", " pBare ", "--name", " 华东空页 "});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "✓ 页面 pBare 已从 \"空页面\" 重命名为 \"华东空页\"\n");
  fake_.clearLog();
  r = run({"page", "rename", "pBare", "--name", "华东空页"});
  EXPECT_EQ(r.out, "✓ 页面 pBare 名称已经是 \"华东空页\"，无需修改\n");
  // The tree holds pages and directories alike, so the kind of the node is checked and the user is
  // pointed to the other command group.
  r = run({"page", "rename", "dSales", "--name", "x"});
  EXPECT_EQ(r.err, "Error: 页面 dSales 是页面目录（销售）不是页面；目录的改名/移动/删除请用 tarnvue dir 子命令\n");
  // The log was cleared after the last real rename, so this covers both the unchanged name and the
  // refused directory.
  EXPECT_TRUE(writes().empty());
}

TEST_F(PageTreeE2E, PageMove) {
  serve();
  RunOutput r = run({"page", "move", "pBare", "--parent-dir", "dRoot"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "✓ 页面 pBare (空页面) 已从目录 dEast 移动到 dRoot\n  目标目录路径: 根目录\n");
  EXPECT_EQ(writes(), std::vector<std::string>{"POST /api/page/pBare/move"});
  EXPECT_EQ(str("pBare", "parentDirId"), "dRoot");
  // The same move again finds the page already in place and succeeds without a write, so repeating
  // the command does no harm.
  r = run({"page", "move", "pBare", "--parent-dir", "dRoot"});
  EXPECT_EQ(r.out, "✓ 页面 pBare (空页面) 已在目录 dRoot 下，无需移动\n");
  r = run({"page", "move", "pBare", "--parent-dir", " "});
  EXPECT_EQ(r.err,
            "Error: 必须通过 --parent-dir 指定目标目录 dirId（根目录也有真实 id，不能用空串）\n"
            "可执行: tarnctl page tree --type dir 查看有效目录 id\n");
  // The one write is the first move; neither the repeat nor the blank parent added another.
  EXPECT_EQ(writes().size(), 1u);
}

TEST_F(PageTreeE2E, PageDeleteWithCards) {
  serve();
  // The part of the output shared by the runs without --force. Its last line, the warning about
  // the cards, goes away once --force is given.
  const std::string preview =
      "即将删除页面: 月度看板\n  pgId: pMonthly\n  页面类型: DASHBOARD\n  目录路径: 根目录 / 销售\n  卡片数: 3\n"
      "警告: 页面上还有 3 张卡片，服务端会拒绝删除；连同卡片一起删除需要追加 --force\n";
  // The same sentence is used twice: as a warning before the gate, and as a note once the page has
  // been deleted.
  const std::string softNote =
      "页面删除是软删，页面连同卡片与权限一起进回收站；tarnvue 不提供恢复命令，需要恢复请人工登录 BI "
      "网页端，在回收站里找到该页面并还原";

  RunOutput r = run({"page", "delete", "pMonthly"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, preview + "警告: " + softNote + "\n确认无误请重跑并加上 --yes\n");
  EXPECT_EQ(r.err, "Error: 操作已取消\n");

  // --force alone is still stopped by the gate (and drops the card warning).
  r = run({"page", "delete", "pMonthly", "--force"});
  EXPECT_EQ(r.err, "Error: 操作已取消\n");
  EXPECT_EQ(r.out.find("服务端会拒绝删除"), std::string::npos) << r.out;
  EXPECT_TRUE(writes().empty());

  // The server refuses a page with cards with business status 1004.
  r = run({"page", "delete", "pMonthly", "--yes"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, preview);
  EXPECT_EQ(r.err,
            "Error: 页面上还有 3 张卡片，确认连同卡片一起删除请追加 --force（原始报错: CLI fetch 失败 (POST "
            "/api/oridel/page/pMonthly): API 200 OK (POST /api/oridel/page/pMonthly): businessStatus=1004, "
            "message=无法删除包含卡片的页面）\n");

  // The same refusal inside a successful reply, without the known text.
  fake_.writeData("page_tree_options", R"({"deleteRefusal":"envelope","cardDeleteMessage":"页面下有内容"})");
  // The message text differs here and only status 1004 is the same, so the advice must hang on the
  // status and not on the wording.
  r = run({"page", "delete", "pMonthly", "--yes"});
  EXPECT_EQ(r.err, "Error: 页面上还有 3 张卡片，确认连同卡片一起删除请追加 --force（原始报错: 服务端返回失败: 页面下有内容 (status=1004)）\n");
  // The mark is absent, not false, until a deletion succeeds.
  EXPECT_EQ(node("pMonthly").get("deleted"), nullptr);

  r = run({"page", "delete", "pMonthly", "--yes", "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "即将删除页面: 月度看板\n  pgId: pMonthly\n  页面类型: DASHBOARD\n  目录路径: 根目录 / 销售\n  卡片数: 3\n"
            "✓ 页面 月度看板 (pMonthly) 已删除\n  " +
                softNote + "\n");
  // --force reaches the server as a query parameter, so it is the server that agrees to delete the
  // cards.
  EXPECT_EQ(writes().back(), "POST /api/oridel/page/pMonthly?force=true");
  EXPECT_TRUE(node("pMonthly").get("deleted")->asBool());
}

TEST_F(PageTreeE2E, PageDeleteHardBlockAndUnknownType) {
  serve();
  // Status 1010 is not the refusal for cards. The advice to add --force would mislead here, so the
  // hint says that it does not help.
  RunOutput r = run({"page", "delete", "pPortal", "--yes"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Error: 删除页面失败: CLI fetch 失败 (POST /api/oridel/page/pPortal): API 200 OK (POST "
            "/api/oridel/page/pPortal): businessStatus=1010, message=页面被门户引用，无法删除\n"
            "若报错提示页面被 Quillon/门户等资源引用，或页面属于概览页之类的特殊页面，服务端会硬阻断，--force "
            "也绕不过；请先在 BI 网页端解除引用，或改用对应入口删除\n");

  r = run({"page", "delete", "pBare", "--yes"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // rfind with position 0 can match only at the start, so it compares a prefix without searching
  // further. The page has no cards, hence no card warning and no need for --force; a page without
  // a type is shown as unknown.
  EXPECT_EQ(r.out.rfind("即将删除页面: 空页面\n  pgId: pBare\n  页面类型: (未知)\n  目录路径: 根目录 / 销售 / 华东\n  卡片数: 0\n"
                        "✓ 页面 空页面 (pBare) 已删除\n",
                        0),
            0u)
      << r.out;
  // A deleted page no longer counts as part of the tree although its node is kept, so a second
  // deletion is refused as not found.
  r = run({"page", "delete", "pBare", "--yes"});
  EXPECT_EQ(r.err.rfind("Error: 页面 pBare 不在当前账号的页面目录树中", 0), 0u) << r.err;
}

// ---- page save-as ------------------------------------------------------------------------

TEST_F(PageTreeE2E, SaveAsReleasesTheDraft) {
  serve();
  // The suffix is added to the source's name, which the command has to read first; the padded ID
  // is trimmed before it goes into a request path.
  RunOutput r = run({"page", "save-as", " pMonthly ", "--suffix", "_tarnvue", "--parent-dir", "dEast"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The numbers fit one counter shared by cards and pages: three copied cards take 1 to 3 and the
  // page takes 4. The second copy below then ends at 8, and a copy that loses one card gets 3.
  const std::string copy = "p00000000000000000000004";
  EXPECT_EQ(r.out, "副本已创建: 月度看板_tarnvue (" + copy +
                       ")\n  源页面: 月度看板 (pMonthly), 卡片数 3\n  副本卡片数: 3\n  已自动发布 (release)\n");
  EXPECT_EQ(r.err, "");
  // The order matters: the source is read before the copy, the copy is released next, and it is
  // read back last, so that its card count is the server's and not an assumption.
  EXPECT_EQ(fake_.requests(), (std::vector<std::string>{"GET /api/page/pMonthly", "GET /api/page/pMonthly",
                                                        "POST /api/page/pMonthly/save-as",
                                                        "POST /api/page/" + copy + "/release", "GET /api/page/" + copy}));
  EXPECT_EQ(body(2), R"({"name":"月度看板_tarnvue","parentDirId":"dEast"})");
  EXPECT_EQ(body(3), "{}");
  EXPECT_EQ(fake_.log().at(0).get("env")->get("TARNWERK_REQUEST_COMMAND")->asString(), "page.save-as");
  // The key is still there after the release, holding null: no draft is pending.
  EXPECT_TRUE(node(copy).get("draft")->isNull());
  EXPECT_EQ(node(copy).get("cards")->asArray().size(), 3u);
  EXPECT_EQ(str(copy, "parentDirId"), "dEast");

  // With --raw standard output holds just the server's reply, without the summary, so it can be
  // parsed.
  r = run({"page", "save-as", "pMonthly", "--name", "副本二", "--raw"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\"result\":\"ok\",\"response\":{\"pgId\":\"p00000000000000000000008\"}}\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(PageTreeE2E, SaveAsOnAServerWithoutDrafts) {
  serve(R"({"drafts":false,"saveAsReply":"top"})");
  RunOutput r = run({"page", "save-as", "pMonthly", "--name", "旧版副本"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "副本已创建: 旧版副本 (p00000000000000000000004)\n  源页面: 月度看板 (pMonthly), 卡片数 3\n  副本卡片数: 3\n"
            "  BI 版本早于 7.2.0（无页面草稿态），副本已直接生效，无需 release\n");
  // Asking for the copy's _draft form tells two cases apart. Here there is none, so the copy is
  // already live and the command succeeds; the next test has the draft still there, and the
  // command fails.
  EXPECT_EQ(fake_.requests().at(3), "GET /api/page/p00000000000000000000004_draft");
}

TEST_F(PageTreeE2E, SaveAsWithADraftLeftBehind) {
  serve(R"({"releaseRoute":false})");
  RunOutput r = run({"page", "save-as", "pMonthly", "--name", "副本"});
  // The copy exists on the server although the command fails and prints nothing to standard
  // output. The error therefore gives the draft's ID, so that it can be published by hand; {pgId}
  // in the text is literal.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: release 接口返回 404，但副本草稿 p00000000000000000000004_draft 仍存在：当前 BI "
            "支持页面草稿态，副本尚未发布。请检查 /api/page/{pgId}/release 的权限或路由，或在 BI 打开副本页面手动发布\n");
}

TEST_F(PageTreeE2E, SaveAsWarnings) {
  serve(R"({"saveAsDropCards":1,"saveAsKeepRefs":true})");
  RunOutput r = run({"page", "save-as", "pMonthly", "--name", "副本"});
  // Warnings do not change the exit code: the copy was made and released, only its content needs a
  // look. One card of three is dropped, which leaves the 2 in the output.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "副本已创建: 副本 (p00000000000000000000003)\n  源页面: 月度看板 (pMonthly), 卡片数 3\n  副本卡片数: 2\n"
            "  已自动发布 (release)\n  ⚠ 副本卡片数 (2) 少于源页面 (3)：请核对副本内容\n"
            "  ⚠ 副本中仍残留对源页面卡片 ID 的引用（联动/下钻可能仍指向原页）: cSales\n");
  r = run({"page", "save-as", "pMonthly", "--name", "副本", "--raw"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // In raw mode the same warnings move to standard error and lose their indent, which keeps
  // standard output to the reply.
  EXPECT_EQ(r.err,
            "⚠ 副本卡片数 (2) 少于源页面 (3)：请核对副本内容\n"
            "⚠ 副本中仍残留对源页面卡片 ID 的引用（联动/下钻可能仍指向原页）: cSales\n");
}

TEST_F(PageTreeE2E, SaveAsFlagRule) {
  serve();
  // The flags count by being given, not by their value, so two empty ones are still two. The first
  // element spells out its type because a range-for over a braced list has to deduce one.
  for (std::vector<std::string> args : {std::vector<std::string>{"page", "save-as", "pMonthly"},
                                        {"page", "save-as", "pMonthly", "--name", "a", "--suffix", "b"},
                                        {"page", "save-as", "pMonthly", "--name", "", "--suffix", ""}}) {
    RunOutput r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error: 必须且只能指定 --name 或 --suffix 之一\n");
  }
  // One flag is given, so the rule above is met, and the blank value fails on a check of its own.
  RunOutput r = run({"page", "save-as", "pMonthly", "--name", "  "});
  EXPECT_EQ(r.err, "Error: 副本名称不能为空\n");
  EXPECT_TRUE(fake_.requests().empty());
  // An empty suffix copies the source's name.
  r = run({"page", "save-as", "pMonthly", "--suffix", ""});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("副本已创建: 月度看板 (", 0), 0u) << r.out;
}

// ---- descriptions ------------------------------------------------------------------------

TEST_F(PageTreeE2E, PageAndCardDescriptions) {
  serve();
  RunOutput r = run({"page", "set-description", "pMonthly", "--description", "页面故事 <1>", "--visible=false"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "页面描述已更新: pMonthly\n");
  // Angle brackets travel as JSON escapes, and the server stores the plain characters again. The
  // raw literal keeps each backslash as it is. Being at position 0, the write is made without a
  // read before it.
  EXPECT_EQ(body(0), R"({"description":"页面故事 \u003c1\u003e","descriptionVisible":false,"pgId":"pMonthly"})");
  EXPECT_EQ(str("pMonthly", "description"), "页面故事 <1>");

  r = run({"page", "set-description", "pMonthly", "--description", ""});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // An explicit empty text clears the description. The visible flag goes back to true because it
  // is not given, even though the run before had set it to false.
  EXPECT_EQ(body(1), R"({"description":"","descriptionVisible":true,"pgId":"pMonthly"})");

  std::string file = fake_.workDir() + "/card_story.md";
  FakeServer::writeFile(file, "卡片故事\n");
  r = run({"card", "set-description", "cTrend", "--file", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "卡片描述已更新: cTrend\n");
  EXPECT_EQ(fake_.requests().back(), "POST /api/card/cTrend/modify-show-info");
  // The file's final newline is kept, unlike the blanks around names and IDs. A card's ID is in
  // the path only, and its body has no visible flag.
  EXPECT_EQ(body(2), "{\"description\":\"卡片故事\\n\"}");

  r = run({"card", "set-description", "cTrend", "--raw", "--description", "x"});
  EXPECT_EQ(r.out, "{\"result\":\"ok\"}\n");

  // A piped text is read whole (--file /dev/stdin); a device is not.
  r = runTarnvue({"page", "set-description", "pMonthly", "--file", "/dev/stdin"}, fake_.env(), "管道故事\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(body(4), R"({"description":"管道故事\n","descriptionVisible":true,"pgId":"pMonthly"})");
  // This device never ends, so reading it whole would not finish; the kind of file is checked
  // first, and no request is made.
  r = run({"page", "set-description", "pMonthly", "--file", "/dev/zero"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: 读取描述文件失败: read /dev/zero: not a regular file\n");
  EXPECT_EQ(fake_.requests().size(), 5u);
}

TEST_F(PageTreeE2E, DescriptionFailureInsideASuccessfulReply) {
  serve();
  RunOutput r = run({"card", "set-description", "cGone", "--description", "x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: 修改卡片描述失败: 服务端返回失败: 卡片不存在\n");

  // Raw mode prints the reply even when it reports a failure, but the command still judges it, so
  // the exit code stays 1.
  r = run({"card", "set-description", "cGone", "--description", "x", "--raw"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "{\"result\":\"fail\",\"message\":\"卡片不存在\"}\n");
  EXPECT_EQ(r.err, "Error: 修改卡片描述失败: 服务端返回失败: 卡片不存在\n");

  r = run({"page", "set-description", "pGone", "--description", "x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: 修改页面描述失败: 服务端返回失败: 找不到相关页面 (status=1002)\n");

  // A reply that is no JSON reports nothing: success.
  fake_.route("POST", "/api/card/cAny/modify-show-info", R"({"text":"done"})");
  r = run({"card", "set-description", "cAny", "--description", "x"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "卡片描述已更新: cAny\n");
}

TEST_F(PageTreeE2E, DescriptionFlagsBeforeAnyRequest) {
  serve();
  // Leaving out both flags is an error and not a request to clear the text, which takes an
  // explicit empty value.
  RunOutput r = run({"card", "set-description", "cTrend"});
  EXPECT_EQ(r.err, "Error: 必须指定 --description 或 --file；如需清空描述，请显式传 --description \"\"\n");
  r = run({"page", "set-description", "pMonthly", "--description", "x", "--file", "y"});
  EXPECT_EQ(r.err, "Error: --description 和 --file 只能指定一个\n");
  r = run({"card", "set-description", "c/1", "--description", "x"});
  EXPECT_EQ(r.exitCode, 1);
  // Covers all three refusals: the flags and the form of the ID are checked before the server is
  // asked.
  EXPECT_TRUE(fake_.requests().empty());
}

TEST(CardGroupE2E, HiddenButItsHelpPrints) {
  RunOutput r = runTarnvue({"card"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("补救命令：仅用于修补已发布卡片的描述。", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n  set-description "), std::string::npos) << r.out;
  r = runTarnvue({"--help"});
  // The newline, the two blanks and the trailing blank match a row of the command list, not the
  // word in running text. Finding page and dir this way shows that the pattern works, so the
  // missing card row means something.
  EXPECT_NE(r.out.find("\n  page "), std::string::npos);
  EXPECT_NE(r.out.find("\n  dir "), std::string::npos);
  EXPECT_EQ(r.out.find("\n  card "), std::string::npos);
}

}  // namespace
}  // namespace tv::e2e
