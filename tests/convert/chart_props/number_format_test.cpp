// Axis number formats: the stored definition of each worked description,
// the spreadsheet codes, the type defaults and which axes get a definition.
#include "convert/chart_props/number_format.h"
#include "convert/chart_props/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tv::convert {
namespace {

using testing::obj;
using testing::parsed;

// The definition of a description given as JSON text (a non-object gives no
// description object).
std::string definition(std::string_view description) {
  json::Value v = parsed(description);
  return json::write(convertChartNumberFormat(v.isObject() ? &v.asObject() : nullptr));
}

// A definition with every key null but the ones given.
std::string defn(std::string_view keys) {
  json::Object out = obj(R"({"suffix":null,"divideDataBy":null,"decimalPlaces":null,"suffixSizePercent":null,
    "prefix":null,"specifier":null,"locale":null,"prefixUnit":null,"isAuto":false,"excelFormat":null})");
  for (const auto& [k, v] : obj(keys)) out.set(k, v);
  return json::write(json::Value(out));
}

TEST(ConvertChartNumberFormat, WorkedConversions) {
  struct Case {
    const char* description;
    const char* want;  // the keys that are not null, or "null" for no definition
  };
  const Case cases[] = {
      {R"({"formatType":"NUMBER","decimalPlaces":2,"useThousandsSeparator":true,"prefixUnit":"万"})",
       R"({"decimalPlaces":2,"specifier":",.2f","prefixUnit":"万","divideDataBy":10000,
           "excelFormat":"0\".\"0,\"万\""})"},
      {R"({"formatType":"number"})", R"({"excelFormat":"#,###0"})"},
      {R"({"formatType":"PERCENTAGE"})",
       R"({"decimalPlaces":2,"divideDataBy":1,"specifier":".2%","excelFormat":"0.00%"})"},
      {R"({"formatType":"CURRENCY"})",
       R"({"decimalPlaces":2,"prefix":"￥","specifier":"$,.2f","locale":{"currency":["￥",""]},
           "excelFormat":"\"￥\"#,###0.00"})"},
      {R"({"formatType":"CURRENCY","currencySymbol":"€"})",
       R"({"decimalPlaces":2,"specifier":"$,.2f","locale":{"currency":["€",""]},"excelFormat":"€#,###0.00"})"},
      {R"({"formatType":"NUMBER","decimalPlaces":1,"prefixUnit":"K","showPrefixUnit":false,"suffix":"pcs"})",
       R"({"decimalPlaces":1,"suffix":"pcs","divideDataBy":1000,"specifier":",.1f",
           "excelFormat":"#,###0.0,\"pcs\""})"},
      {R"({"formatType":"ADVANCED","customFormat":".1%","prefix":"≈"})",
       R"({"prefix":"≈","specifier":".1%","excelFormat":"\"≈\"#,###0.00"})"},
      {R"({"formatType":"NUMBER","prefixUnit":"auto","divideDataBy":10})",
       R"({"divideDataBy":10,"isAuto":true,"excelFormat":"#,###0"})"},
      {R"({"suffix":"x"})", R"({"suffix":"x","excelFormat":"0\"x\""})"},
      {R"({"formatType":"DATE"})", "null"},
      {R"({"decimalPlaces":2})", "null"},
      {R"("NUMBER")", "null"},
      {"null", "null"},
  };
  for (const Case& c : cases) {
    std::string want = std::string_view(c.want) == "null" ? "null" : defn(c.want);
    EXPECT_EQ(definition(c.description), want) << c.description;
  }
}

TEST(ConvertChartNumberFormat, DecimalPlacesCountOnlyWhenIntegral) {
  // 1.0 counts as 1; 1.5, "2" and true count as not given.
  json::Object f = obj(R"({"formatType":"PERCENTAGE"})");
  f.set("decimalPlaces", 1.0);
  json::Value d = convertChartNumberFormat(&f);
  EXPECT_EQ(json::write(*d.get("decimalPlaces")), "1");
  EXPECT_EQ(d.get("specifier")->asString(), ".1%");

  struct Case {
    const char* description;
    const char* specifier;  // "null" for none
  };
  const Case cases[] = {
      {R"({"formatType":"NUMBER","decimalPlaces":1.5})", "null"},
      {R"({"formatType":"NUMBER","decimalPlaces":"2"})", "null"},
      {R"({"formatType":"NUMBER","decimalPlaces":true})", "null"},
      {R"({"formatType":"CURRENCY","decimalPlaces":1.5})", "$,.0f"},
      {R"({"formatType":"PERCENTAGE","decimalPlaces":"2"})", ".0%"},
      // A key present with null keeps its null: no default replaces it.
      {R"({"formatType":"PERCENTAGE","decimalPlaces":null})", ".0%"},
  };
  for (const Case& c : cases) {
    json::Value v = parsed(definition(c.description));
    ASSERT_TRUE(v.isObject()) << c.description;
    EXPECT_EQ(json::write(*v.get("specifier")), std::string_view(c.specifier) == "null" ?
                                                     std::string("null") : json::quoteString(c.specifier))
        << c.description;
    EXPECT_TRUE(v.get("decimalPlaces")->isNull()) << c.description;
  }
}

