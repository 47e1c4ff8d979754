// Tests of the random identifier generators: shapes, alphabets and variety.
#include "runtime/randutil.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <set>
#include <string>

namespace tv::runtime {
namespace {

// Large enough for the coverage checks on a generator with even odds: 2000 draws give each of the
// 26 first letters about 77 hits, so a letter missing by chance is next to impossible. A much
// smaller count would make the test fail now and then.
constexpr int kDraws = 2000;

TEST(RandUtilTest, UUIDShapeAndDigitCoverage) {
  const RE2 shape("^[a-z][0-9a-f]{23}$");
  std::set<char> firsts, digits;
  std::set<std::string> seen;
  for (int i = 0; i < kDraws; ++i) {
    std::string id = GenerateResourceID();
    ASSERT_EQ(id.size(), 24u) << id;
    ASSERT_TRUE(RE2::FullMatch(id, shape)) << id;
    firsts.insert(id[0]);
    // The first character is left out because it may be any letter, such as 'z', which would push
    // the digit count past 16.
    digits.insert(id.begin() + 1, id.end());
    seen.insert(id);
  }
  // Every letter can start an ID and every hexadecimal digit shows up.
  EXPECT_EQ(firsts.size(), 26u);
  EXPECT_EQ(digits.size(), 16u);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kDraws)) << "IDs repeat";
}

TEST(RandUtilTest, RawUUIDIsThirtyTwoHexDigits) {
  const RE2 shape("^[0-9a-f]{32}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string raw = generateRawUUID();
    ASSERT_TRUE(RE2::FullMatch(raw, shape)) << raw;
    seen.insert(raw);
  }
  EXPECT_EQ(seen.size(), 200u);
}

struct AlphabetCase {
  const char* name;
  std::string (*gen)(size_t);
  std::string alphabet;
};

class AlphabetTest : public ::testing::TestWithParam<AlphabetCase> {};

TEST_P(AlphabetTest, LengthsAndAlphabet) {
  const AlphabetCase& c = GetParam();
  EXPECT_EQ(c.gen(0), "");
  for (size_t n : {1u, 10u, 24u, 100u}) EXPECT_EQ(c.gen(n).size(), n);

  // Many characters: only the alphabet, and all of it.
  std::string many = c.gen(20000);
  // With 20000 characters, each of the 62 characters of RandomKey is expected about 320 times, so
  // a gap in the set means the generator cannot produce that character.
  std::set<char> used(many.begin(), many.end());
  for (char ch : used) {
    EXPECT_NE(c.alphabet.find(ch), std::string::npos) << "unexpected character " << ch;
  }
  // The loop rules out characters from outside the alphabet, so equal sizes here mean that the two
  // sets are the same.
  EXPECT_EQ(used.size(), c.alphabet.size());
}

TEST_P(AlphabetTest, DrawsDiffer) {
  const AlphabetCase& c = GetParam();
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) seen.insert(c.gen(10));
  // Even the smaller alphabet allows 52^10 keys of ten letters, about 1.4e17, so a repeat among
  // 500 draws points to a broken source of randomness.
  EXPECT_EQ(seen.size(), 500u);
}

INSTANTIATE_TEST_SUITE_P(
    Generators, AlphabetTest,
    ::testing::Values(
        AlphabetCase{"RandomKey", &GenerateRandomKey,
                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"},
        AlphabetCase{"AlphaID", &GenerateAlphaID,
                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"}),
    [](const ::testing::TestParamInfo<AlphabetCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tv::runtime
