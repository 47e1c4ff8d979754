// The constant count of the scripts the tool writes, against the
// interpreter: the input drives a generator of JSON values (texts and
// numbers from small pools that hold the same value written apart: signed
// and unsigned decimals, -0, 1.50 beside 1.5, exponents, escapes beside the
// characters they stand for, names beside strings of the same text; fresh
// texts and numbers; lists and objects; and one part repeated thousands of
// times, so that a value reaches past the 65,536 constants one function of
// the interpreter holds). Each value is written by the tool's own writers,
// whole and split, into the frames of page.js and schema.js, and as the
// layout setting of a checked-out page.
//
// Properties:
// - every text whose count is within the limit compiles in the interpreter
//   (the count is never below the interpreter's);
// - the page script the checkout writes and the schema.js the snapshots
//   write with the value among a dataset's parameters (whole or split, as
//   the count chose) compile.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "checkout/page_answer.h"
#include "checkout/page_script.h"
#include "fuzz_check.h"
#include "scripttext/script_constants.h"
#include "scripttext/script_text.h"
#include "snapshots/schema.h"
#include "support/script_compile.h"

namespace {

using namespace tv;
using json::Value;

// Past this many values an input adds no more (each input compiles a few
// texts of this size).
constexpr size_t kMaxValues = 100000;

// Texts of which some stand for the same string written apart (the writers
// escape some characters and keep others), and names of the frames.
const char* const kTexts[] = {
    "a", "b", "c", "1.5", "-1.5", "page", "setId", "dynamicParameters", "é", "\xe2\x80\xa8", "\x7f", "a\"b",
    "\\", "\n", "\xf0\x9f\x98\x80", "\xc2\x85", "0", "-0", "concat", "function", "k", "fdId", "placeCard",
    "setLayoutSetting", "createPage", "o", "p",
};
// Numbers as they may stand in the server's JSON: the same value written
// apart, and its negation.
const char* const kNumbers[] = {
    "1.5", "-1.5", "1.50", "-1.50", "15e-1", "-0.15E1", "0", "-0", "0.0", "-0.0", "1e3", "-1e3",
    "0.1", "-0.1", "123456789", "-123456789", "1234567890", "-1234567890", "2147483648", "-2147483648",
    "4294967296", "1e21", "-1e21", "5e-324", "1.7976931348623157e308", "-2.5e-7", "7", "-7",
};

class Generator {
 public:
  explicit Generator(fuzz::Input& in) : in_(in) {}

  Value value(int depth) {
    if (values_ >= kMaxValues) return Value(std::string("x"));
    ++values_;
    switch (in_.below(depth > 4 ? 5 : 9)) {
      case 0:
        return Value(std::string(kTexts[in_.below(std::size(kTexts))]));
      case 1:
        return Value("t" + std::to_string(fresh_++));
      case 2:
        return Value::number(kNumbers[in_.below(std::size(kNumbers))]);
      case 3: {
        const std::string n = std::to_string(fresh_++) + ".25";
        return Value::number(in_.flag() ? "-" + n : n);
      }
      case 4:
        return in_.flag() ? Value(true) : Value();
      case 5: {
        json::Array list;
        for (size_t n = in_.below(8); n > 0 && values_ < kMaxValues; --n) list.push_back(value(depth + 1));
        return Value(std::move(list));
      }
      case 6: {
        json::Object o;
        for (size_t n = in_.below(8); n > 0 && values_ < kMaxValues; --n) {
          std::string k = key();
          o.set(k, value(depth + 1));
        }
        return Value(std::move(o));
      }
      case 7: {
        // One part, repeated up to about 80,000 times. The copies share the
        // part's containers, but a writer writes each of them whole, so each
        // counts with every value the part holds: a part that repeats
        // another would otherwise stand for billions of values, more than
        // any text the tool reads can hold.
        const size_t before = values_;
        const Value part = value(depth + 1);
        const size_t size = std::max<size_t>(values_ - before, 1);
        const size_t times = in_.below(81) * 1000 + in_.below(256) * 4;
        json::Array list;
        for (size_t i = 0; i < times && values_ + size <= kMaxValues; ++i, values_ += size) list.push_back(part);
        return Value(std::move(list));
      }
      default: {
        // Up to about a thousand fresh texts or numbers.
        const bool texts = in_.flag();
        json::Array list;
        for (size_t n = in_.below(256) * 4; n > 0 && values_ < kMaxValues; --n, ++values_) {
          const std::string fresh = std::to_string(fresh_++);
          list.push_back(texts ? Value("t" + fresh) : Value::number(fresh + ".75"));
        }
        return Value(std::move(list));
      }
    }
  }

  std::string key() {
    return in_.flag() ? std::string(kTexts[in_.below(std::size(kTexts))]) : "k" + std::to_string(fresh_++);
  }

 private:
  fuzz::Input& in_;
  size_t values_ = 0;
  size_t fresh_ = 0;
};

// A text the count admits compiles.
void checkCompiles(const std::string& text, const char* what) {
  const size_t count = scripttext::scriptConstantPeak(text);
  if (count > scripttext::kMaxFunctionConstants) return;
  const std::optional<std::string> error = testsupport::compileError(text);
  FUZZ_CHECK(!error, std::string(what) + " counted " + std::to_string(count) + " constants but: " + *error + " in " +
                         fuzz::shown(text, 300));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  Generator gen(in);
  json::Object setting;
  for (size_t n = 1 + in.below(4); n > 0 && !in.empty(); --n) {
    std::string key = gen.key();
    setting.set(key, gen.value(0));
  }
  const Value value(setting);

  for (bool split : {false, true}) {
    std::string page = "var page = createPage(\"P\")\n    .setId(\"p1\")\n    .setLayoutSetting(";
    scripttext::appendScriptValue(page, value, split, scripttext::appendCheckoutJSON);
    page += ")\n    .placeCard(\"c1\", 0, 0, 12, 6);\n\nregisterPage(page.build());\n";
    checkCompiles(page, split ? "page.js, split" : "page.js");

    std::string schema = "defineDataset(\"ds\", [\n    { fdId: \"f1\", name: \"1.5\", fdType: \"STRING\" }\n], ";
    schema += "{ dynamicParameters: ";
    scripttext::appendScriptValue(schema, json::Value(json::Array{value}), split, scripttext::appendScriptJSON);
    schema += " });\n";
    checkCompiles(schema, split ? "schema.js, split" : "schema.js");
  }

  snapshots::datasetSchema ds;
  ds.DsID = "ds";
  ds.Columns.push_back(snapshots::datasetColumn{"f1", "1.5", "", "", "STRING", "", "", "", false, false});
  ds.DynamicParameters.push_back(value);
  if (Result<std::string> js = snapshots::generateSchemaJS({ds})) {
    const std::optional<std::string> error = testsupport::compileError(*js);
    FUZZ_CHECK(!error, *error + " in " + fuzz::shown(*js, 300));
  }

  checkout::checkoutPage page;
  page.PgID = "p00000000000000000000001";
  page.Name = "P";
  page.Meta.LayoutSetting = setting;
  if (Result<std::string> js = checkout::renderCheckoutPageJS(page)) {
    const std::optional<std::string> error = testsupport::compileError(*js);
    FUZZ_CHECK(!error, *error + " in " + fuzz::shown(*js, 300));
  }
  return 0;
}
