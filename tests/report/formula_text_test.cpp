// The parts of a formula that are never references (string literals,
// quoted sheet names, the bracketed parts of structured and external
// references) are blanked alike, and the qualifier before "!" is read as
// one sheet, a span of sheets or another workbook.
#include "report/formula_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::report {
namespace {

TEST(FormulaText, MaskBlanksWhatIsNeverAReference) {
  struct Case {
    const char* formula;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {R"(IF(A1="B3",1,2))", R"(IF(A1="  ",1,2))"},
           {R"("a""b"&C1)", R"("    "&C1)"},
           {"'Q1 Sales'!A1+B2", "'        '!A1+B2"},
           {"'It''s Q1'!A1", "'        '!A1"},
           {"SUM('Q1:Q2'!A1)", "SUM('     '!A1)"},
           {"SUM(T[Q1])+A1", "SUM(T[  ])+A1"},
           {"T[[#This Row],[Q1]:[Q2]]*B2", "T[                     ]*B2"},
           {"[@Q1]*2", "[   ]*2"},
           // ' escapes a bracket inside a column name.
           {"T['[Q1']]+C3", "T[      ]+C3"},
           {"[1]Sheet1!A1", "[ ]Sheet1!A1"},
           {"'[Book.xlsx]Q1'!A1", "'             '!A1"},
           // A quote inside a quoted name and brackets inside literals are
           // plain text.
           {R"("[x]'y"&'a"b'!C1)", R"("     "&'   '!C1)"},
           {"{1,2;3,4}", "{1,2;3,4}"},
       }) {
    maskedFormula m = maskFormulaText(c.formula);
    EXPECT_EQ(m.text, c.want) << c.formula;
    EXPECT_FALSE(m.unterminatedString) << c.formula;
  }
  EXPECT_TRUE(maskFormulaText(R"(A1&"open)").unterminatedString);
  EXPECT_FALSE(maskFormulaText("'open!A1").unterminatedString);
}

// A text left open at its end, or closed where nothing opened, cannot be
// read for its references: the first such fault is told.
TEST(FormulaText, WhatCannotBeRead) {
  struct Case {
    const char* formula;
    const char* why;
  };
  for (const Case& c : std::vector<Case>{
           {"SUM(C2:C21)", ""},
           {"IF(A1=\"(\",T[[#This Row],[(]],{1,2})&'a(b'!C1", ""},
           {"SUM(C2:C21", "an opening parenthesis is never closed"},
           {"SUM(C2:C21))+(1", "a closing parenthesis has no opening one"},
           {"A1&\"open", "a string is never closed"},
           {"'open!A1", "a quoted sheet name is never closed"},
           {"T[Q1", "an opening bracket is never closed"},
           {"A1]+T[Q1]", "a closing bracket has no opening one"},
           {"SUM({1,2)", "an opening brace is never closed"},
           {"1,2}", "a closing brace has no opening one"},
       }) {
    EXPECT_EQ(maskFormulaText(c.formula).unreadable, c.why) << c.formula;
  }
}

TEST(FormulaText, QualifiersNameASheetASpanOrAnotherWorkbook) {
  struct Case {
    const char* formula;
    qualifierKind kind;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{
           {"Sheet1!A1", qualifierKind::Sheet, "Sheet1"},
           {"SUM(销售!A1)", qualifierKind::Sheet, "销售"},
           {"'Q1 Sales'!A1", qualifierKind::Sheet, "Q1 Sales"},
           {"'It''s'!A1", qualifierKind::Sheet, "It's"},
           {"'''a'!A1", qualifierKind::Sheet, "'a"},
           {"'Q1:Q2'!A1", qualifierKind::SheetSpan, "Q1:Q2"},
           {"SUM(Jan:Dec!B2)", qualifierKind::SheetSpan, "Jan:Dec"},
           {"[1]Sheet1!A1", qualifierKind::External, "Sheet1"},
           {"[1]Jan:Dec!A1", qualifierKind::External, "Jan:Dec"},
           {"'C:\\d\\[b.xlsx]Main'!A1", qualifierKind::External, "C:\\d\\[b.xlsx]Main"},
           {"x'!A1", qualifierKind::None, ""},
           {"(A1)!B2", qualifierKind::None, ""},
       }) {
    const std::string f = c.formula;
    const size_t bang = f.rfind('!');
    sheetQualifier q = readSheetQualifier(f, bang);
    EXPECT_EQ(q.kind, c.kind) << f;
    EXPECT_EQ(q.name, c.name) << f;
  }
  // The colon of a range between two qualified references is no span.
  const std::string range = "Sheet1!A1:Sheet1!B2";
  sheetQualifier q = readSheetQualifier(range, range.rfind('!'));
  EXPECT_EQ(q.kind, qualifierKind::Sheet);
  EXPECT_EQ(q.name, "Sheet1");
  EXPECT_EQ(readSheetQualifier("A1", 0).kind, qualifierKind::None);
}

}  // namespace
}  // namespace tv::report
