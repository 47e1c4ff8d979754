// Tree helpers: decoding stored JSON texts into objects, merging, copies,
// conversions and dotted-path access.
#include "base/json/json_tree.h"

#include <gtest/gtest.h>

namespace tv::json {
namespace {

// A text that fails to parse is reported through EXPECT_TRUE, which doesn't stop the test, and an
// empty Object comes back so the caller can go on. A text that parses to something other than an
// object also gives an empty Object, but without a message, so a mistyped tree literal shows up
// only in the later comparison.
Object obj(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << r.error().message();
  if (!r.ok() || !r->isObject()) return Object();
  return r->asObject();
}

// Members are written in key order without spaces, so {"b":1,"a":2} comes out as {"a":2,"b":1}.
// Expected texts in the tables below must be spelled that way or they never match.
std::string str(const Object& o) { return write(Value(o)); }

TEST(DecodeAttachedJSONMap, ObjectsAndTrailingData) {
  struct Case {
    const char* in;
    const char* want;  // written object, "<none>" for no object, or the exact error
    bool exactError;
  };
  // The number cases pin that 1.50 and 1e3 keep their spelling, and the duplicate key case that
  // the last value wins. JSON null is a success without an object, not an error. In the last case
  // the lone surrogate is accepted, so reading gets as far as the x and fails there.
  const Case cases[] = {
      {"{}", "{}", false},
      {"{} \n\t", "{}", false},
      {"  {\"b\":1,\"a\":2}", R"({"a":2,"b":1})", false},
      {R"({"a":1.50,"b":1e3})", R"({"a":1.50,"b":1e3})", false},
      {R"({"k":"<b>"})", R"({"k":"\u003cb\u003e"})", false},
      {R"({"a":1,"a":2})", R"({"a":2})", false},
      {"null", "<none>", false},
      {" null ", "<none>", false},
      {"{}{}", "unexpected trailing data after JSON value", true},
      {"{} {}", "unexpected trailing data after JSON value", true},
      {"{}x", "unexpected trailing data after JSON value", true},
      {"{}]", "unexpected trailing data after JSON value", true},
      {"null x", "unexpected trailing data after JSON value", true},
      // An escaped lone surrogate reads as U+FFFD (written back unescaped).
      {R"({"k":"a\udc00"})", "{\"k\":\"a\xEF\xBF\xBD\"}", false},
      {R"({"k":"\ud800"} x)", "unexpected trailing data after JSON value", true},
  };
  for (const auto& c : cases) {
    auto r = decodeAttachedJSONMap(c.in);
    // Error cases leave the loop body early because r.value() below is meaningful only after
    // success. ASSERT ends the whole test, so cases after a failed one don't run.
    if (c.exactError) {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().message(), c.want) << c.in;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
    EXPECT_EQ(r.value() ? str(*r.value()) : "<none>", c.want) << c.in;
  }
}

TEST(DecodeAttachedJSONMap, ReaderErrorsComeFirst) {
  // Not an object, invalid or empty: the reader's error, even with trailing data.
  for (const char* in : {"[]", "[] x", "1", "\"s\"", "", "  ", "{", "{\"a\":}", "{\"a\":1}}x"}) {
    auto r = decodeAttachedJSONMap(in);
    ASSERT_FALSE(r.ok()) << in;
    // This input is the exception because a complete object is read before the leftover }x, so
    // only failure is required of it. For "[] x" the message must be about the array, although
    // data trails there too.
    if (std::string_view(in) != "{\"a\":1}}x") {
      EXPECT_NE(r.error().message(), "unexpected trailing data after JSON value") << in;
    }
  }
  auto r = decodeAttachedJSONMap("[]");
  EXPECT_EQ(r.error().message(), "cannot decode a JSON array into an object");
}

TEST(AttachedCardJSONMap, AbsentBlankNullAndFailures) {
  // Blank text succeeds here with an empty object, whereas decodeAttachedJSONMap fails on "" and "
  // ". Null also becomes an empty object, so callers needn't tell absent from empty.
  for (const std::optional<std::string>& in :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \n\t "),
        std::optional<std::string>("null")}) {
    auto r = attachedCardJSONMap(in, "card meta");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->empty());
  }
  auto ok = attachedCardJSONMap(std::string(R"({"x":1})"), "card meta");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(str(*ok), R"({"x":1})");

  // The second argument labels the error: "card meta" gives the prefix "decode card meta: ". The
  // unprefixed error stays reachable through cause().
  auto bad = attachedCardJSONMap(std::string("{} x"), "card meta");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "decode card meta: unexpected trailing data after JSON value");
  EXPECT_EQ(bad.error().cause().message(), "unexpected trailing data after JSON value");
}

