// kindName, valueToString, firstStringField, findStringByKeys and
// isEmptyJSONValue.
#include "base/json/json_helpers.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/json/json_format.h"

namespace tv::json {
namespace {

Value val(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << r.error().message();
  return r.ok() ? r.value() : Value();
}

// Decode messages say "boolean" where %T (typeName) says "bool"; every
// number kind is "number" to both.
TEST(KindName, EveryKind) {
  struct Case {
    Value v;
    const char* kind;
    const char* type;
  };
  const Case cases[] = {
      {Value(), "null", "null"},
      {Value(true), "boolean", "bool"},
      {Value(int64_t{3}), "number", "number"},
      {Value(1.5), "number", "number"},
      {val("1.50"), "number", "number"},
      {Value("x"), "string", "string"},
      {val("[]"), "array", "array"},
      {val("{}"), "object", "object"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kindName(c.v), c.kind) << write(c.v);
    EXPECT_EQ(typeName(c.v), c.type) << write(c.v);
  }
}

TEST(ValueToString, Kinds) {
  struct Case {
    Value v;
    const char* want;
  };
  const Case cases[] = {
      {Value("  abc \n"), "abc"},
      {Value("\xE3\x80\x80" "x\xC2\xA0"), "x"},  // Unicode white space trims too
      {Value(42.0), "42"},
      {Value(4.5), "4.5"},
      {Value(-0.25), "-0.25"},
      {Value(1e21), "1000000000000000000000"},
      {Value(0.00001), "1e-05"},
      {Value(1234567.5), "1.2345675e+06"},
      {Value(int64_t{-7}), "-7"},
      {val("42.0"), "42"},
      {val("1e2"), "100"},
      {val("4.50"), "4.5"},
      {val("12345678901234567890"), "12345678901234567890"},
      {Value(true), ""},
      {Value(), ""},
      {val("{}"), ""},
      {val("[1]"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(valueToString(c.v), c.want) << write(c.v);
}

TEST(FirstStringField, FirstNonEmptyInKeyOrder) {
  Value o = val(R"({"a":"  ","b":7,"c":"x","d":true,"e":{"x":"y"},"f":" t "})");
  const Object& obj = o.asObject();
  EXPECT_EQ(firstStringField(obj, {"missing", "a", "d", "e", "b", "c"}), "7");
  EXPECT_EQ(firstStringField(obj, {"c", "b"}), "x");
  EXPECT_EQ(firstStringField(obj, {"f"}), "t");
  EXPECT_EQ(firstStringField(obj, {"a", "d", "e", "missing"}), "");
  EXPECT_EQ(firstStringField(obj, {}), "");
}

TEST(FindStringByKeys, DepthFirstSearch) {
  const std::vector<std::string_view> taskKeys = {"taskId", "jobId", "id", "response"};
  struct Case {
    const char* json;
    std::vector<std::string_view> keys;
    const char* want;
  };
  const Case cases[] = {
      // A bare string answers itself only when "response" is a key.
      {R"(" t-1 ")", taskKeys, "t-1"},
      {R"(" t-1 ")", {"taskId"}, ""},
      {R"({"response":{"taskId":"t2"}})", taskKeys, "t2"},
      {R"({"id":"","jobId":5,"taskId":{"x":"inner"}})", taskKeys, "inner"},
      {R"({"taskId":"","jobId":5})", taskKeys, "5"},
      // Listed keys before the other members, which are searched in turn.
      {R"({"a":{"taskId":"deep"},"id":"top"})", taskKeys, "top"},
      {R"({"a":{"taskId":"deep"},"b":{"id":"other"}})", taskKeys, "deep"},
      {R"([{},{"id":"second"},{"id":"third"}])", taskKeys, "second"},
      {R"({"packageId":{"v":"x"}})", {"packageId"}, ""},
      {R"({"data":[{"packageId":" p1 "}]})", {"packageId"}, "p1"},
      {R"({"note":"text","data":{"packageId":7.5}})", {"packageId"}, "7.5"},
      {"12", taskKeys, ""},
      {"null", taskKeys, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(findStringByKeys(val(c.json), c.keys), c.want) << c.json;
}

TEST(IsEmptyJSONValue, Kinds) {
  EXPECT_TRUE(isEmptyJSONValue(nullptr));
  for (const char* text : {"null", "false", "0", "0.0", "-0", "{}", "[]", "\"\"", "\"  \"", "\" [] \"",
                           "\"{}\"", "\"null\""}) {
    EXPECT_TRUE(isEmptyJSONValue(val(text))) << text;
  }
  for (const char* text : {"true", "1", "0.5", "{\"a\":null}", "[null]", "\"x\"", "\"[ ]\"", "\"NULL\"",
                           "\"0\"", "\"false\""}) {
    EXPECT_FALSE(isEmptyJSONValue(val(text))) << text;
  }
  EXPECT_TRUE(isEmptyJSONValue(Value(0.0)));
  EXPECT_TRUE(isEmptyJSONValue(Value(0)));
  EXPECT_FALSE(isEmptyJSONValue(Value(2)));
}

}  // namespace
}  // namespace tv::json
