// Template inspection: the file checks, template cells and references, the
// merges and their checks, the parent graph, and one template written by
// openpyxl read back.
#include <gtest/gtest.h>

#include "report/inspect.h"
#include "support/python.h"
#include "support/xlsx_fixture.h"
#include "xlsx/cellref.h"

namespace tv::report {
namespace {

using namespace testsupport;

// Builds small xlsx packages from XML parts in a temporary directory, runs Inspect on them and
// compares the sheets, references, template cells, merges, issues and warnings it returns, or the
// one error it stops with. The tests of the parent graph need no package: withCells fills an
// Inspection by hand and graph passes it to ValidateParentGraph. Some tests hand the result of
// Inspect on to that same check, or to fatalExpressionIssues, as these work on a finished
// inspection. The rest cover refusals: broken packages, bad merges or columns, and inputs whose
// declared, inflated or kept size passes a bound.
TEST(InspectTest, FileChecks) {
  TempDir dir;
  writeZip(dir.file("Report.XLSX"), workbookParts({{"Sheet1", "<sheetData/>"}}));
  EXPECT_TRUE(Inspect(dir.file("Report.XLSX")).ok());

  // None of these files exists, yet the error is about the name, so the extension is checked
  // before the file is opened. The extension must end the last part of the path: dir.xlsx/report
  // is refused, while Report.XLSX above passes in upper case.
  for (const char* name : {"report.xls", "report", "dir.xlsx/report"}) {
    EXPECT_EQ(Inspect(dir.file(name)).error().message(),
              "complex report template must be an .xlsx file: " + dir.file(name));
  }
  writeBytes(dir.file("text.xlsx"), "not a zip");
  // rfind with position 0 tests for a prefix. What follows the colon is the zip reader's own
  // wording and is left open.
  EXPECT_EQ(Inspect(dir.file("text.xlsx")).error().message().rfind("invalid xlsx zip " + dir.file("text.xlsx") + ": ", 0),
            0u);
  // The part is stored under XL/ in upper case and still counts as missing, so part names are
  // matched by letter case.
  writeZip(dir.file("nowb.xlsx"), {{"_rels/.rels", packageRelsXML()}, {"XL/workbook.xml", "<workbook/>"}});
  EXPECT_EQ(Inspect(dir.file("nowb.xlsx")).error().message(),
            "invalid xlsx " + dir.file("nowb.xlsx") + ": xl/workbook.xml is missing");
  auto noRels = workbookParts({{"Sheet1", "<sheetData/>"}});
  // The workbook part is still in the package here, but it is found through _rels/.rels and not
  // assumed at its usual path.
  removePart(noRels, "_rels/.rels");
  writeZip(dir.file("norels.xlsx"), noRels);
  EXPECT_EQ(Inspect(dir.file("norels.xlsx")).error().message(),
            "package has no _rels/.rels; the workbook cannot be located");
}

TEST(InspectTest, TemplateCellsReferencesAndMerges) {
  TempDir dir;
  // Row 3 lists C3 before A3 to show that the results are sorted. T.DIST and STDEV.S look like
  // view.field but are functions and must not become references. The formula in A4 holds its field
  // inside a string literal: that counts as a reference but makes no template cell. The merge
  // C6:A5 is written backwards and comes back as A5:C6.
  const std::string sheet1 =
      "<sheetData>" +
      inlineRow(1, {{"A1", "标题"}, {"B1", "{{sales.region(S=None)}} / {{sales.year(S=None)}}"}}) +
      inlineRow(3, {{"C3", "{{=SUM(sales.amount)(S=None,C=B3)}}"}, {"A3", "{{==B3/C3(S=None)}}"},
              {"D3", "{{goods.name(S=None,F=sales.region*B3)}}"}, {"E3", "{{==T.DIST(B3,2,TRUE)(S=None)}}"},
              {"F3", "{{=STDEV.S(Sales.amount)(S=None)}}"}}) +
      "<row r=\"4\"><c r=\"A4\"><f>\"{{销售.金额}}\"</f><v>0</v></c></row>"
      "</sheetData><mergeCells><mergeCell ref=\"C6:A5\"/><mergeCell ref=\"D5:E5\"/></mergeCells>";
  const std::string sheet2 = "<sheetData>" + inlineRow(2, {{"B2", "{{sales.region(S=Desc)}}"}}) + "</sheetData>";
  writeZip(dir.file("t.xlsx"), workbookParts({{"Sheet1", sheet1}, {"Empty", "<sheetData/>"}, {"Two", sheet2}}));
  auto got = Inspect(dir.file("t.xlsx"));
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->Sheets, (std::vector<std::string>{"Sheet1", "Empty", "Two"}));

