// The JSON reader with exact numbers and the writer's round trip.
//
// Properties, for any input text:
// - parse, parseOrdered and parsePrefix agree on whether it reads and on the
//   tree, and parse and parseOrdered give what the full reader alone gives
//   (tree, key order, error); the prefix reader stops inside the text with only white space
//   after it, also when more text follows; skipValue ends where it ends;
// - writing a tree and reading it back gives the same tree (numbers keep
//   their exact text), in compact and indented form, with and without HTML
//   escaping, and writing that again gives the same bytes;
// - the writer's output is valid UTF-8, and the HTML-escaping form holds
//   no < > &;
// - the ordered reader's key order survives its own round trip;
// - the texts of the input put back in their stored form (a lone
//   surrogate's escape) into what the writer wrote leave a text that reads
//   as the same tree;
// - decodeAttachedJSONMap reads exactly the texts whose value is an object
//   or null;
// - typed reading of every member: an integer reads exactly when its text
//   is a base-10 integer that fits 64 bits (then as that integer); a
//   refused member gives "decode <record>: field ...";
// - the leading eight bytes taken as a double: its shortest text reads back
//   as the same double.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "base/json/json_skip.h"
#include "base/json/json_stored_texts.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"
#include "fuzz_check.h"

namespace {

using namespace tv;
using json::Value;

void checkWriterOutput(const std::string& text, bool escapeHTML) {
  FUZZ_CHECK(unicode::isValidUtf8(text), "writer output is not UTF-8: " + fuzz::shown(text));
  if (escapeHTML) {
    FUZZ_CHECK(text.find_first_of("<>&") == std::string::npos, "unescaped HTML byte: " + fuzz::shown(text));
  }
}

// Write, read back, compare; write again, compare bytes.
void roundTrip(const Value& v, const json::WriteOptions& opts) {
  std::string text = json::write(v, opts);
  checkWriterOutput(text, opts.escapeHTML);
  Result<Value> again = json::parse(text);
  FUZZ_CHECK(again.ok(), "written text does not read: " + again.error().message() + " in " + fuzz::shown(text));
  FUZZ_CHECK(*again == v, "round trip changed the tree: " + fuzz::shown(text));
  std::string second = json::write(*again, opts);
  FUZZ_CHECK(second == text, "second write differs: " + fuzz::shown(text) + " vs " + fuzz::shown(second));
}

// The keys of every object, depth first, in iteration order.
void keyOrder(const Value& v, std::string& out) {
  if (v.isArray()) {
    for (const Value& item : v.asArray()) keyOrder(item, out);
  } else if (v.isObject()) {
    out += '{';
    for (const auto& [k, item] : v.asObject()) {
      out += json::quoteString(k);
      keyOrder(item, out);
    }
    out += '}';
  }
}

bool integerText(const std::string& t) {
  size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
  if (i == t.size()) return false;
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k] < '0' || t[k] > '9') return false;
  }
  return t[i] != '0' || t.size() == i + 1;
}

void checkTypedReading(const json::Object& obj) {
  for (const auto& [key, v] : obj) {
    int64_t n = 0;
    json::FieldReader r(obj, "R");
    r.integer(key, n);
    if (v.kind() == json::Kind::Number) {
      const std::string& t = v.numberText();
      auto want = json::intFromInterface(v);
      FUZZ_CHECK(!want || integerText(t), "integer from the text " + t);
      if (want) {
        FUZZ_CHECK(std::to_string(*want) == t || (t == "-0" && *want == 0), "integer " + std::to_string(*want) + " from " + t);
      }
      FUZZ_CHECK(!r.error() == want.has_value(), "integer reading of " + t);
      if (want) FUZZ_CHECK(n == *want, "integer read as " + std::to_string(n));
    } else {
      FUZZ_CHECK(!r.error() == v.isNull(), "integer reading of a " + json::write(v));
    }
    if (r.error()) {
      FUZZ_CHECK(r.error().message().rfind("decode R: field ", 0) == 0, "message " + r.error().message());
    }
    // The other readers on the same member never fail but by message.
    std::string text;
    double d = 0;
    bool b = false;
    int small = 0;
    std::vector<std::string> list;
    std::optional<json::TextMap> map;
    std::optional<json::NullableTextMap> nullable;
    json::Opt<int64_t> opt;
    json::FieldReader all(obj, "R");
    all.str(key, text).number(key, d).boolean(key, b).integer(key, small).strList(key, list).textMap(key, map);
    json::FieldReader(obj, "R").nullableTextMap(key, nullable).opt(key, opt);
    if (v.isArray() || v.isObject()) {
      for (const Value& item : v.isArray() ? v.asArray() : json::Array{}) {
        if (item.isObject()) checkTypedReading(item.asObject());
      }
      if (v.isObject()) checkTypedReading(v.asObject());
    }
  }
}

