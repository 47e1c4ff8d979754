// Tests of page save-as: the copy's ID from the reply, the release with its
// two not-found roads (a server without drafts, a draft left behind), the
// read-back of the copy and its warnings.
#include "live/page_saveas.h"

#include <gtest/gtest.h>

#include "bridge/clifetch/api_error.h"
#include "live/routed_client.h"

namespace tv::live {
namespace {

// Builds a whole reply envelope as plain text. `cards` is spliced in as raw JSON, so it must be a
// complete array.
std::string page(const std::string& id, const std::string& cards) {
  return R"({"result":"ok","response":{"pgId":")" + id + R"(","name":"源页","cards":)" + cards + "}}";
}
// Three entries, of which the one with an empty cdId is not counted: the tests below expect
// SourceCards to be 2.
const std::string kSource = page("S", R"([{"cdId":"c1"},{"cdId":""},{"cdId":"c2"}])");
const std::string kSaved = R"({"result":"ok","response":{"pgId":"N"}})";

Error apiFailure(int status, int business, const std::string& text) {
  clifetch::APIError payload;
  payload.StatusCode = status;
  payload.BusinessStatus = business;
  return clifetch::makeAPIError(payload, text);
}
// The two forms of "not found" used below: HTTP status 404, and HTTP 200 with business code 1002.
const Error kNotFound = apiFailure(404, 0, "CLI fetch 失败: API 404 Not Found");
const Error kPageGone = apiFailure(200, 1002, "CLI fetch 失败: 找不到相关页面");

TEST(ParseSaveAsNewPageID, ReplyShapes) {
  struct Case {
    std::string reply, pgId, error;
  };
  // The ID is taken from `response`, or from the top level when `response` is absent or null. A
  // `response` of the wrong type is an error and not a reason to fall back, and the two decode
  // messages tell which level was malformed.
  for (const auto& c : std::vector<Case>{
           {R"({"response":{"pgId":"N"}})", "N", ""},
           {R"({"result":"ok","pgId":"N"})", "N", ""},
           {R"({"response":null,"pgId":"N"})", "N", ""},
           {R"({"result":"fail","message":"无权限"})", "",
            R"(save-as 响应中没有新页面 pgId: {"result":"fail","message":"无权限"})"},
           {R"({"response":"N"})", "", "decode save-as page payload: "},
           {R"({"response":{"pgId":1}})", "", "decode save-as page payload: "},
           {"[1]", "", "decode save-as response: "},
           {"oops", "", "decode save-as response: "},
       }) {
    Result<std::string> got = parseSaveAsNewPageID(c.reply);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.reply << ": " << got.error().message();
      EXPECT_EQ(*got, c.pgId);
    } else {
      ASSERT_FALSE(got.ok()) << c.reply;
      EXPECT_EQ(got.error().message().rfind(c.error, 0), 0u) << got.error().message();
    }
  }
  // The raw reply is appended to the decode error, so the user can see what the server sent after
  // a copy may already exist.
  EXPECT_TRUE(parseSaveAsNewPageID(R"({"response":"N"})").error().message().ends_with(R"( (raw: {"response":"N"}))"));
}

TEST(ResidualSourceCardIDs, SubstringsInListOrder) {
  // The search is by plain substring, so "c1" is reported because of "c10". The order is that of
  // the ID list, not of the text, where c2 comes first. The empty ID must be skipped, as it would
  // match any text.
  EXPECT_EQ(residualSourceCardIDs(R"({"x":"c2","y":"c10"})", {"c1", "", "c2", "c3"}),
            (std::vector<std::string>{"c1", "c2"}));
  EXPECT_TRUE(residualSourceCardIDs("{}", {"c1"}).empty());
}

TEST(RunPageSaveAs, ReleasedCopyWithWarnings) {
  auto client = routedClient({{"GET /api/page/S", {kSource}},
                              {"POST /api/page/S/save-as", {kSaved}},
                              {"POST /api/page/N/release", {std::string(R"({"result":"ok"})")}},
                              {"GET /api/page/N", {page("N", R"([{"cdId":"n1","link":"c2"}])")}}});
  // The name keeps its spaces and is sent and reported as " 副本 ", while the parent directory is
  // trimmed to "D9".
  Result<pageSaveAsResult> got = runPageSaveAs(client, "S", " 副本 ", " D9 ");
  ASSERT_TRUE(got.ok()) << got.error().message();
  // The full order of the road: read the source, save the copy, release it, read the copy back.
  // The source comes first because its card IDs and count are what the copy is compared with.
  EXPECT_EQ(client.requests, (std::vector<std::string>{"GET /api/page/S",
                                                       R"(POST /api/page/S/save-as {"name":" 副本 ","parentDirId":"D9"})",
                                                       "POST /api/page/N/release {}", "GET /api/page/N"}));
  EXPECT_TRUE(got->Released);
  EXPECT_FALSE(got->LegacyRelease);
  EXPECT_EQ(got->SourceCards, 2);
  EXPECT_EQ(got->NewCards, 1);
  EXPECT_EQ(got->NewName, " 副本 ");
  // The copy has 1 card against 2, and its card n1 still links to c2. Neither finding fails the
  // command, since the copy is already released; c1 does not occur in the copy and is not listed.
  EXPECT_EQ(got->Warnings, (std::vector<std::string>{"副本卡片数 (1) 少于源页面 (2)：请核对副本内容",
                                                     "副本中仍残留对源页面卡片 ID 的引用（联动/下钻可能仍指向原页）: c2"}));

  // Released, but the copy does not read back: a warning, not a failure.
  auto unread = routedClient({{"GET /api/page/S", {kSource}},
                              {"POST /api/page/S/save-as", {kSaved}},
                              {"POST /api/page/N/release", {std::string("{}")}},
                              {"GET /api/page/N", {Result<std::string>(Error::New("timeout"))}}});
  got = runPageSaveAs(unread, "S", "副本", "  ");
  ASSERT_TRUE(got.ok()) << got.error().message();
  // A blank parent directory is left out of the body instead of being sent as an empty string.
  EXPECT_EQ(unread.requests.at(1), R"(POST /api/page/S/save-as {"name":"副本"})");
  EXPECT_EQ(got->NewCards, 0);
  // Just one warning: with the copy unread, its count of 0 is not a finding, so there is no
  // complaint about 0 cards against 2.
  EXPECT_EQ(got->Warnings, std::vector<std::string>{"副本回读失败，无法核对卡片数量: timeout"});
}

// A release answered with 404 can mean a server without drafts, where the copy is already live, or
// a copy still stuck as a draft. The road probes the page `N_draft` and then the copy itself, and
// accepts the legacy reading only if both fit.
TEST(RunPageSaveAs, ReleaseNotFound) {
  struct Case {
    std::string name;
    Result<std::string> draft;
    Result<std::string> copy;
    std::string error;  // empty: a legacy success
  };
  // `draft` answers the probe: not found lets the road go on to the copy, a readable draft means
  // unpublished, and another error leaves the state unknown. Only then does the copy count, and it
  // must be readable and have cards, because the source has 2.
  const std::vector<Case> cases = {
      {"no drafts", kPageGone, page("N", R"([{"cdId":"n1"},{"cdId":"n2"}])"), ""},
      {"draft left", std::string("{}"), std::string("{}"),
       "release 接口返回 404，但副本草稿 N_draft 仍存在：当前 BI 支持页面草稿态，副本尚未发布。请检查 "
       "/api/page/{pgId}/release 的权限或路由，或在 BI 打开副本页面手动发布"},
      {"probe failed", Error::New("boom"), std::string("{}"),
       "release 接口返回 404 且探测副本草稿状态失败，无法确认副本已生效: boom；请在 BI 确认副本 N 是否已发布"},
      {"copy empty", kNotFound, page("N", "[]"),
       "release 接口返回 404 且副本 (N) 线上无卡片：副本很可能仍停留在草稿态。请检查 /api/page/{pgId}/release "
       "的权限或路由，或在 BI 打开副本页面手动发布"},
      {"copy unread", kNotFound, Error::New("gone"),
       "release 接口返回 404 且副本 (N) 回读失败，无法确认副本已生效（可能仍处于草稿态）: gone；请在 BI "
       "打开副本页面确认并手动发布"},
  };
  for (const auto& c : cases) {
    auto client = routedClient({{"GET /api/page/S", {kSource}},
                                {"POST /api/page/S/save-as", {kSaved}},
                                {"POST /api/page/N/release", {Result<std::string>(kNotFound)}},
                                {"GET /api/page/N_draft", {c.draft}},
                                {"GET /api/page/N", {c.copy}}});
    Result<pageSaveAsResult> got = runPageSaveAs(client, "S", "副本", "");
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
      // The two flags are kept apart: this copy counts as usable, but no release took place. Its 2
      // cards equal the source's 2, so there is no warning.
      EXPECT_TRUE(got->LegacyRelease);
      EXPECT_FALSE(got->Released);
      EXPECT_TRUE(got->Warnings.empty());
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
    }
  }

