// Tests of linkage field resolution: how each side of a mapping is read,
// which zone field a source names (by name, alias or reference, with the
// column and pseudo-field limits), which dataset field a target names
// (date parts included), and how source and target are aligned by type
// group and date granularity.
#include "convert/linkage/linkage_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/linkage/linkage_test_support.h"

namespace tv::convert {
namespace {

using testing::cardOf;
using testing::CardSpec;
using testing::parseValue;

// Joins the seven members with bars so that one string comparison checks the whole field and a
// mismatch prints all of it. Empty members keep their bars: "City|f_city|ds1|STRING|||" has no
// meta type, granularity or parent. The expected strings of the source, target and alignment
// tables depend on this order.
std::string describe(const linkageResolvedField& f) {
  return f.Name + "|" + f.FdID + "|" + f.DsID + "|" + f.FdType + "|" + f.MetaType + "|" + f.Granularity + "|" +
         f.ParentName;
}

// The outcome of a resolution: the field as describe() gives it, or "error: " and the message.
template <class T>
std::string outcome(const Result<T>& r) {
  return r ? describe(*r) : "error: " + r.error().message();
}

// Parsing alone, without a schema. A string becomes a trimmed name; an object becomes a field ref
// and needs a non-blank string fdId, so the number 7 is refused rather than converted. Type and
// granularity come back trimmed and in upper case. Without a name the label falls back to the
// fdId, and unknown members such as "formula" are ignored.
TEST(LinkageFieldIntentTest, NamesAndFieldRefs) {
  struct Case {
    std::string value;  // JSON
    std::string want;   // label|name|fdId|fdType|dsId|granularity, or the error
  };
  // The last two rows fix which spelling of the dataset member wins: dsId "ds2" beats dsID "ds1",
  // but a blank dsId counts as missing and lets dsID through.
  const Case cases[] = {
      {R"("  Region ")", "by name: Region|Region||||"},
      {"42", "error: must be a non-empty string or field ref"},
      {R"("")", "error: must be a non-empty string or field ref"},
      {R"("   ")", "error: must be a non-empty string or field ref"},
      {"null", "error: must be a non-empty string or field ref"},
      {R"(["Region"])", "error: must be a non-empty string or field ref"},
      {"{}", "error: field ref must include fdId"},
      {R"({"fdId": 7, "name": "Region"})", "error: field ref must include fdId"},
      {R"({"fdId": " d1 ", "fdType": "date", "dsID": "ds1", "granularity": " month ", "formula": "x"})",
       "ref: d1||d1|DATE|ds1|MONTH"},
      {R"({"fdId": "f_region", "name": " Region ", "dsId": "ds2", "dsID": "ds1"})",
       "ref: Region|Region|f_region||ds2|"},
      {R"({"fdId": "f_region", "dsId": "  ", "dsID": "ds1"})", "ref: f_region||f_region||ds1|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Result<linkageFieldIntent> r = parseLinkageFieldIntent(parseValue(c.value));
    std::string got;
    if (!r) {
      got = "error: " + r.error().message();
    } else {
      got = std::string(r->FieldRef ? "ref: " : "by name: ") + r->Label + "|" + r->Name + "|" + r->FdID + "|" +
            r->FdType + "|" + r->DsID + "|" + r->Granularity;
      // Exactly one of the two flags must be set. The text built above reads only FieldRef, so a
      // wrong ByName would go unnoticed without this check.
      EXPECT_NE(r->FieldRef, r->ByName);
    }
    EXPECT_EQ(got, c.want);
  }
}

// The step between parsing and lookup: a ref that gives only an fdId gets its label and type from
// the column, and an fdId that already carries a date suffix is not given a second one. An unknown
// fdId passes through unchanged and without an error here; it is the later resolution that reports
// it.
TEST(LinkageFieldIntentTest, FieldRefsAreCompletedFromTheSchema) {
  const SchemaMap schemas = testing::linkageSchemas();
  struct Case {
    std::string ref;
    std::string want;  // label|fdId|fdType|granularity
  };
  // In the third row the given name equals parentFdName, so it names the parent column and the
  // label becomes that of the part, 年. The first row gives no parent and keeps the column's name.
  // "d1_quarter" has no granularity member, so QUARTER is read from its suffix.
  const Case cases[] = {
      // The type (and name) come from the column; a granularity turns a
      // date column into its date part.
      {R"({"fdId": "d1", "granularity": "MONTH"})", "Order date|d1_month|SUB_DATE|MONTH"},
      {R"({"fdId": "d1", "granularity": "DAY"})", "Order date|d1|DATE|DAY"},
      {R"({"fdId": "d1", "name": "Order date", "parentFdName": "Order date", "fdType": "DATE",
           "granularity": "YEAR"})",
       "年|d1_year|SUB_DATE|YEAR"},
      {R"({"fdId": "d1_year", "fdType": "DATE", "granularity": "YEAR"})", "d1_year|d1_year|DATE|YEAR"},
      {R"({"fdId": "d1_quarter", "fdType": "sub_date"})", "d1_quarter|d1_quarter|SUB_DATE|QUARTER"},
      {R"({"fdId": "f_region"})", "区域|f_region|STRING|"},
      {R"({"fdId": "nowhere"})", "nowhere|nowhere||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    Result<linkageFieldIntent> parsed = parseLinkageFieldIntent(parseValue(c.ref));
    // Must stop the test here, because the next line dereferences the parsed value.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    linkageFieldIntent got = normalizeFieldRefIntent("ds1", schemas, *parsed);
    EXPECT_EQ(got.Label + "|" + got.FdID + "|" + got.FdType + "|" + got.Granularity, c.want);
  }
  // "d1" is also the fdId of a column, but as plain text it is a name. Intents by name are left as
  // they are, so FdID stays empty.
  linkageFieldIntent byName = *parseLinkageFieldIntent(parseValue(R"("d1")"));
  EXPECT_EQ(normalizeFieldRefIntent("ds1", schemas, byName).FdID, "");
}

// A source must be a field the reader can click in the chart, so the lookup goes through the
// card's zones: row fields and the first column field are accepted. Fields found elsewhere get an
// error that says why they cannot serve, rather than a plain "not found".
TEST(LinkageSourceFieldTest, ClickableDimensionsOfTheSourceChart) {
  const SchemaMap schemas = testing::linkageSchemas();
  // Each entry feeds one or more rows of the table below: an alias, a date part, a plain date, an
  // empty fdId, a pseudo field, a second column field and a metric. The lower-case "string", "dim"
  // and "month" are deliberate, since the resolved field must show them in upper case.
  const std::string rows = R"({"row": [
      {"fdId": "f_region", "name": "Region", "alias": "Area", "fdType": "string", "metaType": "dim"},
      {"fdId": "d1_month", "name": "月", "fdType": "SUB_DATE", "granularity": "month", "parentFdName": "Order date"},
      {"fdId": "d1", "name": "Order date", "fdType": "DATE"},
      {"fdId": "", "name": "Nameless"},
      {"fdId": "mph", "name": "Measures", "metaType": "mph", "fdType": "STRING"}],
    "column": [{"fdId": "f_city", "name": "City", "fdType": "STRING"},
               {"fdId": "f_units", "name": "Units", "fdType": "INT"}],
    "metric": [{"fdId": "f_sales", "name": "Sales"}]})";
  const payload::CardPayload card = cardOf(CardSpec("c1", "Chart", rows));
  struct Case {
    std::string side;
    std::string want;
  };
  // The two refs to d1 reach different zone fields: MONTH turns the fdId into d1_month and finds
  // row[1], while DAY keeps d1 and finds row[2], whose granularity stays empty. The shown name is
  // the zone's alias "Area", not the schema's alias for the same column.
  const Case cases[] = {
      {R"("Region")", "Area|f_region|ds1|STRING|DIM||"},
      {R"("Area")", "Area|f_region|ds1|STRING|DIM||"},
      {R"({"fdId": "d1", "granularity": "MONTH"})", "月|d1_month|ds1|SUB_DATE||MONTH|Order date"},
      {R"({"fdId": "d1", "granularity": "DAY"})", "Order date|d1|ds1|DATE|||"},
      {R"("City")", "City|f_city|ds1|STRING|||"},
      {R"("Units")",
       "error: source field \"Units\" is column[1]; only the first column field is currently supported as column "
       "source"},
      {R"("Sales")", "error: source field \"Sales\" is not clickable; use row or supported column fields"},
      {R"("Nameless")", "error: source field \"Nameless\" has empty fdId and cannot be used as linkage source"},
      {R"("Measures")", "error: source field \"Measures\" is a pseudo field and cannot be used as linkage source"},
      {R"({"fdId": "f_region", "dsId": "ds2"})",
       "error: source field dsId \"ds2\" does not match source card dataset \"ds1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    Result<linkageFieldIntent> intent = parseLinkageFieldIntent(parseValue(c.side));
    // Each side has to parse, so an error expected in this table can only come from
    // resolveSourceField.
    ASSERT_TRUE(intent.ok());
    EXPECT_EQ(outcome(resolveSourceField(card, *intent, schemas)), c.want);
  }

  const linkageFieldIntent region = *parseLinkageFieldIntent(parseValue(R"("Region")"));
  // One field matches "Region" by name and the other by alias. Neither match takes precedence, so
  // the lookup has to refuse instead of returning the first.
  const std::string twice = R"({"row": [{"fdId": "a", "name": "Region", "fdType": "STRING"},
                                        {"fdId": "b", "name": "Other", "alias": "Region", "fdType": "STRING"}]})";
  struct Broken {
    CardSpec card;
    std::string want;
  };
  // The intent stays the same and only the card changes. The dataset ID of two blanks is set on
  // the payload, since CardSpec drops only an empty one, so the resolver itself must treat blanks
  // as empty. In the last row the empty object at column[0] is let through and the error names
  // index 1.
  const Broken broken[] = {
      {CardSpec("c2", "Twice", twice),
       "error: source field \"Region\" is ambiguous; use a field ref with fdId/granularity"},
      {CardSpec("c3", "No dataset").ds("  "), "error: source card dataset dsId is empty"},
      {CardSpec("c4", "No zones", ""), "error: source card meta missing chartMain.zoneData"},
      {CardSpec("c5", "Bad row", R"({"row": {"fdId": "a"}})"), "error: source card zoneData.row is not an array"},
      {CardSpec("c6", "Bad column", R"({"column": [{}, 3]})"),
       "error: source card zoneData.column[1] is not an object"},
  };
  for (const Broken& b : broken) {
    SCOPED_TRACE(b.want);
    EXPECT_EQ(outcome(resolveSourceField(cardOf(b.card), region, schemas)), b.want);
  }
  payload::CardPayload garbled = cardOf(CardSpec("c7", "Garbled").meta("{not json"));
  Result<linkageResolvedField> r = resolveSourceField(garbled, region, schemas);
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests for a prefix. The rest of the message is the JSON parser's own
  // wording, which is left open here.
  EXPECT_EQ(r.error().message().rfind("parse source card meta: parse meta: ", 0), 0u) << r.error().message();
}

