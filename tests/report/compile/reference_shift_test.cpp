// Shifting references inside template expressions: the cases of a row or
// column insertion and removal, anchors, sheet qualifiers, string literals,
// function names, whole rows and columns, property groups and the edge of
// the sheet.
#include "report/compile/reference_shift.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::report {
namespace {

struct ShiftCase {
  const char* value;
  bool byRow;
  int64_t start, delta;
  const char* want;
  std::vector<std::string> dropped;
};

TEST(ReferenceShift, TemplateValues) {
  const std::vector<ShiftCase> cases = {
      {"{{==SUM(B2:B5)(S=None,C=B3)}}", true, 3, 2, "{{==SUM(B2:B7)(S=None,C=B5)}}", {}},
      {"{{v.f(S=None,C=B6)}}", true, 4, -2, "{{v.f(S=None,C=B4)}}", {}},
      {"{{v.f(S=None,C=B5)}}", true, 4, -2, "{{v.f(S=None,C=B5)}}", {"B5"}},
      {"{{==SUM(A3:A8)(S=None)}}", true, 4, -2, "{{==SUM(A3:A6)(S=None)}}", {}},
      {"{{==SUM(A5:A9)(S=None)}}", true, 4, -2, "{{==SUM(A4:A7)(S=None)}}", {}},
      {"{{==SUM(A4:A5)(S=None)}}", true, 4, -2, "{{==SUM(A4:A5)(S=None)}}", {"A4:A5"}},
      {"{{==$B$3+B$3+$B3}}", true, 3, 1, "{{==$B$4+B$4+$B4}}", {}},
      {"{{=='Other Sheet'!B3+Other!B3:C4+Sheet1!B3+'SHEET1'!B3}}", true, 3, 1,
       "{{=='Other Sheet'!B3+Other!B3:C4+Sheet1!B4+'SHEET1'!B4}}", {}},
      {R"({{==IF(A1="B3",1,2)}})", true, 1, 1, R"({{==IF(A2="B3",1,2)}})", {}},
      {"{{==LOG10(B3)+TAX2019}}", true, 3, 1, "{{==LOG10(B4)+TAX2020}}", {}},
      {"{{==SUM(3:5)}}", true, 4, 1, "{{==SUM(3:6)}}", {}},
      {"{{==SUM(3:5)}}", false, 1, 1, "{{==SUM(3:5)}}", {}},
      {"{{==SUM(B:D)}}", false, 3, -1, "{{==SUM(B:C)}}", {}},
      {"{{v.f(S=None,C=None)}}", true, 1, 5, "{{v.f(S=None,C=None)}}", {}},
      {"{{ v.f }} and {{ v.g(S=Asc) }}", true, 1, 5, "{{ v.f }} and {{v.g(S=Asc)}}", {}},
      {"{{v.f(S=None,F=v.n*B3;w.m*C4)}}", true, 2, 1, "{{v.f(S=None,F=v.n*B4;w.m*C5)}}", {}},
      // A cell pushed off the sheet has left it, as a removed one; a
      // range's end pushed past the edge stops at it.
      {"{{==B1048576+1}}", true, 2, 1, "{{==B1048576+1}}", {"B1048576"}},
      {"{{==SUM(A2:A1048576)}}", true, 2, 1, "{{==SUM(A3:A1048576)}}", {}},
      {"{{==SUM(XFC1:XFD1)}}", false, 1, 1, "{{==SUM(XFD1:XFD1)}}", {}},
      {"plain B3 text", true, 1, 1, "plain B3 text", {}},
  };
  for (const ShiftCase& c : cases) {
    shiftedValue got = shiftTemplateValue(c.value, "Sheet1", c.byRow, c.start, c.delta);
    EXPECT_EQ(got.text, c.want) << c.value;
    EXPECT_EQ(got.dropped, c.dropped) << c.value;
  }
}

// A template text on another sheet: only what names the edited sheet
// moves; its unqualified references and C and F cells are that sheet's own,
// and an expression that names nothing of the edited sheet keeps its text.
TEST(ReferenceShift, TemplateValuesElsewhere) {
  const std::vector<ShiftCase> cases = {
      {"{{==Data!B4*2+B4(S=None,C=B4)}}", true, 3, 2, "{{==Data!B6*2+B4(S=None,C=B4)}}", {}},
      {"{{== Data!B1 }} {{ v.f(C=B9) }}", true, 3, 2, "{{== Data!B1 }} {{ v.f(C=B9) }}", {}},
      {"{{==SUM('data'!B3:B6)(F=v.n*B3)}}", true, 4, -2, "{{==SUM('data'!B3:B4)(F=v.n*B3)}}", {}},
      {"{{==Data!B4+B4}}", true, 4, -1, "{{==Data!B4+B4}}", {"B4"}},
  };
  for (const ShiftCase& c : cases) {
    shiftedValue got = shiftTemplateValue(c.value, "Data", c.byRow, c.start, c.delta, shiftRules{.qualifiedOnly = true});
    EXPECT_EQ(got.text, c.want) << c.value;
    EXPECT_EQ(got.dropped, c.dropped) << c.value;
  }
}

// The edge of the sheet in formulas: a reference an insertion pushes off
// the sheet reads #REF!, as a removed one does; a range's end pushed past
// the edge stops at it; a range over every row stays whole under a row
// edit, one over every column under a column edit.
TEST(ReferenceShift, TheEdgeOfTheSheet) {
  struct Case {
    const char* formula;
    bool byRow;
    int64_t start, delta;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"A1048576+1", true, 3, 1, "#REF!+1"},
           {"$A$1048576+Main!B$1048575+A1048574", true, 3, 2, "#REF!+Main!#REF!+A1048576"},
           {"XFD1+$XFC$2", false, 2, 1, "#REF!+$XFD$2"},
           {"SUM(B5:B1048570)", true, 3, 10, "SUM(B15:B1048576)"},
           {"SUM($B$1048570:B1048576)", true, 3, 10, "SUM(#REF!)"},
           {"SUM(C1:XFA1)", false, 2, 5, "SUM(H1:XFD1)"},
           {"SUM(A1:A1048576)+SUM($A$1:$A$1048576)", true, 1, 1, "SUM(A1:A1048576)+SUM($A$1:$A$1048576)"},
           {"SUM(A1:A1048576)", true, 1, -1, "SUM(A1:A1048576)"},
           {"SUM(A2:A1048576)", true, 1, -1, "SUM(A1:A1048575)"},
           {"SUM(A1:A1048576)", false, 1, 1, "SUM(B1:B1048576)"},
           {"SUM(A1:XFD1)+SUM(A3:XFD3)", false, 2, 3, "SUM(A1:XFD1)+SUM(A3:XFD3)"},
           {"SUM(5:1048570)+SUM(1048570:1048576)", true, 3, 10, "SUM(15:1048576)+SUM(#REF!)"},
           {"SUM(1:1048576)", true, 2, -1, "SUM(1:1048576)"},
           {"SUM(C:XFA)+SUM(XFA:XFD)+SUM(A:XFD)", false, 2, 5, "SUM(H:XFD)+SUM(#REF!)+SUM(A:XFD)"},
       }) {
    std::vector<std::string> dropped;
    EXPECT_EQ(shiftFormulaTokens(c.formula, "Main", c.byRow, c.start, c.delta, dropped,
                                 shiftRules{.removedAsRefError = true}),
              c.want)
        << c.formula;
  }
}

