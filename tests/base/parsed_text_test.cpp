// Tests of a JSON text's value kept beside the text.
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_tree.h"

namespace tv::json {
namespace {

// The readers of one text share one parse; a changed text is parsed afresh;
// a copy of the holder shares what it kept and keeps its own afterwards.
TEST(ParsedTextTest, OneParsePerText) {
  ParsedText kept;
  const Value* first = kept.value(R"({"b":1,"a":[true,"x"]})");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(kept.value(R"({"b":1,"a":[true,"x"]})"), first);
  EXPECT_EQ(*first, *parse(R"({"b":1,"a":[true,"x"]})"));

  ParsedText copy = kept;
  EXPECT_EQ(copy.value(R"({"b":1,"a":[true,"x"]})"), first);
  const Value* other = copy.value(R"({"b":2})");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(*other, *parse(R"({"b":2})"));
  EXPECT_EQ(kept.value(R"({"b":1,"a":[true,"x"]})"), first);
}

// attachedMap reads as decodeAttachedJSONMap: the object, nothing for null,
// and the same errors for what does not parse or is no object.
TEST(ParsedTextTest, AttachedMapReadsAsTheDecoder) {
  struct Case {
    std::string text;
    bool object;
  };
  for (const Case& c : std::vector<Case>{{R"({"a":1})", true},
                                         {" null ", false},
                                         {"[1]", false},
                                         {R"({"a":1} x)", false},
                                         {"{", false},
                                         {"\"\xff\"", false}}) {
    ParsedText kept;
    Result<const Object*> got = kept.attachedMap(c.text);
    Result<std::optional<Object>> want = decodeAttachedJSONMap(c.text);
    ASSERT_EQ(got.ok(), want.ok()) << c.text;
    if (!want.ok()) {
      EXPECT_EQ(got.error().message(), want.error().message()) << c.text;
      continue;
    }
    ASSERT_EQ(*got != nullptr, want->has_value()) << c.text;
    EXPECT_EQ(c.object, want->has_value());
    if (*got != nullptr) EXPECT_EQ(Value(**got), Value(**want)) << c.text;
  }
}

}  // namespace
}  // namespace tv::json
