// The JSON value type: writer layout and escaping, number forms, reader
// exactness, duplicate keys, errors and the depth limit.
#include "base/json/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tv::json {
namespace {

Value mustParse(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << r.error().message();
  return r.ok() ? r.value() : Value();
}

std::string roundTrip(std::string_view text) { return write(mustParse(text)); }

TEST(JsonWriter, FreeFormKeysSortedByBytesRecordsInDeclaredOrder) {
  Object o;
  o.set("b", 1);
  o.set("a", 2);
  o.set("B", 3);
  o.set("\xE4\xB8\xAD", 4);  // non-ASCII sorts after ASCII by bytes
  o.set("a", 5);             // replaces in place
  EXPECT_EQ(write(Value(o)), "{\"B\":3,\"a\":5,\"b\":1,\"\xE4\xB8\xAD\":4}");

  Object r = Object::record();
  r.set("zeta", 1);
  r.set("alpha", true);
  r["mid"] = "x";
  r.set("zeta", 2);
  EXPECT_EQ(write(Value(r)), R"({"zeta":2,"alpha":true,"mid":"x"})");
  EXPECT_TRUE(r.erase("alpha"));
  EXPECT_FALSE(r.erase("alpha"));
  EXPECT_EQ(write(Value(r)), R"({"zeta":2,"mid":"x"})");
}

TEST(JsonWriter, IndentedLayout) {
  Value v = mustParse(R"({"b":[1,{"c":null}],"a":{},"e":[],"d":"x"})");
  EXPECT_EQ(writeIndented(v),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"c\": null\n"
            "    }\n"
            "  ],\n"
            "  \"d\": \"x\",\n"
            "  \"e\": []\n"
            "}");
  EXPECT_EQ(write(v, WriteOptions{4, true}), "{\n    \"a\": {},\n    \"b\": [\n        1,\n        {\n            \"c\": null\n        }\n    ],\n    \"d\": \"x\",\n    \"e\": []\n}");
  EXPECT_EQ(writeIndented(Value(Array{})), "[]");
  EXPECT_EQ(writeIndented(Value("s")), "\"s\"");
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string in;
    bool html;
    std::string want;
  };
  const Case cases[] = {
      {"plain", true, "\"plain\""},
      {"q\"b\\", true, R"("q\"b\\")"},
      {"\b\f\n\r\t", true, R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), true, R"("\u0000\u0001\u001f")"},
      {"\x1b", true, R"("\u001b")"},
      {"<b>&amp;", true, R"("\u003cb\u003e\u0026amp;")"},
      {"<b>&amp;", false, R"("<b>&amp;")"},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9", true, R"("a\u2028b\u2029")"},
      {"a\xE2\x80\xA8", false, R"("a\u2028")"},
      {"\x7f/\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80", true, "\"\x7f/\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80\""},
      // Invalid UTF-8: each offending byte becomes one U+FFFD.
      {"a\xff" "b", true, R"("a\ufffdb")"},
      {"\xE4\xB8", true, R"("\ufffd\ufffd")"},
      {"\xC0\xAF", true, R"("\ufffd\ufffd")"},          // overlong
      {"\xED\xA0\x80", true, R"("\ufffd\ufffd\ufffd")"},  // surrogate
      {"\xF4\x90\x80\x80", true, R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\x80x", true, R"("\ufffdx")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteString(c.in, c.html), c.want) << c.in;
    EXPECT_EQ(write(Value(c.in), WriteOptions{0, c.html}), c.want) << c.in;
  }
  // Keys are escaped the same way.
  Object o;
  o.set("<k>", 1);
  EXPECT_EQ(write(Value(o)), R"({"\u003ck\u003e":1})");
}