TEST(ReferenceShift, ReferencedCells) {
  EXPECT_EQ(referencedCellsInValue("{{==SUM(B2:$B$5)*C1+Other!D4(S=None,C=A1*None,F=v.n*E2;w.m*$F3)}}", "Sheet1"),
            (std::vector<std::string>{"A1", "E2", "B2", "B5", "C1"}));
  EXPECT_EQ(referencedCellsInValue("{{v.f}} {{(C=A3)}}", "Sheet1"), (std::vector<std::string>{"A3"}));
}

// Structured references, quoted sheet names, 3-D spans and other
// workbooks are read alike by every scan: template expressions, the
// formulas of the edited sheet (unqualified references are its own) and of
// elsewhere (only references naming it move), and shared formulas.
TEST(ReferenceShift, NamesAndBracketsAreNeverCells) {
  struct Case {
    const char* formula;
    bool byRow;
    int64_t start, delta;
    const char* onSheet;    // the formula lives on Main
    const char* elsewhere;  // the formula lives on another sheet or in a name
  };
  for (const Case& c : std::vector<Case>{
           {"SUM(T[Q1])+A1", true, 1, 1, "SUM(T[Q1])+A2", "SUM(T[Q1])+A1"},
           {"SUM(T[R1])+A1", false, 1, 1, "SUM(T[R1])+B1", "SUM(T[R1])+A1"},
           {"Sales[[#This Row],[Q1]:[Q2]]*B2", true, 1, -1, "Sales[[#This Row],[Q1]:[Q2]]*B1",
            "Sales[[#This Row],[Q1]:[Q2]]*B2"},
           {"T['[Q1']]+[@B2]", true, 1, 1, "T['[Q1']]+[@B2]", "T['[Q1']]+[@B2]"},
           {"'Q1 Sales'!A1+Main!A1", true, 1, 1, "'Q1 Sales'!A1+Main!A2", "'Q1 Sales'!A1+Main!A2"},
           {"'Main'!B1:B3+'It''s Q1'!B2", true, 2, 1, "'Main'!B1:B4+'It''s Q1'!B2", "'Main'!B1:B4+'It''s Q1'!B2"},
           {"SUM('Q1:Q2'!A1)+SUM(Main:Q2!A1)", true, 1, 1, "SUM('Q1:Q2'!A1)+SUM(Main:Q2!A1)",
            "SUM('Q1:Q2'!A1)+SUM(Main:Q2!A1)"},
           {"[1]Main!A1+'[b.xlsx]Main'!A1", true, 1, 1, "[1]Main!A1+'[b.xlsx]Main'!A1",
            "[1]Main!A1+'[b.xlsx]Main'!A1"},
           {"Main!A1:Main!B2", true, 1, 1, "Main!A2:Main!B3", "Main!A2:Main!B3"},
           // Sheets named like cells: Q1 of the span is no cell.
           {"SUM(Q1:Q4!B3)+B5", true, 1, 1, "SUM(Q1:Q4!B3)+B6", "SUM(Q1:Q4!B3)+B5"},
           {"Main!A3+A3+Main!$C:$C", true, 3, -1, "Main!#REF!+#REF!+Main!$C:$C", "Main!#REF!+A3+Main!$C:$C"},
       }) {
    std::vector<std::string> dropped;
    EXPECT_EQ(shiftFormulaTokens(c.formula, "Main", c.byRow, c.start, c.delta, dropped,
                                 shiftRules{.removedAsRefError = true}),
              c.onSheet)
        << c.formula;
    EXPECT_EQ(shiftFormulaTokens(c.formula, "Main", c.byRow, c.start, c.delta, dropped,
                                 shiftRules{.qualifiedOnly = true, .removedAsRefError = true}),
              c.elsewhere)
        << c.formula;
  }
  shiftedValue v = shiftTemplateValue("{{==SUM(T[Q1])+'Q1 Sales'!B2+B2(S=None,C=B2)}}", "Main", true, 1, 1);
  EXPECT_EQ(v.text, "{{==SUM(T[Q1])+'Q1 Sales'!B2+B3(S=None,C=B3)}}");
  EXPECT_EQ(referencedCellsInValue("{{==T[A1]+'B2 x'!C3+D4}}", "Main"), (std::vector<std::string>{"D4"}));

  // A shared formula's cells move every relative reference, on any sheet,
  // and keep every name.
  EXPECT_EQ(offsetFormula("'Q1 Sales'!A1+SUM('Q1:Q2'!A1)+SUM(T[Q1])+[1]S!B2", 1, 1),
            "'Q1 Sales'!B2+SUM('Q1:Q2'!B2)+SUM(T[Q1])+[1]S!C3");
  EXPECT_EQ(offsetFormula("SUM(Q1:Q4!B3)+[1]Q1:Q2!A1", 0, 1), "SUM(Q1:Q4!B4)+[1]Q1:Q2!A2");
}

