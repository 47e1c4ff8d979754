// What the two reading roads charge to a read's budget for the tree they
// build: the same on both for the same text, and at least what the tree
// takes on the heap.
#include <gtest/gtest.h>
#include <malloc.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/json/json_read.h"

namespace tv::json {
namespace {

using internal::ReadBudget;

// A tree as one road reads it, with what the road charged for it.
struct Read {
  Value tree;
  size_t end = 0;
  size_t charged = 0;
};

Read byFastRoad(std::string_view text, bool ordered) {
  Read r;
  ReadBudget budget(kMaxReadBytes);
  EXPECT_TRUE(internal::readFast(text, ordered, budget, r.tree, r.end)) << "the fast road gave up";
  r.charged = budget.tree();
  return r;
}

Read byFullRoad(std::string_view text, bool ordered) {
  Read r;
  ReadBudget budget(kMaxReadBytes);
  bool repairable = false;
  Result<Value> v = internal::readFull(text, &r.end, &repairable, ordered, budget);
  EXPECT_TRUE(v.ok()) << v.error().message();
  if (v.ok()) r.tree = std::move(*v);
  r.charged = budget.tree();
  return r;
}

std::string repeated(std::string_view open, size_t count, std::string_view close, auto item) {
  std::string text(open);
  for (size_t i = 0; i < count; ++i) text.append(i > 0 ? "," : "").append(item(i));
  return text.append(close);
}

// Plainly well-formed texts the fast road reads itself: both roads build
// the same tree, end at the same place and charge the tree alike, texts and
// keys by the bytes they hold once read (an escape by what it stands for,
// a number by its own text, a number no double holds too).
TEST(JsonReadCharge, BothRoadsBuildTheSameTreeAndChargeItAlike) {
  struct Case {
    const char* shape;
    std::string text;
  };
  const Case cases[] = {
      {"long texts", R"j(["Der Überseehafen liegt an der Elbe", "Fahrradwege entlang der Außenalster (≈ 8 km)",)j"
                     R"j( "short", "fourteen bytes", "fifteen bytes!!"])j"},
      {"escapes", R"({"pfad": "C:\\Programme\\Stadtwerke\\tarif-2027.csv",)"
                  R"( "notiz": "Zeile eins\nZeile zwei\t\"zitiert\" \u00df\u00e4\u00f6\/",)"
                  R"( "kurz": "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "leer": "\u0000\u0001\u001f"})"},
      {"astral characters", "[\"\\ud834\\udd1e Notenschl\\u00fcssel \\ud83c\\udfbb\", "
                            "\"\xF0\x9D\x84\x9E\xF0\x9D\x84\xA2 und \xF0\x9F\x8E\xBB roh im Text\", "
                            "{\"\\ud83d\\udeb2\\ud83d\\udeb2\\ud83d\\udeb2\\ud83d\\udeb2\": 1}]"},
      {"deep lists", std::string(400, '[') + "\"ganz unten, vierhundert Ebenen tief\"" + std::string(400, ']')},
      {"deep objects", [] {
         std::string text;
         for (int i = 0; i < 150; ++i) text += "{\"eine Ebene tiefer\":";
         return text + "[-0.5e-3]" + std::string(150, '}');
       }()},
      {"a wide object", repeated("{", 300, "}",
                                 [](size_t i) {
                                   return "\"" + std::string(i % 23, char('z' - i % 26)) + std::to_string(i * 7919) +
                                          "\": \"Wert Nummer " + std::to_string(i) + " von dreihundert\"";
                                 })},
      {"numbers kept as text", "[-0.000000000000000000000001234, 98765432109876543210987654321, 6.02214076e+23,"
                               " 1e400, -2.5E-400, 0, -0, 17, 123456789012345, 1234567890123456789012]"},
      {"repeated keys", R"({"Zählerstand": "erste Ablesung am Montag früh", "a": 1,)"
                        R"( "Zählerstand": "zweite Ablesung am Dienstag", "Zählerstand": 3})"},
      {"a long record with repeated keys",
       repeated("{", 40, "}",
                [](size_t i) {
                  return "\"Spalte " + std::to_string(i % 25) + " der Auswertung\": \"Inhalt " + std::to_string(i) +
                         " in der Zeile\"";
                })},
      {"keys about the inline edge", R"({"fifteen_bytes_k": "x", "sixteen_bytes_kk": "y", "fourteen_bytes": "z",)"
                                     R"( "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9": "acht mal e mit Akzent"})"},
  };
  for (const Case& c : cases) {
    for (bool ordered : {false, true}) {
      SCOPED_TRACE(std::string(c.shape) + (ordered ? ", ordered" : ""));
      const Read fast = byFastRoad(c.text, ordered);
      const Read full = byFullRoad(c.text, ordered);
      EXPECT_TRUE(fast.tree == full.tree);
      EXPECT_EQ(write(fast.tree), write(full.tree));
      EXPECT_EQ(fast.end, c.text.size());
      EXPECT_EQ(full.end, c.text.size());
      EXPECT_GT(fast.charged, 0u);
      EXPECT_EQ(fast.charged, full.charged);
    }
  }
}