TEST(JsonWriter, DoublesInShortestECMAScriptForm) {
  struct Case {
    double d;
    const char* want;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {100, "100"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {1e21, "1e+21"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e20, "100000000000000000000"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1.5e-7, "-1.5e-7"},
      {1.5e300, "1.5e+300"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {123.456, "123.456"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDouble(c.d), c.want) << c.want;
    EXPECT_EQ(write(Value(c.d)), c.want);
  }
}

TEST(JsonWriter, IntegersAndOtherScalars) {
  EXPECT_EQ(write(Value(int64_t{-9223372036854775807 - 1})), "-9223372036854775808");
  EXPECT_EQ(write(Value(42)), "42");
  EXPECT_EQ(write(Value(uint64_t{18446744073709551615u})), "18446744073709552000");  // too big: a double
  EXPECT_EQ(Value(uint64_t{7}).kind(), Kind::Int);
  EXPECT_EQ(write(Value(true)), "true");
  EXPECT_EQ(write(Value(false)), "false");
  EXPECT_EQ(write(Value()), "null");
  EXPECT_EQ(write(Value::number("1.50")), "1.50");
}

TEST(JsonReader, NumbersKeepTheirLiteralText) {
  const char* cases[] = {
      R"({"a":1.50,"b":1e3})",
      R"([-0,0,-0.0,1E+2,1e-7,12345678901234567890,123456789012345678901234567890,0.1])",
      R"({"x":[1,2.5],"y":{"z":-3}})",
      "[1]",
      "7",
      "-0",
      "1.50",
      "1e3",
      // Beyond the double range: the text stays, as any other number's.
      "1e400",
      R"({"a":[-1e400,1E+999],"b":"1e400 in a string","c":-1.5e-400})",
  };
  for (const char* text : cases) EXPECT_EQ(roundTrip(text), text);
  // Both readers keep them: the full one, which reads what the fast road
  // does not (here a text with a lone surrogate escape), as well.
  for (bool ordered : {false, true}) {
    auto full = detail::parseByFullReader(R"({"s":"\ud83d","n":-1e400,"m":)" + std::string(400, '9') + "}", ordered);
    ASSERT_TRUE(full.ok()) << full.error().message();
    EXPECT_EQ(full->get("n")->numberText(), "-1e400");
    EXPECT_EQ(full->get("m")->numberText(), std::string(400, '9'));
  }
  // Malformed numbers are still refused.
  for (const char* bad : {"[1e400x]", "[01e400]", "[1e400.5]"}) EXPECT_FALSE(parse(bad).ok()) << bad;
  // White space around numbers, also at the very end of the input.
  EXPECT_EQ(roundTrip(" [ 1 , 2.50 ]\n"), "[1,2.50]");
  EXPECT_EQ(roundTrip("{\"a\" : 10\t}"), R"({"a":10})");
  EXPECT_EQ(roundTrip("12  "), "12");

  Value v = mustParse(R"({"n":1.50,"i":3})");
  ASSERT_EQ(v.get("n")->kind(), Kind::Number);
  EXPECT_EQ(v.get("n")->numberText(), "1.50");
  EXPECT_DOUBLE_EQ(v.get("n")->asDouble(), 1.5);
  EXPECT_DOUBLE_EQ(v.get("i")->asDouble(), 3);
}

TEST(JsonReader, StringsSortedKeysAndDuplicates) {
  EXPECT_EQ(roundTrip(R"({"b":1,"a":2})"), R"({"a":2,"b":1})");
  EXPECT_EQ(roundTrip(R"({"a":1,"b":2,"a":3})"), R"({"a":3,"b":2})");
  EXPECT_EQ(roundTrip(R"({"k":"<b>"})"), R"({"k":"\u003cb\u003e"})");
  EXPECT_EQ(roundTrip(R"(["\u4e2d\u6587","\ud83d\ude00","a\/b","\u2028"])"),
            "[\"\xE4\xB8\xAD\xE6\x96\x87\",\"\xF0\x9F\x98\x80\",\"a/b\",\"\\u2028\"]");
  EXPECT_EQ(roundTrip(R"([true,false,null,{},[]])"), "[true,false,null,{},[]]");
  // Bytes that are not UTF-8 inside strings read as U+FFFD.
  Value bad = mustParse("[\"a\xff" "b\"]");
  EXPECT_EQ(bad.asArray()[0].asString(), "a\xEF\xBF\xBD" "b");
}

TEST(JsonReader, EscapedLoneSurrogatesReadAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string grin = "\xF0\x9F\x98\x80";
  struct Case {
    const char* text;
    std::string want;
  };
  const Case cases[] = {
      {R"("a\ud800b")", "a" + fffd + "b"},                 // high alone
      {R"("\uDC00")", fffd},                               // low alone, upper-case digits
      {R"("\udc00\ud800")", fffd + fffd},                  // wrong order
      {R"("\ud800\ud83d\ude00")", fffd + grin},           // a high, then a whole pair
      {R"("\ud83d\ude00\ud83d")", grin + fffd},           // a pair, then a high at the end
      {R"("\ud800\n")", fffd + "\n"},                     // high followed by another escape
      {R"("\\ud800")", "\\ud800"},                         // an escaped backslash: no escape
  };
  for (const Case& c : cases) {
    auto r = parse(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->asString(), c.want) << c.text;
  }
  // Together with a byte that is not UTF-8.
  auto both = parse("[\"\\ud800\xff\"]");
  ASSERT_TRUE(both.ok()) << both.error().message();
  EXPECT_EQ(both->asArray()[0].asString(), fffd + fffd);
}

TEST(JsonReader, Errors) {
  const char* cases[] = {
      "",
      "   ",
      "{",
      "[1,]",
      "{\"a\":1,}",
      "{'a':1}",
      "tru",
      "01",
      "1.",
      "-",
      "[1 2]",
      "{} {}",
      "{}x",
      "1 2",
      "nullx",
      "\"abc",
      "\"a\x01\"",
      "[\xff]",
  };
  for (const char* text : cases) {
    auto r = parse(text);
    EXPECT_FALSE(r.ok()) << text;
    EXPECT_FALSE(r.error().message().empty()) << text;
  }
  auto r = parse("{} x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "invalid JSON at offset 3: unexpected trailing data after JSON value");
  r = parse("[1,x]");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("offset 3"), std::string::npos) << r.error().message();
}

TEST(JsonReader, DepthLimit) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(kMaxDepth)).ok());
  auto r = parse(nested(kMaxDepth + 1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "JSON nesting exceeds the maximum depth of 1000");
  // Far deeper input (and unterminated) fails cleanly instead of crashing.
  EXPECT_FALSE(parse(std::string(100000, '[')).ok());
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_FALSE(parse(objects).ok());
}