// A 3-D reference reads the same cells on each sheet from the first named
// to the last in workbook order (here Q3 was moved behind Q4): an edit of
// one of them that would move or remove its cells is found, as written.
TEST(ReferenceShift, SpansOverTheEditedSheet) {
  const std::vector<std::string> order = {"Summary", "Q1", "Q2", "Q4", "Q3"};
  struct Case {
    const char* formula;
    const char* sheet;
    bool byRow;
    int64_t start, delta;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"SUM(Q1:Q4!B3)", "Q2", true, 2, 1, {"Q1:Q4!B3"}},
           {"SUM(Q1:Q4!B3)", "Q3", true, 2, 1, {}},
           {"SUM(Q4:Q1!B3)", "Q1", true, 3, -1, {"Q4:Q1!B3"}},
           {"SUM('Q1:Q4'!B2:B4)+Q2!B3", "Q4", true, 3, -1, {"'Q1:Q4'!B2:B4"}},
           {"SUM(Q1:Q4!B3)", "Q2", true, 5, 1, {}},
           {"SUM(Q1:Q4!B:B)", "Q2", true, 1, 1, {}},
           {"SUM(Q1:Q4!B:B)+q2:q4!$c$1", "Q2", false, 2, 1, {"Q1:Q4!B:B", "q2:q4!$c$1"}},
           {"SUM(Summary:Q1!A1:A3)", "summary", true, 2, -1, {"Summary:Q1!A1:A3"}},
           {"[1]Q1:Q4!B3+SUM(Q1:Q9!B3)+\"Q1:Q4!B3\"", "Q2", true, 1, 1, {}},
       }) {
    EXPECT_EQ(spanningReferences(c.formula, c.sheet, c.byRow, c.start, c.delta, order), c.want) << c.formula;
  }
  // Every shift that is given the workbook's sheets collects them and
  // leaves them as written, template expressions included.
  sheetSpans spans{.order = order};
  std::vector<std::string> dropped;
  EXPECT_EQ(shiftFormulaTokens("Q2!B3+Q1:Q4!B3", "Q2", true, 1, 1, dropped, shiftRules{.spans = &spans}),
            "Q2!B4+Q1:Q4!B3");
  EXPECT_EQ(shiftTemplateValue("{{==SUM(Q1:Q4!B3)(C=None)}}", "Q2", true, 1, 1,
                               shiftRules{.qualifiedOnly = true, .spans = &spans})
                .text,
            "{{==SUM(Q1:Q4!B3)(C=None)}}");
  EXPECT_EQ(spans.found, (std::vector<std::string>{"Q1:Q4!B3", "Q1:Q4!B3"}));
}

