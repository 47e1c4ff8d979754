// Single-value rules of workbook operations.
#include <gtest/gtest.h>

#include "base/json/json.h"
#include "report/value_rules.h"
#include "support/report_workbook.h"

namespace tv::report {
namespace {

using testsupport::reportObject;

// Turns a validator's Error into text, with success as the empty string, so one EXPECT_EQ can
// check either acceptance or the exact wording of a refusal. Functions that hand back a value as
// well, such as columnRangeOf, are checked through ok() and error() instead.
std::string msg(const Error& e) { return e ? e.message() : ""; }

TEST(ValueRulesTest, CellRule) {
  // The rule is about shape, not sheet size: ZZZ1 and A9999999 lie beyond the last Excel column
  // and row, yet pass. Letter case and surrounding blanks don't matter.
  for (const char* ok : {"b3", "B3", " B3 ", "ZZZ1", "A9999999"}) EXPECT_EQ(msg(validateCell(ok)), "") << ok;
  // A row number may not start with zero, and the message quotes the upper-cased text, so b03 is
  // reported as B03.
  EXPECT_EQ(msg(validateCell("b03")), R"(invalid A1 cell reference "B03")");
  EXPECT_EQ(msg(validateCell("3B")), R"(invalid A1 cell reference "3B")");
  EXPECT_EQ(msg(validateCell(" a0")), R"(invalid A1 cell reference "A0")");
  EXPECT_EQ(msg(validateCell("AAAA1")), R"(invalid A1 cell reference "AAAA1")");
}

// The caller supplies the message for a wrong number of cells, with %q standing for the quoted
// range. When there are two parts but one is no cell, as in A1:B0, that template is ignored and
// the cell rule's own message names the bad part.
TEST(ValueRulesTest, RangeRule) {
  EXPECT_EQ(msg(validateRange("a1:b2", "range %q must be two cells")), "");
  EXPECT_EQ(msg(validateRange("A1", "range %q must be two cells")), R"(range "A1" must be two cells)");
  EXPECT_EQ(msg(validateRange("A1:B2:C3", "range %q must be two cells")), R"(range "A1:B2:C3" must be two cells)");
  EXPECT_EQ(msg(validateRange("A1:B0", "x %q")), R"(invalid A1 cell reference "B0")");
}

TEST(ValueRulesTest, ColumnRule) {
  // The ends come back upper-cased and in sheet order, so d:b gives B and D. A single column comes
  // back as both ends.
  auto span = columnRangeOf("d:b");
  ASSERT_TRUE(span.ok());
  EXPECT_EQ(span->first, "B");
  EXPECT_EQ(span->second, "D");
  auto one = columnRangeOf(" c ");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->first, "C");
  EXPECT_EQ(one->second, "C");
  // Ends are ordered by column position, not alphabetically: Z is column 26 and AA is 27, so Z
  // comes first, although a plain string comparison would put AA first.
  auto wide = columnRangeOf("AA:Z");
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide->first, "Z");
  EXPECT_EQ(columnRangeOf("B:C:D").error().message(), R"(invalid column range "B:C:D" (use "B" or "B:D"))");
  EXPECT_EQ(columnRangeOf("B:1").error().message(), R"(invalid column range "B:1" (use "B" or "B:D"))");
  // Without a colon the message speaks of a column; once a colon is present, a bad part or a third
  // part is reported as a bad range.
  EXPECT_EQ(columnRangeOf("B1").error().message(), R"(invalid column "B1")");
}

TEST(ValueRulesTest, OptionAndStyleKeys) {
  const std::set<std::string> onlyC = {"c"};
  // Refused keys are listed in sorted order, a before b, whatever their order in the JSON.
  EXPECT_EQ(msg(validateOptionKeys(reportObject(R"({"b":1,"a":2,"c":null})"), &onlyC)), "unsupported option(s): a, b");
  // A key holding null counts as not given, so it passes even with a null allowed set, which
  // permits no option.
  EXPECT_EQ(msg(validateOptionKeys(reportObject(R"({"a":null})"), nullptr)), "");
  EXPECT_EQ(msg(validateOptionKeys(reportObject(R"({"a":1})"), nullptr)), "unsupported option(s): a");
  EXPECT_EQ(msg(validateStyleKeys(reportObject(R"({"bold":true,"zeta":1,"alpha":2,"gone":null})"))),
            "unsupported style attribute(s): alpha, zeta");
  EXPECT_EQ(msg(validateStyleKeys(reportObject(R"({"horizontalAlignment":"CENTER"})"))), "");
  EXPECT_EQ(msg(validateStyleKeys(reportObject(R"({"verticalAlignment":"middle"})"))),
            R"(verticalAlignment must be one of top/center/bottom/justify/distributed, got "middle")");
}

