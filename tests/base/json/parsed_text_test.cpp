// Tests of a JSON text's value kept beside the text.
#include <gtest/gtest.h>

#include "base/json/json.h"
#include "base/json/json_tree.h"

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

  // A text of the same size that differs in one byte is another text.
  const Value* sameSize = kept.value(R"({"b":1,"a":[true,"y"]})");
  ASSERT_NE(sameSize, nullptr);
  EXPECT_EQ(*sameSize, *parse(R"({"b":1,"a":[true,"y"]})"));
  EXPECT_EQ(*kept.value(R"({"b":1,"a":[true,"x"]})"), *parse(R"({"b":1,"a":[true,"x"]})"));

  // Let go of, the text is parsed again, to the same value.
  kept.drop();
  const Value* again = kept.value(R"({"b":1,"a":[true,"x"]})");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(*again, *parse(R"({"b":1,"a":[true,"x"]})"));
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
    if (*got != nullptr) {
      EXPECT_EQ(Value(**got), Value(**want)) << c.text;
    }
  }
}

// A tree kept with the text the writer made of it gives the readers just
// what parsing the text would: records in key order, integers and doubles as
// exact texts, a non-finite double as null; what cannot be told from the
// tree is left to a parse of the text.
TEST(ParsedTextTest, WrittenTreeKeptAsTheTextReadsBack) {
  auto tree = [](const char* text) { return *parse(text); };
  Object record = Object::record();
  record.set("b", Value::number("1"));
  record.set("a", Value::number("2"));
  Object nested;
  nested.set("n", Value(int64_t(3)));
  struct Case {
    Value value;
    bool kept;
  };
  const std::vector<Case> cases = {
      {tree(R"({"a":{"b":[1.50,-0,2e5,null,true,"x<y"]},"c":"\u2028"})"), true},
      {Value(Object(nested)), false},
      {Value(record), false},
      {Value(Array{Value(2.5), Value(-0.0), Value(1e300 * 1e300), Value(uint64_t(1) << 63)}), false},
      {Value(Array{Value::number("NaN")}), false},
      {Value(Array{Value("\xed\xa0\x80")}), false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Value& v = cases[i].value;
    const std::string text = write(v);
    ParsedText kept;
    kept.keepWritten(text, v);
    const Value* got = kept.value(text);
    Result<Value> reread = parse(text);
    if (!reread.ok()) {
      EXPECT_EQ(got, nullptr) << i;
      continue;
    }
    ASSERT_NE(got, nullptr) << i;
    EXPECT_EQ(*got, *reread) << i;
    EXPECT_EQ(write(*got), write(*reread)) << i;
    if (cases[i].kept) {
      EXPECT_EQ(*got, v) << i;
    }
  }

  // The kept tree is a copy: editing the written tree afterwards leaves it.
  Value edited = tree(R"({"a":{"b":"c"}})");
  const std::string text = write(edited);
  ParsedText kept;
  kept.keepWritten(text, edited);
  edited.get("a")->asObject().set("b", "changed");
  EXPECT_EQ(*kept.value(text), tree(R"({"a":{"b":"c"}})"));
}

}  // namespace
}  // namespace tv::json
