// Tests of the description remedies: the text from the flags or a file, the
// requests as sent (IDs with blanks around them kept), and the replies that
// report a failure although the request succeeded.
#include "live/description.h"

#include <gtest/gtest.h>

#include "base/files/fsutil.h"
#include "live/routed_client.h"

namespace tv::live {
namespace {

TEST(DescriptionFromFlags, OneOfTheTwo) {
  using O = std::optional<std::string>;
  // A flag counts as given as soon as its optional holds a value, even without text in it. That is
  // what lets a user clear a description, and the text keeps its outer blanks.
  EXPECT_EQ(descriptionFromFlags(O(""), std::nullopt).value(), "");
  EXPECT_EQ(descriptionFromFlags(O(" 故事 "), std::nullopt).value(), " 故事 ");
  EXPECT_EQ(descriptionFromFlags(O("x"), O("y")).error().message(), "--description 和 --file 只能指定一个");
  EXPECT_EQ(descriptionFromFlags(std::nullopt, std::nullopt).error().message(),
            "必须指定 --description 或 --file；如需清空描述，请显式传 --description \"\"");

  Result<std::string> dir = files::makeTempDir();
  ASSERT_TRUE(dir.ok());
  std::string path = *dir + "/story.md";
  // writeFile hands back an error that tests false on success, hence ASSERT_FALSE for a write that
  // must work.
  ASSERT_FALSE(files::writeFile(path, "第一行\n  第二行\n"));
  EXPECT_EQ(descriptionFromFlags(std::nullopt, O(path)).value(), "第一行\n  第二行\n");
  Result<std::string> missing = descriptionFromFlags(std::nullopt, O(*dir + "/none.md"));
  // With start position 0, rfind can match only at the very beginning, so this checks the prefix
  // and leaves the rest of the message open.
  EXPECT_EQ(missing.error().message().rfind("读取描述文件失败: ", 0), 0u) << missing.error().message();
  (void)files::removeAll(*dir);  // best effort: a leftover under /tmp fails no test
}

TEST(ModifyDescription, RequestsAsSent) {
  // The route keys hold the card ID with its blanks, since it becomes part of the path. The page
  // ID travels in the body instead.
  auto client = routedClient({{"POST /api/card/ c1 /modify-show-info", {std::string("ok")}},
                              {"POST /api/page/description/edit", {std::string("ok")}}});
  EXPECT_EQ(modifyCardDescription(client, " c1 ", "a<b").value(), "ok");
  EXPECT_EQ(modifyPageDescription(client, " p1 ", "", false).value(), "ok");
  EXPECT_EQ(client.requests,
            (std::vector<std::string>{R"(POST /api/card/ c1 /modify-show-info {"description":"a\u003cb"})",
                                      R"(POST /api/page/description/edit {"description":"","descriptionVisible":false,"pgId":" p1 "})"}));

  auto none = routedClient({});
  // Outer blanks pass, as in " c1 ", but a blank inside, an ID of blanks alone, or a character
  // that would change the path or query is refused.
  for (std::string bad : {"a/b", " ", "c1?x=1", "c 1"}) EXPECT_FALSE(modifyCardDescription(none, bad, "x").ok()) << bad;
  // The refusal has to come before anything is sent, so the client must have recorded no request.
  EXPECT_TRUE(none.requests.empty());
}

TEST(DescriptionReplyFailure, OnlyClearFailures) {
  struct Case {
    std::string reply, error;  // empty error: no failure
  };
  // A non-zero status alone is no failure: 1004 without a message passes, 1002 with one does not.
  // Fields of an unexpected type are ignored, and an error object counts even beside a result of
  // ok, with a missing status shown as 0.
  for (const auto& c : std::vector<Case>{
           {R"({"result":"ok"})", ""},
           {R"({"result":"OK","message":"成功"})", ""},
           {R"({"status":0,"message":"success"})", ""},
           {R"({"status":1004})", ""},
           {R"({"message":"已更新"})", ""},
           {"done", ""},
           {"", ""},
           {"[1]", ""},
           {R"({"result":1,"status":"x","error":"y"})", ""},
           {R"({"result":"fail"})", "服务端返回失败: result=fail"},
           {R"({"result":"fail","message":" 卡片不存在 "})", "服务端返回失败: 卡片不存在"},
           {R"({"status":1002,"message":"找不到相关页面"})", "服务端返回失败: 找不到相关页面 (status=1002)"},
           {R"({"result":"ok","error":{"status":403,"message":"无权限"}})", "服务端返回错误: 无权限 (status=403)"},
           {R"({"error":{"message":"坏了"}})", "服务端返回错误: 坏了 (status=0)"},
       }) {
    EXPECT_EQ(descriptionReplyFailure(c.reply).message(), c.error) << c.reply;
  }
}

}  // namespace
}  // namespace tv::live
