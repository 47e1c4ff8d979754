// Tests of the live request wrapper and the draft lookups: reply shapes,
// the quoted text of a reply that is no JSON object, page addresses, and
// which card counts as the draft copy of a card.
#include "live/live_ops.h"

#include <gtest/gtest.h>

#include "live/routed_client.h"

namespace tv::live {
namespace {

// A scripted client with a server environment.
class LiveClient : public liveAPIClient {
 public:
  // Takes the scripted client by value and moves it in, so each LiveClient owns its own script and
  // request log. The address stays empty unless a test is about page addresses.
  LiveClient(testsupport::ScriptedClient inner, std::string baseURL = "")
      : inner_(std::move(inner)), baseURL_(std::move(baseURL)) {}
  Result<std::string> Do(const std::string& method, const std::string& path, const std::string& body) const override {
    return inner_.Do(method, path, body);
  }
  clifetch::EnvironmentIdentity EnvironmentIdentity() const override { return {"p", baseURL_, ""}; }
  // Refers to the list inside inner_, so it is valid as long as this client lives and shows
  // requests made after the call.
  const std::vector<std::string>& requests() const { return inner_.requests; }

 private:
  testsupport::ScriptedClient inner_;
  std::string baseURL_;
};

// An object under "response" is unwrapped. A list or null there cannot be returned as an object,
// so the whole envelope comes back instead. A bare null gives an empty object, and an object
// without an envelope is returned as it is.
TEST(LiveDo, ReplyShapes) {
  struct Case {
    std::string reply;
    std::string want;  // the object given, compact
  };
  for (const auto& c : std::vector<Case>{
           {R"({"result":"ok","response":{"pgId":"p1"}})", R"({"pgId":"p1"})"},
           {R"({"result":"ok","response":["p1"]})", R"({"response":["p1"],"result":"ok"})"},
           {R"({"result":"ok","response":null})", R"({"response":null,"result":"ok"})"},
           {"null", "{}"},
           {" {\"a\":1.50} \n", R"({"a":1.50})"},
       }) {
    LiveClient client(testsupport::ScriptedClient::always(c.reply));
    Result<json::Object> got = liveDo(client, "GET", "/api/x");
    ASSERT_TRUE(got) << c.reply << ": " << got.error().message();
    // Comparing written text instead of values also pins the spelling of numbers: 1.50 must not
    // come back as 1.5.
    EXPECT_EQ(json::write(json::Value(*got)), c.want) << c.reply;
  }
}

// A failed transport call and an undecodable reply get different prefixes, and both carry the
// method and the path. The decode error also quotes the raw reply when there is one.
TEST(LiveDo, FailuresNameTheRequest) {
  const std::string longText(300, 'x');
  struct Case {
    // A Result, so that one table can script both a failed call and a reply that arrives but
    // cannot be decoded.
    Result<std::string> reply;
    std::string want;  // the error's start
  };
  for (const auto& c : std::vector<Case>{
           {Error::New("CLI fetch 失败: boom"), "POST /api/y 失败: CLI fetch 失败: boom"},
           {std::string(""), "解析响应失败 (POST /api/y): "},
           {std::string("[1,2]"), "解析响应失败 (POST /api/y): cannot decode a JSON array into object; 原始: [1,2]"},
           {std::string("\"text\""), "解析响应失败 (POST /api/y): cannot decode a JSON string into object; 原始: \"text\""},
       }) {
    LiveClient client(testsupport::ScriptedClient::always(c.reply));
    Result<json::Object> got = liveDo(client, "POST", "/api/y");
    ASSERT_FALSE(got);
    // rfind from position 0 is a starts-with test. The row with the empty reply needs it, because
    // the parser's own wording after the colon is left open.
    EXPECT_EQ(got.error().message().rfind(c.want, 0), 0u) << got.error().message();
  }
  // A long reply is quoted by its first 200 bytes.
  LiveClient client(testsupport::ScriptedClient::always(longText));
  Result<json::Object> got = liveDo(client, "GET", "/api/z");
  ASSERT_FALSE(got);
  // The label directly before the 200 bytes makes this exact: a quote of 201 bytes would no longer
  // match the ending.
  EXPECT_TRUE(got.error().message().ends_with("; 原始: " + std::string(200, 'x') + "...")) << got.error().message();
}

TEST(LiveDo, BodyIsCompactSortedAndEscaped) {
  LiveClient client(testsupport::ScriptedClient::always(std::string("{}")));
  json::Object body;
  // "z" is set before "a", so insertion order differs from the sorted order expected in the
  // request log.
  body.set("z", "<a&b>");
  body.set("a", 1);
  json::Value value(std::move(body));
  ASSERT_TRUE(liveDo(client, "POST", "/api/q", &value));
  // Without a body pointer the log entry is just method and path, with nothing after them.
  ASSERT_TRUE(liveDo(client, "GET", "/api/q"));
  EXPECT_EQ(client.requests(), (std::vector<std::string>{R"(POST /api/q {"a":1,"z":"\u003ca\u0026b\u003e"})", "GET /api/q"}));
}

// Trailing blanks and the slash of the base address are dropped before "/page/" is added. User
// name, password and query are removed too, while a base path such as "/bi" stays. Without an ID
// or a base address the result is empty, not a partial address.
TEST(LivePageURL, BaseAddressAndID) {
  LiveClient plain(testsupport::ScriptedClient(), "https://bi.example.com/ ");
  EXPECT_EQ(livePageURL(plain, "p1"), "https://bi.example.com/page/p1");
  EXPECT_EQ(livePageURL(plain, ""), "");
  LiveClient secret(testsupport::ScriptedClient(), "https://u:pw@bi.example.com/bi?sig=1");
  EXPECT_EQ(livePageURL(secret, "p1"), "https://bi.example.com/bi/page/p1");
  LiveClient none(testsupport::ScriptedClient(), "");
  EXPECT_EQ(livePageURL(none, "p1"), "");
}

// The list is searched in order, and a card matches by its own ID or by its origin. Entries that
// are no object, or whose cdId is blank or not a string, are passed over: the card with cdId 7 has
// origin c1, yet d1 is the answer.
TEST(LiveDraftCardID, FirstCardByIDOrOrigin) {
  Result<json::Value> page = json::parse(R"({"cards":[
      "junk", {"cdId":""}, {"cdId":7,"originCdId":"c1"}, {"cdId":"d1","originCdId":"c1"},
      {"cdId":"d2","originCdId":"c2"}, {"cdId":"c2"}]})");
  ASSERT_TRUE(page);
  const json::Object& obj = page->asObject();
  EXPECT_EQ(liveDraftCardID(obj, "c1"), "d1");
  // Two cards match c2: d2 by origin and c2 by its own ID. The earlier one in the list wins.
  EXPECT_EQ(liveDraftCardID(obj, "c2"), "d2");
  EXPECT_EQ(liveDraftCardID(obj, "d1"), "d1");
  // With no match the asked ID comes back, so the return value alone does not tell a missing card
  // from one that matched by its own ID.
  EXPECT_EQ(liveDraftCardID(obj, "new"), "new");
  EXPECT_EQ(liveDraftCardID(json::Object(), "c1"), "c1");
}