// A tree of long texts (escaped and plain, some with astral characters),
// long keys and long numbers, as a JSON text of about 4 MiB.
std::string textOfLongValues() {
  const std::string words[] = {"Stadtwerke ", "Ablesung ", "\\u00dcbersicht ", "\\ud83d\\udeb2 ",
                               "\xF0\x9D\x84\x9E ", "Zeile\\n", "\\\"zitiert\\\" ", "Ma\xC3\x9F" "einheit "};
  return repeated("[", 20000, "]", [&](size_t i) {
    std::string text;
    for (size_t w = 0; w < 3 + i % 29; ++w) text += words[(i + w * 5) % std::size(words)];
    std::string item = "{\"Messstelle " + std::to_string(i % 97) + " im Netz\": \"" + text + "\"";
    if (i % 3 == 0) item += ", \"Menge\": 1" + std::to_string(i) + std::string(10 + i % 40, '7') + ".25";
    return item + "}";
  });
}

// What the heap holds in use, by the allocator's own count; false where
// there is none to ask: a C library without mallinfo2, or a sanitizer's
// allocator in place of its own.
bool heapInUse(size_t& bytes) {
#ifdef TARNVUE_SANITIZED
  const std::string_view sanitizers = TARNVUE_SANITIZED;
  for (std::string_view replacing : {"address", "thread", "memory"}) {
    if (sanitizers.find(replacing) != std::string_view::npos) return false;
  }
#endif
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 m = mallinfo2();
  bytes = m.uordblks + m.hblkhd;
  return true;
#else
  (void)bytes;
  return false;
#endif
}

// The least budget within which the road reads the text, if below `high`.
size_t leastBudget(const std::string& text, bool fast, size_t high) {
  size_t low = 0;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (detail::parseWithin(text, false, mid, fast).ok()) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

// The road's charge for a tree held against what the tree takes on the
// heap (measured with the allocator's own count, the road's working space
// let go of): the charge, and the least budget the road reads the text
// within, are at least that, less a margin of 2% for what the allocator
// keeps in its caches of freed blocks (counted as in use) on either side.
void expectChargeCoversTheTree(bool fast) {
  size_t before = 0, after = 0;
  if (!heapInUse(before)) GTEST_SKIP() << "no count of the heap in use from this allocator";
  const std::string text = textOfLongValues();
  size_t took = 0, charged = 0;
  {
    heapInUse(before);
    const Read r = fast ? byFastRoad(text, false) : byFullRoad(text, false);
    heapInUse(after);
    took = after - before;
    charged = r.charged;
    ASSERT_EQ(r.tree.asArray().size(), 20000u);
  }
  ASSERT_GT(took, size_t(4) << 20);
  const size_t margin = took / 50;
  EXPECT_GE(charged + margin, took) << "charged " << charged << " for a tree of " << took << " bytes";
  const size_t least = leastBudget(text, fast, 4 * took);
  EXPECT_GE(least + margin, took) << "reads within " << least << " a tree of " << took << " bytes";
}

TEST(JsonReadCharge, TheFastRoadChargesAtLeastWhatItsTreeTakes) { expectChargeCoversTheTree(true); }
TEST(JsonReadCharge, TheFullRoadChargesAtLeastWhatItsTreeTakes) { expectChargeCoversTheTree(false); }

}  // namespace
}  // namespace tv::json