TEST(LinkageTargetFieldTest, AnyFieldOfTheTargetDataset) {
  const SchemaMap schemas = testing::linkageSchemas();
  // The row zone is empty on purpose: the fields resolved below can come only from the dataset
  // schema, not from what the card shows.
  const payload::CardPayload card = cardOf(CardSpec("t1", "Target", R"({"row": []})"));
  struct Case {
    std::string side;
    std::string want;
  };
  // A name matches a column's name or alias but not its fdId, hence "d1" fails as text. Date parts
  // are found though the schema lists only d1 and ts, with the column as parent. DAY is the date
  // itself and not a part, so d1_day does not exist. A close misspelling such as "Untis" adds a
  // suggestion to the error.
  const Case cases[] = {
      {R"("Region")", "区域|f_region|ds1|STRING|DIM||区域"},
      {R"("区域")", "区域|f_region|ds1|STRING|DIM||区域"},
      {R"("Order date")", "Order date|d1|ds1|DATE|DIM||Order date"},
      {R"({"fdId": "d1_quarter"})", "季度|d1_quarter|ds1|SUB_DATE|DIM|QUARTER|Order date"},
      {R"({"fdId": "d1", "granularity": "WEEK"})", "周|d1_week|ds1|SUB_DATE|DIM|WEEK|Order date"},
      {R"({"fdId": "ts_dayofweek"})", "星期|ts_dayofweek|ds1|SUB_DATE|DIM|DAYOFWEEK|Shipped"},
      {R"("Units")", "Units|f_units|ds1|INT|METRIC||Units"},
      {R"("d1")", "error: target field \"d1\" not found in target dataset \"ds1\""},
      {R"("Untis")", "error: target field \"Untis\" not found in target dataset \"ds1\" — did you mean \"Units\"?"},
      {R"({"fdId": "d1_day"})", "error: target field \"d1_day\" not found in target dataset \"ds1\""},
      {R"({"fdId": "f_city", "dsId": "ds2"})",
       "error: target field dsId \"ds2\" does not match target card dataset \"ds1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    Result<linkageFieldIntent> intent = parseLinkageFieldIntent(parseValue(c.side));
    ASSERT_TRUE(intent.ok());
    EXPECT_EQ(outcome(resolveTargetField(card, *intent, schemas)), c.want);
  }

  const linkageFieldIntent region = *parseLinkageFieldIntent(parseValue(R"("Region")"));
  EXPECT_EQ(outcome(resolveTargetField(cardOf(CardSpec("t2", "Nowhere").ds("ds9")), region, schemas)),
            "error: target dataset \"ds9\" schema not found");
  EXPECT_EQ(outcome(resolveTargetField(cardOf(CardSpec("t3", "Blank").ds("")), region, schemas)),
            "error: target card dataset dsId is empty");
  // Replaces the schema while the card stays the same, so the ambiguity arises from the columns:
  // "a" matches by name, "b" by alias.
  SchemaMap twice = testing::schemaMap(R"({"ds1": {"dsId": "ds1", "columns": [
      {"fdId": "a", "name": "Region", "fdType": "STRING"}, {"fdId": "b", "name": "Zone", "alias": "Region",
       "fdType": "STRING"}]}})");
  EXPECT_EQ(outcome(resolveTargetField(card, region, twice)),
            "error: target field \"Region\" is ambiguous; use a field ref with fdId/granularity");
}