void checkDouble(const uint8_t* data, size_t size) {
  if (size < 8) return;
  double d;
  std::memcpy(&d, data, sizeof d);
  std::string text = json::formatDouble(d);
  if (!std::isfinite(d)) {
    FUZZ_CHECK(text == "null", "non-finite double written as " + text);
    return;
  }
  Result<Value> back = json::parse(text);
  FUZZ_CHECK(back.ok() && back->kind() == json::Kind::Number, "double text does not read: " + text);
  double got = back->asDouble();
  FUZZ_CHECK(got == d && std::signbit(got) == std::signbit(d), "double text " + text + " reads as another double");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkDouble(data, size);

  Result<Value> plain = json::parse(text);
  Result<Value> ordered = json::parseOrdered(text);
  FUZZ_CHECK(plain.ok() == ordered.ok(), "parse and parseOrdered disagree on " + fuzz::shown(text));
  // The fast road for well-formed text gives the full reader's answers.
  for (bool keepOrder : {false, true}) {
    const Result<Value>& got = keepOrder ? ordered : plain;
    Result<Value> full = json::detail::parseByFullReader(text, keepOrder);
    FUZZ_CHECK(got.ok() == full.ok(), "fast road and full reader disagree on " + fuzz::shown(text));
    if (got.ok()) {
      FUZZ_CHECK(*got == *full && json::write(*got) == json::write(*full),
                 "fast road reads another tree than the full reader: " + fuzz::shown(text));
    } else {
      FUZZ_CHECK(got.error().message() == full.error().message(),
                 "fast road changes the error: " + got.error().message() + " vs " + full.error().message());
    }
  }

  // The prefix reader, on the text and on the text with more after it.
  size_t end = 0;
  Result<Value> prefix = json::parsePrefix(text, &end);
  if (plain.ok()) {
    FUZZ_CHECK(prefix.ok(), "parsePrefix refuses what parse reads: " + fuzz::shown(text));
    FUZZ_CHECK(end <= text.size(), "prefix end past the text");
    for (size_t i = end; i < text.size(); ++i) {
      FUZZ_CHECK(json::isSpace(text[i]), "prefix ends before non-space at " + std::to_string(i));
    }
    FUZZ_CHECK(*prefix == *plain, "parsePrefix reads another tree");
    std::string more = std::string(text) + " ,x";
    size_t end2 = 0;
    Result<Value> prefix2 = json::parsePrefix(more, &end2);
    FUZZ_CHECK(prefix2.ok() && *prefix2 == *plain, "parsePrefix with trailing text reads another tree");
    FUZZ_CHECK(end2 <= text.size(), "prefix end past the value: " + std::to_string(end2));
  } else if (prefix.ok()) {
    FUZZ_CHECK(end <= text.size(), "prefix end past the text");
    bool trailing = false;
    for (size_t i = end; i < text.size(); ++i) trailing = trailing || !json::isSpace(text[i]);
    FUZZ_CHECK(trailing, "parse fails but the prefix reader takes all: " + plain.error().message());
  }

  // skipValue ends where the prefix reader ends, building nothing.
  if (prefix.ok()) {
    std::optional<size_t> skipped = json::skipValue(text);
    FUZZ_CHECK(skipped && *skipped == end, "skipValue ends elsewhere than parsePrefix: " + fuzz::shown(text));
  }

  // decodeAttachedJSONMap: exactly objects and null.
  auto attached = json::decodeAttachedJSONMap(text);
  bool wantAttached = plain.ok() && (plain->isObject() || plain->isNull());
  FUZZ_CHECK(attached.ok() == wantAttached, "decodeAttachedJSONMap disagrees with parse on " + fuzz::shown(text));
  if (attached.ok() && plain->isObject()) {
    FUZZ_CHECK(attached->has_value() && Value(**attached) == *plain, "decodeAttachedJSONMap reads another object");
  }

  if (!plain.ok()) {
    FUZZ_CHECK(!plain.error().message().empty(), "an error without a message");
    return 0;
  }
  FUZZ_CHECK(*ordered == *plain, "parseOrdered reads another tree");
  if (plain->isObject()) checkTypedReading(plain->asObject());
  if (plain->isArray()) {
    json::Object wrapped;
    for (size_t i = 0; i < plain->asArray().size(); ++i) wrapped.set(std::to_string(i), plain->asArray()[i]);
    checkTypedReading(wrapped);
  }
  FUZZ_CHECK(plain->clone() == *plain, "a clone differs");

  for (int indent : {0, 2}) {
    for (bool html : {true, false}) roundTrip(*plain, json::WriteOptions{indent, html});
  }

  // Ordered trees keep their key order through a round trip.
  std::string orderedText = json::write(*ordered);
  Result<Value> orderedAgain = json::parseOrdered(orderedText);
  FUZZ_CHECK(orderedAgain.ok(), "ordered text does not read");
  std::string keysBefore, keysAfter;
  keyOrder(*ordered, keysBefore);
  keyOrder(*orderedAgain, keysAfter);
  FUZZ_CHECK(keysBefore == keysAfter, "key order changed: " + fuzz::shown(keysBefore) + " vs " + fuzz::shown(keysAfter));
  FUZZ_CHECK(json::write(*orderedAgain) == orderedText, "ordered text changed on its second write");

  // The stored texts put back into what the writer wrote: it reads as the
  // same tree.
  std::string restored = json::writeCompact(*plain);
  json::StoredTextForms::of(text).restore(restored);
  Result<Value> restoredRead = json::parse(restored);
  FUZZ_CHECK(restoredRead.ok() && *restoredRead == *plain,
             "stored texts put back read otherwise: " + fuzz::shown(restored));
  return 0;
}