TEST(DeepMergeMap, DocumentedConsequences) {
  struct Case {
    const char* dst;
    const char* src;
    const char* want;
  };
  // Only object against object merges member by member; in other pairings, null and arrays
  // included, the source value replaces the old one. In the last case a and a.b are objects on
  // both sides, so c becomes 9, d keeps 2 and e is added.
  const Case cases[] = {
      {R"({"x":{"z":2},"w":3})", R"({"x":{"y":1}})", R"({"w":3,"x":{"y":1,"z":2}})"},
      {R"({"x":[2,3]})", R"({"x":[1]})", R"({"x":[1]})"},
      {R"({"x":{"a":1}})", R"({"x":null})", R"({"x":null})"},
      {R"({"x":5})", R"({"x":{"a":1}})", R"({"x":{"a":1}})"},
      {R"({"x":{"a":1}})", R"({"x":5})", R"({"x":5})"},
      {R"({"keep":1})", R"({})", R"({"keep":1})"},
      {R"({"a":{"b":{"c":1,"d":2}}})", R"({"a":{"b":{"c":9},"e":[]}})", R"({"a":{"b":{"c":9,"d":2},"e":[]}})"},
  };
  for (const auto& c : cases) {
    Object d = obj(c.dst);
    deepMergeMap(d, obj(c.src));
    EXPECT_EQ(str(d), c.want) << c.dst << " <- " << c.src;
  }
}

TEST(DeepMergeMap, SourceValuesAreSetThemselvesNotCopied) {
  Object d = obj(R"({"x":1})");
  Object s = obj(R"({"list":[1],"o":{"k":1}})");
  deepMergeMap(d, s);
  // These edits go through s after the merge has returned, yet they appear in d: both trees hold
  // the same list and object. A caller that needs independent trees has to clone the source first.
  s.find("list")->asArray().push_back(Value(2));
  s.find("o")->asObject().set("k2", 2);
  EXPECT_EQ(str(d), R"({"list":[1,2],"o":{"k":1,"k2":2},"x":1})");
}

TEST(CloneInterfaceDeep, CopiesContainersAtEveryLevel) {
  Value v = Value(obj(R"({"a":{"b":[1,{"c":"x"}]},"n":1.50})"));
  Value c = cloneInterfaceDeep(v);
  // The edits hit containers at different depths: the object inside the array, then the object
  // under a. If the clone still shared either one, the change would show in c.
  v.get("a")->get("b")->asArray()[1].asObject().set("c", "changed");
  v.get("a")->asObject().set("new", true);
  EXPECT_EQ(write(c), R"({"a":{"b":[1,{"c":"x"}]},"n":1.50})");

  Object src = obj(R"({"a":{"b":1}})");
  Object copy = cloneInterfaceMapDeep(src);
  src.find("a")->asObject().set("b", 2);
  EXPECT_EQ(str(copy), R"({"a":{"b":1}})");
  // A null argument yields an empty map rather than a failure.
  EXPECT_TRUE(cloneInterfaceMapDeep(nullptr).empty());
}