// The suffix "_draft" is cut off, so a draft page reports the page it belongs to; "_draft" alone
// leaves an empty ID. A number or null also gives an empty ID, as a success and not as an error.
TEST(LiveCardPgID, DraftPagesReportTheirPage) {
  struct Case {
    std::string pgId;  // as the card reply gives it (JSON)
    std::string want;
  };
  for (const auto& c : std::vector<Case>{
           {R"("p1")", "p1"}, {R"("p1_draft")", "p1"}, {R"("_draft")", ""}, {R"("")", ""}, {"7", ""}, {"null", ""}}) {
    LiveClient client(routedClient({{"GET /api/card/c1", {okReply(R"({"cdId":"c1","pgId":)" + c.pgId + "}")}}}));
    Result<std::string> got = liveCardPgID(client, "c1");
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want) << c.pgId;
  }
  // A page ID that cannot stand in a request path stops there.
  LiveClient client(routedClient({{"GET /api/card/c1", {okReply(R"({"pgId":"../x"})")}}}));
  Result<std::string> got = liveCardPgID(client, "c1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "卡片所在页面 pgId \"../x\" 不能用作请求路径的一段：不能包含 \"..\"");
}

// The card read may fail without ending the search: the draft page of p1 is still fetched and d1
// is found there by its origin c1.
TEST(LiveFindDraftCard, CardReadFailureFallsBackToTheDraftPage) {
  LiveClient client(routedClient({
      {"GET /api/card/c1", {Error::New("CLI fetch 失败: 404")}},
      {"GET /api/page/p1_draft", {okReply(R"({"cards":[{"cdId":"d9","originCdId":"c9"},{"cdId":"d1","originCdId":"c1"}]})")}},
  }));
  Result<liveDraftCard> got = liveFindDraftCard(client, "p1", "c1");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->found);
  EXPECT_EQ(got->cdId, "d1");

  LiveClient missing(routedClient({
      {"GET /api/card/c1", {okReply(R"({"pgId":"p1"})")}},
      {"GET /api/page/p1_draft", {okReply(R"({"cards":[]})")}},
  }));
  got = liveFindDraftCard(missing, "p1", "c1");
  ASSERT_TRUE(got);
  // A draft page without the card is a success with found unset. liveEnsureDraftCard, tested
  // below, turns the same lack into an error.
  EXPECT_FALSE(got->found);

  // A draft copy whose ID cannot stand in a request path is refused.
  LiveClient odd(routedClient({
      {"GET /api/card/c1", {okReply(R"({"pgId":"p1"})")}},
      {"GET /api/page/p1_draft", {okReply(R"({"cards":[{"cdId":"d/1","originCdId":"c1"}]})")}},
  }));
  got = liveFindDraftCard(odd, "p1", "c1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "草稿卡片 cdId \"d/1\" 不能用作请求路径的一段：不能包含 \"/\"");
}

