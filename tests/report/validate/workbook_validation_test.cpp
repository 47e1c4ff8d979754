// Workbook validation: one table of cases per family of rules, each case a
// workbook in its JSON form and the message it must give ("" = valid).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/json.h"
#include "report/validate/edit_rules.h"
#include "report/validate/merge_budget.h"
#include "report/validate/workbook_validation.h"
#include "report/workbook.h"
#include "support/report_workbook.h"

namespace tv::report {
namespace {

// One row of a table. runTable decodes json, validates the workbook and compares the whole
// message, so a change in the wording of a rule shows up here as a failure. The name is used only
// to label a failing row. A list of operations is the short form for rules about a single new
// sheet; edit sheets, several sheets and sheet names need the whole workbook.
struct Case {
  const char* name;
  std::string json;     // a whole workbook, or the operations of one new sheet "S" (a JSON list)
  std::string message;  // "" when valid
};

// validateWorkbook takes a pointer it may write through, so the text is decoded afresh on each
// call and no case sees what an earlier one left behind. An Error tests true when there is one,
// and "" stands for a valid workbook. The skip flag is passed straight on; only the session budget
// test sets it.
std::string validate(const std::string& text, bool skip = false) {
  Workbook wb = testsupport::decodeReportWorkbook(text);
  Error e = validateWorkbook(&wb, skip);
  return e ? e.message() : "";
}

// EXPECT_EQ lets the loop go on after a mismatch, so one run shows each failing case of the table
// by its name.
void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(validate(c.json), c.message) << c.name;
}

// Wraps operations in a sheet E that edits a template. The mode is written " Edit " on purpose:
// operations such as unmerge are refused outside edit sheets, so the cases built here pass only if
// the mode is trimmed and compared without regard to letter case. The template path must be given,
// since an edit sheet without a base is an error, but these tests create no base.xlsx.
std::string edit(const std::string& ops) {
  return R"({"templatePath":"base.xlsx","sheets":[{"name":"E","mode":" Edit ","operations":)" + ops + "}]}";
}

// The common end of the raw-expression messages for setValue and setRow. setFormula and
// setContextText word theirs differently, so their cases spell out the full text.
std::string rawHint =
    "; use bindDimension/bindMetric/bindImage/setDynamicFormula/setContextText so views and fields are validated";

TEST(WorkbookValidationTest, WorkbookAndSheets) {
  // Called directly because validate always passes a decoded workbook and can never hand over a
  // null pointer. Null has to give an error, not a crash.
  EXPECT_EQ(validateWorkbook(nullptr, false).message(), "workbook is nil");
  // Thirty-one characters of three UTF-8 bytes each, 93 bytes in all. A length check that counted
  // bytes would refuse the name, so the pair of 31 and 32 characters shows that the limit is on
  // characters. It also shows that the suggested name is cut on a character boundary.
  const std::string chinese31 = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一";
  // New sheets and edit sheets treat names differently. In new sheets "A" and " A " collide,
  // because names are trimmed before they are compared, and an apostrophe behind a leading blank
  // still counts as the first character. In edit sheets " 'edge" and "'edge" remain two separate
  // names and neither is refused. Names that differ only in letter case, Sales and sales, pass
  // here. Each invalid-name message suggests the name with the offending characters dropped or the
  // excess cut off.
  runTable({
      {"no sheets", R"({"sheets":[]})", "workbook must contain at least one sheet"},
      {"blank name", R"({"sheets":[{"name":"  ","operations":[]}]})", "sheet[0] name is empty"},
      // A sheet of a base is named as the base names it: the compile finds
      // it or says it is not there.
      {"a base's sheet name",
       R"({"templatePath":"base.xlsx","sheets":[{"name":" 'edge","mode":"edit","operations":[]},)"
       R"({"name":"'edge","mode":"edit","operations":[]}]})",
       ""},
      {"bad char", R"({"sheets":[{"name":"a/b","operations":[]}]})",
       R"(sheet "a/b" has an invalid Excel sheet name: it holds "/", one of [ ] : * ? / \; rename it, e.g. "ab")"},
      // Names a workbook cannot take are refused here, not by the pack: an
      // apostrophe may stand inside a name but not at either end.
      {"apostrophe at the end", R"({"sheets":[{"name":"ab'","operations":[]}]})",
       R"(sheet "ab'" has an invalid Excel sheet name: it ends with an apostrophe; rename it, e.g. "ab")"},
      {"apostrophe at the start", R"({"sheets":[{"name":" 'ab","operations":[]}]})",
       R"(sheet "'ab" has an invalid Excel sheet name: it begins with an apostrophe; rename it, e.g. "ab")"},
      {"apostrophe inside", R"({"sheets":[{"name":"O'Brien","operations":[]}]})", ""},
      {"text like an escape", R"({"sheets":[{"name":"a_x0041_b","operations":[]}]})", ""},
      // Characters a workbook part stores only as their _xHHHH_ escape, which
      // a reader that does not decode it shows as that text.
      {"noncharacter", R"({"sheets":[{"name":"a\uffffb","operations":[]}]})",
       R"(sheet "a\uffffb" has an invalid Excel sheet name: it holds a control character or a noncharacter; )"
       R"(rename it, e.g. "ab")"},
      {"control character", R"({"sheets":[{"name":"a\u0001b","operations":[]}]})",
       R"(sheet "a\x01b" has an invalid Excel sheet name: it holds a control character or a noncharacter; )"
       R"(rename it, e.g. "ab")"},
      {"tab and line feed are carried", R"({"sheets":[{"name":"a\tb\nc","operations":[]}]})", ""},
      {"31 characters", R"({"sheets":[{"name":")" + chinese31 + R"(","operations":[]}]})", ""},
      {"32 characters", R"({"sheets":[{"name":")" + chinese31 + R"(一","operations":[]}]})",
       "sheet \"" + chinese31 + "一\" has an invalid Excel sheet name: it is 32 characters long, more than 31; rename "
       "it, e.g. \"" + chinese31 + "\""},
      {"duplicate after trim", R"({"sheets":[{"name":"A","operations":[]},{"name":" A ","operations":[]}]})",
       R"(duplicate sheet name "A")"},
      {"case differs", R"({"sheets":[{"name":"Sales","operations":[]},{"name":"sales","operations":[]}]})", ""},
      {"edit without base", R"({"sheets":[{"name":"A","mode":"edit","operations":[]}]})",
       "sheet A: editSheet requires a template base — use createReportWorkbook(templatePath)"},
      {"mode add is new", R"({"sheets":[{"name":"A","mode":"add","operations":[]}]})", ""},
      {"unknown op", R"([{"op":"explode"}])", R"(sheet S operation[0]: unsupported workbook operation "explode")"},
  });
}

// Checks on operations that write fixed content. An option whose value is null counts as not
// given: in the case with b, a and c the message lists only "a, b", sorted and without the null c,
// and overwrite set to null passes in a new sheet.
TEST(WorkbookValidationTest, StaticCells) {
  // Positions in a list are counted from 0 and include the nulls that skip a cell. Letter case
  // matters in some places only: cell b3 and the extension .PNG are accepted, but the scheme HTTPS
  // is not. The image type is read from the last element of the path, so a.png/logo has no
  // supported extension. A raw expression is found behind blanks as well, and the message quotes
  // it trimmed.
  runTable({
      {"setValue ok", R"([{"op":"setValue","cell":"b3","value":"x","style":{"bold":true}}])", ""},
      {"setValue raw", R"([{"op":"setValue","cell":"B3","value":" {{a.b}} "}])",
       R"(sheet S operation[0]: setValue must not carry a raw template expression ("{{a.b}}"))" + rawHint},
      {"setValue image raw", R"~([{"op":"setValue","cell":"B3","value":"&=IMAGE(x)"}])~",
       R"~(sheet S operation[0]: setValue must not carry a raw template expression ("&=IMAGE(x)"))~" + rawHint},
      {"setValue option", R"([{"op":"setValue","cell":"B3","value":1,"options":{"b":1,"a":2,"c":null}}])",
       "sheet S operation[0]: setValue options: unsupported option(s): a, b"},
      {"overwrite null", R"([{"op":"setValue","cell":"B3","value":1,"options":{"overwrite":null}}])", ""},
      {"overwrite in new sheet", R"([{"op":"setValue","cell":"B3","value":1,"options":{"overwrite":true}}])",
       "sheet S operation[0]: overwrite only applies when editing an existing template sheet (editSheet)"},
      {"bad cell", R"([{"op":"setValue","cell":"B03","value":1}])",
       R"(sheet S operation[0]: invalid A1 cell reference "B03")"},
      {"bad style key", R"([{"op":"setValue","cell":"B3","value":1,"style":{"glow":1,"bold":true}}])",
       "sheet S operation[0]: unsupported style attribute(s): glow"},
      {"bad alignment", R"([{"op":"setValue","cell":"B3","value":1,"style":{"horizontalAlignment":"middle"}}])",
       "sheet S operation[0]: horizontalAlignment must be one of "
       "left/center/right/fill/justify/centerContinuous/distributed/general, got \"middle\""},
      {"setRow all null", R"([{"op":"setRow","cell":"B2","value":[null,null]}])",
       "sheet S operation[0]: setRow requires at least one non-null value (an all-null array writes nothing)"},
      {"setRow skip", R"([{"op":"setRow","cell":"B2","value":[null,"a"]}])", ""},
      {"setColumn empty", R"([{"op":"setColumn","cell":"B2","value":[]}])",
       "sheet S operation[0]: setColumn requires a non-empty array of values"},
      {"setColumn object", R"([{"op":"setColumn","cell":"B2","value":[1,{"a":1}]}])",
       "sheet S operation[0]: setColumn values[1] must be a scalar (string/number/boolean) or null to skip"},
      {"setRow raw", R"([{"op":"setRow","cell":"B2","value":["x","{{a}}"]}])",
       R"(sheet S operation[0]: setRow values[1] must not carry a raw template expression ("{{a}}"))" + rawHint},
      {"setFormula raw", R"([{"op":"setFormula","cell":"B2","formula":"={{a.b}}"}])",
       "sheet S operation[0]: setFormula must not carry a raw {{...}} template expression; use bind*/setDynamicFormula "
       "so references are validated"},
      {"image ext", R"([{"op":"setImage","cell":"B2","value":"logo.bmp"}])",
       R"(sheet S operation[0]: setImage supports png/jpg/jpeg/gif, got "logo.bmp")"},
      {"image dir dot", R"([{"op":"setImage","cell":"B2","value":"a.png/logo"}])",
       R"(sheet S operation[0]: setImage supports png/jpg/jpeg/gif, got "a.png/logo")"},
      {"image none", R"([{"op":"setImage","cell":"B2"}])", "sheet S operation[0]: setImage requires a local image path"},
      {"image ok", R"([{"op":"setImage","cell":"B2","value":"img/Logo.PNG","options":{"scaleX":0.5}}])", ""},
      {"url scheme", R"([{"op":"setHyperlink","cell":"B2","value":"ftp://x"}])",
       R"(sheet S operation[0]: setHyperlink target must be an http(s) URL, got "ftp://x")"},
      {"url upper", R"([{"op":"setHyperlink","cell":"B2","value":"HTTPS://x"}])",
       R"(sheet S operation[0]: setHyperlink target must be an http(s) URL, got "HTTPS://x")"},
      {"url none", R"([{"op":"setHyperlink","cell":"B2","value":" "}])",
       "sheet S operation[0]: setHyperlink requires a target URL"},
      {"url option", R"([{"op":"setHyperlink","cell":"B2","value":"https://x","options":{"target":"_blank"}}])",
       "sheet S operation[0]: setHyperlink options: unsupported option(s): target"},
  });
}

// Limits of the sheet grid, 1048576 rows by 16384 columns. A freeze must leave at least one row or
// column to scroll, so 1048575 rows pass and 16384 columns fail. Print title rows may cover the
// whole sheet, so there 1048576 passes and 1048577 fails.
TEST(WorkbookValidationTest, SheetLayoutAndSettings) {
  // The first cell that can scroll lies one past the frozen part: with rows 2 and cols 1 it is
  // column 2, row 3. Cell a2 is column 1, row 2 and is refused; C5 is beyond on both axes and
  // passes. For sheet defaults a width of 0 counts as nothing set, while defaultRowHidden false is
  // a real setting and is enough by itself. Numbers are not read from text: rows "2" is reported
  // as a string.
  runTable({
      {"row style row", R"([{"op":"setRowStyle","style":{"bold":true}}])",
       "sheet S operation[0]: setRowStyle requires a row number >= 1"},
      {"row style empty", R"([{"op":"setRowStyle","row":2}])",
       "sheet S operation[0]: setRowStyle requires a non-empty style object"},
      {"column style column", R"([{"op":"setColumnStyle","column":"B:C:D","style":{"bold":true}}])",
       R"(sheet S operation[0]: invalid column range "B:C:D" (use "B" or "B:D"))"},
      {"column width", R"([{"op":"setColumnWidth","column":"B"}])",
       "sheet S operation[0]: column width must be greater than zero"},
      {"row height", R"([{"op":"setRowHeight","row":2}])",
       "sheet S operation[0]: row and height must be greater than zero"},
      {"row hidden", R"([{"op":"setRowHidden"}])", "sheet S operation[0]: setRowHidden requires a row number >= 1"},
      {"column hidden", R"([{"op":"setColumnHidden","column":"1"}])", R"(sheet S operation[0]: invalid column "1")"},
      {"header footer empty", R"([{"op":"setHeaderFooter","options":{"header":" "}}])",
       "sheet S operation[0]: setHeaderFooter requires header and/or footer text"},
      {"header footer key", R"([{"op":"setHeaderFooter","options":{"header":"&P","odd":"x"}}])",
       "sheet S operation[0]: setHeaderFooter options: unsupported option(s): odd"},
      {"defaults none", R"([{"op":"setSheetDefaults","options":{"defaultColumnWidth":0}}])",
       "sheet S operation[0]: setSheetDefaults requires defaultColumnWidth/defaultRowHeight greater than zero "
       "and/or a defaultRowHidden boolean"},
      {"defaults hidden false", R"([{"op":"setSheetDefaults","options":{"defaultRowHidden":false}}])", ""},
      {"defaults key", R"([{"op":"setSheetDefaults","options":{"defaultRowHeight":20,"zoom":2}}])",
       "sheet S operation[0]: setSheetDefaults options: unsupported option(s): zoom"},
      {"freeze zero", R"([{"op":"setFreeze","options":{"rows":0,"cols":0}}])",
       "sheet S operation[0]: setFreeze requires rows and/or cols greater than zero"},
      {"freeze max rows", R"([{"op":"setFreeze","options":{"rows":1048575}}])", ""},
      {"freeze cols", R"([{"op":"setFreeze","options":{"cols":16384}}])",
       "sheet S operation[0]: setFreeze cols must be less than 16384, got 16384"},
      {"freeze fraction", R"([{"op":"setFreeze","options":{"rows":1.5}}])",
       R"(sheet S operation[0]: setFreeze: "rows" must be an integer, got 1.5)"},
      {"freeze text", R"([{"op":"setFreeze","options":{"rows":"2"}}])",
       R"(sheet S operation[0]: setFreeze: "rows" must be an integer, got string)"},
      {"freeze top left", R"([{"op":"setFreeze","options":{"rows":2,"cols":1,"topLeftCell":"a2"}}])",
       "sheet S operation[0]: setFreeze topLeftCell a2 must lie beyond the frozen region (at or after column 2, row 3)"},
      {"freeze top left beyond", R"([{"op":"setFreeze","options":{"rows":2,"cols":1,"topLeftCell":"C5"}}])", ""},
      {"freeze top left unreadable", R"([{"op":"setFreeze","options":{"rows":2,"topLeftCell":"ZZZ1"}}])",
       R"(sheet S operation[0]: setFreeze topLeftCell: invalid cell name "ZZZ1")"},
      {"titles reversed", R"([{"op":"setPrintTitleRows","options":{"from":5,"to":4}}])",
       "sheet S operation[0]: setPrintTitleRows requires 1 <= from <= to"},
      {"titles whole sheet", R"([{"op":"setPrintTitleRows","options":{"from":1,"to":1048576}}])", ""},
      {"titles past", R"([{"op":"setPrintTitleRows","options":{"from":1,"to":1048577}}])",
       "sheet S operation[0]: setPrintTitleRows rows must not exceed 1048576, got 1048577"},
      {"titles missing", R"([{"op":"setPrintTitleRows","options":{"from":1}}])",
       R"(sheet S operation[0]: setPrintTitleRows: missing "to")"},
  });
}

TEST(WorkbookValidationTest, ConditionalFormats) {
  // Puts a rule list on the fixed range B2:B9, so that the cases using it differ only in their
  // rules. Cases about the range itself write out the whole operation.
  auto cf = [](const std::string& rules) {
    return R"([{"op":"setConditionalFormat","range":"B2:B9","options":{"rules":)" + rules + "}}]";
  };
  // The range is checked before the rules: the two bad-range cases carry an empty rule list and
  // still get the range message. Inside a rule null is not the same as absent, unlike in operation
  // options: the unknown key color is reported although its value is null, and stopIfTrue null is
  // refused. The ban on internal calls ignores letter case and blanks before the bracket, as "lp
  // (B2)" shows.
  runTable({
      {"equals becomes ==", cf(R"([{"op":"=","value":0,"fontColor":"#9C0006"}])"), ""},
      {"no rules", cf("[]"), "sheet S operation[0]: setConditionalFormat requires at least one rule"},
      {"one cell, told as the range it is", R"([{"op":"setConditionalFormat","range":"B2","options":{"rules":[]}}])",
       R"(sheet S operation[0]: setConditionalFormat requires an A1 range like B2:B500, got "B2": one cell is written )"
       "as the range B2:B2"},
      {"bad range", R"([{"op":"setConditionalFormat","range":"B2:C4:D9","options":{"rules":[]}}])",
       R"(sheet S operation[0]: setConditionalFormat requires an A1 range like B2:B500, got "B2:C4:D9")"},
      {"formula and op", cf(R"([{"formula":"B2>0","op":">","backgroundColor":"#FFFFFF"}])"),
       "sheet S operation[0]: rules[0]: formula rules must not carry op/value"},
      {"LP call", cf(R"([{"formula":"lp (B2)>0","backgroundColor":"#FFFFFF"}])"),
       "sheet S operation[0]: rules[0] formula must not use internal LP/LPF calls"},
      {"unknown key", cf(R"([{"op":">","value":1,"fontColor":"#000000","color":null}])"),
       R"(sheet S operation[0]: rules[0] has unknown key "color" (allowed: op, value, formula, backgroundColor, fontColor, stopIfTrue))"},
      {"bad op", cf(R"([{"op":"=>","value":1,"fontColor":"#000000"}])"),
       R"(sheet S operation[0]: rules[0] op "=>" is not one of > < >= <= == != (or use formula))"},
      {"no value", cf(R"([{"op":">","fontColor":"#000000"}])"), "sheet S operation[0]: rules[0] requires a comparison value"},
      {"no colour", cf(R"([{"op":">","value":1}])"),
       "sheet S operation[0]: rules[0] requires backgroundColor and/or fontColor"},
      {"short colour", cf(R"([{"op":">","value":1,"backgroundColor":"#FFF"}])"),
       R"(sheet S operation[0]: rules[0] color "#FFF" must be #RRGGBB)"},
      {"stop null", cf(R"([{"op":">","value":1,"fontColor":"#000000","stopIfTrue":null}])"),
       "sheet S operation[0]: rules[0] stopIfTrue must be a boolean"},
      {"not object", cf(R"([1])"), "sheet S operation[0]: rules[0] must be an object"},
  });
  // The table can show only that a rule is accepted. This part calls conditionalFormatRules itself
  // to see the values it hands on: "=" becomes "==", the text " 0 " is trimmed to "0", and
  // stopIfTrue is carried over.
  Operation op;
  op.Options.set("rules", *json::parse(R"([{"op":"=","value":" 0 ","fontColor":"#9C0006","stopIfTrue":true}])"));
  auto rules = conditionalFormatRules(op.Options);
  // Both assertions must hold before the elements are read: the first guards the access to the
  // result, the second the index 0.
  ASSERT_TRUE(rules.ok());
  ASSERT_EQ(rules->size(), 1u);
  EXPECT_EQ((*rules)[0].Op, "==");
  EXPECT_EQ((*rules)[0].Value, "0");
  EXPECT_TRUE((*rules)[0].StopIfTrue);
}

// Rules that look at one binding alone; how bindings on a sheet relate to each other is covered by
// the TemplateStructure test. Each kind of binding has its own set of options: sort is known to
// bindDimension but not to bindMetric, and context is refused for a grand total.
TEST(WorkbookValidationTest, Bindings) {
  // Option values differ in how strictly they are read. sort must be lower case, so "ASC" is
  // refused, while an aggregate is put in upper case first, which is why "median" is reported as
  // MEDIAN. A context is split at each asterisk, so B3*C2*D1 has three parents, one more than a
  // left and an upper parent allow. "None" means no parent in any letter case. Closing braces
  // alone, as in "a}}", are enough to make a context text count as a template expression.
  runTable({
      {"no field", R"([{"op":"bindDimension","cell":"B3"}])",
       "sheet S operation[0]: binding requires reportField(view, field)"},
      {"blank view", R"([{"op":"bindDimension","cell":"B3","field":{"view":" ","name":"x"}}])",
       "sheet S operation[0]: binding requires reportField(view, field)"},
      {"sort ASC", R"([{"op":"bindDimension","cell":"B3","field":{"view":"v","name":"x"},"options":{"sort":"ASC"}}])",
       R"(sheet S operation[0]: sort must be one of asc, desc, none, got "ASC")"},
      {"sort null", R"([{"op":"bindDimension","cell":"B3","field":{"view":"v","name":"x"},"options":{"sort":null}}])", ""},
      {"metric sort", R"([{"op":"bindMetric","cell":"B3","field":{"view":"v","name":"x"},"options":{"sort":"asc"}}])",
       "sheet S operation[0]: unsupported option(s): sort"},
      {"grand total context",
       R"([{"op":"bindGrandTotal","cell":"B3","field":{"view":"v","name":"x"},"options":{"context":"A1"}}])",
       "sheet S operation[0]: unsupported option(s): context"},
      {"count per page", R"([{"op":"bindDimension","cell":"B3","field":{"view":"v","name":"x"},"options":{"countPerPage":10.5}}])",
       "sheet S operation[0]: countPerPage must be * or a positive integer"},
      {"aggregate", R"([{"op":"bindMetric","cell":"B3","field":{"view":"v","name":"x"},"options":{"aggregate":"median"}}])",
       "sheet S operation[0]: unsupported aggregate \"MEDIAN\"; supported aggregates: SUM, COUNT, AVERAGE, MAX, MIN, "
       "PRODUCT, STDDEV, STDDEVP, VAR, VARP"},
      {"subtotal without context", R"([{"op":"bindSubtotal","cell":"B3","field":{"view":"v","name":"x"}}])",
       "sheet S operation[0]: subtotal requires context pointing to a setContextText cell"},
      {"filter and filterBy",
       R"([{"op":"bindMetric","cell":"C3","field":{"view":"v","name":"x"},"options":{"filter":"a>1","filterBy":[{"field":{"view":"v","name":"y"},"cell":"B3"}]}}])",
       "sheet S operation[0]: filter and filterBy cannot be combined on the same binding"},
      {"filterBy empty", R"([{"op":"bindMetric","cell":"C3","field":{"view":"v","name":"x"},"options":{"filterBy":[]}}])",
       "sheet S operation[0]: filterBy must contain at least one item"},
      {"filterBy cell", R"([{"op":"bindMetric","cell":"C3","field":{"view":"v","name":"x"},"options":{"filterBy":[{"field":{"view":"v","name":"y"},"cell":"3B"}]}}])",
       R"(sheet S operation[0]: filterBy[0]: invalid A1 cell reference "3B")"},
      {"filterBy field", R"([{"op":"bindMetric","cell":"C3","field":{"view":"v","name":"x"},"options":{"filterBy":[{"field":{"view":null,"name":"y"},"cell":"B3"}]}}])",
       "sheet S operation[0]: filterBy[0] requires reportField(view, field)"},
      {"context three", R"([{"op":"bindMetric","cell":"C3","field":{"view":"v","name":"x"},"options":{"context":"B3*C2*D1"}}])",
       R"(sheet S operation[0]: context "B3*C2*D1" has 3 parents; at most one left parent and one upper parent are supported)"},
      {"dynamic data field", R"([{"op":"setDynamicFormula","cell":"C3","formula":"=sales.amount+1"}])",
       "sheet S operation[0]: dynamic formula cannot reference data fields; use cell references such as B3/C3"},
      {"dynamic option", R"([{"op":"setDynamicFormula","cell":"C3","formula":"=B3","options":{"sort":"asc"}}])",
       "sheet S operation[0]: dynamic formula only supports context: unsupported option(s): sort"},
      {"context text raw", R"([{"op":"setContextText","cell":"C3","value":"a}}","options":{"context":"B3"}}])",
       "sheet S operation[0]: context text must be plain text, not a template expression"},
      {"context text none", R"([{"op":"setContextText","cell":"C3","value":"a","options":{"context":"None"}}])",
       "sheet S operation[0]: context text requires a template parent cell"},
  });
}

// Operations that need a template sheet, and the limits on them. The last row removed is start +
// count - 1: start 1048576 with count 1 ends on the last row and passes, while count 2 would end
// on 1048577 and fails. Inserting at the last row is refused even without a count.
TEST(WorkbookValidationTest, EditSheets) {
  // A1:A16385 is one cell over the limit for a single style range. The total is counted across
  // sheets: four ranges of 16384 cells make exactly 65536 and pass, and the single cell E1 brings
  // the sum to 65537, so the error names the third operation of the second sheet. Operation
  // numbers start at 0 in each sheet.
  runTable({
      {"edit-only in new sheet", R"([{"op":"clearCell","cell":"B2"}])",
       "sheet S operation[0]: clearCell only applies when editing an existing template sheet (editSheet)"},
      {"overwrite in edit sheet", edit(R"([{"op":"setValue","cell":"B3","value":1,"options":{"overwrite":true}}])"), ""},
      {"unmerge", edit(R"([{"op":"unmerge","range":"B2"}])"), R"(sheet E operation[0]: invalid unmerge range "B2")"},
      {"remove past end", edit(R"([{"op":"removeRows","options":{"start":1048576,"count":2}}])"),
       "sheet E operation[0]: removeRows would delete past the last row (1048576): start 1048576 + count 2"},
      {"remove last row", edit(R"([{"op":"removeRows","options":{"start":1048576,"count":1}}])"), ""},
      {"insert last row", edit(R"([{"op":"insertRows","options":{"start":1048576}}])"),
       "sheet E operation[0]: insertRows start 1048576 must be below the last row (1048576)"},
      {"count zero", edit(R"([{"op":"insertCols","options":{"start":2,"count":0}}])"),
       "sheet E operation[0]: insertCols count must be a positive integer"},
      {"count fraction", edit(R"([{"op":"insertCols","options":{"start":2,"count":1.5}}])"),
       R"(sheet E operation[0]: insertCols count: "count" must be an integer, got 1.5)"},
      {"start missing", edit(R"([{"op":"removeCols","options":{}}])"),
       R"(sheet E operation[0]: removeCols start: missing "start")"},
      {"start text", edit(R"([{"op":"removeCols","options":{"start":"2"}}])"),
       R"(sheet E operation[0]: removeCols start: "start" must be an integer, got string)"},
      {"structural key", edit(R"([{"op":"insertRows","options":{"start":2,"at":1}}])"),
       "sheet E operation[0]: unsupported option(s): at"},
      {"cell style target", edit(R"([{"op":"setCellStyle","range":"A1:B2:C3","style":{"bold":true}}])"),
       R"(sheet E operation[0]: invalid setCellStyle target "A1:B2:C3")"},
      {"cell style area", edit(R"([{"op":"setCellStyle","range":"A1:A16385","style":{"bold":true}}])"),
       "sheet E operation[0]: setCellStyle range A1:A16385 covers 16385 cells (limit 16384); style whole "
       "rows/columns with setRowStyle/setColumnStyle instead"},
      {"cell style empty", edit(R"([{"op":"setCellStyle","cell":"B2"}])"),
       "sheet E operation[0]: setCellStyle requires at least one style attribute"},
      {"cell style total",
       R"({"templatePath":"b.xlsx","sheets":[)"
       R"({"name":"E1","mode":"edit","operations":[{"op":"setCellStyle","range":"A1:A16384","style":{"bold":true}},{"op":"setCellStyle","range":"B1:B16384","style":{"bold":true}}]},)"
       R"({"name":"E2","mode":"edit","operations":[{"op":"setCellStyle","range":"C1:C16384","style":{"bold":true}},{"op":"setCellStyle","range":"D1:D16384","style":{"bold":true}},{"op":"setCellStyle","cell":"E1","style":{"bold":true}}]}]})",
       "sheet E2 operation[2]: the workbook's setCellStyle ranges cover 65537 cells in total (session limit 65536); "
       "style whole rows/columns with setRowStyle/setColumnStyle instead"},
  });
}

// Builds n merges that cannot overlap, one on every second row: i = 0, 1, 2 give A1:B1, A3:B3,
// A5:B5 with the default width. The width is the number of columns the range reaches beyond A and
// is turned into a single letter, so it must stay between 0 and 25.
std::string merges(int n, int width = 1) {
  std::string ops = "[";
  for (int i = 0; i < n; ++i) {
    if (i > 0) ops += ",";
    ops += R"({"op":"merge","range":"A)" + std::to_string(2 * i + 1) + ":" + std::string(1, char('A' + width)) +
           std::to_string(2 * i + 1) + "\"}";
  }
  // The closing bracket is the last character of the text. Callers that need one more operation
  // cut off that character and append their own tail, so nothing may follow it here.
  return ops + "]";
}

// Three separate limits: cells in one merge, cells merged in one sheet, and merges declared in one
// sheet. Each has a case at the limit or a step beyond it. 8192 merges of two cells cover only
// 16384 cells, so the count is what decides there.
TEST(WorkbookValidationTest, MergeLimits) {
  // IV is column 256, so A1:IV256 covers 256 × 256 = 65536 cells and A1:IV257 covers 65792. Four
  // blocks of 65536 make exactly 262144, and the two cells of A1025:A1026 take the sheet past its
  // total. In the overlap case the numbers are positions among all operations: setValue is 0, so
  // the two merges are 1 and 2. ZZZ lies beyond the last column XFD, and a range with such a
  // corner takes no part in the overlap check.
  runTable({
      {"merge 65536 cells", R"([{"op":"merge","range":"A1:IV256"}])", ""},
      {"merge 65537+ cells", R"([{"op":"merge","range":" a1:iv257 "}])",
       "sheet S operation[0]: merge A1:IV257 covers 65792 cells (limit 65536); the xlsx library materializes every "
       "covered cell"},
      {"sheet merged cells",
       R"([{"op":"merge","range":"A1:IV256"},{"op":"merge","range":"A257:IV512"},{"op":"merge","range":"A513:IV768"},{"op":"merge","range":"A769:IV1024"},{"op":"merge","range":"A1025:A1026"}])",
       "sheet S: merges cover more than 262144 cells in total; the xlsx library materializes every covered cell — "
       "reduce the merged area"},
      {"bad range", R"([{"op":"merge","range":"A1"}])", R"(sheet S operation[0]: invalid merge range "A1")"},
      {"overlap", R"([{"op":"setValue","cell":"A1","value":1},{"op":"merge","range":"A1:B2"},{"op":"merge","range":"B2:C3"}])",
       "sheet S operation[2]: merge B2:C3 overlaps A1:B2 conflicts with operation[1]"},
      {"unreadable corner counts but no overlap", R"([{"op":"merge","range":"A1:ZZZ1"},{"op":"merge","range":"A1:B1"}])", ""},
      {"8192 merges", merges(8192), ""},
      {"8193 merges", merges(8193),
       "sheet S declares 8193 merges (limit 8192); the xlsx library normalizes merges pairwise (O(M²)) on every save "
       "— reduce the merge count"},
  });
}

TEST(WorkbookValidationTest, SquaredMergesAndSessionBudget) {
  // 17 sheets of 8,000 merges: 17 × 64,000,000 passes 2^30 at the 17th.
  std::string sheets;
  // 8000 merges stay under the limit of 8192 for one sheet, so no sheet is refused for itself. The
  // squares add up to 16 × 64,000,000 = 1,024,000,000, which is still below 2^30 = 1,073,741,824;
  // the seventeenth sheet brings them to 1,088,000,000.
  const std::string ops = merges(8000);
  for (int i = 0; i < 17; ++i) {
    if (i > 0) sheets += ",";
    sheets += R"({"name":"S)" + std::to_string(i) + R"(","operations":)" + ops + "}";
  }
  EXPECT_EQ(validate(R"({"sheets":[)" + sheets + "]}"),
            "the workbook's sheets declare too many merges in total (pairwise save normalization cost exceeds the "
            "budget); reduce merges or split into separate workbooks");

  // Hidden columns after many merges: each sheet's batch is charged the
  // merges of all sheets so far.
  std::string hidden;
  // Drops the closing bracket of the merge list and appends a hidden column. Column Z lies outside
  // the merged columns A and B; hiding it is what causes the charge to the session budget.
  const std::string hops = merges(8000).substr(0, merges(8000).size() - 1) + R"(,{"op":"setColumnHidden","column":"Z"}])";
  // Sixteen sheets keep the sum of squares within 2^30, so the limit tested above cannot answer
  // first and the session budget is the one that is reached.
  for (int i = 0; i < 16; ++i) {
    if (i > 0) hidden += ",";
    hidden += R"({"name":"H)" + std::to_string(i) + R"(","operations":)" + hops + "}";
  }
  const std::string wb = R"({"sheets":[)" + hidden + "]}";
  // Sheet number k, counted from 0, is charged (k + 1) × 64,000,000: the squares of the sheets
  // before it plus its own. After eleven sheets the sum is 66 × 64,000,000 = 4,224,000,000, under
  // 2^32 = 4,294,967,296. The twelfth brings it to 4,992,000,000, and counting from 0 that sheet
  // is H11.
  EXPECT_EQ(validate(wb),
            "sheet H11: the workbook's edits would re-normalize too many merges during compilation (triangular "
            "snapshot cost exceeds the session budget); reduce merges or hidden ranges, or split into separate "
            "workbooks");
  // The same workbook is valid once skip is set, which shows that the session budget was the only
  // rule it broke.
  EXPECT_EQ(validate(wb, /*skip=*/true), "");
}

// Rules that need the whole sheet: which cell may be the parent of which, what area a block takes
// up, and which cells a filter may name. Cell names are compared without regard to letter case, so
// b3 and B3 are one cell holding two operations, and the context b3*B3 names one parent twice.
TEST(WorkbookValidationTest, TemplateStructure) {
  // The dimensions are kept apart from the cases so that each row of the table shows only how they
  // are combined. A dimension without an expansion option serves as a left parent.
  const std::string dimB3 = R"({"op":"bindDimension","cell":"B3","field":{"view":"region","name":"r"}})";
  // The horizontal expansion makes this cell an upper parent. That is why C4 may name B4 and C2
  // together: one parent to the left and one above.
  const std::string dimC2H =
      R"({"op":"bindDimension","cell":"C2","field":{"view":"time","name":"y"},"options":{"expansion":"horizontal"}})";
  const std::string dimB4 = R"({"op":"bindDimension","cell":"B4","field":{"view":"v","name":"a"}})";
  // In the same column as B4 and expanding the same way, so a cell that names both has two left
  // parents, which is refused.
  const std::string dimB5 = R"({"op":"bindDimension","cell":"B5","field":{"view":"v","name":"b"}})";
  const std::string dimD4 = R"({"op":"bindDimension","cell":"D4","field":{"view":"v","name":"d"}})";
  // A metric in the given cell whose parents are listed in ctx, joined by asterisks; "none" makes
  // a metric without a parent. The view is always sales, which differs from the views of the
  // dimensions above.
  auto metric = [](const std::string& cell, const std::string& ctx) {
    return R"({"op":"bindMetric","cell":")" + cell + R"(","field":{"view":"sales","name":"amount"},"options":{"context":")" + ctx + "\"}}";
  };
  // A block covers the rectangle around its cells. Anchor B3 with member A4 spans A3:B4, whose
  // top-left cell is A3, so the anchor is in the wrong place. B3 with D5 spans B3:D5, and C4 falls
  // inside although it was never added to the block. Parent D4 is refused for a metric in C4 but
  // accepted for a dynamic formula there. A filterBy cell must also be in the context and must
  // bind another view: through a cell of the same view the filter is refused as redundant.
  runTable({
      {"two ops on one cell",
       R"([{"op":"bindDimension","cell":"b3","field":{"view":"v","name":"x"}},{"op":"setContextText","cell":"B3","value":"t","options":{"context":"A1"}}])",
       "sheet S: cell B3 contains multiple template operations (bindDimension and setContextText)"},
      {"left parent", "[" + dimB4 + "," + metric("C4", "B4") + "]", ""},
      {"upper parent", "[" + dimC2H + "," + metric("C4", "C2") + "]", ""},
      {"both parents", "[" + dimB4 + "," + dimC2H + "," + metric("C4", "B4*C2") + "]", ""},
      {"right parent", "[" + dimD4 + "," + metric("C4", "D4") + "]",
       "sheet S: cell C4 context parent D4 must be in its column or to the left (any row)"},
      {"right parent of a formula", "[" + dimD4 + R"(,{"op":"setDynamicFormula","cell":"C4","formula":"=D4*2","options":{"context":"D4"}}])", ""},
      {"two left parents", "[" + dimB4 + "," + dimB5 + "," + metric("C6", "B4*B5") + "]",
       "sheet S: cell C6 has more than one left context parent"},
      {"repeated parent", "[" + dimB3 + "," + metric("C4", "b3*B3") + "]",
       R"(sheet S: cell C4: context "B3*B3" repeats parent B3)"},
      {"parent not template", "[" + metric("C4", "A1") + "]",
       "sheet S: cell C4 context parent A1 is not a template data cell"},
      {"parent not a dimension", "[" + metric("C3", "C2") + "," + metric("C2", "none") + "]",
       "sheet S: cell C3 context parent C2 must be a dimension binding, got bindMetric"},
      {"subtotal ok",
       "[" + dimB3 + R"(,{"op":"setContextText","cell":"B9","value":"Sum","options":{"context":"B3"}},{"op":"bindSubtotal","cell":"D9","field":{"view":"sales","name":"amount"},"options":{"context":"B9"}}])",
       ""},
      {"subtotal other row",
       "[" + dimB3 + R"(,{"op":"setContextText","cell":"B8","value":"Sum","options":{"context":"B3"}},{"op":"bindSubtotal","cell":"D9","field":{"view":"sales","name":"amount"},"options":{"context":"B8"}}])",
       "sheet S: cell D9 subtotal parent B8 must be on the same row to the left"},
      {"context text right", "[" + dimD4 + R"(,{"op":"setContextText","cell":"C5","value":"x","options":{"context":"D4"}}])",
       "sheet S: cell C5 context text parent D4 must be in its column or to the left (any row)"},
      {"block anchor corner",
       R"([{"op":"bindDimension","cell":"B3","block":"B3","field":{"view":"v","name":"x"}},{"op":"bindMetric","cell":"A4","block":"B3","field":{"view":"v","name":"y"},"options":{"context":"B3"}}])",
       "sheet S: block anchor B3 must be at the block's top-left; block spans A3:B4"},
      {"cell in block area",
       R"([{"op":"bindDimension","cell":"B3","block":"B3","field":{"view":"v","name":"x"}},{"op":"bindMetric","cell":"D5","block":"B3","field":{"view":"v","name":"y"},"options":{"context":"B3"}},)" +
           metric("C4", "none") + "]",
       "sheet S: template cell C4 overlaps block B3 (B3:D5); cells inside a repeated block must be added through "
       "the block builder"},
      {"block member context",
       "[" + dimB4 + R"(,{"op":"bindDimension","cell":"B3","block":"B3","field":{"view":"v","name":"x"}},{"op":"bindMetric","cell":"C3","block":"B3","field":{"view":"v","name":"y"},"options":{"context":"B4"}}])",
       "sheet S: block cell C3 must use the block anchor B3 as its only context parent"},
      {"anchor names itself in lower case",
       R"([{"op":"bindDimension","cell":"B3","block":"b3","field":{"view":"v","name":"x"}}])",
       "sheet S: cell B3 belongs to block B3, but the anchor is not a block dimension binding"},
      {"block without anchor", R"([{"op":"bindMetric","cell":"C3","block":"B3","field":{"view":"v","name":"y"},"options":{"context":"B3"}}])",
       "sheet S: cell C3 belongs to block B3, but the anchor is not a block dimension binding"},
      {"filter other view",
       "[" + dimB3 + R"(,{"op":"bindMetric","cell":"C3","field":{"view":"sales","name":"amount"},"options":{"context":"B3","filterBy":[{"field":{"view":"sales","name":"region"},"cell":"b3"}]}}])",
       ""},
      {"filter same view",
       R"([{"op":"bindDimension","cell":"B3","field":{"view":"sales","name":"region"}},{"op":"bindMetric","cell":"C3","field":{"view":"sales","name":"amount"},"options":{"context":"B3","filterBy":[{"field":{"view":"sales","name":"region"},"cell":"B3"}]}}])",
       R"(sheet S: cell C3 filterBy[0] redundantly filters the same view "sales" through B3; use context only for same-view hierarchy/crosstab)"},
      {"filter not in context",
       "[" + dimB3 + R"(,{"op":"bindMetric","cell":"C3","field":{"view":"sales","name":"amount"},"options":{"filterBy":[{"field":{"view":"sales","name":"region"},"cell":"B3"}]}}])",
       "sheet S: cell C3 filterBy[0] cell B3 must also be listed in context"},
      {"filter view mismatch",
       "[" + dimB3 + R"(,{"op":"bindMetric","cell":"C3","field":{"view":"sales","name":"amount"},"options":{"context":"B3","filterBy":[{"field":{"view":"other","name":"region"},"cell":"B3"}]}}])",
       R"(sheet S: cell C3 filterBy[0] field view "other" must match binding view "sales")"},
  });
}

TEST(MergeBudgetTest, Simulation) {
  std::vector<int64_t> charges;
  // Keeps each charge in the order it is made and returns no error, so the simulation runs to its
  // end. The vector is shared by the cases below, which is why it is cleared before each new one.
  auto record = [&](int64_t c) {
    charges.push_back(c);
    return Error();
  };
  // Turns a list of operations into a Sheet without going through validation, so the simulation is
  // tested alone. An empty mode means a new sheet.
  auto sheet = [](const std::string& mode, const std::string& ops) {
    Sheet s;
    s.Mode = mode;
    // The parsed value needs a name of its own: the loop walks the array inside it, so it must
    // live until the loop ends.
    auto v = json::parse(ops);
    for (const json::Value& o : v->asArray()) {
      Operation op;
      // decodeJSON returns an Error, which tests true on failure, so false is the good result
      // here.
      EXPECT_FALSE(decodeJSON(o, op));
      s.Operations.push_back(op);
    }
    return s;
  };
  // A thousand copies of A1:B1. They overlap one another, which validation would refuse, but the
  // simulation is called directly and this test needs only a large number of merges.
  std::vector<mergeRect> base(1000, mergeRect{1, 1, 2, 1});

  // New sheet: 5 merges and a hidden column charge a + 25 once at the end.
  auto n = simulateSheetSession(sheet("", merges(5).substr(0, merges(5).size() - 1) + R"(,{"op":"setColumnHidden","column":"Z"}])"),
                                {}, 7, record);
  // The result is the number of merges the sheet holds at the end. The 7 passed in is the cost
  // carried over from earlier sheets, so the single charge is 7 + 5 × 5 = 32.
  EXPECT_EQ(*n, 5);
  EXPECT_EQ(charges, (std::vector<int64_t>{32}));

  charges.clear();
  // An edit sheet without operations still counts the merges of its base, 1000 here, but charges
  // nothing.
  EXPECT_EQ(*simulateSheetSession(sheet("edit", "[]"), base, 7, record), 1000);
  EXPECT_TRUE(charges.empty());

  charges.clear();
  // The count goes from 1000 to 1001 and 1002 with the first two merges. The unmerge of "A6" is
  // not a readable range and removes nothing, so the last merge ends at 1003.
  EXPECT_EQ(*simulateSheetSession(sheet("edit", R"([{"op":"merge","range":"A5:B5"},{"op":"merge","range":"A6:B6"},{"op":"unmerge","range":"A6"},{"op":"merge","range":"A7:B7"}])"),
                                  base, 7, record),
            1003);
  // The first merge: a (clean); the unmerge (range unreadable): 1,002²; the
  // next merge: a + 1,002².
  EXPECT_EQ(charges, (std::vector<int64_t>{7, 1002 * 1002, 7 + 1002 * 1002}));

  charges.clear();
  std::vector<mergeRect> hundred(100, mergeRect{1, 1, 2, 1});
  // The charges recorded are what these two cases check, not the totals.
  (void)simulateSheetSession(sheet("edit", R"([{"op":"removeRows","options":{"start":50,"count":3}},{"op":"insertRows","options":{"start":1}}])"),
                       hundred, 0, record);
  // The removal and the insertion together leave one entry, not two. The removed rows 50 to 52 lie
  // below the merges, which are in row 1, and the cost carried in is 0, so the amount comes from
  // the sheet's own merges.
  EXPECT_EQ(charges, (std::vector<int64_t>{24876}));

  charges.clear();
  (void)simulateSheetSession(sheet("edit", R"([{"op":"setColumnHidden","column":"B"},{"op":"insertCols","options":{"start":1}}])"),
                       {}, 3, record);
  // With no merges in the sheet the one charge is just the 3 carried over from earlier sheets.
  // Hiding a column and then inserting columns is charged once.
  EXPECT_EQ(charges, (std::vector<int64_t>{3}));

  // A failing charge ends the simulation with its error.
  auto refused = simulateSheetSession(sheet("", R"([{"op":"setColumnHidden","column":"B"}])"), {}, 0,
                                      [](int64_t) { return Error::New("over"); });
  // The callback is asked even though the sheet has no merges and nothing was carried over, since
  // "over" can come only from it. Its error is handed back as the result, with the message
  // unchanged.
  EXPECT_EQ(refused.error().message(), "over");
}

// A rectangle is written as first column, first row, last column, last row. The first argument of
// the two shift methods chooses the axis, true for rows and false for columns; then come the first
// line and the number of lines.
TEST(MergeBudgetTest, StructuralShiftsAndCosts) {
  mergeCostSim sim;
  sim.merges = {{1, 2, 2, 5}, {1, 3, 2, 4}, {1, 4, 2, 6}};
  // Deletes rows 3 and 4. The merge on rows 2 to 5 keeps two of its rows and becomes 2 to 3. The
  // one on rows 3 to 4 disappears with them. The one on rows 4 to 6 loses its first row and moves
  // up to 3 to 4. The order of the remaining merges is kept.
  sim.applyStructuralDelete(true, 3, 2);
  EXPECT_EQ(sim.merges, (std::vector<mergeRect>{{1, 2, 2, 3}, {1, 3, 2, 4}}));

  mergeCostSim row;
  row.merges = {{1, 3, 2, 3}};
  // Rows 4 and 5 lie below the merge, so it stays as it is. Deleting row 3 next takes the only row
  // it has, and it must be dropped instead of being left with its last row before its first.
  row.applyStructuralDelete(true, 4, 2);
  EXPECT_EQ(row.merges, (std::vector<mergeRect>{{1, 3, 2, 3}}));
  row.applyStructuralDelete(true, 3, 1);
  EXPECT_TRUE(row.merges.empty());

  mergeCostSim cols;
  cols.merges = {{3, 1, 4, 2}, {2, 1, 4, 1}};
  // Inserts two columns at column 3. The merge that starts there moves as a whole, from columns 3
  // to 4 to columns 5 to 6. The one that starts in column 2 keeps its start and is stretched
  // across the new columns, from 2 to 4 to 2 to 6.
  cols.applyStructural(false, 3, 2);
  EXPECT_EQ(cols.merges, (std::vector<mergeRect>{{5, 1, 6, 2}, {2, 1, 6, 1}}));

  EXPECT_EQ(hiddenBatchFlattenCost(0, 1, 3, 0), 9);
  EXPECT_EQ(hiddenBatchFlattenCost(2, 1, 3, 10), 675);
  // The square of 2^40 is 2^80, far beyond int64_t, where signed overflow is undefined. Square and
  // sum stop at the largest value instead, so a huge cost still compares as greater than a budget.
  EXPECT_EQ(saturatingSquare(int64_t(1) << 40), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(saturatingAdd(std::numeric_limits<int64_t>::max(), 1), std::numeric_limits<int64_t>::max());
}

TEST(MergeBudgetTest, BudgetBoundaryIsInclusive) {
  // Charges summing to exactly 2^32 pass; one unit more fails. Validation's
  // callback is exercised through a sheet whose hidden-column charge is the
  // prior squared merges: here driven directly.
  int64_t total = 0;
  // The running total is captured by reference, so the two calls below depend on their order. The
  // charge is added before the comparison, and the saturating sum keeps a large total from
  // wrapping to a negative number that would pass. Because the comparison is strict, a total equal
  // to the budget is accepted.
  auto charge = [&](int64_t c) {
    total = saturatingAdd(total, c);
    return total > kSessionBudget ? Error::New("over") : Error();
  };
  // The first call brings the total exactly to the budget and returns no error. The next adds one
  // unit to that same total and must be refused.
  EXPECT_FALSE(charge(kSessionBudget));
  EXPECT_TRUE(charge(1));
}

}  // namespace
}  // namespace tv::report