TEST(IntFromInterface, Kinds) {
  struct Case {
    Value v;
    std::optional<int64_t> want;
  };
  // For numbers held as text the spelling decides: "7" is accepted but "7.0" and "1e2" are
  // refused, even though the double 7.0 gives 7. 9223372036854775808 is one above INT64_MAX and is
  // refused rather than wrapped or clamped. Strings and booleans are not converted.
  const Case cases[] = {
      {Value::number("7"), 7},
      {Value::number("-12"), -12},
      {Value::number("7.0"), std::nullopt},
      {Value::number("2.0"), std::nullopt},
      {Value::number("1e2"), std::nullopt},
      {Value::number("9223372036854775807"), INT64_MAX},
      {Value::number("9223372036854775808"), std::nullopt},
      {Value(7.0), 7},
      {Value(-3.0), -3},
      {Value(7.5), std::nullopt},
      {Value(1e300), std::nullopt},
      {Value(int64_t{42}), 42},
      {Value("7"), std::nullopt},
      {Value(true), std::nullopt},
      {Value(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(intFromInterface(c.v), c.want) << write(c.v);
}

// Grid places are whole numbers however the server writes them; only a
// fraction (or a value past int64) is refused.
TEST(WholeNumberFromInterface, Texts) {
  struct Case {
    Value v;
    std::optional<int64_t> want;
  };
  // The exponent is applied to the digits: 1200e-2 is 12, while 125e-1 is 12.5 and refused. Zero
  // stays 0 under any exponent here, but 1e-999999999 has a nonzero digit and so is a fraction.
  // INT64_MAX written with .0 must come back exact, which a detour through double would break by
  // rounding it to 2^63.
  const Case cases[] = {
      {Value::number("7"), 7},
      {Value::number("1.0"), 1},
      {Value::number("-12.000"), -12},
      {Value::number("0.0"), 0},
      {Value::number("-0.0"), 0},
      {Value::number("1e2"), 100},
      {Value::number("1.5E1"), 15},
      {Value::number("120e-1"), 12},
      {Value::number("1200e-2"), 12},
      {Value::number("0e-999999999"), 0},
      {Value::number("9223372036854775807.0"), INT64_MAX},
      {Value::number("-9223372036854775808"), INT64_MIN},
      {Value::number("1.5"), std::nullopt},
      {Value::number("0.1"), std::nullopt},
      {Value::number("125e-1"), std::nullopt},
      {Value::number("1e-999999999"), std::nullopt},
      {Value::number("9223372036854775808.0"), std::nullopt},
      {Value::number("1e19"), std::nullopt},
      {Value::number("1e999999999"), std::nullopt},
      {Value(7.0), 7},
      {Value(7.5), std::nullopt},
      {Value(int64_t{42}), 42},
      {Value("7"), std::nullopt},
      {Value(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(wholeNumberFromInterface(c.v), c.want) << write(c.v);
}

TEST(StringSlices, FromAndToInterface) {
  // Strings are trimmed first, then blanks and repeats are dropped, keeping first-seen order: " a"
  // becomes "a", so the following "a" is a repeat. The number and the nested array are skipped,
  // not converted or flattened.
  Value list = Value(Array{Value(" a"), Value("a"), Value(1), Value(""), Value("b "), Value("  "), Value("b"),
                           Value(Array{Value("c")})});
  EXPECT_EQ(stringSliceFromInterface(list), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(stringSliceFromInterface(Value("a")).empty());
  EXPECT_TRUE(stringSliceFromInterface(Value()).empty());

  // In this direction blank entries are dropped but the others keep their spaces, so " x "
  // survives unchanged. No entries give an empty array, not null.
  EXPECT_EQ(write(stringSliceToInterface({" x ", "   ", "", "y"})), R"([" x ","y"])");
  EXPECT_EQ(write(stringSliceToInterface({})), "[]");
}

TEST(EqualJSONValues, NumbersByValueContainersByMembers) {
  // The parse result is dereferenced unchecked, so texts passed to v must be valid JSON.
  auto v = [](std::string_view text) { return *parse(text); };
  EXPECT_TRUE(equalJSONValues(v("1"), v("1.0")));
  EXPECT_TRUE(equalJSONValues(v("1e0"), Value(1)));
  EXPECT_TRUE(equalJSONValues(Value(2.0), Value(int64_t{2})));
  EXPECT_FALSE(equalJSONValues(v("1"), v("\"1\"")));
  EXPECT_TRUE(equalJSONValues(v(R"({"a":[1,{"b":null}],"c":"x"})"), v(R"({"c":"x","a":[1.0,{"b":null}]})")));
  // A member that is null is not equal to a missing member.
  EXPECT_FALSE(equalJSONValues(v(R"({"a":1})"), v(R"({"a":1,"b":null})")));
  EXPECT_FALSE(equalJSONValues(v("[1,2]"), v("[2,1]")));
  EXPECT_FALSE(equalJSONValues(v("null"), v("false")));
}

TEST(NestedValues, GetNestedValue) {
  // The empty keys are there for the path splitting: "." splits into two empty segments and
  // reaches 2, while "" is one empty segment and reaches {"":2}.
  Object t = obj(R"({"a":{"b":1,"n":null,"l":[{"x":1}]},"":{"":2}})");
  EXPECT_EQ(write(*getNestedValue(t, "a.b")), "1");
  EXPECT_FALSE(getNestedValue(t, "a.c"));
  EXPECT_FALSE(getNestedValue(t, "a.b.c"));
  EXPECT_FALSE(getNestedValue(t, "a.l.x"));
  // Arrays are never entered, neither by member name nor by index; a path can only end at one, as
  // a.l does.
  EXPECT_FALSE(getNestedValue(t, "a.l.0.x"));
  // A stored null is reported as no value, just like a missing key.
  EXPECT_FALSE(getNestedValue(t, "a.n"));
  EXPECT_FALSE(getNestedValue(t, "zz"));
  EXPECT_EQ(write(*getNestedValue(t, "a.l")), R"([{"x":1}])");
  EXPECT_EQ(write(*getNestedValue(t, ".")), "2");
  EXPECT_EQ(write(*getNestedValue(t, "")), R"({"":2})");
}

TEST(NestedValues, SetNestedValue) {
  struct Case {
    const char* tree;
    const char* path;
    const char* want;
  };
  // A number, null or array standing where the path needs an object is replaced by a new object,
  // so its old content is lost. An object already there keeps its other members, as k does.
  const Case cases[] = {
      {R"({"x":5})", "x.y", R"({"x":{"y":2}})"},
      {R"({})", "a.b.c", R"({"a":{"b":{"c":2}}})"},
      {R"({"a":null})", "a.b", R"({"a":{"b":2}})"},
      {R"({"a":[1]})", "a.b", R"({"a":{"b":2}})"},
      {R"({"a":{"k":1}})", "a.b", R"({"a":{"b":2,"k":1}})"},
      {R"({"a":1})", "a", R"({"a":2})"},
      {R"({})", "", R"({"":2})"},
  };
  for (const auto& c : cases) {
    Object t = obj(c.tree);
    setNestedValue(t, c.path, Value(2));
    EXPECT_EQ(str(t), c.want) << c.tree << " " << c.path;
  }
}

TEST(NestedValues, SetDefaultNestedValue) {
  struct Case {
    const char* tree;
    const char* want;
  };
  // Null counts as missing and is filled, but 0 and 3 count as present and stay. An object default
  // fills an existing object member by member: k keeps 0 and only m is added.
  const Case cases[] = {
      {R"({"a":{"k":0}})", R"({"a":{"k":0,"m":2}})"},
      {R"({"a":3})", R"({"a":3})"},
      {R"({"a":null})", R"({"a":{"k":1,"m":2}})"},
      {R"({})", R"({"a":{"k":1,"m":2}})"},
      {R"({"a":{"k":null,"z":1}})", R"({"a":{"k":1,"m":2,"z":1}})"},
  };
  for (const auto& c : cases) {
    Object t = obj(c.tree);
    // The default is built anew for each case, so no container can carry over from one tree to the
    // next.
    setDefaultNestedValue(t, "a", Value(obj(R"({"k":1,"m":2})")));
    EXPECT_EQ(str(t), c.want) << c.tree;
  }
  Object t = obj(R"({"p":{"q":"x"}})");
  setDefaultNestedValue(t, "p.q", Value("y"));
  setDefaultNestedValue(t, "p.r", Value("y"));
  EXPECT_EQ(str(t), R"({"p":{"q":"x","r":"y"}})");
}

TEST(NestedValues, MergeMissingMaps) {
  struct Case {
    const char* dst;
    const char* src;
    const char* want;
  };
  // Unlike deepMergeMap, the destination wins here: only missing or null members are taken from
  // the source. An empty array counts as present and stays empty, while an empty object is entered
  // and gains t. In the nested case y keeps 1 and only z is added.
  const Case cases[] = {
      {R"({"s":{},"u":[]})", R"({"s":{"t":1},"u":[1]})", R"({"s":{"t":1},"u":[]})"},
      {R"({"a":null,"b":1})", R"({"a":2,"b":3,"c":4})", R"({"a":2,"b":1,"c":4})"},
      {R"({"a":1})", R"({"a":{"x":1}})", R"({"a":1})"},
      {R"({"a":{"x":{"y":1}}})", R"({"a":{"x":{"y":2,"z":3}}})", R"({"a":{"x":{"y":1,"z":3}}})"},
      {R"({"a":1})", R"({})", R"({"a":1})"},
  };
  for (const auto& c : cases) {
    Object d = obj(c.dst);
    mergeMissingMaps(d, obj(c.src));
    EXPECT_EQ(str(d), c.want) << c.dst << " <- " << c.src;
  }
}

TEST(NestedValues, OmitPath) {
  struct Case {
    const char* tree;
    const char* path;
    const char* want;
  };
  // A path that doesn't lead to a member changes nothing, whether a key is missing or a number or
  // array stands in the way. Objects inside arrays aren't searched, so the b in the last case
  // stays.
  const Case cases[] = {
      {R"({"a":1})", "a.b", R"({"a":1})"},
      {R"({"a":{"b":1,"c":2}})", "a.b", R"({"a":{"c":2}})"},
      {R"({"a":{"b":1}})", "a", R"({})"},
      {R"({"a":{"b":1}})", "x.b", R"({"a":{"b":1}})"},
      {R"({"a":{"b":1}})", "a.zz", R"({"a":{"b":1}})"},
      {R"({"a":[{"b":1}]})", "a.b", R"({"a":[{"b":1}]})"},
  };
  for (const auto& c : cases) {
    Object t = obj(c.tree);
    omitPath(t, c.path);
    EXPECT_EQ(str(t), c.want) << c.tree << " " << c.path;
  }
}

}  // namespace
}  // namespace tv::json