  std::vector<std::string> refs;
  for (const Reference& r : got->References) refs.push_back(r.View + "." + r.Field + "|" + r.Usage);
  // Repeated references are listed once, though sales.region stands in B1, in the filter of D3 and
  // on the sheet Two. Letter case counts, so Sales.amount and sales.amount are two entries, with
  // the upper-case one sorted first.
  EXPECT_EQ(refs, (std::vector<std::string>{"Sales.amount|", "goods.name|", "sales.amount|", "sales.region|",
                                            "sales.year|", "销售.金额|"}));

  std::vector<std::string> cells;
  for (const TemplateCell& tc : got->TemplateCells) cells.push_back(tc.Sheet + "!" + tc.Cell);
  // B1 appears twice because it holds two expressions, and both entries carry the whole cell text.
  // Within a sheet the order is by row and then by column.
  EXPECT_EQ(cells, (std::vector<std::string>{"Sheet1!B1", "Sheet1!B1", "Sheet1!A3", "Sheet1!C3", "Sheet1!D3",
                                             "Sheet1!E3", "Sheet1!F3", "Two!B2"}));
  const TemplateCell& first = got->TemplateCells[0];
  EXPECT_EQ(first.Expression, "{{sales.region(S=None)}} / {{sales.year(S=None)}}");
  EXPECT_EQ(got->TemplateCells[1].Expression, first.Expression);
  EXPECT_EQ(*first.Props, (TemplateProps{{"S", "None"}}));
  EXPECT_EQ(*got->TemplateCells[3].Props, (TemplateProps{{"S", "None"}, {"C", "B3"}}));

