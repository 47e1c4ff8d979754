// Standard Base64 with its fill characters, over every tail length and all
// byte values.
#include "base/base64.h"

#include <gtest/gtest.h>

namespace tv::base64 {
namespace {

TEST(Base64Test, Encode) {
  EXPECT_EQ(encode(""), "");
  EXPECT_EQ(encode("f"), "Zg==");
  EXPECT_EQ(encode("fo"), "Zm8=");
  EXPECT_EQ(encode("foo"), "Zm9v");
  EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(encode(std::string("\x00\xFF\xFE\x3E\x3F", 5)), "AP/+Pj8=");
}

TEST(Base64Test, DecodeRoundTripsEveryTailAndByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (size_t n = 0; n <= all.size(); n += 1) {
    Result<std::string> back = decode(encode(all.substr(0, n)));
    ASSERT_TRUE(back.ok()) << n << ": " << back.error().message();
    EXPECT_EQ(*back, all.substr(0, n));
  }
}

TEST(Base64Test, DecodeSkipsLineBreaks) {
  Result<std::string> r = decode("Zm9v\r\nYmFy\nZg=\n=\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "foobarf");
}

TEST(Base64Test, DecodeRefusals) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"Zg", "illegal base64 data at input byte 2"},          // fill missing
      {"Zg=", "illegal base64 data at input byte 3"},         // half the fill
      {"Z===", "illegal base64 data at input byte 1"},        // fill too early
      {"Zg==Zg==", "illegal base64 data at input byte 4"},    // data after the fill
      {"Zg=x", "illegal base64 data at input byte 3"},
      {"Zm9v YmFy", "illegal base64 data at input byte 4"},   // a blank is no line break
      {"Zm9-", "illegal base64 data at input byte 3"},        // URL alphabet
      {"====", "illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    Result<std::string> r = decode(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace tv::base64