TEST(ConvertChartExcelNumberFormat, AffixesUnitsAndTypes) {
  struct Case {
    const char* description;
    const char* want;  // the code, or "null"
  };
  const Case cases[] = {
      // An empty suffix adds an empty pair of quotes; an empty prefix nothing.
      {R"({"formatType":"NUMBER","suffix":"","prefix":""})", "0\"\""},
      {R"({"formatType":"NUMBER","prefix":"~","suffix":"%"})", "\"~\"0\"%\""},
      // Only the exact unit names scale and label.
      {R"({"formatType":"NUMBER","prefixUnit":"m"})", "0"},
      {R"({"formatType":"NUMBER","prefixUnit":"k "})", "0"},
      {R"({"formatType":"NUMBER","prefixUnit":"k"})", "0,\"k\""},
      {R"({"formatType":"NUMBER","prefixUnit":"M","useThousandsSeparator":true,"decimalPlaces":2})",
       "#,###0.00,,\"M\""},
      // Scaling holds whatever showPrefixUnit says; the label does not.
      {R"({"formatType":"NUMBER","prefixUnit":"亿","showPrefixUnit":false})", "0\".\"00,,"},
      {R"({"formatType":"NUMBER","decimalPlaces":-3})", "0"},
      // Percentages drop unit scaling and label.
      {R"({"formatType":"PERCENTAGE","prefixUnit":"K","decimalPlaces":1})", "0.0%"},
      // Currency: an explicit prefix (even empty) replaces the symbol.
      {R"({"formatType":"CURRENCY","prefix":""})", "0"},
      {R"({"formatType":"CURRENCY","currencySymbol":""})", "$0"},
      {R"({"formatType":"ADVANCED","prefixUnit":"K","decimalPlaces":4})", "#,###0.00"},
      {R"({"formatType":" percentage "})", "0%"},
      {R"({})", "0"},
      {R"({"formatType":"DATE"})", "null"},
  };
  for (const Case& c : cases) {
    json::Value code = convertChartExcelNumberFormat(obj(c.description));
    EXPECT_EQ(code.isNull() ? std::string("null") : code.asString(), c.want) << c.description;
  }
}

TEST(ConvertChartExcelNumberFormat, HugeDecimalCountsAreHeldToThirtyPlaces) {
  json::Value code = convertChartExcelNumberFormat(obj(R"({"decimalPlaces":9000000000000})"));
  EXPECT_EQ(code.asString(), "0." + std::string(30, '0'));
}

TEST(NormalizeChartNumberFormatDefaults, AddsOnlyAbsentKeysOnACopy) {
  json::Object in = obj(R"({"formatType":"CURRENCY","decimalPlaces":null,"nested":{"a":1}})");
  json::Object out = normalizeChartNumberFormatDefaults(in);
  EXPECT_EQ(json::write(json::Value(out)),
            R"({"decimalPlaces":null,"formatType":"CURRENCY","nested":{"a":1},"prefix":"￥",)"
            R"("showPrefixUnit":true,"useThousandsSeparator":true})");
  // A deep copy: the input is unchanged and shares nothing.
  out.find("nested")->asObject().set("a", 2);
  EXPECT_EQ(json::write(json::Value(in)), R"({"decimalPlaces":null,"formatType":"CURRENCY","nested":{"a":1}})");
  // No type, an unknown type or ADVANCED: nothing is added.
  for (const char* d : {R"({"decimalPlaces":1})", R"({"formatType":"DATE"})", R"({"formatType":"ADVANCED"})"}) {
    EXPECT_EQ(json::write(json::Value(normalizeChartNumberFormatDefaults(obj(d)))), json::write(parsed(d))) << d;
  }
  // A currency symbol keeps the yen prefix out.
  EXPECT_FALSE(normalizeChartNumberFormatDefaults(obj(R"({"formatType":"CURRENCY","currencySymbol":"$"})"))
                   .contains("prefix"));
}

TEST(OptionalInt, PresentIntegralValuesOnly) {
  json::Object o = obj(R"({"a":3,"b":null,"c":2.5,"d":"4","e":-7})");
  EXPECT_EQ(optionalInt(o, "a"), 3);
  EXPECT_EQ(optionalInt(o, "e"), -7);
  for (const char* k : {"b", "c", "d", "missing"}) EXPECT_FALSE(optionalInt(o, k).has_value()) << k;
}

TEST(NormalizeChartAxisFormats, DerivesMissingDefinitionsOfValueAxesOnly) {
  json::Object props = obj(R"({"axes":{
    "mainAxis":{"format":{"formatType":"PERCENTAGE"}},
    "secondaryAxis":{"format":null},
    "baseAxis":{"format":{"formatType":"NUMBER"},"formatDefn":{"kept":true}},
    "categoryAxis":{"format":{"formatType":"NUMBER"}},
    "navigator":{"format":{"formatType":"NUMBER"}}}})");
  normalizeChartAxisFormats(props);
  const json::Object& axes = props.find("axes")->asObject();
  EXPECT_EQ(json::write(*axes.find("mainAxis")->get("formatDefn")),
            defn(R"({"decimalPlaces":2,"divideDataBy":1,"specifier":".2%","excelFormat":"0.00%"})"));
  EXPECT_TRUE(axes.find("secondaryAxis")->get("formatDefn")->isNull());
  EXPECT_EQ(json::write(*axes.find("baseAxis")->get("formatDefn")), R"({"kept":true})");
  EXPECT_EQ(axes.find("categoryAxis")->get("formatDefn"), nullptr);
  EXPECT_EQ(axes.find("navigator")->get("formatDefn"), nullptr);

  // An axis without a format, and props without axes, stay as they were.
  json::Object bare = obj(R"({"axes":{"mainAxis":{"min":0}},"other":1})");
  normalizeChartAxisFormats(bare);
  EXPECT_EQ(json::write(json::Value(bare)), R"({"axes":{"mainAxis":{"min":0}},"other":1})");
  json::Object none = obj(R"({"axes":[1]})");
  normalizeChartAxisFormats(none);
  EXPECT_EQ(json::write(json::Value(none)), R"({"axes":[1]})");
}

}  // namespace
}  // namespace tv::convert
