// FieldReader (typed record decoding) and RecordWriter.
#include "base/json_decode.h"

#include <gtest/gtest.h>

namespace tv::json {
namespace {

// Turns a JSON literal into the Object that a test reads from. A text that does not parse fails
// the test here. One that parses to something other than an object gives an empty Object with no
// failure, so its fields would all look missing.
Object obj(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << r.error().message();
  return r.ok() && r->isObject() ? r->asObject() : Object();
}

// The starting values are chosen so that a field left alone can be told from one that was written:
// "keep" and -1 appear in none of the inputs, and the optionals start without a value.
struct SchemaField {
  std::string fdId = "keep";
  int64_t count = -1;
  int small = -1;
  bool visible = false;
  double ratio = -1;
  std::vector<std::string> tags;
  std::optional<std::string> alias;
  std::optional<int64_t> width;
  std::optional<bool> hidden;
  Object extra;
  Value raw;
};

// Every call hands the reader on, so the chain runs to its end even after a field has failed, and
// the error is asked for once. The order of the calls matters: when two fields are wrong, the
// earlier call here decides the message.
Error read(const Object& o, SchemaField& f) {
  FieldReader r(o, "SchemaField");
  r.str("fdId", f.fdId)
      .integer("count", f.count)
      .integer("small", f.small)
      .boolean("visible", f.visible)
      .number("ratio", f.ratio)
      .strList("tags", f.tags)
      .str("alias", f.alias)
      .integer("width", f.width)
      .boolean("hidden", f.hidden)
      .object("extra", f.extra)
      .value("raw", f.raw);
  return r.error();
}

TEST(FieldReader, ReadsPresentFieldsAndLeavesMissingOrNullOnes) {
  SchemaField f;
  Error err = read(obj(R"({"fdId":"f1","count":12,"small":3,"visible":true,"ratio":1.50,
      "tags":["a",null,"b"],"alias":"x","width":40,"extra":{"k":1},"raw":[1,"2"],"unknown":1})"),
                   f);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(f.fdId, "f1");
  EXPECT_EQ(f.count, 12);
  EXPECT_EQ(f.small, 3);
  EXPECT_TRUE(f.visible);
  EXPECT_DOUBLE_EQ(f.ratio, 1.5);
  // A null inside the list keeps its place as an empty string, so three items stay three. A null
  // for a whole field, below, leaves the field as it was.
  EXPECT_EQ(f.tags, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(f.alias, "x");
  EXPECT_EQ(f.width, 40);
  EXPECT_EQ(f.hidden, std::nullopt);
  EXPECT_EQ(write(Value(f.extra)), R"({"k":1})");
  EXPECT_EQ(write(f.raw), R"([1,"2"])");

  SchemaField g;
  err = read(obj(R"({"fdId":null,"count":null,"alias":null,"width":null,"raw":null})"), g);
  ASSERT_FALSE(err);
  EXPECT_EQ(g.fdId, "keep");
  EXPECT_EQ(g.count, -1);
  EXPECT_EQ(g.alias, std::nullopt);
  EXPECT_EQ(g.width, std::nullopt);
  EXPECT_TRUE(g.raw.isNull());
}

TEST(FieldReader, WrongKindsNameRecordAndField) {
  struct Case {
    const char* json;
    const char* want;
  };
  // Integers are judged by how the number is written: 1e2 and 2.0 are refused though their values
  // are whole. Twenty nines exceed what int64_t holds and count as no integer, while 4294967296
  // (2^32) is an integer too large for the int field, hence the other message. List items are
  // named by an index from zero.
  const Case cases[] = {
      {R"({"count":"3"})", R"(decode SchemaField: field "count": expected integer, got string)"},
      {R"({"count":1.5})", R"(decode SchemaField: field "count": expected integer, got number 1.5)"},
      {R"({"count":1e2})", R"(decode SchemaField: field "count": expected integer, got number 1e2)"},
      {R"({"count":2.0})", R"(decode SchemaField: field "count": expected integer, got number 2.0)"},
      {R"({"count":99999999999999999999})",
       R"(decode SchemaField: field "count": expected integer, got number 99999999999999999999)"},
      {R"({"small":4294967296})", R"(decode SchemaField: field "small": integer 4294967296 out of range)"},
      {R"({"fdId":5})", R"(decode SchemaField: field "fdId": expected string, got number)"},
      {R"({"visible":"true"})", R"(decode SchemaField: field "visible": expected boolean, got string)"},
      {R"({"ratio":[]})", R"(decode SchemaField: field "ratio": expected number, got array)"},
      {R"({"tags":"a"})", R"(decode SchemaField: field "tags": expected list of strings, got string)"},
      {R"({"tags":["a",{}]})", R"(decode SchemaField: field "tags[1]": expected string, got object)"},
      {R"({"extra":[]})", R"(decode SchemaField: field "extra": expected object, got array)"},
      {R"({"hidden":0})", R"(decode SchemaField: field "hidden": expected boolean, got number)"},
      // The first failure is the one reported.
      {R"({"fdId":1,"count":"x"})", R"(decode SchemaField: field "fdId": expected string, got number)"},
  };
  for (const auto& c : cases) {
    SchemaField f;
    Error err = read(obj(c.json), f);
    ASSERT_TRUE(err) << c.json;
    EXPECT_EQ(err.message(), c.want);
  }
}

// Here the numbers are set as doubles and not read from a text, and a whole one passes: 3.0 gives
// 3, whereas the text 2.0 is refused above.
TEST(FieldReader, IntegersFromDoublesWithoutFraction) {
  Object o;
  o.set("a", 3.0);
  o.set("b", 3.5);
  int64_t a = 0, b = 0;
  FieldReader r(o, "R");
  r.integer("a", a);
  EXPECT_FALSE(r.error());
  EXPECT_EQ(a, 3);
  // The good field is read and checked first, because the same reader carries the error of "b"
  // from here on.
  r.integer("b", b);
  ASSERT_TRUE(r.error());
  EXPECT_EQ(r.error().message(), R"(decode R: field "b": expected integer, got number 3.5)");
}

// A plain add writes even a zero, while addIfNotEmpty drops an empty string, 0, false, null, an
// empty list and an empty object. Comparing the written text also checks the order: zId stays
// first because it was added first.
TEST(RecordWriter, DeclaredOrderAndOmittedEmpties) {
  RecordWriter w;
  w.add("zId", "z")
      .add("count", 0)
      .addIfNotEmpty("empty", "")
      .addIfNotEmpty("zero", 0)
      .addIfNotEmpty("no", false)
      .addIfNotEmpty("nil", Value())
      .addIfNotEmpty("list", std::vector<std::string>{})
      .addIfNotEmpty("obj", Value::object())
      .addIfNotEmpty("name", "n")
      .add("tags", std::vector<std::string>{"a", "b"})
      .add("ratio", 1.5);
  EXPECT_EQ(write(w.value()), R"({"zId":"z","count":0,"name":"n","tags":["a","b"],"ratio":1.5})");
}

}  // namespace
}  // namespace tv::json