  // A source without cards and a copy without cards: a legacy success.
  auto empty = routedClient({{"GET /api/page/S", {page("S", "[]")}},
                             {"POST /api/page/S/save-as", {kSaved}},
                             {"POST /api/page/N/release", {Result<std::string>(Error::New("x: 找不到相关页面"))}},
                             {"GET /api/page/N_draft", {Result<std::string>(kNotFound)}},
                             {"GET /api/page/N", {page("N", "[]")}}});
  // The release error here is plain text without an API payload and is still recognized as "not
  // found" by its wording. Zero cards are accepted because the source has none either, unlike the
  // "copy empty" case above.
  Result<pageSaveAsResult> got = runPageSaveAs(empty, "S", "副本", "");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(got->LegacyRelease);
}

TEST(RunPageSaveAs, FailuresNameTheCopy) {
  // A 403 is not a "not found", so no draft probe may follow; without a route for it, one would
  // fail the test. The message names N because the copy exists and can be released by hand.
  auto refused = routedClient({{"GET /api/page/S", {kSource}},
                               {"POST /api/page/S/save-as", {kSaved}},
                               {"POST /api/page/N/release", {Result<std::string>(apiFailure(403, 0, "forbidden"))}}});
  EXPECT_EQ(runPageSaveAs(refused, "S", "副本", "").error().message(),
            "副本已创建 (N) 但发布失败: forbidden；可在 BI 页面编辑态手动点击发布");

  auto same = routedClient({{"GET /api/page/S", {kSource}},
                            {"POST /api/page/S/save-as", {std::string(R"({"response":{"pgId":"S"}})")}}});
  // Going on with the source's own ID would release and check the source page instead of a copy,
  // so the road stops here.
  EXPECT_EQ(runPageSaveAs(same, "S", "副本", "").error().message(),
            R"(save-as 返回的页面 ID 与源页面相同 (S)，响应异常: {"response":{"pgId":"S"}})");

  // A copy ID that cannot be one path segment stops before the release.
  auto odd = routedClient({{"GET /api/page/S", {kSource}},
                           {"POST /api/page/S/save-as", {std::string(R"({"response":{"pgId":"../admin"}})")}}});
  Error err = runPageSaveAs(odd, "S", "副本", "").error();
  EXPECT_NE(err.message().find("\"../admin\""), std::string::npos) << err.message();
  // Only the source read and the save-as were sent. The ID would become part of the release path,
  // so it is checked before that path is built.
  EXPECT_EQ(odd.requests.size(), 2u);

  auto missing = routedClient({{"GET /api/page/S", {std::string(R"({"result":"ok"})")}}});
  EXPECT_EQ(runPageSaveAs(missing, "S", "副本", "").error().message(), "读取源页面失败: page S response did not contain pgId");
  // This reply lacks a pgId too, but the card ID of the wrong type is reported first, as a decode
  // error.
  auto broken = routedClient({{"GET /api/page/S", {std::string(R"({"response":{"cards":[{"cdId":7}]}})")}}});
  EXPECT_EQ(runPageSaveAs(broken, "S", "副本", "").error().message().rfind("读取源页面失败: decode page S response: ", 0),
            0u);
  // The source ID has to be one path segment as well: "a/b" is refused before anything is sent,
  // which the empty request list confirms.
  auto noRequest = routedClient({});
  EXPECT_TRUE(runPageSaveAs(noRequest, "a/b", "副本", "").error());
  EXPECT_TRUE(noRequest.requests.empty());
}

}  // namespace
}  // namespace tv::live