// Plainly well-formed text takes a fast road; everything else goes to the
// full reader. Both give the same answer: tree, key order, end and error.
TEST(JsonReader, FastRoadAgreesWithTheFullReader) {
  const std::string texts[] = {
      "{}", "[]", " { } ", "[ ]", "0", "-0", "12", "-12.50", "1E5", "1e-7", "2.5E+10", "1e400", "-1e400",
      "123456789012345678901234567890", std::string(400, '9'), "1." + std::string(400, '5'), "true", "false",
      "null", "\"\"", "\"plain\"", "\"esc \\\" \\\\ \\/ \\b \\f \\n \\r \\t\"", "\"\\u00e9\\u4E2D\\u0000\"",
      "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ude00\"", "\"\\ud83d\\u0041\"", "\"\\uZZZZ\"", "\"\\x\"",
      "\"中文 😀\"", "\"\xC3\x28\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"tab\there\"", "\"\x7F\"",
      "\xEF\xBB\xBF{}", "{\"b\":1,\"a\":[1,2,{\"c\":null}],\"b\":2}", "{\"z\":{\"y\":{},\"x\":[]}}",
      "[1,2,3] tail", "{\"a\":1} {}", "01", "-", "-a", "1.", "1.e5", "1e", "1e+", ".5", "+1", "[1,]", "[,1]",
      "{\"a\" 1}", "{\"a\":}", "{a:1}", "{\"a\":1,}", "[1 2]", "tru", "nul", "falsey", "[true,false,null]",
      "\t\r\n [ 1 , \"x\" ] \n", "[\v1]", "\"abc", "[\"a\",", std::string(999, '[') + std::string(999, ']'),
      std::string(1000, '[') + std::string(1000, ']'), std::string(1001, '[') + std::string(1001, ']'),
      // Numbers a double cannot hold, with more after them that the number
      // does not take: the number ends where the grammar ends it.
      "1e4003.5\xb2+", "1e400e\"A", std::string(70, '9') + "e+999999999", std::string(70, '9') + "e+999999999.",
      "1e400e5", "-1e400-", "[1e400.5]", "[1e400e]", "1.5e400E", std::string(400, '9') + ".",
      std::string(400, '9') + "e", std::string(400, '9') + ".5e", std::string(400, '9') + ".5.", "[-1e400,1e400]x",
  };
  for (const std::string& text : texts) {
    for (bool ordered : {false, true}) {
      auto fast = ordered ? parseOrdered(text) : parse(text);
      auto full = detail::parseByFullReader(text, ordered);
      ASSERT_EQ(fast.ok(), full.ok()) << text;
      if (!fast.ok()) {
        EXPECT_EQ(fast.error().message(), full.error().message()) << text;
        continue;
      }
      EXPECT_TRUE(*fast == *full) << text;
      EXPECT_EQ(write(*fast), write(*full)) << text;
    }
  }
}

// A number a double cannot hold is read like any other: what follows it is
// trailing data or a syntax error, never "number overflow".
TEST(JsonReader, HugeNumbersEndWhereTheGrammarEndsThem) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"1e4003.5\xb2+", "invalid JSON at offset 6: unexpected trailing data after JSON value"},
      {"1e400e\"A", "invalid JSON at offset 5: unexpected trailing data after JSON value"},
      {"1e5e\"A", "invalid JSON at offset 3: unexpected trailing data after JSON value"},
      {std::string(70, '9') + "e+999999999-", "invalid JSON at offset 81: unexpected trailing data after JSON value"},
      {"-1e400.", "invalid JSON at offset 6: unexpected trailing data after JSON value"},
  };
  for (const Case& c : cases) {
    for (bool ordered : {false, true}) {
      for (const Result<Value>& r : {ordered ? parseOrdered(c.text) : parse(c.text),
                                     detail::parseByFullReader(c.text, ordered)}) {
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().message(), c.error) << c.text;
      }
    }
  }
  // Its prefix is the number itself, by both roads alike.
  size_t end = 0;
  auto r = parsePrefix(std::string(70, '9') + "e+999999999e", &end);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->numberText(), std::string(70, '9') + "e+999999999");
  EXPECT_EQ(end, 81u);
  // Where the lexer reads on past the number into a malformed one, that is the error.
  for (const std::string& text : {std::string(400, '9') + ".", std::string(400, '9') + "e"}) {
    auto bad = parse(text);
    ASSERT_FALSE(bad.ok()) << text;
    EXPECT_NE(bad.error().message().find("invalid number"), std::string::npos) << bad.error().message();
  }
}

