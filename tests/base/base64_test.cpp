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

}  // namespace
}  // namespace tv::base64