// Builds alignment input directly, without a card or schema. The dataset and meta type are fixed,
// which is why even the number fields show DIM in the expected strings.
linkageResolvedField field(std::string name, std::string fdID, std::string fdType, std::string granularity = "",
                           std::string parent = "") {
  linkageResolvedField f;
  f.Name = std::move(name);
  f.FdID = std::move(fdID);
  f.DsID = "ds1";
  f.FdType = std::move(fdType);
  f.MetaType = "DIM";
  f.Granularity = std::move(granularity);
  f.ParentName = std::move(parent);
  return f;
}

// Alignment returns the target field, changed only where a source date part has to be carried over
// to a whole date column. Types must fall in the same group, and a target that is already a part
// accepts only a source of the same part.
TEST(LinkageAlignmentTest, TypeGroupsAndDateGranularities) {
  const linkageResolvedField dateColumn = field("Order date", "d1", "DATE", "", "Order date");
  struct Case {
    std::string name;
    linkageResolvedField source, target;
    std::string want;
  };
  // In the second row YEAR comes from the suffix of x_year, since the source has no granularity.
  // The target type is trimmed to a timestamp, ts becomes ts_year, and the target's name fills the
  // missing parent. Where no part is carried over, the target's type keeps its spelling, as
  // "double" shows.
  const Case cases[] = {
      {"month part onto a date column", field("月", "d1_month", "SUB_DATE", "MONTH"), dateColumn,
       "月|d1_month|ds1|SUB_DATE|DIM|MONTH|Order date"},
      {"year part onto a timestamp", field("年", "x_year", "SUB_DATE", ""), field("Shipped", "ts", " timestamp "),
       "年|ts_year|ds1|SUB_DATE|DIM|YEAR|Shipped"},
      {"a day stays a day", field("Order date", "d1", "DATE", "DAY"), dateColumn,
       "Order date|d1|ds1|DATE|DIM||Order date"},
      {"equal parts", field("月", "a_month", "SUB_DATE"), field("月", "b_month", "SUB_DATE", "MONTH"),
       "月|b_month|ds1|SUB_DATE|DIM|MONTH|"},
      {"a plain date cannot narrow to a part", field("Order date", "d1", "DATE"),
       field("月", "d1_month", "SUB_DATE", "MONTH"),
       "error: date granularity mismatch: source DAY cannot map to target MONTH"},
      {"month part onto a year part", field("月", "d1_month", "SUB_DATE", "MONTH"),
       field("年", "d1_year", "SUB_DATE", "YEAR"),
       "error: date granularity mismatch: source MONTH cannot map to target YEAR"},
      {"a part without granularity", field("Odd", "d1_odd", "SUB_DATE"), dateColumn,
       "error: SUB_DATE field \"Odd\" must have explicit granularity"},
      {"numbers link to numbers", field("Units", "f_units", "INT"), field("Sales", "f_sales", "double"),
       "Sales|f_sales|ds1|double|DIM||"},
      {"texts do not link to numbers", field("Region", "f_region", "STRING"), field("Units", "f_units", "INT"),
       "error: source fdType STRING is not compatible with target fdType INT"},
      {"a source without type", field("Region", "f_region", ""), field("Region", "f_region", "STRING"),
       "error: source fdType <empty> is not supported"},
      {"a target of unknown type", field("Region", "f_region", "STRING"), field("Geo", "g", "GEOMETRY"),
       "error: target fdType GEOMETRY is not supported"},
      {"booleans", field("Open", "f_open", "BOOLEAN"), field("Open", "f_open", "BOOL"), "Open|f_open|ds1|BOOL|DIM||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(alignAndValidateLinkageFields(c.source, c.target)), c.want);
  }
}

TEST(LinkageAlignmentTest, GranularityHelpers) {
  // The suffix is what follows an underscore, compared without case or outer blanks, and it must
  // be a whole granularity word: "d1_days" and the bare "month" give nothing.
  EXPECT_EQ(granularityFromSyntheticFdID(" D1_DayOfWeek "), "DAYOFWEEK");
  EXPECT_EQ(granularityFromSyntheticFdID("d1_day"), "DAY");
  EXPECT_EQ(granularityFromSyntheticFdID("d1_days"), "");
  EXPECT_EQ(granularityFromSyntheticFdID("month"), "");
  EXPECT_TRUE(hasSyntheticGranularitySuffix("d1_Month", " month"));
  EXPECT_EQ(granularityLabel(" second "), "秒");
  // An unknown granularity comes back untouched, blanks included, whereas a known one is trimmed
  // before its label is looked up.
  EXPECT_EQ(granularityLabel(" fortnight "), " fortnight ");
  // A word that is no date granularity must not end up in the fdId as a suffix.
  EXPECT_EQ(withDateGranularity(field("Order date", "d1", "DATE"), "none").FdID, "d1");
  EXPECT_EQ(displayFieldName(" Region ", "  "), "Region");
  EXPECT_EQ(printableFDType(" "), "<empty>");
  EXPECT_EQ(schemaFieldsForRef(nullptr).size(), 0u);
  const SchemaMap schemas = testing::linkageSchemas();
  // Seven columns, two of them dates with eight parts each.
  EXPECT_EQ(schemaFieldsForRef(schemas.at("ds1").get()).size(), 7u + 16u);
}

}  // namespace
}  // namespace tv::convert