// One read holds at most a budget of memory, whatever the text's shape:
// past it both roads refuse the text with the same message, naming the
// limit, and a text within it reads as usual.
TEST(JsonReader, ReadsAreHeldToTheMemoryBudget) {
  constexpr size_t kLimit = size_t(1) << 20;
  const std::string refusal = "JSON too large to read: its values take more than 1 MiB of memory";
  auto repeat = [](std::string_view open, std::string_view item, std::string_view close, size_t count) {
    std::string text(open);
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) text += ',';
      text += item;
    }
    return text + std::string(close);
  };
  struct Case {
    const char* shape;
    std::string within;  // a text of the shape that fits
    std::string past;    // and one that does not
  };
  const std::string longText = "\"" + std::string(100, 'x') + "\"";
  const Case cases[] = {
      {"empty lists", repeat("[", "[]", "]", 1000), repeat("[", "[]", "]", 20000)},
      {"small items", repeat("[", R"([1,{"a":null}])", "]", 500), repeat("[", R"([1,{"a":null}])", "]", 5000)},
      {"numbers", repeat("[", "1", "]", 1000), repeat("[", "1", "]", 80000)},
      {"long texts", repeat("[", longText, "]", 100), repeat("[", longText, "]", 10000)},
      {"one long text", "\"" + std::string(1000, 'x') + "\"", "\"" + std::string(kLimit, 'x') + "\""},
      {"one long number", "1" + std::string(1000, '0'), "1" + std::string(kLimit, '0')},
      {"escaped text", "\"" + repeat("", "\\u00e9", "", 100) + "\"", "\"" + repeat("", "\\u00e9", "", kLimit / 4) + "\""},
      {"members", repeat("{", R"("k":{})", "}", 100), [&] {
         std::string t = "{";
         for (int i = 0; i < 20000; ++i) t += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{}";
         return t + "}";
       }()},
      {"long keys", repeat("[", R"({"a_key_longer_than_sixteen_bytes":0})", "]", 100),
       repeat("[", R"({"a_key_longer_than_sixteen_bytes":0})", "]", 10000)},
      {"deep lists", std::string(900, '[') + std::string(900, ']'),
       repeat("[", std::string(900, '[') + std::string(900, ']'), "]", 200)},
  };
  for (const Case& c : cases) {
    // Plainly well-formed, behind a byte-order mark and with a byte that
    // is not UTF-8 in a text (the mended copy).
    for (const std::string& prefix : {std::string(), std::string("\xEF\xBB\xBF")}) {
      for (bool ordered : {false, true}) {
        for (bool fast : {true, false}) {
          const std::string what = std::string(c.shape) + (prefix.empty() ? "" : " after a mark") +
                                   (ordered ? ", ordered" : "") + (fast ? "" : ", full reader");
          Result<Value> ok = detail::parseWithin(prefix + c.within, ordered, kLimit, fast);
          ASSERT_TRUE(ok.ok()) << what << ": " << ok.error().message();
          Result<Value> plain = ordered ? parseOrdered(prefix + c.within) : parse(prefix + c.within);
          ASSERT_TRUE(plain.ok()) << what;
          EXPECT_EQ(write(*ok), write(*plain)) << what;
          Result<Value> refused = detail::parseWithin(prefix + c.past, ordered, kLimit, fast);
          ASSERT_FALSE(refused.ok()) << what;
          EXPECT_EQ(refused.error().message(), refusal) << what;
        }
      }
    }
  }
  // A text the fast road gives up on for a byte that is not UTF-8 is read
  // again mended; the mended copy counts, so a text whose bytes alone would
  // fit can be refused by it.
  std::string invalid = "[\"\xff\"," + std::string(kLimit / 2, ' ') + "1]";
  EXPECT_TRUE(detail::parseWithin(invalid, false, kLimit).ok());
  invalid = "[\"" + std::string(kLimit / 2, '\xff') + "\"]";
  Result<Value> mended = detail::parseWithin(invalid, false, kLimit);
  ASSERT_FALSE(mended.ok());
  EXPECT_EQ(mended.error().message(), refusal);
  // A text that never ends is not held whole to find that out.
  const std::string unterminated = "[\"" + std::string(2 * kLimit, 'x');
  for (bool fast : {true, false}) {
    Result<Value> r = detail::parseWithin(unterminated, false, kLimit, fast);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), refusal);
    EXPECT_NE(detail::parseWithin(unterminated.substr(0, 1000), false, kLimit, fast).error().message(), refusal);
  }
  // The reader's own limit, through parse.
  const std::string lists = repeat("[", "[]", "]", 4000000);
  for (const Result<Value>& r : {parse(lists), detail::parseByFullReader(lists, false)}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "JSON too large to read: its values take more than 192 MiB of memory");
  }
  size_t end = 0;
  Result<Value> prefix = parsePrefix(lists + " tail", &end);
  ASSERT_FALSE(prefix.ok());
  EXPECT_EQ(prefix.error().message(), "JSON too large to read: its values take more than 192 MiB of memory");
}

