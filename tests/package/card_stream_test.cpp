// The ordered card writer: whatever cuts its windows (a count of cards, a
// sum of card text, a large card written alone in pieces), the text is the
// one written item after item on one thread, every separator in place, and
// it parses; a writer told that its taker has failed makes no more windows.
#include "package/card_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/json/json.h"

namespace tv::package {
namespace {

constexpr size_t kMiB = size_t(1) << 20;

json::Value item(size_t i) {
  json::Object o = json::Object::record();
  o.set("resourceId", "c" + std::to_string(i));
  o.set("meta", std::string(i % 5, 'm') + "<&>");
  return json::Value(std::move(o));
}

std::string_view separator(size_t i) { return i > 0 ? ",\n  " : "\n  "; }

TEST(CardStreamTest, EveryWindowCutKeepsTheTextOfOneThread) {
  const json::WriteOptions indented{2, true};
  // The text each card says it carries: what cuts the windows (the items
  // themselves stay small).
  struct Case {
    const char* label;
    size_t count;
    std::function<size_t(size_t)> textBytes;
  };
  const Case cases[] = {
      {"no cards", 0, [](size_t) { return size_t(0); }},
      {"one card", 1, [](size_t) { return size_t(10); }},
      {"257 cards: a cut by count", 257, [](size_t) { return size_t(100); }},
      {"a cut by size", 40, [](size_t i) { return i == 3 ? 7 * kMiB : kMiB / 2; }},
      {"a large card mid-window", 30, [](size_t i) { return i == 12 ? 2 * kMiB : size_t(64); }},
      {"large cards at a cut and at the ends", 20,
       [](size_t i) { return i == 0 || i == 7 || i == 19 ? 3 * kMiB : 6 * kMiB / 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string expected;
    for (size_t i = 0; i < c.count; ++i) {
      expected += separator(i);
      json::writeTo(expected, item(i), indented, 1);
    }
    std::atomic<size_t> made{0};
    OrderedValues items;
    items.count = c.count;
    items.textBytes = c.textBytes;
    items.value = [&](size_t i) {
      ++made;
      return item(i);
    };
    std::string out;
    writeInOrder(items, separator, indented, 1, [&](std::string_view piece) { out.append(piece); });
    EXPECT_EQ(out, expected);
    EXPECT_EQ(made.load(), c.count);
    Result<json::Value> parsed = json::parse("[" + out + (c.count > 0 ? "\n]" : "]"));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(parsed->asArray().size(), c.count);
  }
}

TEST(CardStreamTest, AFailedTakerStopsTheWindowsLeft) {
  OrderedValues items;
  items.count = 1000;
  items.textBytes = [](size_t) { return size_t(10); };
  std::atomic<size_t> made{0};
  items.value = [&](size_t i) {
    ++made;
    return item(i);
  };
  bool failed = false;
  items.stopped = [&] { return failed; };
  writeInOrder(items, separator, json::WriteOptions{2, true}, 1, [&](std::string_view) { failed = true; });
  EXPECT_EQ(made.load(), 256u);  // the first window only
}

}  // namespace
}  // namespace tv::package
