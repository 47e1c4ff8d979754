// Tests of the sign-in failure test used by task waits.
#include "bridge/pollutil/auth_error.h"

#include <gtest/gtest.h>

#include "bridge/clifetch/api_error.h"

namespace tv::pollutil {
namespace {

TEST(IsAuthError, StatusCodesAndTexts) {
  clifetch::APIError forbidden;
  forbidden.StatusCode = 403;
  EXPECT_TRUE(IsAuthError(clifetch::makeAPIError(forbidden, "CLI fetch 失败 (GET /api/task/1): denied")));
  clifetch::APIError missing;
  missing.StatusCode = 404;
  EXPECT_FALSE(IsAuthError(clifetch::makeAPIError(missing, "CLI fetch 失败 (GET /api/task/1): gone")));

  const std::pair<const char*, bool> texts[] = {
      {"bad UIDToken in request", true}, {"HTTP 401", true},          {"Forbidden", true},
      {"认证失败，请重新登录", true},     {"please run tarnctl auth login", true},
      {"connection refused", false},     {"API 500 Internal Server Error", false},
  };
  for (const auto& [text, want] : texts) EXPECT_EQ(IsAuthError(Error::New(text)), want) << text;
  EXPECT_FALSE(IsAuthError(Error()));
}

}  // namespace
}  // namespace tv::pollutil
