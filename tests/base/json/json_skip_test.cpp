#include "base/json/json_skip.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/json.h"

namespace tv::json {
namespace {

// Where a value ends, against where the prefix reader ends on the same text.
TEST(JsonSkip, EndsWhereThePrefixReaderEnds) {
  const std::string cases[] = {
      R"(  {"a": [1, -2.5e+3, "x\"y\\u00e9", true, false, null], "b": {}}  ,rest)",
      R"([[], {}, [[{"k": []}]]])",
      "\xEF\xBB\xBF [1]",
      "\"\xFF\xFE bytes that are not UTF-8\" tail",
      R"("\ud800 lone surrogate")",
      "1.5e5 tail",
      "0123",
      "-0.0]",
      R"({"a":1}})",
      std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']'),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    size_t end = 0;
    Result<Value> read = parsePrefix(text, &end);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(skipValue(text), std::optional<size_t>(end));
  }
}

TEST(JsonSkip, RefusesWhatIsNotAValue) {
  const std::string cases[] = {
      "",
      "   ",
      "[1,]",
      "[1 2]",
      R"({"a" 1})",
      R"({a: 1})",
      R"({"a": 1,})",
      "\"unterminated",
      "\"bad \\x escape\"",
      "\"short \\u12\"",
      std::string("\"control \x01 byte\""),
      "-",
      "1.5e tail",
      "1. tail",
      "tru",
      "[1",
      "{\"a\":[}]",
      std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    size_t end = 0;
    EXPECT_FALSE(parsePrefix(text, &end).ok());
    EXPECT_EQ(skipValue(text), std::nullopt);
  }
}

// The member texts of an object and the item texts of a list, as they
// stand; a text that is not one such container gives none.
// One member's text as it stands, the last of a repeated key, keys read
// with their escapes; none for a text that is no object or lacks it.
TEST(JsonSkip, OneMemberAsItStands) {
  EXPECT_EQ(objectMemberText(R"( { "a" : [1, {"b":2}] , "c":"x" } )", "a"), std::optional<std::string_view>(R"([1, {"b":2}])"));
  EXPECT_EQ(objectMemberText(R"({"a":1,"a":2})", "a"), std::optional<std::string_view>("2"));
  EXPECT_EQ(objectMemberText(R"({"a\u0062":3})", "ab"), std::optional<std::string_view>("3"));
  EXPECT_EQ(objectMemberText(R"({})", "a"), std::nullopt);
  EXPECT_EQ(objectMemberText(R"([1])", "a"), std::nullopt);
}

TEST(JsonSkip, MembersAndItemsAsTheyStand) {
  using Members = std::vector<std::pair<std::string, std::string_view>>;
  EXPECT_EQ(objectMemberTexts(" { } "), std::optional<Members>(Members{}));
  EXPECT_EQ(objectMemberTexts(R"( {"a" : [1, {"b":2}] ,"\u0063":"x","a":null} )"),
            std::optional<Members>(Members{{"a", "[1, {\"b\":2}]"}, {"c", "\"x\""}, {"a", "null"}}));
  using Items = std::vector<std::string_view>;
  EXPECT_EQ(listItemTexts("[]"), std::optional<Items>(Items{}));
  EXPECT_EQ(listItemTexts(R"([ 1 ,"t", {"k":[]} ])"), std::optional<Items>(Items{"1", "\"t\"", "{\"k\":[]}"}));
  // A byte-order mark at the start is stepped over, as the reader steps
  // over it; anywhere else it is no white space, for either.
  EXPECT_EQ(objectMemberTexts("\xEF\xBB\xBF {\"a\":1}"), std::optional<Members>(Members{{"a", "1"}}));
  EXPECT_EQ(objectMemberText("\xEF\xBB\xBF{\"a\":[2]}", "a"), std::optional<std::string_view>("[2]"));
  EXPECT_EQ(listItemTexts("\xEF\xBB\xBF[1,\"t\"]"), std::optional<Items>(Items{"1", "\"t\""}));
  for (const char* text : {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF\t[]", " \xEF\xBB\xBF{}", "\xEF\xBB\xBF\xEF\xBB\xBF{}",
                           "{}\xEF\xBB\xBF", "\xEF\xBB{}", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(text);
    Result<Value> read = parse(text);
    EXPECT_EQ(objectMemberTexts(text).has_value(), read.ok() && read->isObject());
    EXPECT_EQ(listItemTexts(text).has_value(), read.ok() && read->isArray());
  }
  for (const char* text : {"", "null", "[1]", R"({"a":1,})", R"({"a" 1})", R"({a:1})", R"({"a":1} x)", R"({"a":})",
                           " \xEF\xBB\xBF{}", "\xEF\xBB\xBF\xEF\xBB\xBF{}", "{}\xEF\xBB\xBF"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(objectMemberTexts(text), std::nullopt);
  }
  for (const char* text : {"", "{}", "[1,]", "[1 2]", "[1] x", "[", "[1", " \xEF\xBB\xBF[]", "\xEF\xBB[]"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(listItemTexts(text), std::nullopt);
  }
}

}  // namespace
}  // namespace tv::json