// With no page ID the card's own ID is returned and nothing is sent. With one, the page is put
// into edit state and the draft copy has to exist.
TEST(LiveEnsureDraftCard, NoPageNoRequest) {
  LiveClient client(routedClient({}));
  Result<std::string> got = liveEnsureDraftCard(client, "", "c1");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "c1");
  EXPECT_TRUE(client.requests().empty());

  LiveClient missing(routedClient({
      {"POST /api/page/p1/edit", {okReply("{}")}},
      {"GET /api/card/c1", {okReply(R"({"pgId":"p1"})")}},
      {"GET /api/page/p1_draft", {okReply(R"({"cards":[{"cdId":"c2"}]})")}},
  }));
  got = liveEnsureDraftCard(missing, "p1", "c1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "草稿页中找不到卡片 c1 的草稿副本");
}

// The page is taken from the card reply, then switched to its draft state before the name is
// changed. The message nests from the outside in: the step, the request, the transport error.
TEST(LivePatchCardName, EditFailureNestsTheRequest) {
  LiveClient client(routedClient({
      {"GET /api/card/c1", {okReply(R"({"pgId":"p1"})")}},
      {"POST /api/page/p1/edit", {Error::New("CLI fetch 失败: 锁定")}},
  }));
  Error err = livePatchCardName(client, "c1", "x");
  EXPECT_EQ(err.message(), "进入页面草稿态失败: POST /api/page/p1/edit 失败: CLI fetch 失败: 锁定");
}

TEST(LiveParseLayout, ItemsComeBackUnchangedInOrder) {
  Result<std::vector<liveLayoutItem>> items =
      liveParseLayout(R"([{"cdId":"b","x":12,"y":3,"w":12,"h":2,"i":"ignored"},{"cdId":"a","w":24,"h":1,"y":1.5}])", "");
  // The fraction is in the second item, yet the whole call fails; no partial list is returned.
  EXPECT_FALSE(items);  // a number with a fraction
  // Whole numbers however written.
  items = liveParseLayout(R"([{"cdId":"a","w":24.0,"h":1,"y":1e0}])", "");
  ASSERT_TRUE(items) << items.error().message();
  EXPECT_EQ((*items)[0].w, 24);
  EXPECT_EQ((*items)[0].y, 1);
  items = liveParseLayout(R"([{"cdId":"b","x":12,"y":3,"w":12,"h":2,"i":"ignored"},{"cdId":"a","w":24,"h":1}])", "");
  ASSERT_TRUE(items) << items.error().message();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].cdId, "b");
  EXPECT_EQ((*items)[0].x, 12);
  EXPECT_EQ((*items)[0].y, 3);
  EXPECT_EQ((*items)[1].cdId, "a");
  // The second item has no x or y, and a missing coordinate counts as 0.
  EXPECT_EQ((*items)[1].x, 0);
  // x + w may not pass 24 even when x is huge.
  items = liveParseLayout(R"([{"cdId":"a","x":9223372036854775807,"w":1,"h":1}])", "");
  // This x is the largest signed 64-bit value, so a plain x + w would overflow with w = 1 and
  // could slip below 24. The item must still be refused, named by its index and cdId.
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().message(), "布局第 0 项 (a) 超出 24 列非负网格");
}

}  // namespace
}  // namespace tv::live
