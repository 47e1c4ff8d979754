// Tests of reading a checked-out page's base snapshot: the three shapes, the
// exact text of the meta's theme, page type codes and the failures.
#include "theme/base_page.h"

#include <gtest/gtest.h>

#include "runtime/project_fixture.h"

namespace tv::theme {
namespace {

using runtime::testing::TempProject;

TEST(BasePage, PagePayloadShapeKeepsTheRawThemeText) {
  std::string meta = R"({"theme": {"themeId": "b1",  "x": 1.50}, "layoutSetting": {"gap": 2}})";
  std::string file = R"({"payLoadType":"PagePayload","page":{"pgId":"p1","name":"Sales","description":"  d  ",)"
                     R"("parentDirId":" dir ","pgType":7,"dirPath":[ "a", "b" ],"meta":)" +
                     json::quoteString(meta) + R"(,"settings":"{\"s\":1}"}})";
  Result<basePageSnapshot> s = normalizeBasePageSnapshot(file);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->PgID, "p1");
  EXPECT_EQ(s->Name, "Sales");
  EXPECT_EQ(s->Description, "d");
  EXPECT_EQ(s->ParentDirID, "dir");
  EXPECT_EQ(s->PgType, 7);
  EXPECT_EQ(s->DirPath, R"([ "a", "b" ])");
  EXPECT_EQ(s->Settings, std::optional<std::string>(R"({"s":1})"));
  EXPECT_TRUE(s->HasRawTheme);
  EXPECT_EQ(s->RawTheme, R"({"themeId": "b1",  "x": 1.50})");
  EXPECT_EQ(json::writeCompact(*s->Meta.find("layoutSetting")), R"({"gap":2})");
}

TEST(BasePage, EmptyMetaAndNullTheme) {
  Result<basePageSnapshot> empty = normalizeBasePageSnapshot(R"({"page":{"pgId":"p1","meta":""}})");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->Meta.empty());
  EXPECT_FALSE(empty->HasRawTheme);
  Result<basePageSnapshot> null = normalizeBasePageSnapshot(R"({"page":{"pgId":"p1","meta":"{\"theme\":null}"}})");
  ASSERT_TRUE(null.ok());
  EXPECT_TRUE(null->HasRawTheme);
  EXPECT_EQ(null->RawTheme, "null");
}

TEST(BasePage, WrappedAndBareShapes) {
  // data -> response -> bare record; a null "response" is skipped.
  Result<basePageSnapshot> s = normalizeBasePageSnapshot(
      R"({"response": null, "data": {"response": {"pgId": "p2", "name": "N", "pgType": "builtin",)"
      R"( "meta": {"theme": {"themeId":"t"}}, "settings": {"a": [1]}}}})");
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->PgID, "p2");
  EXPECT_EQ(s->PgType, 5);
  EXPECT_EQ(s->RawTheme, R"({"themeId":"t"})");
  EXPECT_EQ(s->Settings, std::optional<std::string>(R"({"a": [1]})"));

  struct Case {
    std::string pgType;
    int64_t code;
  };
  for (const Case& c : std::vector<Case>{{R"(" 7 ")", 7}, {"4.9", 4}, {"true", 0}, {R"("nope")", 0},
                                         {R"("analyze_report")", 11}, {R"("LARGE_SCREEN")", 7}}) {
    Result<basePageSnapshot> r = normalizeBasePageSnapshot(R"({"pgId":"p","pgType":)" + c.pgType + "}");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->PgType, c.code) << c.pgType;
  }
}