  // A sheet without merges gets no entry in the map, not an empty list.
  EXPECT_EQ(got->Merges, (std::map<std::string, std::vector<std::string>>{{"Sheet1", {"A5:C6", "D5:E5"}}}));
}

// Cells whose expressions the engine cannot read whole are named, sheet by
// sheet; a cell that holds "}}" alone is read too, and a C= that names a
// cell holding no expression the engine reads loses its parent.
TEST(InspectTest, ExpressionsThatCannotBeRead) {
  TempDir dir;
  // A2 lacks a brace and C2 has no opening pair, so A3, which names both, loses two parents. C3
  // names B2, which can be read, and so brings no issue.
  const std::string sheet1 =
      "<sheetData>" +
      inlineRow(2, {{"A2", "{{sales.区域(S=Asc)}"}, {"B2", "{{sales.amount(S=None)}}"}, {"C2", "合计}}"}}) +
      inlineRow(3, {{"A3", "{{sales.x(S=None,C=A2*C2)}}"}, {"B3", "{{SUM(sales.amount)(S=None)}}"},
                    {"C3", "{{=SUM(sales.amount)(S=None,C=B2)}}"}}) +
      "</sheetData>";
  // A1 names a parent in a later row, so its loss can be judged only once the rest of the sheet is
  // known.
  const std::string sheet2 = "<sheetData>" + inlineRow(1, {{"A1", "{{v.f(C=A2)}}"}, {"B1", "{{v.g(S=Up)}}"}}) +
                             inlineRow(2, {{"A2", "{{v.h"}}) + "</sheetData>";
  writeZip(dir.file("t.xlsx"), workbookParts({{"明细", sheet1}, {"Two", sheet2}}));
  auto got = Inspect(dir.file("t.xlsx"));
  ASSERT_TRUE(got.ok()) << got.error().message();
  std::vector<std::string> issues;
  for (const ExpressionIssue& i : got->ExpressionIssues) {
    issues.push_back(describeExpressionIssue("t.xlsx", i) + (i.Fatal ? " ✗" : " ⚠") + " [" + i.Text + "]");
  }
  // Within a sheet the issues of the texts themselves come first and the lost parents after them,
  // which is why A3 follows B3. A broken text is a warning for its own cell but an error for the
  // cell that names it as parent.
  EXPECT_EQ(issues,
            (std::vector<std::string>{
                R"x(template t.xlsx, sheet "明细", cell A2: the text "{{sales.区域(S=Asc)}" holds "{{" with no "}}" )x"
                R"x(after it, so the engine shows it as it stands ⚠ [{{sales.区域(S=Asc)}])x",
                R"x(template t.xlsx, sheet "明细", cell C2: the text "合计}}" holds "}}" with no "{{" before it, so the )x"
                R"x(engine shows it as it stands ⚠ [合计}}])x",
                R"x(template t.xlsx, sheet "明细", cell B3: expression "{{SUM(sales.amount)(S=None)}}" reads )x"
                R"x("SUM(sales.amount)" as its field, which is not view.field; an aggregate begins with "=": )x"
                R"x({{=SUM(sales.amount)(...)}} ✗ [{{SUM(sales.amount)(S=None)}}])x",
                R"x(template t.xlsx, sheet "明细", cell A3: names A2 as its parent (C=A2*C2), but the engine reads no )x"
                R"x(expression in A2: the text "{{sales.区域(S=Asc)}" holds "{{" with no "}}" after it (a "}" is )x"
                R"x(missing), so the parent is lost ✗ [{{sales.x(S=None,C=A2*C2)}}])x",
                R"x(template t.xlsx, sheet "明细", cell A3: names C2 as its parent (C=A2*C2), but the engine reads no )x"
                R"x(expression in C2: the text "合计}}" holds "}}" with no "{{" before it, so the parent is lost ✗ )x"
                R"x([{{sales.x(S=None,C=A2*C2)}}])x",
                R"x(template t.xlsx, sheet "Two", cell B1: expression "{{v.g(S=Up)}}" has the prop S=Up; S takes )x"
                R"x(None, Asc or Desc ⚠ [{{v.g(S=Up)}}])x",
                R"x(template t.xlsx, sheet "Two", cell A2: the text "{{v.h" holds "{{" with no "}}" after it, so the )x"
                R"x(engine shows it as it stands ⚠ [{{v.h])x",
                R"x(template t.xlsx, sheet "Two", cell A1: names A2 as its parent (C=A2), but the engine reads no )x"
                R"x(expression in A2: the text "{{v.h" holds "{{" with no "}}" after it, so the parent is lost ✗ )x"
                R"x([{{v.f(C=A2)}}])x",
            }));
  // The error spells out the first fatal issue and counts the others: B3, A3 twice and A1 of Two
  // make four, hence "and 3 more". Warnings are not counted.
  EXPECT_EQ(fatalExpressionIssues("t.xlsx", got->ExpressionIssues).message(),
            R"x(template t.xlsx, sheet "明细", cell B3: expression "{{SUM(sales.amount)(S=None)}}" reads )x"
            R"x("SUM(sales.amount)" as its field, which is not view.field; an aggregate begins with "=": )x"
            R"x({{=SUM(sales.amount)(...)}} (and 3 more; report inspect lists them all))x");
  // The cells the engine shows as plain text stay out of the template cells
  // and the parent graph.
  std::vector<std::string> cells;
  for (const TemplateCell& tc : got->TemplateCells) cells.push_back(tc.Sheet + "!" + tc.Cell);
  // Being fatal does not remove a cell: B3 and A3 stay in the list. A2, C2 and Two!A2 are missing
  // since no expression can be read in them.
  EXPECT_EQ(cells, (std::vector<std::string>{"明细!B2", "明细!A3", "明细!B3", "明细!C3", "Two!A1", "Two!B1"}));
  EXPECT_FALSE(ValidateParentGraph(&*got));
  // The first two issues are warnings, so no error results from them.
  EXPECT_FALSE(fatalExpressionIssues("t.xlsx", {got->ExpressionIssues[0], got->ExpressionIssues[1]}));
}

TEST(InspectTest, SheetLevelRefusals) {
  TempDir dir;
  struct Case {
    std::string body;
    std::string want;
  };
  // A1:B2 and B2:C3 share the cell B2, which is enough for an overlap. In the second row a merge
  // of one cell is refused, as is XFE2, whose column is 16385 where a sheet ends at XFD, 16384.
  // Both bad refs are gathered into one message, in upper case.
  for (const Case& c : {
           Case{"<sheetData/><mergeCells><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"B2:C3\"/></mergeCells>",
                "sheet Data has overlapping merges (B2:C3 overlaps A1:B2); fix the template before publishing"},
           Case{"<sheetData/><mergeCells><mergeCell ref=\"a1\"/><mergeCell ref=\"A1:XFE2\"/></mergeCells>",
                "sheet Data has invalid merge refs: A1, A1:XFE2"},
           Case{"<cols><col min=\"0\" max=\"2\"/></cols><sheetData/>",
                "sheet Data has column definitions outside 1..16384 (min=0 max=2); fix the template before "
                "publishing"},
           Case{"<sheetData><row r=\"bad\"/></sheetData>",
                "scan sheet Data: decode worksheet xl/worksheets/sheet1.xml: attribute r of <row>: cannot read "
                "\"bad\" as integer"},
       }) {
    writeZip(dir.file("t.xlsx"), workbookParts({{"Data", c.body}}));
    auto got = Inspect(dir.file("t.xlsx"));
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(InspectTest, ZipBombInASheetIsRefused) {
  TempDir dir;
  auto parts = workbookParts({{"Data", "<sheetData/>" + std::string(size_t(1) << 20, ' ')}});
  writeZip(dir.file("bomb.xlsx"), parts);
  // Only the declared size is changed, to a number that still fits the 32-bit size field of a zip
  // entry. The sheet really holds about 1 MiB, so the refusal comes from the declaration and not
  // from the bytes inflated.
  patchDeclaredSize(dir.file("bomb.xlsx"), "xl/worksheets/sheet1.xml", 4000000000u);
  auto got = Inspect(dir.file("bomb.xlsx"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "scan sheet Data: xlsx part xl/worksheets/sheet1.xml declares 4000000000 bytes (limit 67108864); the "
            "package cannot be read safely")
      << got.error().message();
}

// Makes an Inspection without a file. Empty props stand for a template cell that has none, and
// other props are wrapped as x(...) because parseTemplateProps reads a closing parenthesised
// group.
Inspection withCells(const std::vector<std::pair<std::string, std::string>>& cells, const std::string& sheet = "Sheet1") {
  Inspection in;
  in.Sheets = {sheet};
  for (const auto& [cell, props] : cells) {
    in.TemplateCells.push_back({sheet, cell, "", props.empty() ? std::nullopt : parseTemplateProps("x(" + props + ")")});
  }
  return in;
}

// Turns the absence of an error into an empty string, so that a test can compare both outcomes in
// one way.
std::string graph(const Inspection& in) {
  Error e = ValidateParentGraph(&in);
  return e ? e.message() : "";
}

// The nearest template cell to the left on the same row comes first, and the nearest one above in
// the column is the fallback. For C3 that gives A3 although C1 stands above it, and B3 once that
// is added. C2 has nothing to its left and takes C1. A cell is not its own parent, so A3 gets
// none, and a name that is no cell reference gets none either.
TEST(InspectTest, DefaultParents) {
  TemplateCellIndex cells;
  for (const char* name : {"A3", "C1", "B7"}) cells.add(name);
  EXPECT_EQ(InferDefaultParent("C3", cells), "A3");
  cells.add("B3");
  EXPECT_EQ(InferDefaultParent("C3", cells), "B3");
  EXPECT_EQ(InferDefaultParent("C2", cells), "C1");
  EXPECT_EQ(InferDefaultParent("B9", cells), "B7");
  EXPECT_EQ(InferDefaultParent("A1", cells), "");
  EXPECT_EQ(InferDefaultParent("A3", cells), "");
  EXPECT_EQ(InferDefaultParent("bad", cells), "");
}

TEST(InspectTest, ParentGraph) {
  const std::string cycleTail =
      "; add an explicit context (or C=None) so GcExcel default-parent inheritance cannot point backwards";
  EXPECT_EQ(ValidateParentGraph(nullptr).message(), "");
  // B1 has no C prop and so inherits its left neighbour A1, while A1 names B1. One explicit and
  // one inherited parent close the cycle, which is why the message suggests an explicit context.
  EXPECT_EQ(graph(withCells({{"A1", "S=None,C=B1"}, {"B1", "S=None"}})),
            "template parent cells form a cycle: Sheet1!A1->Sheet1!B1->Sheet1!A1" + cycleTail);
  // C=None on A1 stops the walk there, so B1 may inherit A1 without closing a circle.
  EXPECT_EQ(graph(withCells({{"A1", "C=None"}, {"B1", ""}})), "");
  EXPECT_EQ(graph(withCells({{"A1", "C=Z9"}, {"B1", ""}})), "");  // Z9 holds no template expression
  EXPECT_EQ(graph(withCells({{"B2", "C=b2"}})), "template cell Sheet1!B2 uses itself as context parent");
  // Both parents of A1 are followed. B2 ends at None and is left out of the reported path, while
  // C3 leads back to A1.
  EXPECT_EQ(graph(withCells({{"A1", "C=B2*C3"}, {"B2", "C=none"}, {"C3", "C=A1"}})),
            "template parent cells form a cycle: Sheet1!A1->Sheet1!C3->Sheet1!A1" + cycleTail);
  // The path runs from the start of the search that met the cycle.
  EXPECT_EQ(graph(withCells({{"A1", "C=B5"}, {"B5", "C=C5"}, {"C5", "C=D5"}, {"D5", "C=C5"}})),
            "template parent cells form a cycle: Sheet1!A1->Sheet1!B5->Sheet1!C5->Sheet1!D5->Sheet1!C5" + cycleTail);
  // A later template cell of the same name replaces the earlier one.
  EXPECT_EQ(graph(withCells({{"A1", "C=B1"}, {"B1", ""}, {"B1", "C=None"}})), "");
}

TEST(InspectTest, LongInheritedChainHasNoCycle) {
  // Each cell inherits the one above it: a chain far deeper than a
  // recursive search could follow.
  std::vector<std::pair<std::string, std::string>> cells;
  // Gives A1 to A60000. Column A has nothing to its left, so each cell after the first takes the
  // one above, down to A1, which has no parent.
  for (int r = 1; r <= 60000; ++r) cells.push_back({xlsx::coordinatesToCellName(1, r), ""});
  EXPECT_EQ(graph(withCells(cells)), "");
}

// One template written by openpyxl, read back.
TEST(InspectTest, ReadsAWorkbookWrittenByOpenpyxl) {
  TempDir dir;
  // C2 holds an ordinary formula, which must yield neither a template cell nor a reference. On the
  // second sheet B3 is assigned before B2, yet the result is expected in row order.
  const std::string script = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "报表"
ws["A1"] = "地区"
ws["A2"] = "{{sales.region(S=Asc,E=H)}}"
ws["B2"] = "{{=SUM(sales.amount)(S=None,C=A2)}}"
ws["C2"] = "=SUM(B2:B9)"
ws.merge_cells("A4:B5")
ws.merge_cells("D1:E3")
other = wb.create_sheet("Other")
other["B3"] = "Total {{(C=B2)}}"
other["B2"] = "{{goods.name(S=None)}}"
wb.save(sys.argv[1])
)PY";
  const std::string out = dir.file("openpyxl.xlsx");
  const int status = runPython(script, {out});
  // A separate status tells a Python that could not be started from a script that ran and failed,
  // so the two assertions give different hints.
  ASSERT_NE(status, kPythonNotStarted) << "python3-openpyxl is a test dependency (scripts/install-deps.sh)";
  ASSERT_EQ(status, 0) << "writing the fixture with openpyxl failed; install python3-openpyxl (scripts/install-deps.sh)";

  auto got = Inspect(out);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->Sheets, (std::vector<std::string>{"报表", "Other"}));
  std::vector<std::string> cells;
  for (const TemplateCell& tc : got->TemplateCells) cells.push_back(tc.Sheet + "!" + tc.Cell + " " + tc.Expression);
  EXPECT_EQ(cells, (std::vector<std::string>{"报表!A2 {{sales.region(S=Asc,E=H)}}",
                                             "报表!B2 {{=SUM(sales.amount)(S=None,C=A2)}}",
                                             "Other!B2 {{goods.name(S=None)}}", "Other!B3 Total {{(C=B2)}}"}));
  EXPECT_EQ(*got->TemplateCells[0].Props, (TemplateProps{{"S", "Asc"}, {"E", "H"}}));
  std::vector<std::string> refs;
  for (const Reference& r : got->References) refs.push_back(r.View + "." + r.Field);
  EXPECT_EQ(refs, (std::vector<std::string>{"goods.name", "sales.amount", "sales.region"}));
  EXPECT_EQ(got->Merges, (std::map<std::string, std::vector<std::string>>{{"报表", {"A4:B5", "D1:E3"}}}));
  EXPECT_EQ(ValidateParentGraph(&*got).message(), "");
}


// Sheets whose names differ only in letter case keep their own template
// cells and merges; a name listed twice is refused.
TEST(InspectTest, SheetNamesThatDifferOnlyInCase) {
  TempDir dir;
  // The cells and merges of the two sheets lie in different places, so a lookup that ignored
  // letter case would show up as lost or mixed entries.
  writeZip(dir.file("t.xlsx"),
           workbookParts({{"Data", "<sheetData>" + inlineRow(1, {{"A1", "{{a.lower}}"}}) +
                                       "</sheetData><mergeCells><mergeCell ref=\"A1:B1\"/></mergeCells>"},
                          {"DATA", "<sheetData>" + inlineRow(2, {{"B2", "{{a.upper}}"}}) +
                                       "</sheetData><mergeCells><mergeCell ref=\"C3:D4\"/></mergeCells>"}}));
  auto got = Inspect(dir.file("t.xlsx"));
  ASSERT_TRUE(got.ok()) << got.error().message();
  std::vector<std::string> cells;
  for (const TemplateCell& tc : got->TemplateCells) cells.push_back(tc.Sheet + "!" + tc.Cell + "=" + tc.Expression);
  EXPECT_EQ(cells, (std::vector<std::string>{"Data!A1={{a.lower}}", "DATA!B2={{a.upper}}"}));
  EXPECT_EQ(got->Merges, (std::map<std::string, std::vector<std::string>>{{"Data", {"A1:B1"}}, {"DATA", {"C3:D4"}}}));
  EXPECT_TRUE(got->Warnings.empty());

  writeZip(dir.file("twice.xlsx"), workbookParts({{"Data", "<sheetData/>"}, {"Data", "<sheetData/>"}}));
  EXPECT_EQ(Inspect(dir.file("twice.xlsx")).error().message(),
            "the workbook lists the sheet name \"Data\" twice; the template cannot be read faithfully");
}

// A cell outside the sheet is left out and a repeated cell is read once (its
// first entry), each with a warning naming the sheet and the cell.
TEST(InspectTest, CellsOutsideTheSheetAndRepeatedCells) {
  TempDir dir;
  // XFD1048577 is one row past the last row, 1048576, and A0 has a row number below 1. The second
  // row element repeats row 1 and its A1 with another text, v.second, which must not replace
  // v.first.
  writeZip(dir.file("t.xlsx"),
           workbookParts({{"Data", "<sheetData><row r=\"1\">" + inlineCell("A1", "{{v.first}}") +
                                       inlineCell("XFD1048577", "{{v.past}}") + inlineCell("A0", "{{v.zero}}") +
                                       "</row><row r=\"1\">" + inlineCell("A1", "{{v.second}}") +
                                       "</row></sheetData>"}}));
  auto got = Inspect(dir.file("t.xlsx"));
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_EQ(got->TemplateCells.size(), 1u);
  EXPECT_EQ(got->TemplateCells[0].Cell, "A1");
  EXPECT_EQ(got->TemplateCells[0].Expression, "{{v.first}}");
  // The cells left out add no references either, so v.past, v.zero and v.second do not appear.
  ASSERT_EQ(got->References.size(), 1u);
  EXPECT_EQ(got->References[0].Field, "first");
  EXPECT_EQ(got->Warnings,
            (std::vector<std::string>{
                "sheet Data: cell reference \"XFD1048577\" names no cell of the sheet (A1 to XFD1048576); the cell "
                "is left out",
                "sheet Data: cell reference \"A0\" names no cell of the sheet (A1 to XFD1048576); the cell is left out",
                "sheet Data: cell A1 is listed more than once; only its first entry is read"}));
}

// Sheets that all name one large worksheet part are read until what the
// inspection inflated in all passes its bound, not once per sheet without
// end.
TEST(InspectTest, InflatedBytesAreBoundedInAll) {
  TempDir dir;
  std::vector<FixtureSheet> sheets;
  // The 40 MiB part stays under the bound of 64 MiB for a single part. Reading it once for each of
  // the 14 sheets comes to 560 MiB, below the total bound of 1024 MiB, so the refusal depends on
  // sheets being inflated about twice, 28 times 40 being 1120. If the inspection came to read a
  // sheet fewer times, this count would have to grow.
  for (int i = 0; i < 14; ++i) {
    sheets.push_back({"S" + std::to_string(i), i == 0 ? "<sheetData/>" + std::string(size_t(40) << 20, ' ') : ""});
  }
  auto parts = workbookParts(sheets);
  std::string rels;
  for (int i = 1; i <= 14; ++i) {
    // The 14 relationships point at the same sheet1.xml, and the parts of the other sheets are
    // removed. The package thus stores the large part once while the workbook lists it 14 times.
    rels += "<Relationship Id=\"rId" + std::to_string(i) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet1.xml\"/>";
    if (i > 1) removePart(parts, "xl/worksheets/sheet" + std::to_string(i) + ".xml");
  }
  setPart(parts, "xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
              "</Relationships>");
  writeZip(dir.file("t.xlsx"), parts);
  auto got = Inspect(dir.file("t.xlsx"));
  ASSERT_FALSE(got.ok());
  // A search is used instead of an exact comparison, so the test does not fix at which sheet the
  // bound is passed.
  EXPECT_NE(got.error().message().find("xlsx package inflates to more than 1073741824 bytes in all; the package "
                                       "cannot be read safely"),
            std::string::npos)
      << got.error().message();
}

// What an inspection keeps is bounded: a shared string of many expressions
// that many cells show (each expression a template cell holding the whole
// text) is refused once the kept texts pass the bound, not held whole.
TEST(InspectTest, KeptTemplateTextIsBounded) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "{{a}}";  // 20,000 bytes, 4,000 template cells per cell
  std::string rows = "<sheetData>";
  for (int r = 1; r <= 400; ++r) {
    // The type "s" makes the value 0 an index into the shared strings, so 400 cells show the long
    // text while the file stores it once.
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>0</v></c></row>";
  }
  writeZip(dir.file("t.xlsx"), workbookParts({{"Data", rows + "</sheetData>"}}, {text}));
  auto got = Inspect(dir.file("t.xlsx"));
  ASSERT_FALSE(got.ok());
  // With 20,000 bytes kept for each expression, the bound of 67,108,864 bytes is passed after
  // about 3,355 expressions, fewer than the 4,000 that a single cell holds. The refusal therefore
  // has to come while the expressions of one cell are being added, not after the sheet is done.
  EXPECT_EQ(got.error().message(),
            "sheet Data: the template cells, references and merged ranges of the template exceed 67108864 bytes; "
            "the template cannot be inspected safely");
}

}  // namespace
}  // namespace tv::report
