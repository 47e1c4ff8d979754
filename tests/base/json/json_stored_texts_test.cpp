#include "base/json/json_stored_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/json.h"

namespace tv::json {
namespace {

// A stored JSON text read and written again by the one writer, then given
// its stored texts back.
std::string writtenBack(const std::string& stored) {
  Result<Value> read = parse(stored);
  EXPECT_TRUE(read.ok()) << stored;
  if (!read) return "";
  std::string written = writeCompact(*read);
  StoredTextForms::of(stored).restore(written);
  return written;
}

// Texts holding the escape of a lone surrogate, as member names and values,
// in lists and nested objects, go back as they were stored; every other
// text is written as the writer writes it.
TEST(StoredTextForms, TextsWrittenBackAsStored) {
  const struct {
    const char* stored;
    const char* written;
  } cases[] = {
      {R"({"title": "a\ud800b"})", R"({"title":"a\ud800b"})"},
      {R"({"list": ["\udc00", "x\uDBFF"], "n": 1.50})", R"({"list":["\udc00","x\uDBFF"],"n":1.50})"},
      {R"({"\ud83d": {"deep": "\ud83d\u00e9"}})", R"({"\ud83d":{"deep":"\ud83d\u00e9"}})"},
      // A pair is a character of its own and an escaped backslash no escape.
      {R"({"pair": "\ud83d\ude00", "slash": "\\ud800"})", "{\"pair\":\"\xF0\x9F\x98\x80\",\"slash\":\"\\\\ud800\"}"},
      // Two escapes that read alike: neither can be told, both stay as read.
      {R"({"a": "\ud800", "b": "\udfff", "c": "x\ud800"})", "{\"a\":\"\xEF\xBF\xBD\",\"b\":\"\xEF\xBF\xBD\",\"c\":\"x\\ud800\"}"},
      // A stored U+FFFD reads as the escape does: neither can be told.
      {"{\"a\": \"\xEF\xBF\xBD\", \"b\": \"\\ud800\"}", "{\"a\":\"\xEF\xBF\xBD\",\"b\":\"\xEF\xBF\xBD\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(writtenBack(c.stored), c.written);
  }
}

// What another writer made of the value: a text that still reads as the
// stored one gets the stored form, wherever it stands; a changed text, and
// a text the input never held, stay as written.
TEST(StoredTextForms, OnlyTextsThatReadAsStoredOnesChange) {
  const StoredTextForms forms = StoredTextForms::of(R"({"t": "a\ud800b", "k": "\udc01"})");
  ASSERT_FALSE(forms.empty());
  std::string written = "{\"moved\":[\"a\xEF\xBF\xBD" "b\"],\"t\":\"a\xEF\xBF\xBD" "c\",\"u\":\"\\ufffd\"}";
  forms.restore(written);
  EXPECT_EQ(written, "{\"moved\":[\"a\\ud800b\"],\"t\":\"a\xEF\xBF\xBD" "c\",\"u\":\"\\udc01\"}");

  EXPECT_TRUE(StoredTextForms::of(R"({"a": "\u00e9", "b": "\\ud800", "c": "\ud83d\ude00"})").empty());
  std::string same = "{\"a\":\"\xEF\xBF\xBD\"}";
  StoredTextForms().restore(same);
  EXPECT_EQ(same, "{\"a\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace tv::json