// A formula the shift cannot read is left as it is, wherever it lives, and
// recorded with why; the edit could change what it references when it
// lives on the edited sheet or may name it (or a span over it), and is
// refused then, naming each such formula with what holds it. The others
// become warnings.
TEST(ReferenceShift, FormulasThatCannotBeReadStayAndAreNamed) {
  const std::vector<std::string> order = {"Data", "Q1", "Q2", "Summary"};
  struct Case {
    const char* formula;
    bool qualifiedOnly;
    bool moves;
  };
  sheetSpans spans{.order = order};
  std::vector<std::string> dropped;
  const std::vector<Case> cases = {
      {"SUM(C2:C21", false, true},
      {"SUM(Data!C2:C21", true, true},
      {"SUM('data'!C2:C3))", true, true},
      {"SUM(Data:Q2!B3", true, true},
      {"SUM('Data!B3", true, true},
      {"SUM(Other!C2:C21", true, false},
      {"SUM(Q1:Summary!B3", true, false},
      {"A1&\"open", true, false},
      {"[1]Data!A1+(B2", true, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(shiftFormulaTokens(c.formula, "Data", true, 1, -1, dropped,
                                 shiftRules{.qualifiedOnly = c.qualifiedOnly, .removedAsRefError = true,
                                            .spans = &spans}),
              c.formula);
    EXPECT_TRUE(spans.unnamed(0)) << c.formula;
    spans.name(0, "cell " + std::to_string(i));
    EXPECT_FALSE(spans.unnamed(0)) << c.formula;
    ASSERT_EQ(spans.unreadable.size(), i + 1);
    EXPECT_EQ(spans.unreadable[i].moves, c.moves) << c.formula;
  }
  EXPECT_TRUE(dropped.empty());
  // In a template expression the dynamic formula is the text read.
  EXPECT_EQ(shiftTemplateValue("{{==SUM(B2:B4(S=None)}}", "Data", true, 1, 1, shiftRules{.spans = &spans}).text,
            "{{==SUM(B2:B4(S=None)}}");
  spans.name(0, "cell 9");
  EXPECT_EQ(spans.unreadableRefusal().message(),
            "structural edit cannot read formulas whose references it would have to move: \"==SUM(B2:B4\" in cell 9 "
            "(an opening parenthesis is never closed); \"SUM('Data!B3\" in cell 4 (a quoted sheet name is "
            "never closed); \"SUM('data'!C2:C3))\" in cell 2 (a closing parenthesis has no opening one); "
            "\"SUM(C2:C21\" in cell 0 (an opening parenthesis is never closed); \"SUM(Data!C2:C21\" in cell 1 (an "
            "opening parenthesis is never closed); \"SUM(Data:Q2!B3\" in cell 3 (an opening parenthesis is never "
            "closed) (correct them in the template first)");
  EXPECT_EQ(spans.unreadableWarnings(),
            (std::vector<std::string>{
                "the formula \"A1&\\\"open\" in cell 7 (a string is never closed) cannot be read and was left as it is",
                "the formula \"SUM(Other!C2:C21\" in cell 5 (an opening parenthesis is never closed) cannot be read and "
                "was left as it is",
                "the formula \"SUM(Q1:Summary!B3\" in cell 6 (an opening parenthesis is never closed) cannot be read "
                "and was left as it is",
                "the formula \"[1]Data!A1+(B2\" in cell 8 (an opening parenthesis is never closed) cannot be read and "
                "was left as it is"}));
  EXPECT_FALSE(sheetSpans{}.unreadableRefusal());
}

}  // namespace
}  // namespace tv::report
