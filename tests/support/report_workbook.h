// Decodes complex-report workbooks and option objects for tests from their
// JSON text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/json/json.h"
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

// The object a JSON text holds (a style, the options of an operation); a
// text that is no JSON object fails the test and gives an empty object.
inline json::Object reportObject(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok() && v->isObject()) << text;
  return v.ok() && v->isObject() ? v->asObject() : json::Object();
}

}  // namespace tv::testsupport