// Both roads charge a text by what it holds once read, an escape by what
// it stands for: a text written with escapes reads within the budget its
// plain form reads within (ten bytes of "ééééé" sit inside their value
// whichever way they are written), and is refused below it just the same.
// At every budget the fast road refuses a text only where the full road
// refuses it too (the full road holds more besides: its lexer's buffers),
// and where both read a text they build the same tree.
TEST(JsonReader, AnEscapedTextCostsWhatItHoldsOnceRead) {
  auto list = [](std::string_view item, size_t count) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) text.append(i > 0 ? "," : "").append(item);
    return text + "]";
  };
  auto object = [](std::string_view key, size_t count) {
    std::string text = "{";
    for (size_t i = 0; i < count; ++i) {
      text.append(i > 0 ? "," : "").append("\"").append(std::to_string(i)).append(key).append("\":0");
    }
    return text + "}";
  };
  const std::string e5 = "\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9";
  struct Pair {
    const char* name;
    std::string plain, escaped;
  };
  const Pair pairs[] = {
      {"short texts", list("\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"", 300), list("\"" + e5 + "\"", 300)},
      {"keys", object("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 300), object("\\u00e9\\u00e9\\u00e9\\u00e9", 300)},
  };
  auto reads = [](const std::string& text, size_t limit, bool fast) {
    Result<Value> r = detail::parseWithin(text, false, limit, fast);
    EXPECT_TRUE(r.ok() || r.error().message().rfind("JSON too large to read", 0) == 0) << r.error().message();
    return r.ok();
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    // The least budget the plain form reads within.
    size_t low = 0, high = size_t(1) << 20;
    while (low < high) {
      const size_t mid = (low + high) / 2;
      if (reads(p.plain, mid, true)) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    ASSERT_LT(low, size_t(1) << 20);
    EXPECT_TRUE(reads(p.escaped, low, true));
    EXPECT_FALSE(reads(p.escaped, low - 1, true));
    EXPECT_FALSE(reads(p.plain, low - 1, true));
    EXPECT_EQ(write(*detail::parseWithin(p.escaped, false, low, true)),
              write(*detail::parseWithin(p.plain, false, low, true)));
    // Beside them, long texts with escapes, decoded in a buffer of their own.
    const std::string longTexts = list("\"" + std::string(30, 'x') + "\\u0078\\n" + std::string(40, 'x') + "\"", 50);
    for (const std::string* text : {&p.plain, &p.escaped, &longTexts}) {
      for (size_t limit = 0; limit < 2 * low; limit += std::max<size_t>(16, low / 64)) {
        const bool fast = reads(*text, limit, true);
        const bool full = reads(*text, limit, false);
        if (!fast) {
          EXPECT_FALSE(full) << "at " << limit;
        }
        if (fast && full) {
          EXPECT_EQ(write(*detail::parseWithin(*text, false, limit, true)),
                    write(*detail::parseWithin(*text, false, limit, false)));
        }
      }
    }
  }
}

// A byte-order mark at the start is stepped over before the fast road, as
// the full reader steps over it: a text behind one reads within the least
// budget the same text reads within without it, though the full road alone
// (its lexer holds a long token several times over) would need more.
TEST(JsonReader, AByteOrderMarkCostsNothing) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string texts[] = {
      "[\"" + std::string(200000, 'x') + "\",1]",
      "{\"k\":\"" + std::string(5000, 'y') + "\\u00e9\",\"n\":12.50}",
  };
  auto reads = [](const std::string& text, size_t limit) {
    Result<Value> r = detail::parseWithin(text, true, limit, true);
    EXPECT_TRUE(r.ok() || r.error().message().rfind("JSON too large to read", 0) == 0) << r.error().message();
    return r.ok();
  };
  for (const std::string& text : texts) {
    size_t low = 0, high = size_t(1) << 22;
    while (low < high) {
      const size_t mid = (low + high) / 2;
      if (reads(text, mid)) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    ASSERT_LT(low, size_t(1) << 22);
    EXPECT_TRUE(reads(mark + text, low));
    EXPECT_FALSE(reads(mark + text, low - 1));
    size_t end = 0;
    Result<Value> prefix = parsePrefix(mark + text + " tail", &end);
    ASSERT_TRUE(prefix.ok());
    EXPECT_EQ(end, mark.size() + text.size());
    EXPECT_EQ(writeCompact(*prefix), writeCompact(*parseOrdered(text)));
  }
}

// Blanks between tokens cost neither road anything, so the two refuse the
// same texts: a long run of them reads within a budget smaller than twice
// the run, behind a byte-order mark too, beside numbers,
// literals and texts that hold blanks of their own; an error after a run
// names its offset in the text.
TEST(JsonReader, BlanksBetweenTokensCostNeitherRoad) {
  constexpr size_t kLimit = size_t(1) << 20;
  const std::string run(kLimit / 2, ' ');
  const std::string inner = "a" + std::string(1000, ' ') + "b";
  for (const std::string& mark : {std::string(), std::string("\xEF\xBB\xBF")}) {
    for (bool fast : {true, false}) {
      const std::string what = std::string(mark.empty() ? "" : "after a mark, ") + (fast ? "both roads" : "full road");
      Result<Value> r = detail::parseWithin(mark + "[1," + run + "2]", false, kLimit, fast);
      ASSERT_TRUE(r.ok()) << what << ": " << r.error().message();
      EXPECT_EQ(write(*r), "[1,2]") << what;
      r = detail::parseWithin(mark + run + "{\"k\"" + run + ":" + run + "1.50" + run + ",\"t\":true" + run + ",\"s\":\"" +
                                  inner + "\"" + run + "}" + run,
                              true, kLimit, fast);
      ASSERT_TRUE(r.ok()) << what << ": " << r.error().message();
      EXPECT_EQ(write(*r), "{\"k\":1.50,\"t\":true,\"s\":\"" + inner + "\"}") << what;
      Result<Value> bad = detail::parseWithin(mark + "[1," + run + "x]", false, kLimit, fast);
      ASSERT_FALSE(bad.ok()) << what;
      const std::string at = "invalid JSON at offset " + std::to_string(mark.size() + 3 + run.size()) + ":";
      EXPECT_EQ(bad.error().message().rfind(at, 0), 0u) << what << ": " << bad.error().message();
    }
  }
}

TEST(JsonReader, ParsePrefixStopsAfterTheFirstValue) {
  struct Case {
    const char* text;
    size_t end;
  };
  const Case cases[] = {{"{} x", 2},  {"  [1] [2]", 5}, {"12 x", 2},   {"12", 2},
                        {"\"s\"x", 3}, {"null,", 4},      {"01", 1},     {"-0.5e+3]", 7}};
  for (const auto& c : cases) {
    size_t end = 99;
    auto r = parsePrefix(c.text, &end);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(end, c.end) << c.text;
  }
}

TEST(JsonValue, ContainersAreSharedAndCloneIsDeep) {
  Value v = mustParse(R"({"list":[1],"obj":{"k":"v"}})");
  Value shared = v;
  Value deep = v.clone();
  v.get("list")->asArray().push_back(Value(2));
  v.get("obj")->asObject().set("k2", "w");
  EXPECT_EQ(write(shared), R"({"list":[1,2],"obj":{"k":"v","k2":"w"}})");
  EXPECT_EQ(write(deep), R"({"list":[1],"obj":{"k":"v"}})");

  Value rec = Value::record();
  rec.asObject().set("z", 1);
  rec.asObject().set("a", 2);
  EXPECT_EQ(write(rec.clone()), R"({"z":1,"a":2})");
}

// A key compares with another key, a string_view, a Text, a std::string
// and a C string, either side first, exactly as the two texts' bytes
// compare (unsigned, a prefix first), held inside the key or in a block;
// a null C string is the empty text.
template <class T>
void expectComparesAs(const Key& k, const T& t, std::strong_ordering want, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_TRUE((k <=> t) == want);
  EXPECT_TRUE((t <=> k) == (0 <=> want));
  EXPECT_EQ(k == t, want == 0);
  EXPECT_EQ(t == k, want == 0);
  EXPECT_EQ(k != t, want != 0);
  EXPECT_EQ(t != k, want != 0);
  EXPECT_EQ(k < t, want < 0);
  EXPECT_EQ(t < k, want > 0);
  EXPECT_EQ(k <= t, want <= 0);
  EXPECT_EQ(t <= k, want >= 0);
  EXPECT_EQ(k > t, want > 0);
  EXPECT_EQ(t > k, want < 0);
  EXPECT_EQ(k >= t, want >= 0);
  EXPECT_EQ(t >= k, want <= 0);
}

TEST(JsonKey, ComparesAsItsBytesWithEveryFormOfText) {
  const std::string texts[] = {
      "", "a", "b", "ab", "Z", "\x7f", "\xC3\xA9", "\xC3\xA9t\xC3\xA9", "fifteen_bytes_k", "fifteen_bytes_l",
      "sixteen_bytes_kk", "fifteen_bytes_k_and_more", std::string("a\0b", 3), std::string("a\0c", 3),
      std::string(300, 'q'), std::string(300, 'q') + "\xF0\x9F\x98\x80",
  };
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      const std::strong_ordering want = std::string_view(a) <=> std::string_view(b);
      const Key key(a);
      const std::string what = "\"" + a + "\" against \"" + b + "\"";
      expectComparesAs(key, Key(b), want, what + " as keys");
      expectComparesAs(key, std::string_view(b), want, what + " as a string_view");
      expectComparesAs(key, Text(b), want, what + " as a Text");
      expectComparesAs(key, b, want, what + " as a std::string");
      if (b.find('\0') == std::string::npos) expectComparesAs(key, b.c_str(), want, what + " as a C string");
    }
  }
  const char* none = nullptr;
  expectComparesAs(Key(), none, std::strong_ordering::equal, "empty key against null");
  expectComparesAs(Key("a"), none, std::strong_ordering::greater, "key against null");
  EXPECT_TRUE(Key("x") == "x");
  EXPECT_TRUE("x" == Key("x"));
  EXPECT_TRUE(Key("x") < "y");
  // Members sort by the same order.
  Object o;
  for (const std::string& t : texts) o.set(t, 0);
  std::vector<std::string> sorted(std::begin(texts), std::end(texts));
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(o.size(), sorted.size());
  size_t i = 0;
  for (const Object::Item& item : o) EXPECT_EQ(item.first, sorted[i++]);
}

