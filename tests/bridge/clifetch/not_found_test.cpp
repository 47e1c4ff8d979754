// Tests of the not-found test of failed requests.
#include "bridge/clifetch/not_found.h"

#include <gtest/gtest.h>

#include "bridge/clifetch/api_error.h"

namespace tv::clifetch {
namespace {

// Sorts failures into missing resource or not: the cases build an error either from status codes
// through makeAPIError or from message text alone, and pass it to isResourceNotFoundError.
Error apiFailure(int status, int business, const std::string& text) {
  APIError payload;
  payload.StatusCode = status;
  payload.BusinessStatus = business;
  return makeAPIError(payload, text);
}

TEST(IsResourceNotFoundError, CodesAndText) {
  EXPECT_FALSE(isResourceNotFoundError(Error()));
  // The neutral text "x" leaves the decision to the codes: business status 1002 is enough under
  // HTTP 200, and 404 is enough with business status 0.
  EXPECT_TRUE(isResourceNotFoundError(apiFailure(200, 1002, "x")));
  EXPECT_TRUE(isResourceNotFoundError(apiFailure(404, 0, "x")));
  EXPECT_TRUE(isResourceNotFoundError(Error::New("CLI fetch 失败 (GET /api/page/p): 找不到相关页面")));
  EXPECT_TRUE(isResourceNotFoundError(Error::New("CLI fetch 失败 (GET /x): API 404 Not Found")));
  EXPECT_TRUE(isResourceNotFoundError(Error::New("wrapped: status=1002")));
  EXPECT_FALSE(isResourceNotFoundError(apiFailure(403, 1004, "x")));
  EXPECT_FALSE(isResourceNotFoundError(Error::New("CLI fetch 失败: 页面已锁定")));
}

}  // namespace
}  // namespace tv::clifetch