// A base saved with a byte-order mark before it (as some editors save JSON)
// reads as it does without one, in each shape: the members cut from the
// text are found after the mark as the reader finds them.
TEST(BasePage, AByteOrderMarkChangesNoShape) {
  const std::string meta = json::quoteString(R"({"theme":{"themeId":"b1", "x":1.50}})");
  const std::string shapes[] = {
      R"({"payLoadType":"PagePayload","page":{"pgId":"p1","dirPath":["a"],"pgType":7,"meta":)" + meta + "}}",
      R"({"response":{"pgId":"p1","dirPath":["a"],"meta":{"theme":{"themeId":"b1", "x":1.50}},"settings":{"s":1}}})",
      R"({"pgId":"p1","dirPath":["a"],"meta":{"theme":{"themeId":"b1", "x":1.50}},"settings":{"s":1}})",
  };
  for (const std::string& text : shapes) {
    SCOPED_TRACE(text);
    Result<basePageSnapshot> plain = normalizeBasePageSnapshot(text);
    Result<basePageSnapshot> marked = normalizeBasePageSnapshot("\xEF\xBB\xBF" + text);
    ASSERT_TRUE(plain.ok()) << plain.error().message();
    ASSERT_TRUE(marked.ok()) << marked.error().message();
    EXPECT_EQ(marked->PgID, "p1");
    EXPECT_EQ(marked->DirPath, R"(["a"])");
    EXPECT_EQ(marked->RawTheme, R"({"themeId":"b1", "x":1.50})");
    EXPECT_EQ(marked->DirPath, plain->DirPath);
    EXPECT_EQ(marked->StoredPgType, plain->StoredPgType);
    EXPECT_EQ(marked->Settings, plain->Settings);
    EXPECT_EQ(json::writeCompact(json::Value(marked->Meta)), json::writeCompact(json::Value(plain->Meta)));
  }
}

TEST(BasePage, Failures) {
  EXPECT_EQ(normalizeBasePageSnapshot(R"({"page":{"pgId":""}})").error().message(),
            "base page JSON is neither PagePayload nor page API response");
  EXPECT_EQ(normalizeBasePageSnapshot(R"({"page":{"pgId":"p","meta":"[1]"}})").error().message().rfind(
                "decode PagePayload.page.meta: ", 0),
            0u);
  EXPECT_EQ(normalizeBasePageSnapshot(R"({"pgId":"p","meta":[1]})").error().message().rfind(
                "decode page response meta: ", 0),
            0u);
  EXPECT_FALSE(normalizeBasePageSnapshot("[1]").ok());

  TempProject p;
  Result<std::optional<basePageSnapshot>> blank = loadBasePageSnapshot(p.root(), "  ");
  ASSERT_TRUE(blank.ok());
  EXPECT_FALSE(*blank);
  Result<std::optional<basePageSnapshot>> missing = loadBasePageSnapshot(p.root(), "base/page.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message().rfind("read base page JSON " + p.root() + "/base/page.json: ", 0), 0u);
  p.write("base/page.json", "{}");
  EXPECT_EQ(loadBasePageSnapshot(p.root(), "base/page.json").error().message(),
            "normalize base page JSON " + p.root() +
                "/base/page.json: base page JSON is neither PagePayload nor page API response");
  p.write("abs.json", R"({"pgId":"abs"})");
  p.write("sub/page.js", "");
  // An absolute path is read as given when it lies inside the project's
  // top folder, the folder of the page's subproject or above it.
  Result<std::optional<basePageSnapshot>> abs = loadBasePageSnapshot(p.path("sub"), p.path("abs.json"), p.root());
  ASSERT_TRUE(abs.ok() && *abs);
  EXPECT_EQ((*abs)->PgID, "abs");
  ASSERT_TRUE(loadBasePageSnapshot(p.path("sub"), "../abs.json", p.root()).ok());
  // Outside it, it is refused as card bases are; without a project folder
  // the script directory is the limit.
  for (const std::string& path : {p.path("abs.json"), std::string("../abs.json")}) {
    EXPECT_EQ(loadBasePageSnapshot(p.path("sub"), path).error().message(),
              "read base page JSON " + p.path("abs.json") + ": " + p.path("abs.json") + " lies outside " +
                  p.path("sub"))
        << path;
  }
}

}  // namespace
}  // namespace tv::theme