// A text is held inside its value up to 14 bytes and a key inside its
// member up to 15, longer ones in a block the copies share: every length
// about those edges keeps its bytes (a NUL among them) through copies,
// moves, assignment to itself and a round trip through the writer.
TEST(JsonValue, TextsAndKeysOfEveryLengthKeepTheirBytes) {
  for (size_t n : {size_t(0), size_t(1), size_t(13), size_t(14), size_t(15), size_t(16), size_t(64), size_t(65),
                   size_t(300)}) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text.push_back(i == n / 2 ? '\0' : static_cast<char>('a' + i % 26));
    const std::string digits = "1" + std::string(n, '0');
    SCOPED_TRACE(n);

    Value s(text);
    Value copy = s;
    Value assigned;
    assigned = s;
    Value& same = assigned;
    assigned = same;
    Value moved = std::move(copy);
    EXPECT_TRUE(copy.isNull());
    for (const Value* v : {&s, &assigned, &moved}) {
      EXPECT_EQ(v->kind(), Kind::String);
      EXPECT_EQ(std::string(v->asString()), text);
    }
    EXPECT_EQ(s, moved);
    EXPECT_FALSE(s == Value(text + "x"));

    const Value number = Value::number(digits);
    const Value numberCopy = number;
    EXPECT_EQ(numberCopy.numberText(), digits);
    EXPECT_EQ(write(numberCopy), digits);
    EXPECT_EQ(numberCopy.asString(), "");

    Object o;
    o.set(text, s);
    o.set("k", 1);
    Object keys = o;  // shares the keys' blocks
    ASSERT_NE(keys.find(text), nullptr);
    EXPECT_EQ(*keys.find(text), s);
    EXPECT_EQ(std::string(keys.begin()->first), text);
    Object::Item item = *keys.begin();
    Object::Item movedItem = std::move(item);
    EXPECT_EQ(movedItem.first, text);
    EXPECT_EQ(mustParse(write(Value(o))).get(text)->asString(), text);
    EXPECT_EQ(Value(movedItem.first), s);
  }
  // A value given the item it holds keeps it.
  Value list = Value(Array{Value(std::string(40, 'y'))});
  list = list.asArray()[0];
  EXPECT_EQ(list.asString(), std::string(40, 'y'));
}

