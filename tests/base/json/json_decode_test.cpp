// FieldReader (typed record decoding) and RecordWriter.
#include "base/json/json_decode.h"

#include <gtest/gtest.h>

#include "base/json/json_helpers.h"

namespace tv::json {
namespace {

// Checks the reading of JSON objects into typed members and the writing of records, with the
// decode messages pinned word for word. A FieldReader takes an object and the record name used in
// its messages; chained calls each read one field into a target. The first failure is the one
// error() reports, yet later fields are still read. Nested records go through decodeJSON, whose
// error the outer reader puts behind its own field name. The last tests cover RecordWriter's order
// and omissions, and SharedText, which can hold a text as a base plus one inserted run.
Object obj(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << r.error().message();
  // A text that does not parse, or parses to something other than an object, gives an empty
  // Object, so the caller goes on as if all fields were missing.
  return r.ok() && r->isObject() ? r->asObject() : Object();
}

// The starting values "keep" and -1 do not occur in the JSON of these tests, so a member that was
// left alone can be told from one that was read.
struct SchemaField {
  std::string fdId = "keep";
  int64_t count = -1;
  // Narrower than count on purpose of the range check: 4294967296 is 2^32, which fits int64_t but
  // not a 32-bit int.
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

// The order of the chain decides which error is reported when several fields are wrong: with both
// fdId and count bad, fdId is named because it is read first.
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

// Null counts as missing for these members and the key "unknown" is ignored without an error.
// Inside a list of strings null becomes an empty string instead of being dropped, so the other
// elements keep their positions.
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

// integer goes by how the number is written: 1e2 and 2.0 are whole but refused, and the message
// repeats their spelling. A number of twenty nines does not fit int64_t and gets the same
// "expected integer" message, while one that only misses the narrower target is called out of
// range. List positions in field names count from zero.
TEST(FieldReader, WrongKindsNameRecordAndField) {
  struct Case {
    const char* json;
    const char* want;
  };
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

// These numbers are set from C++ doubles instead of parsed text. 3.0 is accepted here, although
// the written form 2.0 is refused by the same call when it comes from JSON text.
TEST(FieldReader, IntegersFromDoublesWithoutFraction) {
  Object o;
  o.set("a", 3.0);
  o.set("b", 3.5);
  int64_t a = 0, b = 0;
  FieldReader r(o, "R");
  r.integer("a", a);
  EXPECT_FALSE(r.error());
  EXPECT_EQ(a, 3);
  r.integer("b", b);
  ASSERT_TRUE(r.error());
  EXPECT_EQ(r.error().message(), R"(decode R: field "b": expected integer, got number 3.5)");
}

// wholeNumber goes by the value and not the spelling, so 1e2 reads as 100 where integer would
// refuse it. 2.50 has a fraction and fails, with its trailing zero kept in the message.
TEST(FieldReader, WholeNumbersHoweverWritten) {
  Object o;
  o.set("a", Value::number("2.0"));
  o.set("b", Value::number("1e2"));
  o.set("c", Value::number("2.50"));
  o.set("d", Value("2"));
  int64_t a = 0, b = 0, c = 0, d = 0;
  FieldReader r(o, "R");
  r.wholeNumber("a", a).wholeNumber("b", b);
  EXPECT_FALSE(r.error());
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 100);
  r.wholeNumber("c", c);
  ASSERT_TRUE(r.error());
  EXPECT_EQ(r.error().message(), R"(decode R: field "c": expected integer, got number 2.50)");
  // A new reader is needed because r already holds the error for c and would go on reporting that
  // one.
  FieldReader kinds(o, "R");
  kinds.wholeNumber("d", d);
  EXPECT_EQ(kinds.error().message(), R"(decode R: field "d": expected integer, got string)");
}

// Opt tells three states apart: no key, a null, and a value. An empty string is a value, not a
// null, and a read of the wrong kind leaves the target as if the key were absent.
TEST(FieldReader, OptionalMembersKeepAbsentNullAndValue) {
  struct Case {
    const char* json;
    bool present, isNull;
    const char* text;  // the value when present and not null
    const char* err;   // "" for none
  };
  const Case cases[] = {
      {R"({})", false, false, "", ""},
      {R"({"a":null})", true, true, "", ""},
      {R"({"a":""})", true, false, "", ""},
      {R"({"a":"x"})", true, false, "x", ""},
      {R"({"a":1})", false, false, "", R"(decode R: field "a": expected string, got number)"},
  };
  for (const auto& c : cases) {
    Opt<std::string> a;
    const Object o = obj(c.json);
    FieldReader r(o, "R");
    r.opt("a", a);
    // An error that is not set has an empty message, so this one comparison serves the rows that
    // succeed and the row that fails.
    EXPECT_EQ(r.error().message(), c.err) << c.json;
    EXPECT_EQ(a.present(), c.present) << c.json;
    EXPECT_EQ(a.isNull(), c.isNull) << c.json;
    if (a.hasValue()) {
      EXPECT_EQ(*a, c.text) << c.json;
    }
  }

  Opt<int64_t> n;
  Opt<bool> b;
  const Object o = obj(R"({"n":2.5,"b":true})");
  FieldReader r(o, "R");
  r.opt("n", n).opt("b", b);
  EXPECT_EQ(r.error().message(), R"(decode R: field "n": expected integer, got number 2.5)");
  EXPECT_FALSE(n.present());
  // b is read although n failed before it: the first failure fixes the message but does not stop
  // the chain.
  EXPECT_EQ(b, Opt<bool>(true));
}

// Sets the calls side by side by what they make of null: value gives no value, keptValue keeps it,
// textMap turns it into "" and nullableTextMap into nullopt. An empty list stays a list, distinct
// from the nullopt that a null gives.
TEST(FieldReader, KeptValuesListsAndTextMaps) {
  const Object o = obj(R"({"nil":null,"v":[1],"empty":[],"tags":["a",null],
      "names":{"a":"x","b":null},"more":{"a":null}})");
  std::optional<Value> nil, kept, missing;
  std::optional<std::vector<std::string>> empty, tags, none;
  std::optional<Array> list;
  std::optional<TextMap> names;
  std::optional<NullableTextMap> more;
  FieldReader r(o, "R");
  r.value("nil", nil)
      .keptValue("v", kept)
      .keptValue("missing", missing)
      .strList("empty", empty)
      .strList("tags", tags)
      .strList("nil", none)
      .array("v", list)
      .textMap("names", names)
      .nullableTextMap("more", more);
  ASSERT_FALSE(r.error()) << r.error().message();
  EXPECT_EQ(nil, std::nullopt);
  EXPECT_EQ(write(*kept), "[1]");
  EXPECT_EQ(missing, std::nullopt);
  EXPECT_EQ(empty, std::vector<std::string>{});
  EXPECT_EQ(tags, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(none, std::nullopt);
  EXPECT_EQ(list->size(), 1u);
  EXPECT_EQ(names, (TextMap{{"a", "x"}, {"b", ""}}));
  EXPECT_EQ(more, (NullableTextMap{{"a", std::nullopt}}));

  // Same key and target as the first read above, but now the optional is filled and holds a JSON
  // null.
  r.keptValue("nil", nil);
  ASSERT_TRUE(nil.has_value());
  EXPECT_TRUE(nil->isNull());

  struct Case {
    const char* json;
    const char* want;
  };
  // Each row has just one of the keys m, n and l, so the other two reads find nothing and add no
  // error. A bad map entry is named by field and key, as in m.k.
  const Case cases[] = {
      {R"({"m":{"k":1}})", R"(decode R: field "m.k": expected string, got number)"},
      {R"({"n":{"k":false}})", R"(decode R: field "n.k": expected string or null, got boolean)"},
      {R"({"m":[]})", R"(decode R: field "m": expected object, got array)"},
      {R"({"l":{}})", R"(decode R: field "l": expected array, got object)"},
  };
  for (const auto& c : cases) {
    std::optional<TextMap> m;
    std::optional<NullableTextMap> n;
    std::optional<Array> l;
    const Object co = obj(c.json);
    FieldReader cr(co, "R");
    cr.textMap("m", m).nullableTextMap("n", n).array("l", l);
    EXPECT_EQ(cr.error().message(), c.want) << c.json;
    // A map with a bad entry is not handed over in part; the optional stays empty.
    EXPECT_FALSE(m || n || l) << c.json;
  }
}

// A failed read leaves its target as it is, also after an earlier failure.
TEST(FieldReader, FailedReadsAfterTheFirstErrorLeaveTargets) {
  std::optional<int64_t> width;
  std::optional<std::vector<std::string>> tags;
  Opt<std::string> alias;
  const Object o = obj(R"({"fdId":1,"width":"w","tags":"t","alias":2})");
  FieldReader r(o, "R");
  std::string fdId = "keep";
  // All four fields are of the wrong kind, and the message names fdId only because its read comes
  // first.
  r.str("fdId", fdId).integer("width", width).strList("tags", tags).opt("alias", alias);
  EXPECT_EQ(r.error().message(), R"(decode R: field "fdId": expected string, got number)");
  EXPECT_EQ(fdId, "keep");
  EXPECT_EQ(width, std::nullopt);
  EXPECT_EQ(tags, std::nullopt);
  EXPECT_FALSE(alias.present());
}

// A null in a list reads as an Item with these defaults: an empty id and n of 0.
struct Item {
  std::string id;
  int64_t n = 0;
};

// Lets record, optRecord and recordList read an Item. For a null value recordObject succeeds and
// sets o to nullptr; the reader then finds no fields, so out keeps what it had and no error is
// returned.
Error decodeJSON(const Value& v, Item& out) {
  const Object* o = nullptr;
  // Returned as it is, since the message already names the record: "decode Item: expected object,
  // got array".
  if (Error e = recordObject(v, "Item", o)) return e;
  FieldReader r(o, "Item");
  r.str("id", out.id).integer("n", out.n);
  return r.error();
}

TEST(FieldReader, NestedRecordsAndRecordLists) {
  Item one;
  Opt<Item> maybe, gone;
  std::vector<Item> items;
  std::optional<std::vector<Item>> none;
  const Object o = obj(R"({"one":{"id":"a"},"maybe":null,"items":[{"n":1},null,{"id":"c"}]})");
  FieldReader r(o, "Outer");
  r.record("one", one).optRecord("maybe", maybe).optRecord("gone", gone).recordList("items", items).recordList(
      "none", none);
  ASSERT_FALSE(r.error()) << r.error().message();
  EXPECT_EQ(one.id, "a");
  EXPECT_TRUE(maybe.isNull());
  EXPECT_FALSE(gone.present());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].n, 1);
  EXPECT_EQ(items[1].id, "");  // null reads as an empty record
  EXPECT_EQ(items[2].id, "c");
  EXPECT_EQ(none, std::nullopt);