TEST(ValueRulesTest, Choices) {
  // canonicalEnum ignores blanks and letter case and returns the spelling from the list. A blank
  // value is no error but yields an empty string.
  auto canonical = canonicalEnum(reportObject(R"({"horizontalAlignment":" CENTERCONTINUOUS "})"), "horizontalAlignment",
                                 horizontalAlignments());
  ASSERT_TRUE(canonical.ok());
  EXPECT_EQ(*canonical, "centerContinuous");
  auto absent = canonicalEnum(reportObject(R"({"horizontalAlignment":" "})"), "horizontalAlignment", horizontalAlignments());
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(*absent, "");

  const std::vector<std::string> sorts = {"asc", "desc", "none"};
  // Unlike canonicalEnum, validateEnum is strict about letter case, so ASC is refused where asc
  // passes.
  EXPECT_EQ(msg(validateEnum(reportObject(R"({"sort":"ASC"})"), "sort", sorts)),
            R"(sort must be one of asc, desc, none, got "ASC")");
  EXPECT_EQ(msg(validateEnum(reportObject(R"({"sort":"asc"})"), "sort", sorts)), "");
  EXPECT_EQ(msg(validateEnum(reportObject(R"({"sort":null})"), "sort", sorts)), "");
  // A run of checks keeps the first failure.
  Error first = validateEnum(reportObject(R"({"sort":"x"})"), "sort", sorts);
  // The value y is itself invalid for group, but the error passed in wins, so chained checks
  // report the earliest problem.
  EXPECT_EQ(msg(validateEnum(reportObject(R"({"group":"y"})"), "group", {"merge"}, first)), msg(first));
}

TEST(ValueRulesTest, ContextRule) {
  // An expression holds one or two cells joined by *, or the word none in any letter case, which
  // must stand alone.
  for (const char* ok : {"b3*c2", "none", "NONE", " B3 "}) EXPECT_EQ(msg(validateContextExpression(ok)), "") << ok;
  EXPECT_EQ(msg(validateContextExpression("B3*C2*D1")),
            R"(context "B3*C2*D1" has 3 parents; at most one left parent and one upper parent are supported)");
  EXPECT_EQ(msg(validateContextExpression("None*B3")), R"(context None cannot be combined with another parent in "None*B3")");
  // A parent that is no cell is quoted as written, another sheet's name in
  // its own letter case.
  EXPECT_EQ(msg(validateContextExpression("B3*x")), R"(invalid context "B3*x": invalid A1 cell reference "x")");
  // The outer quote keeps the expression's blanks, while the inner one shows the parent trimmed
  // but not upper-cased. The cell rule, in contrast, reports " b03 " as B03.
  EXPECT_EQ(msg(validateContextExpression(" Other!a2 ")),
            R"(invalid context " Other!a2 ": invalid A1 cell reference "Other!a2")");
  EXPECT_EQ(msg(validateCell(" b03 ")), R"(invalid A1 cell reference "B03")");
}

TEST(ValueRulesTest, CountPerPage) {
  struct Case {
    const char* options;
    const char* want;  // "!" marks the error
  };
  // The result is text in normal form: "007" becomes 7 and 10.0 becomes 10. A missing, null or
  // blank value succeeds with an empty string, while zero, negatives, fractions and words are
  // errors.
  for (const Case& c : {Case{R"({"countPerPage":10})", "10"}, Case{R"({"countPerPage":"007"})", "7"},
                        Case{R"({"countPerPage":" * "})", "*"}, Case{R"({"countPerPage":10.0})", "10"},
                        Case{R"({})", ""}, Case{R"({"countPerPage":null})", ""}, Case{R"({"countPerPage":" "})", ""},
                        Case{R"({"countPerPage":10.5})", "!"}, Case{R"({"countPerPage":0})", "!"},
                        Case{R"({"countPerPage":"ten"})", "!"}, Case{R"({"countPerPage":-3})", "!"}}) {
    auto got = countPerPageOption(reportObject(c.options));
    // The std::string makes this compare characters; two const char* operands would compare
    // addresses.
    if (std::string(c.want) == "!") {
      ASSERT_FALSE(got.ok()) << c.options;
      EXPECT_EQ(got.error().message(), "countPerPage must be * or a positive integer");
    } else {
      ASSERT_TRUE(got.ok()) << c.options;
      EXPECT_EQ(*got, c.want) << c.options;
    }
  }
}

TEST(ValueRulesTest, Aggregates) {
  // Names are trimmed and upper-cased, avg is an alias for AVERAGE, and an empty name falls back
  // to SUM.
  EXPECT_EQ(*normalizeAggregate(" avg "), "AVERAGE");
  EXPECT_EQ(*normalizeAggregate(""), "SUM");
  EXPECT_EQ(*normalizeAggregate("stddevp"), "STDDEVP");
  EXPECT_EQ(normalizeAggregate("median").error().message(),
            R"(unsupported aggregate "MEDIAN"; supported aggregates: SUM, COUNT, AVERAGE, MAX, MIN, PRODUCT, STDDEV, )"
            R"(STDDEVP, VAR, VARP)");
}

