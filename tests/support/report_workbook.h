// Decodes a complex-report workbook for a test from its JSON text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "report/workbook.h"

namespace tv::testsupport {

// The workbook a JSON text decodes to; a bare operation list "[...]"
// becomes the operations of one sheet "S". A text that does not parse or
// decode fails the test and gives an empty workbook.
inline report::Workbook decodeReportWorkbook(const std::string& text) {
  std::string doc = text;
  if (!text.empty() && text[0] == '[') doc = R"({"sheets":[{"name":"S","operations":)" + text + "}]}";
  auto v = json::parse(doc);
  EXPECT_TRUE(v.ok()) << doc;
  auto wb = report::decodeWorkbook(v.ok() ? *v : json::Value());
  EXPECT_TRUE(wb.ok()) << (wb.ok() ? "" : wb.error().message());
  return wb.ok() ? *wb : report::Workbook{};
}

}  // namespace tv::testsupport