  struct Case {
    const char* json;
    const char* want;
    bool nested;  // the item's own error is kept as the cause
  };
  // When an item fails, the message is the outer field followed by the item's whole message, and
  // the item's error is the cause. An "items" that is no array fails in the outer reader itself,
  // so there is no inner error to keep.
  const Case cases[] = {
      {R"({"one":[]})", R"(decode Outer: field "one": decode Item: expected object, got array)", true},
      {R"({"one":{"n":"x"}})", R"(decode Outer: field "one": decode Item: field "n": expected integer, got string)",
       true},
      {R"({"items":{}})", R"(decode Outer: field "items": expected array, got object)", false},
      {R"({"items":[{},{"id":3}]})",
       R"(decode Outer: field "items[1]": decode Item: field "id": expected string, got number)", true},
  };
  for (const auto& c : cases) {
    Item item;
    // Starts with one element to show that a refused list is neither cleared nor partly filled. In
    // the last row the first item decodes well and only the second fails, yet "kept" must still be
    // there alone.
    std::vector<Item> list{Item{"kept", 0}};
    const Object co = obj(c.json);
    FieldReader cr(co, "Outer");
    cr.record("one", item).recordList("items", list);
    ASSERT_TRUE(cr.error()) << c.json;
    EXPECT_EQ(cr.error().message(), c.want);
    EXPECT_EQ(static_cast<bool>(cr.error().cause()), c.nested) << c.json;
    ASSERT_EQ(list.size(), 1u) << "a list with a bad item is not taken";
    EXPECT_EQ(list[0].id, "kept");
  }
}

TEST(RecordObject, NullIsAnEmptyRecordAndOtherKindsFail) {
  const Object before;
  // Starts out pointing at a real object, so the nullptr found below must have been set by the
  // call.
  const Object* p = &before;
  ASSERT_FALSE(recordObject(Value(), "R", p));
  EXPECT_EQ(p, nullptr);
  std::string id = "keep";
  // A reader built on a null pointer treats the field as missing: no error, and the target stays.
  EXPECT_FALSE(FieldReader(p, "R").str("id", id).error());
  EXPECT_EQ(id, "keep");

  Object copy;
  // Put in so that the empty copy below shows that null clears the target, and not merely that
  // nothing was written.
  copy.set("x", 1);
  ASSERT_FALSE(recordObject(Value(), "R", copy));
  EXPECT_TRUE(copy.empty());
  ASSERT_FALSE(recordObject(Value(obj(R"({"a":1})")), "R", copy));
  EXPECT_EQ(write(Value(copy)), R"({"a":1})");

  // Both forms of recordObject, the one that hands out a pointer and the one that copies, must
  // refuse the same kinds with the same message.
  for (const char* text : {"[]", "3", "\"s\"", "true"}) {
    Value v = *parse(text);
    Error e1 = recordObject(v, "Rec", p);
    Error e2 = recordObject(v, "Rec", copy);
    ASSERT_TRUE(e1 && e2) << text;
    EXPECT_EQ(e1.message(), "decode Rec: expected object, got " + kindName(v));
    EXPECT_EQ(e2.message(), e1.message());
  }
  // Still the object copied before the loop, after four failed reads into it.
  EXPECT_EQ(write(Value(copy)), R"({"a":1})") << "a failed read leaves the copy as it is";
}

// Fields come out in the order of the calls, so zId stays ahead of count. add writes a value even
// when it is 0, while addIfNotEmpty drops "", 0, false, null, an empty list and an empty object.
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

// A text that is another with one run put in holds the other's buffer and
// the run; any other text is held by itself. Every way of reading it gives
// the whole text.
TEST(SharedText, SplicedHoldsTheBaseBufferAndItsOwnRun) {
  // spliced says that the text is held as base plus run, isBase that it shares the base's own
  // buffer. With both false it is held by itself.
  struct Case {
    const char* name;
    std::string base, whole;
    bool spliced, isBase;
  };
  // In the first row the run is ",3,4", put in before the closing bracket. In the repeated-letter
  // row the base aab and the whole aaab share the start aa and the end aab, five letters of a
  // three-letter base, so the two must not both be counted in full. "Two runs" shares neither
  // start nor end with its base and cannot be made by one insertion.
  const Case cases[] = {
      {"a run inside", R"({"columns":[1,2],"x":1})", R"({"columns":[1,2,3,4],"x":1})", true, false},
      {"a run at the start", "bcd", "abcd", true, false},
      {"a run at the end", "abc", "abcde", true, false},
      {"a repeated letter at the seam", "aab", "aaab", true, false},
      {"the same text", "abc", "abc", false, true},
      {"a letter changed", R"({"columns":[1,2],"x":1})", R"({"columns":[1,2,3],"x":2})", false, false},
      {"two runs", "ac", "xaxcx", false, false},
      {"shorter", "abcd", "abd", false, false},
      {"from an empty base", "", "abc", true, false},
      {"multi-byte text", "名称", "名称与别名", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SharedText base(c.base);
    const SharedText held = SharedText::spliced(base, c.whole);
    EXPECT_EQ(held.isSpliced(), c.spliced);
    EXPECT_EQ(held.sameBuffer(base), c.isBase);
    EXPECT_EQ(held.whole().view(), c.whole);
    EXPECT_EQ(held.size(), c.whole.size());
    EXPECT_EQ(held.str(), c.whole);
    EXPECT_TRUE(held == c.whole);
    const SharedText copy = held;
    // A copy must report the same buffer as its source for the spliced rows too, not only for
    // texts held in one piece.
    EXPECT_TRUE(copy.sameBuffer(held));
    EXPECT_EQ(copy.str(), c.whole);
  }
  // A base held in pieces is not taken apart again.
  const SharedText pieces = SharedText::spliced(SharedText("ac"), "abc");
  // abcd is abc with one run at its end, which would be spliced if the base were held in one
  // piece. As pieces is already spliced, the result is held whole, so splices do not build up on
  // each other.
  const SharedText again = SharedText::spliced(pieces, "abcd");
  EXPECT_FALSE(again.isSpliced());
  EXPECT_EQ(again.str(), "abcd");
  // An absent optional text reads as empty.
  EXPECT_TRUE(textOr(Opt<SharedText>()).empty());
}

}  // namespace
}  // namespace tv::json