// A view of a short text lives inside the value it came from: changing
// the list or object that holds the value moves it (and what it holds), so
// a view kept across the change reads another text; a std::string kept
// instead stays. (Why the accessors are marked for the compiler, and why
// the tool keeps std::string where a container changes.)
TEST(JsonValue, AViewOfAShortTextStaysWithItsPlaceNotItsText) {
  Object o;
  o.set("b", Value("bravo"));
  const std::string kept(o.find("b")->asString());
  const std::string_view view = o.find("b")->asString();
  const std::string_view keyView = o.begin()->first.view();
  o.set("a", Value("alpha"));  // sorted in front: "b" moves one place on
  EXPECT_EQ(kept, "bravo");
  EXPECT_EQ(view, "alpha");  // the place now holds the other member
  EXPECT_EQ(keyView, "a");
  EXPECT_EQ(o.find("b")->asString(), "bravo");

  // A long text is in a block of its own, which the value keeps as it moves.
  Array list{Value(std::string(40, 'x'))};
  const std::string_view longView = list[0].asString();
  for (int i = 0; i < 100; ++i) list.push_back(Value(i));
  EXPECT_EQ(longView, std::string(40, 'x'));
}

TEST(JsonValue, Equality) {
  EXPECT_EQ(mustParse(R"({"a":[1,"x"],"b":null})"), mustParse(R"({"b":null,"a":[1,"x"]})"));
  EXPECT_FALSE(mustParse("1.0") == mustParse("1"));  // exact texts compare by text
  EXPECT_FALSE(Value(1) == Value(1.0));              // kinds differ
  EXPECT_EQ(Value(1.5), Value(1.5));
  EXPECT_FALSE(mustParse(R"({"a":1})") == mustParse(R"({"a":1,"b":2})"));
  Object rec = Object::record();
  rec.set("b", Value::number("1"));
  rec.set("a", Value::number("2"));
  EXPECT_EQ(Value(rec), mustParse(R"({"a":2,"b":1})"));  // order does not matter
  EXPECT_FALSE(Value(Object::record()) == Value(Array{}));
}

TEST(JsonValue, ObjectFromItemsAndLookup) {
  Object o = Object::fromItems({{"b", Value(1)}, {"a", Value(2)}, {"b", Value(3)}, {"c", Value(4)}, {"a", Value(5)}});
  EXPECT_EQ(write(Value(o)), R"({"a":5,"b":3,"c":4})");
  EXPECT_EQ(o.find("b")->asInt(), 3);
  EXPECT_EQ(o.find("x"), nullptr);
  EXPECT_TRUE(o["x"].isNull());
  EXPECT_TRUE(o.contains("x"));
  EXPECT_EQ(write(Value(o)), R"({"a":5,"b":3,"c":4,"x":null})");
  EXPECT_EQ(Value(3).get("a"), nullptr);
}

// Outside input decides the kinds, so a reading accessor on the wrong kind
// must not end the process in any build: it gives the empty value. The
// changing ones refuse instead (a change made to a stand-in would be lost)
// and leave the value as it was.
TEST(JsonValue, AccessorsOnTheWrongKindGiveEmptyValues) {
  const Value kinds[] = {Value(), Value(true), Value(7), Value(1.5), Value::number("2.50"), Value("text"),
                         mustParse("[1]"), mustParse(R"({"a":1})")};
  for (const Value& v : kinds) {
    SCOPED_TRACE(write(v));
    if (!v.isBool()) {
      EXPECT_FALSE(v.asBool());
    }
    if (v.kind() != Kind::Int) {
      EXPECT_EQ(v.asInt(), 0);
    }
    if (!v.isNumber()) {
      EXPECT_EQ(v.asDouble(), 0);
    }
    if (v.kind() != Kind::Number) {
      EXPECT_EQ(v.numberText(), "");
    }
    if (!v.isString()) {
      EXPECT_EQ(v.asString(), "");
    }
    if (!v.isArray()) {
      EXPECT_TRUE(v.asArray().empty());
    }
    if (!v.isObject()) {
      EXPECT_EQ(v.asObject().size(), 0u);
    }
    Value copy = v;
    if (!v.isArray()) {
      EXPECT_THROW(copy.asArray().push_back(Value(1)), std::logic_error);
    }
    if (!v.isObject()) {
      EXPECT_THROW(copy.asObject().set("k", 1), std::logic_error);
    }
    EXPECT_EQ(copy, v);
  }
}

TEST(JsonParse, OrderedKeepsTheTextsKeyOrder) {
  Result<Value> v = parseOrdered(R"({"z":1.50,"a":{"y":[{"q":1,"b":2}],"b":null},"z":2})");
  ASSERT_TRUE(v.ok());
  // A repeated key keeps its first place and takes the last value.
  EXPECT_EQ(write(*v), R"({"z":2,"a":{"y":[{"q":1,"b":2}],"b":null}})");
  EXPECT_TRUE(v->asObject().isRecord());
  EXPECT_EQ(v->get("a")->get("y")->asArray()[0].get("b")->numberText(), "2");
  EXPECT_FALSE(parseOrdered("{} x").ok());
  EXPECT_EQ(write(*parse(R"({"z":1,"a":2})")), R"({"a":2,"z":1})");
  // Many members, repeated out of turn, keep the same rule.
  std::string text = "{";
  std::string want = "{";
  for (int i = 0; i < 40; ++i) {
    text += (i ? "," : "") + std::string("\"k") + std::to_string(i % 25) + "\":" + std::to_string(i);
    if (i < 25) want += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i < 15 ? i + 25 : i);
  }
  v = parseOrdered(text + "}");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(write(*v), want + "}");
}

