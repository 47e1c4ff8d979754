// Tests of the display-type code of a card's dataset: known, blank, missing
// and unknown display types, and where the warning goes.
#include "convert/card/display_type.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace tv::convert {
namespace {

using runtime::DatasetSchema;

TEST(DisplayTypeTest, ResolveDisplayTypeInt) {
  auto schema = [](std::string displayType) {
    auto s = std::make_shared<DatasetSchema>();
    s->DisplayType = std::move(displayType);
    return s;
  };
  const SchemaMap schemas = {
      {"etl", schema("ETL")}, {"mysql", schema("mysql")},
      {"blank", schema("")},  {"ding", schema("DING_TALK_BITABLE")},
      {"nil", nullptr},       {"odd", schema("<x>")},
  };
  struct Case {
    const char* dsID;
    int64_t code;
    const char* warning;
  };
  const Case cases[] = {
      {"etl", 3, ""},
      {"ding", 85, ""},
      {"blank", 0, ""},
      {"missing", 0, ""},
      {"", 0, ""},
      {"nil", 0, ""},
      {"mysql", 0, "warning: unknown displayType \"mysql\" for dataset mysql, defaulting to CSV(0)\n"},
      {"odd", 0, "warning: unknown displayType \"<x>\" for dataset odd, defaulting to CSV(0)\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream warnings;
    EXPECT_EQ(resolveDisplayTypeInt(schemas, c.dsID, warnings), c.code) << c.dsID;
    EXPECT_EQ(warnings.str(), c.warning) << c.dsID;
  }
  // Without a stream the warning goes to standard error.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(resolveDisplayTypeInt(schemas, "mysql"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: unknown displayType \"mysql\" for dataset mysql, defaulting to CSV(0)\n");
}

}  // namespace
}  // namespace tv::convert