TEST(ValueRulesTest, DynamicFormulas) {
  struct Case {
    const char* formula;
    const char* want;
  };
  // A dot marks a data field only outside strings, numbers and function names, so T.DIST( and 1.5
  // pass but sales.amount doesn't. Doubled quotes stay inside a string, and parentheses there
  // aren't counted. The LP/LPF check does look inside strings, hence the refusal of "LPF(", but
  // matches whole names, so HELP( passes. An open string is reported ahead of the parenthesis it
  // leaves unclosed.
  for (const Case& c : {
           Case{"=SUM(B3:B9)", ""},
           Case{"=T.DIST(B3,2,TRUE)", ""},
           Case{"=T.DIST (B3,2,TRUE)", ""},
           Case{R"(=IF(B3>0,"a.b","c.d"))", ""},
           Case{R"(=IF(B3>0,"say ""x.y""",C3))", ""},
           Case{R"(=("a""b"))", ""},
           Case{R"(=IF(B3>0,"x""y","z"))", ""},
           Case{R"(=IF(B3>0,"x""(y","z"))", ""},
           Case{"=B3*1.5", ""},
           Case{"  ", "dynamic formula is empty"},
           Case{"=", "dynamic formula is empty"},
           Case{"=  ", "dynamic formula is empty"},
           Case{"==B3*2", R"(dynamic formula "==B3*2" begins with more than one "=")"},
           Case{" = =B3", R"(dynamic formula " = =B3" begins with more than one "=")"},
           Case{"B3=C3", ""},
           Case{"={{sales.amount}}", "dynamic formula must contain an Excel formula, not a template expression"},
           Case{"=lp (B3)", "dynamic formula uses internal LP/LPF function; use context and filterBy instead"},
           Case{R"(=CONCAT("LPF(",B3))", "dynamic formula uses internal LP/LPF function; use context and filterBy instead"},
           Case{"=HELP(B3)", ""},
           Case{"=sales.amount+1", "dynamic formula cannot reference data fields; use cell references such as B3/C3"},
           Case{"=B3+sales.amount", "dynamic formula cannot reference data fields; use cell references such as B3/C3"},
           Case{"=销售.金额*2", "dynamic formula cannot reference data fields; use cell references such as B3/C3"},
           Case{"=SUM((B3)", "dynamic formula has unbalanced parentheses"},
           Case{"=SUM(B3))", "dynamic formula has an unmatched closing parenthesis"},
           Case{R"(=IF(B3,"open)", "dynamic formula has an unterminated string"},
           Case{R"x(=IF(B3,")"))x", ""},
       }) {
    EXPECT_EQ(msg(validateDynamicFormula(c.formula)), c.want) << c.formula;
  }
  // Passing a cell adds its location and a hint on the correct form to the message.
  EXPECT_EQ(msg(validateDynamicFormula("==B3*2", "C2")),
            R"(dynamic formula "==B3*2" in cell C2 begins with more than one "="; write it with a single leading "=")");
}

TEST(ValueRulesTest, MergeRects) {
  auto r = parseMergeRect("  a1:b2 ");
  ASSERT_TRUE(r.has_value());
  // The order is left column, top row, right column, bottom row, as $B$2:A5 shows below: columns 1
  // to 2, rows 2 to 5. Corners may come in either order and $ signs are ignored.
  EXPECT_EQ(*r, (mergeRect{1, 1, 2, 2}));
  EXPECT_EQ(*parseMergeRect("C3:A1"), (mergeRect{1, 1, 3, 3}));
  EXPECT_EQ(*parseMergeRect("$B$2:A5"), (mergeRect{1, 2, 2, 5}));
  // Sheet limits do apply here: XFE is one past the last column, XFD, and 1048577 one past the
  // last row. Failure is an empty optional without a message.
  for (const char* bad : {"A1", "A1:XFE1", "A1:B2:C3", ":", "A1:", "A1:B1048577"}) {
    EXPECT_FALSE(parseMergeRect(bad).has_value()) << bad;
  }
}

TEST(ValueRulesTest, StringOptionReadsNaturalTextForms) {
  // Scalars are read as trimmed text, and a whole number loses its fraction, so 10.0 gives 10.
  // Null and missing keys both give an empty string, so callers can't tell them apart.
  json::Object o = reportObject(R"({"a":" x ","n":10,"f":2.5,"big":10.0,"t":true,"z":null})");
  EXPECT_EQ(stringOption(o, "a"), "x");
  EXPECT_EQ(stringOption(o, "n"), "10");
  EXPECT_EQ(stringOption(o, "f"), "2.5");
  EXPECT_EQ(stringOption(o, "big"), "10");
  EXPECT_EQ(stringOption(o, "t"), "true");
  EXPECT_EQ(stringOption(o, "z"), "");
  EXPECT_EQ(stringOption(o, "missing"), "");
}

}  // namespace
}  // namespace tv::report