// A long text written into an output leaves it little spare room: the
// bytes that follow it do not double what it holds.
TEST(JsonWrite, ALongTextLeavesLittleRoomSpare) {
  Object o = Object::record();
  o.set("text", std::string(size_t(20) << 20, 'x'));
  o.set("after", Array{Value(1), Value("two"), Value(3.5)});
  const std::string x(size_t(20) << 20, 'x');
  const std::string compact = R"({"text":")" + x + R"(","after":[1,"two",3.5]})";
  const std::string indented = "{\n  \"text\": \"" + x + "\",\n  \"after\": [\n    1,\n    \"two\",\n    3.5\n  ]\n}";
  for (int indent : {0, 2}) {
    const std::string out = write(Value(o), WriteOptions{indent, true});
    EXPECT_TRUE(out == (indent == 0 ? compact : indented)) << indent;
    EXPECT_LE(out.capacity(), out.size() + out.size() / 8 + 64) << indent;
  }
}

// A written text that grew by many small pieces (a card's meta, held to the
// end of its build) keeps no more room than it takes, whatever its size.
TEST(JsonWrite, ATextOfManyPiecesKeepsLittleRoomSpare) {
  for (const int items : {300, 17000, 140000}) {
    Array list;
    for (int i = 0; i < items; ++i) list.push_back(Value(1000 + i % 9000));
    const std::string out = write(Value(std::move(list)));
    ASSERT_GT(out.size(), size_t(items) * 4);
    EXPECT_LE(out.capacity(), out.size() + out.size() / 8) << items << " items, " << out.size() << " bytes";
  }
}

// Streamed, the text is the one writeTo gives, at any depth and with any
// options, handed on in pieces of about a megabyte: a long text (or key) cut
// only between characters, with escapes, characters of two to four bytes,
// U+2028 and bytes that are not UTF-8 across every cut; long lists and
// objects cut between items; no piece much more than a megabyte however
// much its text grows escaped. A small value goes in one piece.
TEST(JsonWrite, StreamedGivesTheSameTextInPieces) {
  const std::string unit = "<a&b>\u2028\u533a\U0001F600x\"\n\x01\xff";
  std::string longText;
  while (longText.size() < (size_t(3) << 20)) longText += unit;
  std::string longKey;
  while (longKey.size() < (size_t(3) << 19)) longKey += "\u533a<";
  Object o = Object::record();
  o.set("long", longText);
  o.set(longKey, Value(int64_t(1)));
  Array many;
  for (int i = 0; i < 100000; ++i) {
    Object item;
    item.set("i", int64_t(i));
    item.set("t", "<第" + std::to_string(i) + ">");
    many.push_back(Value(std::move(item)));
  }
  o.set("many", Value(std::move(many)));
  o.set("after", Array{Value(1.5), Value(), Value(true)});
  const Value large(std::move(o));
  Object a;
  a.set("a", int64_t(2));
  const Value small(Array{Value("<x>"), Value(std::move(a))});
  for (int depth : {0, 2}) {
    for (const WriteOptions& opts : {WriteOptions{0, true}, WriteOptions{2, true}, WriteOptions{2, false, true}}) {
      for (const Value* v : {&large, &small}) {
        std::string want;
        writeTo(want, *v, opts, depth);
        std::string got;
        size_t largest = 0, pieces = 0;
        writeStreamed(*v, opts, depth, [&](std::string_view piece) {
          got.append(piece);
          largest = std::max(largest, piece.size());
          ++pieces;
        });
        EXPECT_TRUE(got == want) << "depth " << depth << ", indent " << opts.indent;
        if (v == &small) {
          EXPECT_EQ(pieces, 1u);
        } else {
          EXPECT_GT(pieces, 8u);
          // At most a piece held, then one slice of a quarter piece escaped.
          EXPECT_LE(largest, (size_t(5) << 19) + 64) << "depth " << depth << ", indent " << opts.indent;
        }
      }
    }
  }
}

// Long lists near the top written on the workers and joined read as the
// plain writer writes them: at the top and one level down, empty lists,
// nested lists that stay in order, and short lists.
TEST(JsonWrite, SpreadGivesThePlainText) {
  auto item = [](int i) {
    Object o;
    o.set("id", int64_t(i));
    o.set("name", "card <" + std::to_string(i) + ">");
    Array inner;
    for (int k = 0; k < 40; ++k) inner.push_back(Value(int64_t(k * i)));
    o.set("inner", Value(std::move(inner)));
    return Value(std::move(o));
  };
  std::vector<Value> cases;
  Array top;
  for (int i = 0; i < 100; ++i) top.push_back(item(i));
  cases.push_back(Value(top));
  Object wrapped;
  wrapped.set("cards", Value(top));
  wrapped.set("empty", Value(Array{}));
  wrapped.set("few", Value(Array{Value(1), Value(2)}));
  cases.push_back(Value(std::move(wrapped)));
  cases.push_back(Value(Array{}));
  for (const Value& v : cases) {
    for (int indent : {0, 2}) {
      const std::string plain = write(v, WriteOptions{indent, true});
      EXPECT_EQ(write(v, WriteOptions{indent, true, true}), plain);
    }
  }
}

}  // namespace
}  // namespace tv::json
