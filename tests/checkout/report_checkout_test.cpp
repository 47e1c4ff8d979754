// Tests of complex reports in a checkout: the identifiers of data views,
// the report script's optional lines, and the renderer's refusals.
#include "checkout/report_checkout.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "base/json/json.h"
#include "support/script_compile.h"

namespace tv::checkout {
namespace {

// Checks how a complex report decoded from a checkout answer becomes a JavaScript script, and when
// it is turned down. Decoding yields a report, an empty result for an ordinary card, or an error.
// Rendering takes the map from view names to base snapshot paths, the template path and the
// report, and gives the script text or an error. Most render tests start from the small report
// built by report() and change one aspect, so differences in the expected text trace back to that
// change.
TEST(ReportCheckoutTest, DataViewIdentifiers) {
  // The one registry is passed to every call below and remembers the names handed out, so the
  // order of the calls matters. It starts with the script's own variable and function names, which
  // a data view must not shadow.
  std::set<std::string> registry = {"report", "attachCard", "createComplexReportPro", "registerComplexReportPro"};
  // Four characters give four underscores: the replacement counts characters, not the twelve UTF-8
  // bytes they occupy.
  EXPECT_EQ(sanitizeJSIdentifier("销售明细", "dataView1", registry), "____");
  // This name also reduces to four underscores, which the call above has taken, so a 2 is
  // appended.
  EXPECT_EQ(sanitizeJSIdentifier("销售汇总", "dataView2", registry), "____2");
  // An identifier cannot begin with a digit, so the second argument is used instead of a cleaned
  // form of the name.
  EXPECT_EQ(sanitizeJSIdentifier("2024", "dataView3", registry), "dataView3");
  // The clash here is with a seeded name rather than with an earlier data view; the numbering is
  // the same.
  EXPECT_EQ(sanitizeJSIdentifier("report", "dataView4", registry), "report2");
  EXPECT_EQ(sanitizeJSIdentifier("$a-b", "dataView5", registry), "$a_b");
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  // The stray byte is not valid UTF-8 and becomes a single underscore.
  EXPECT_EQ(sanitizeJSIdentifier("a\xFF" "b", "dataView6", registry), "a_b");
  EXPECT_EQ(sanitizeJSIdentifier("", "dataView7", registry), "dataView7");
}

// Builds the smallest report that renders: the view name "a" finds its child by the child's name,
// and the child's cdId "v1" goes into attachCard. The line break in the name is deliberate, since
// the script shows the name both in a comment and in a string literal.
checkoutComplexReportPro report() {
  checkoutComplexReportPro r;
  r.CdID = "r1";
  r.Name = "Report\nname";
  r.ViewNames = {"a"};
  r.Children = {R"({"cdId":"v1","name":"a"})"};
  return r;
}

TEST(ReportCheckoutTest, OptionalLines) {
  const std::map<std::string, std::string> bases = {{"a", ".tarnvue/base/cards/v1.json"}};
  checkoutComplexReportPro r = report();
  // A description of blanks counts as none: the expected script has no line for it.
  r.Description = "  ";
  r.GCVersion = "NEW";
  Result<std::string> text = renderCheckedOutComplexReportProJS(bases, "templates/r1.xlsx", r);
  ASSERT_TRUE(text.ok()) << text.error().message();
  // In the heading the line break of the name turns into a space, because otherwise "name" would
  // land outside the comment as script code; in the string literal it is escaped instead. The
  // report's own base path is built from its ID r1, as the map holds only the child.
  EXPECT_EQ(*text,
            "// Report name\n"
            "// checkout uses the next template version so edited xlsx files cannot reuse a stale server cache.\n"
            "var a = attachCard(\"v1\", \".tarnvue/base/cards/v1.json\");\n"
            "\n"
            "var report = createComplexReportPro(\"Report\\nname\")\n"
            "    .setId(\"r1\")\n"
            "    .setBasePath(\".tarnvue/base/cards/r1.json\")\n"
            "    .setTemplate(\"templates/r1.xlsx\")\n"
            "    .setTemplateVersion(1)\n"
            "    .setPagination(false)\n"
            "    .setColumnWidthStretch(false)\n"
            "    .setGCVersion(\"NEW\")\n"
            "    .setReserveFormulaAndHiddenRCS(false)\n"
            "    .addDataView(\"a\", a);\n"
            "\n"
            "registerComplexReportPro(report.build());\n");
}

// A report whose settings hold more constants than one function of the
// interpreter compiles is written with them split over functions, within
// the limit; a small one keeps its own text (above).
TEST(ReportCheckoutTest, LargeSettingsAreSplitOverFunctions) {
  const std::map<std::string, std::string> bases = {{"a", ".tarnvue/base/cards/v1.json"}};
  checkoutComplexReportPro r = report();
  json::Array cells;
  // Each text is different, so that equal ones cannot share a constant and keep the total under
  // the limit.
  for (int i = 0; i < 70000; ++i) cells.push_back(json::Value("cell" + std::to_string(i)));
  r.Settings.set("cells", json::Value(std::move(cells)));
  Result<std::string> text = renderCheckedOutComplexReportProJS(bases, "templates/r1.xlsx", r);
  ASSERT_TRUE(text.ok()) << text.error().message();
  // Only the opening is pinned: the array is joined from the results of functions, the first
  // starting at cell0. Where each piece ends is left open.
  EXPECT_NE(text->find("    .setRawSettings(\"cells\", [].concat((function () { return [\"cell0\","),
            std::string::npos);
  // This is the check that matters for the limit, as it compiles the whole script; nullopt means
  // there was no error.
  EXPECT_EQ(testsupport::compileError(*text), std::nullopt);
}

// A joined table that the template names is listed among the view names
// after the data views; it comes back with its relation group, not as a data
// view, and a name that is neither still has no child.
TEST(ReportCheckoutTest, JoinedTablesAreNotDataViews) {
  const std::map<std::string, std::string> bases = {{"a", ".tarnvue/base/cards/v1.json"},
                                                    {"b", ".tarnvue/base/cards/v2.json"}};
  checkoutComplexReportPro r = report();
  r.ViewNames = {"a", "b", "区域汇总"};
  r.Children = {R"({"cdId":"v1","name":"a"})", R"({"cdId":"v2","name":"b"})"};
  r.DataSourceRelations = json::Array{*json::parse(
      R"({"relations":[{"joinType":"INNER","leftColumnKey":"k1","leftId":"v1","rightColumnKey":"k2","rightId":"v2"}],)"
      R"("tableName":" 区域汇总\u200b"})")};
  Result<std::string> text = renderCheckedOutComplexReportProJS(bases, "templates/r1.xlsx", r);
  ASSERT_TRUE(text.ok()) << text.error().message();
  // The joined table gets neither an attachCard nor an addDataView line, and its name is written
  // back with the blank and the zero width space intact. The version reads "new" here because the
  // report sets none.
  EXPECT_EQ(*text,
            "// Report name\n"
            "// checkout uses the next template version so edited xlsx files cannot reuse a stale server cache.\n"
            "var a = attachCard(\"v1\", \".tarnvue/base/cards/v1.json\");\n"
            "var b = attachCard(\"v2\", \".tarnvue/base/cards/v2.json\");\n"
            "\n"
            "var report = createComplexReportPro(\"Report\\nname\")\n"
            "    .setId(\"r1\")\n"
            "    .setBasePath(\".tarnvue/base/cards/r1.json\")\n"
            "    .setTemplate(\"templates/r1.xlsx\")\n"
            "    .setTemplateVersion(1)\n"
            "    .setPagination(false)\n"
            "    .setColumnWidthStretch(false)\n"
            "    .setGCVersion(\"new\")\n"
            "    .setReserveFormulaAndHiddenRCS(false)\n"
            "    .setDataSourceRelations([{\"relations\":[{\"joinType\":\"INNER\",\"leftColumnKey\":\"k1\",\"leftId\":"
            "\"v1\",\"rightColumnKey\":\"k2\",\"rightId\":\"v2\"}],\"tableName\":\" 区域汇总\xE2\x80\x8B\"}])\n"
            "    .addDataView(\"a\", a)\n"
            "    .addDataView(\"b\", b);\n"
            "\n"
            "registerComplexReportPro(report.build());\n");

  // The fourth name matches neither a child nor a joined table, so the whole render is refused.
  r.ViewNames = {"a", "b", "区域汇总", "其他"};
  EXPECT_EQ(renderCheckedOutComplexReportProJS(bases, "templates/r1.xlsx", r).error().message(),
            "complex report r1 viewName \"其他\" has no matching child card");
}

TEST(ReportCheckoutTest, Refusals) {
  const std::map<std::string, std::string> bases = {{"a", ".tarnvue/base/cards/v1.json"}};
  // Here edit is a plain function pointer, so the lambdas in the table cannot capture anything;
  // what varies besides the report goes in bases.
  struct Case {
    const char* what;
    void (*edit)(checkoutComplexReportPro&);
    std::map<std::string, std::string> bases;
    std::string message;
  };
  // A blank ID counts as missing, and an empty base path counts as no snapshot. The quote in the
  // third view name shows that names are escaped in messages.
  const Case cases[] = {
      {"no card ID", [](checkoutComplexReportPro& r) { r.CdID = " "; }, bases,
       "complex report checkout response is missing cdId"},
      {"no view names", [](checkoutComplexReportPro& r) { r.ViewNames.clear(); }, bases,
       "complex report r1 has no viewNames"},
      {"a view without its child", [](checkoutComplexReportPro& r) { r.ViewNames = {"b\""}; }, bases,
       "complex report r1 viewName \"b\\\"\" has no matching child card"},
      {"a child without a base", [](checkoutComplexReportPro&) {}, {{"a", ""}},
       "complex report r1 child \"a\" has no base snapshot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    checkoutComplexReportPro r = report();
    c.edit(r);
    EXPECT_EQ(renderCheckedOutComplexReportProJS(c.bases, "t.xlsx", r).error().message(), c.message);
  }
  // A child that is not an object of texts.
  checkoutComplexReportPro r = report();
  r.Children = {R"({"cdId":1})"};
  EXPECT_FALSE(renderCheckedOutComplexReportProJS(bases, "t.xlsx", r).ok());
}

// Children keep the bytes they were received as.
TEST(ReportCheckoutTest, RecognisingReports) {
  // The sub-type sits under content here, while later answers have it directly in the response;
  // both places are recognised. The odd spacing and the number 1.50 are there because parsing and
  // printing again would lose them.
  auto decoded = decodeCheckoutComplexReportPro(
      R"({"response":{"cdId":"r1","content":{"subType":"COMPLEX_REPORT","props":{"version":"COMPLEX_REPORT_PRO",)"
      R"("specialValue":null,"complexReportProConfig":{"dataSourceRelations":null}}},)"
      R"("children":[ {"cdId" : "v1", "name":"a", "n": 1.50} ,{"cdId":"v2","name":"b"}]}})");
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  ASSERT_TRUE(decoded->has_value());
  // Blanks between the array elements are dropped, while those within an element stay.
  EXPECT_EQ((*decoded)->Children,
            (std::vector<std::string>{R"({"cdId" : "v1", "name":"a", "n": 1.50})", R"({"cdId":"v2","name":"b"})"}));
  // An explicit null in the answer leaves both members unset.
  EXPECT_FALSE((*decoded)->SpecialValue);
  EXPECT_FALSE((*decoded)->DataSourceRelations);
  // Not a report, or not a card at all.
  for (const char* answer : {R"({"response":{"cdId":"c1","subType":"CHART"}})", R"({"response":null})", "{}"}) {
    auto plain = decodeCheckoutComplexReportPro(answer);
    ASSERT_TRUE(plain.ok()) << answer;
    EXPECT_FALSE(plain->has_value()) << answer;
  }
  // Ordinary cards keep their settings as JSON text; a report's shape is
  // read strictly.
  auto chart = decodeCheckoutComplexReportPro(R"({"response":{"cdId":"c1","settings":"{}","children":{}}})");
  ASSERT_TRUE(chart.ok());
  EXPECT_FALSE(chart->has_value());
  // The same settings text is an error once the sub-type says report. The next case fails on a
  // template version that is not a whole number.
  EXPECT_FALSE(decodeCheckoutComplexReportPro(R"({"response":{"subType":"COMPLEX_REPORT","settings":"{}"}})").ok());
  EXPECT_FALSE(decodeCheckoutComplexReportPro(R"({"response":{"subType":"COMPLEX_REPORT","content":)"
                                              R"({"props":{"complexReportProConfig":{"templateVersion":1.5}}}}})")
                   .ok());
  // The probe reads the two sub-types alone: members of other types (and
  // numbers beyond the double range) make an ordinary card, not a report
  // that failed to decode.
  for (const char* answer : {R"({"response":{"subType":7}})", R"({"response":{"content":"text","big":1e400}})",
                             R"({"response":{"subType":null,"content":{"subType":["COMPLEX_REPORT"]}}})"}) {
    auto plain = decodeCheckoutComplexReportPro(answer);
    ASSERT_TRUE(plain.ok()) << answer << ": " << plain.error().message();
    EXPECT_FALSE(plain->has_value()) << answer;
  }
  // What a failure calls the card.
  EXPECT_EQ(checkoutCardKindForMessages(R"({"response":{"subType":"COMPLEX_REPORT","settings":"{}"}})"),
            "complex report");
  EXPECT_EQ(checkoutCardKindForMessages(R"({"response":{"content":{"subType":"COMPLEX_REPORT"}}})"),
            "complex report");
  EXPECT_EQ(checkoutCardKindForMessages(R"({"response":{"cdId":"c1","subType":"CHART"}})"), "card");
  EXPECT_EQ(checkoutCardKindForMessages("not json"), "card");
}

}  // namespace
}  // namespace tv::checkout
