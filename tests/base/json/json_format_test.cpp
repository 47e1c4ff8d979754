// Tests of JSON values and keys under the formatting verbs: the plain and
// literal forms, quoting, kind names, and what a format call takes as a key
// or a value.
#include "base/json/json_format.h"

#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "base/format.h"

namespace tv::json {
namespace {

struct FmtCase {
  std::string got, want;
};

void expectAll(const std::vector<FmtCase>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// A free-form object built in unsorted order, holding every kind of value.
Value sample() {
  Object inner = Object::record();
  inner.set("z", Value::number("1.50"));
  inner.set("y", "s t");
  Array list{Value(int64_t{1}), Value("x"), Value(), Value(true), Value(2.5)};
  Object top = Object::record();  // declared order must not leak into %v
  top.set("c", "");
  top.set("b", list);
  top.set("a", inner);
  return Value(top);
}

TEST(JsonFormatTest, PlainForm) {
  const Value v = sample();
  EXPECT_EQ(formatValue(v), "map[a:map[y:s t z:1.50] b:[1 x <nil> true 2.5] c:]");
  EXPECT_EQ(sprintf("%v", v), formatValue(v));
  EXPECT_EQ(formatValue(Value()), "<nil>");
  EXPECT_EQ(formatValue(Value::object()), "map[]");
  EXPECT_EQ(formatValue(Value::array()), "[]");
  EXPECT_EQ(formatValue(Value(1e21)), "1e+21");
  EXPECT_EQ(formatValue(Value::number("1.0E+2")), "1.0E+2");  // exact text stays
  EXPECT_EQ(formatValue(Value("a\nb")), "a\nb");
  EXPECT_EQ(sprintf("%q", Value("a\nb")), R"("a\nb")");
  EXPECT_EQ(sprintf("%-4v|%4s|", Value("ab"), Value("ab")), "ab  |  ab|");
  EXPECT_EQ(sprintf("%d|%d", Value::number("12"), Value::number("1.5")),
            "12|%!d(number=1.5)");
  EXPECT_EQ(sprintf("%.1f", Value::number("2.25")), "2.2");
}

TEST(JsonFormatTest, LiteralForm) {
  EXPECT_EQ(sprintf("%#v", sample()),
            R"(map[string]any{"a":map[string]any{"y":"s t", "z":1.50}, "b":[]any{1, "x", nil, true, 2.5}, "c":""})");
  EXPECT_EQ(formatValueLiteral(Value::object()), "map[string]any{}");
  EXPECT_EQ(formatValueLiteral(Value("中\t")), R"("中\t")");
  EXPECT_EQ(sprintf("%#v", "x"), R"("x")");
}

// A quoted value that is no text reads as its JSON text, never as a
// character; texts keep their quoting.
TEST(JsonFormatTest, QuotedValuesThatAreNoText) {
  Object one = Object::record();
  one.set("a", int64_t{1});
  expectAll({
      {sprintf("%q|%q|%q|%q|%q", 2024, 65, 1.5, true, size_t{7}), "2024|65|1.5|true|7"},
      {sprintf("%q|%q|%q", Value(int64_t{2024}), Value(1.5), Value(false)), "2024|1.5|false"},
      {sprintf("%q|%q", Value::number("1.50"), Value()), "1.50|null"},
      {sprintf("%q", Value(one)), R"({"a":1})"},
      {sprintf("%q", Value(Array{Value("x"), Value(int64_t{5})})), R"(["x",5])"},
      {sprintf("%q|%q", Value("2024"), "中"), R"("2024"|"中")"},
      {sprintf("granularity %q", Value(int64_t{5})), "granularity 5"},
  });
}

TEST(JsonFormatTest, TypeNames) {
  EXPECT_EQ(sprintf("%T %T %T %T %T", Value(), Value(true), Value::number("1"),
                    Value("s"), Value::array()),
            "null bool number string array");
  EXPECT_EQ(sprintf("%T", Value::object()), "object");
  EXPECT_EQ(sprintf("%T %T %T %T", 5, "x", 1.5, false), "int string float64 bool");
  EXPECT_EQ(sprintf("unsupported cdType value %v (%T); expected", Value(true), Value(true)),
            "unsupported cdType value true (bool); expected");
}

// A key prints as its text, held inside it or in a block; a view of a
// value's text passes as the text it is. Only a key or a value itself is
// taken: a list or an object, which would become a value made on the way
// and gone before the call prints it, is no argument.
TEST(JsonFormatTest, KeysAndViewsAsArguments) {
  const Key inlineKey("短键");
  const Key blockKey(std::string(40, 'k') + "尾");
  const Value text("一个比较长的文本, longer than a key holds inside");
  Object both;
  both.set(inlineKey, Value(blockKey));
  expectAll({
      {sprintf("%s|%q|%5s|", inlineKey, inlineKey, Key("ab")), R"(短键|"短键"|   ab|)"},
      {sprintf("%v", blockKey), std::string(40, 'k') + "尾"},
      {sprintf("%s|%T", text.asString(), text.asString()), "一个比较长的文本, longer than a key holds inside|string"},
      {sprintf("%v", Value(both)), "map[短键:" + std::string(40, 'k') + "尾]"},
  });
  static_assert(std::is_constructible_v<FmtArg, const Value&>);
  static_assert(std::is_constructible_v<FmtArg, const Key&>);
  static_assert(!std::is_constructible_v<FmtArg, const Array&>);
  static_assert(!std::is_constructible_v<FmtArg, const Object&>);
}

}  // namespace
}  // namespace tv::json
