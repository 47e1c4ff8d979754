// Tests of metric-init's own part: the path escaping of metric IDs.
#include "commands/metric_init/metric_init.h"

#include <gtest/gtest.h>

namespace tv::commands {
namespace {

TEST(PathEscapeSegment, EncodesEverythingOutsideTheSegmentSet) {
  EXPECT_EQ(pathEscapeSegment("m_1-a.b~c"), "m_1-a.b~c");
  EXPECT_EQ(pathEscapeSegment("a b/c;d,e"), "a%20b%2Fc%3Bd%2Ce");
  EXPECT_EQ(pathEscapeSegment("$&+:=@"), "$&+:=@");
  EXPECT_EQ(pathEscapeSegment("指"), "%E6%8C%87");
}

}  // namespace
}  // namespace tv::commands
