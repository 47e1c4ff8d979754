// Edits of a template base saved the way spreadsheet programs save one
// (every formula's result stored, no calculation asked for on load, a
// calculation chain), through the real binary, read back with openpyxl and
// from the parts: an edited base keeps no stored result and no chain, since
// the edit can change any result (names, other sheets, whole columns) and
// move any formula; its calculation settings stay. References that an
// insertion pushes off the sheet read #REF!, a range's end stops at the
// edge, and a range over every row or column stays whole. A base whose
// stored bytes are damaged is named, with its part, and nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/report_template_project.h"

namespace tv::e2e {
namespace {

// The base: sheet Data holds regions and sales in A2:B13 and, in row 20,
// formulas over a global name, a name of the sheet, a removed cell, whole
// columns and rows, the edges of the sheet and an array formula; sheet
// Summary holds formulas over Data (a whole column, a cell, the global
// name), one over nothing of Data, a text result, an error result and a
// plain number.
const std::string kMake = std::string(kRewriteParts) + R"PY(
import sys, re, zipfile, xlsxwriter
out = sys.argv[1]
wb = xlsxwriter.Workbook(out)
data = wb.add_worksheet("Data")
summary = wb.add_worksheet("Summary")
data.write_string("A1", "Region")
data.write_string("B1", "Sales")
for n in range(1, 13):
    data.write_string(n, 0, "r%d" % n)
    data.write_number(n, 1, n * 10)
wb.define_name("GlobalR", "=Data!$B$2:$B$13")
wb.define_name("Data!Sales", "=Data!$A$2:$A$13")
for cell, formula, value in [("D20", "=SUM(GlobalR)", 780), ("E20", "=ROWS(Sales)", 12), ("F20", "=B3*2", 40),
                             ("G20", "=SUM(B:B)", 780), ("H20", "=A1048576+1", 1), ("I20", "=$A$1048576", 0),
                             ("J20", "=SUM(B1:B1048576)", 780), ("K20", "=SUM(B5:B1048570)", 720),
                             ("L20", "=XFD1+1", 1), ("M20", "=SUM(A1:XFD1)", 0)]:
    data.write_formula(cell, formula, None, value)
data.write_array_formula("N20:O20", "{=TRANSPOSE(B2:B3)*2}", None, 20)
for cell, formula, value in [("A1", "=SUM(Data!B:B)", 780), ("A2", "=Data!B5", 50), ("A3", "=SUM(GlobalR)*2", 1560),
                             ("A4", "=1+1", 2), ("A5", "=Data!A2", "r1"), ("A6", "=1/0", "#DIV/0!")]:
    summary.write_formula(cell, formula, None, value)
summary.write_number("B1", 7)
wb.close()
chain = ["D20", "E20", "F20", "G20", "H20", "I20", "J20", "K20", "L20", "M20", "N20"]
def patch(name, x):
    if name == "xl/worksheets/sheet1.xml":
        x = x.replace('<c r="O20"><v>0</v></c>', '<c r="O20"><v>40</v></c>')
    elif name == "xl/workbook.xml":
        x = re.sub(r"<calcPr[^>]*/>", '<calcPr calcId="191029"/>', x)
    elif name == "xl/_rels/workbook.xml.rels":
        x = x.replace("</Relationships>", '<Relationship Id="rId99" Type="http://schemas.openxmlformats.org/'
                      'officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>')
    elif name == "[Content_Types].xml":
        x = x.replace("</Types>", '<Override PartName="/xl/calcChain.xml" ContentType="application/'
                      'vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>')
    return x
rewrite_parts(out, patch)
with zipfile.ZipFile(out, "a", zipfile.ZIP_DEFLATED) as z:
    z.writestr("xl/calcChain.xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
               '<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">' +
               "".join('<c r="%s" i="1"/>' % c for c in chain) +
               "".join('<c r="A%d" i="2"/>' % r for r in range(1, 7)) + "</calcChain>")
)PY";

// Every formula as openpyxl reads it (an array formula with its range),
// the defined names, the results stored for formula cells and the cells of
// array ranges (openpyxl's values), two plain values, what is left of the
// calculation chain and the calculation settings.
constexpr const char* kRead = R"PY(
import sys, re, zipfile, openpyxl
from openpyxl.utils.cell import range_boundaries, get_column_letter
path = sys.argv[1]
wb = openpyxl.load_workbook(path)
results = openpyxl.load_workbook(path, data_only=True)
z = zipfile.ZipFile(path)
lines, stored = [], []
for ws in wb.worksheets:
    shows = []
    for row in ws.iter_rows():
        for c in row:
            v = c.value
            if not (isinstance(v, str) and v.startswith("=")):
                continue
            attrs = ws.formula_attributes.get(c.coordinate, {})
            if attrs.get("t") == "array":
                lines.append("%s!%s {%s} over %s" % (ws.title, c.coordinate, v, attrs["ref"]))
                c1, r1, c2, r2 = range_boundaries(attrs["ref"])
                shows += ["%s%d" % (get_column_letter(x), y) for y in range(r1, r2 + 1) for x in range(c1, c2 + 1)]
            else:
                lines.append("%s!%s %s" % (ws.title, c.coordinate, v))
                shows.append(c.coordinate)
    for ref in shows:
        if results[ws.title][ref].value is not None:
            stored.append("%s!%s=%s" % (ws.title, ref, results[ws.title][ref].value))
for d in wb.defined_names.definedName:
    lines.append("name %s%s: %s" % (d.name, "" if d.localSheetId is None else " (local)", d.attr_text))
lines.append("stored results: %s" % (" ".join(stored) or "none"))
lines.append("plain: Data!B2=%s Summary!B1=%s" % (results["Data"]["B2"].value, results["Summary"]["B1"].value))
names = z.namelist()
chain = [what for what, there in [("part", "xl/calcChain.xml" in names),
                                  ("relationship", "calcChain" in z.read("xl/_rels/workbook.xml.rels").decode()),
                                  ("content type", "calcChain" in z.read("[Content_Types].xml").decode())] if there]
lines.append("calculation chain: %s" % (" ".join(chain) or "none"))
lines.append(re.search(r"<calcPr[^>]*/>", z.read("xl/workbook.xml").decode()).group(0))
print("\n".join(lines))
)PY";

class ReportStoredResultsE2E : public ReportTemplateProject {
 protected:
  void SetUp() override {
    ReportTemplateProject::SetUp();
    makeTemplate(kMake);
  }
};

// What the summary sheet says that no edit of Data changes.
constexpr const char* kSummaryRest = "Summary!A3 =SUM(GlobalR)*2\nSummary!A4 =1+1\n";
constexpr const char* kSettled =
    "calculation chain: none\n"
    "<calcPr calcId=\"191029\"/>\n";

// Items 1 to 3: after each edit every formula reads as worked out by hand,
// no formula cell or array cell of any sheet keeps a stored result (the
// global name, the sheet's own name, the whole column, the other sheet and
// the formula over nothing of Data included), the chain is gone whole and
// the calculation settings are the base's.
TEST_F(ReportStoredResultsE2E, AnEditedBaseKeepsNoStoredResultAndNoChain) {
  // The base holds what a spreadsheet program stores.
  EXPECT_EQ(readWith(kRead, proj_ + "/templates/x.xlsx"),
            "Data!D20 =SUM(GlobalR)\nData!E20 =ROWS(Sales)\nData!F20 =B3*2\nData!G20 =SUM(B:B)\n"
            "Data!H20 =A1048576+1\nData!I20 =$A$1048576\nData!J20 =SUM(B1:B1048576)\nData!K20 =SUM(B5:B1048570)\n"
            "Data!L20 =XFD1+1\nData!M20 =SUM(A1:XFD1)\nData!N20 {=TRANSPOSE(B2:B3)*2} over N20:O20\n"
            "Summary!A1 =SUM(Data!B:B)\nSummary!A2 =Data!B5\n" +
                std::string(kSummaryRest) + "Summary!A5 =Data!A2\nSummary!A6 =1/0\n" +
                "name GlobalR: Data!$B$2:$B$13\nname Sales (local): Data!$A$2:$A$13\n"
                "stored results: Data!D20=780 Data!E20=12 Data!F20=40 Data!G20=780 Data!H20=1 Data!I20=0 "
                "Data!J20=780 Data!K20=720 Data!L20=1 Data!M20=0 Data!N20=20 Data!O20=40 Summary!A1=780 "
                "Summary!A2=50 Summary!A3=1560 Summary!A4=2 Summary!A5=r1 Summary!A6=#DIV/0!\n"
                "plain: Data!B2=10 Summary!B1=7\n"
                "calculation chain: part relationship content type\n"
                "<calcPr calcId=\"191029\"/>\n");

  struct Case {
    const char* edits;
    std::string formulas;
  };
  for (const Case& c : std::vector<Case>{
           // Rows 3 and 4 go, then a row comes before row 10: row 20 ends at
           // 19; B3 is gone; the names' ends and K's start follow; the whole
           // column stays whole.
           {".removeRows(3, 2).insertRows(10, 1)",
            "Data!D19 =SUM(GlobalR)\nData!E19 =ROWS(Sales)\nData!F19 =#REF!*2\nData!G19 =SUM(B:B)\n"
            "Data!H19 =A1048575+1\nData!I19 =$A$1048575\nData!J19 =SUM(B1:B1048576)\nData!K19 =SUM(B3:B1048569)\n"
            "Data!L19 =XFD1+1\nData!M19 =SUM(A1:XFD1)\nData!N19 {=TRANSPOSE(B2:B2)*2} over N19:O19\n"
            "Summary!A1 =SUM(Data!B:B)\nSummary!A2 =Data!B3\n" +
                std::string(kSummaryRest) +
                "Summary!A5 =Data!A2\nSummary!A6 =1/0\n"
                "name GlobalR: Data!$B$2:$B$12\nname Sales (local): Data!$A$2:$A$12\n"
                "stored results: none\nplain: Data!B2=10 Summary!B1=7\n"},
           // Item 3: ten rows at row 3 push row 1,048,576 off the sheet (H and
           // I read #REF!) and K's end to the edge; removing row 1 then takes
           // XFD1 and row 1 itself, while B1:B1048576 stays the whole column.
           {".insertRows(3, 10).removeRows(1, 1)",
            "Data!D29 =SUM(GlobalR)\nData!E29 =ROWS(Sales)\nData!F29 =B12*2\nData!G29 =SUM(B:B)\n"
            "Data!H29 =#REF!+1\nData!I29 =#REF!\nData!J29 =SUM(B1:B1048576)\nData!K29 =SUM(B14:B1048575)\n"
            "Data!L29 =#REF!+1\nData!M29 =SUM(#REF!)\nData!N29 {=TRANSPOSE(B1:B12)*2} over N29:O29\n"
            "Summary!A1 =SUM(Data!B:B)\nSummary!A2 =Data!B14\n" +
                std::string(kSummaryRest) +
                "Summary!A5 =Data!A1\nSummary!A6 =1/0\n"
                "name GlobalR: Data!$B$1:$B$22\nname Sales (local): Data!$A$1:$A$22\n"
                "stored results: none\nplain: Data!B2=None Summary!B1=7\n"},
           // A column before B pushes XFD off the sheet; A1:XFD1 is the whole
           // row and stays whole.
           {".insertCols(2, 1)",
            "Data!E20 =SUM(GlobalR)\nData!F20 =ROWS(Sales)\nData!G20 =C3*2\nData!H20 =SUM(C:C)\n"
            "Data!I20 =A1048576+1\nData!J20 =$A$1048576\nData!K20 =SUM(C1:C1048576)\nData!L20 =SUM(C5:C1048570)\n"
            "Data!M20 =#REF!+1\nData!N20 =SUM(A1:XFD1)\nData!O20 {=TRANSPOSE(C2:C3)*2} over O20:P20\n"
            "Summary!A1 =SUM(Data!C:C)\nSummary!A2 =Data!C5\n" +
                std::string(kSummaryRest) +
                "Summary!A5 =Data!A2\nSummary!A6 =1/0\n"
                "name GlobalR: Data!$C$2:$C$13\nname Sales (local): Data!$A$2:$A$13\n"
                "stored results: none\nplain: Data!B2=None Summary!B1=7\n"},
       }) {
    editSheet("Data", c.edits);
    const std::string xlsx = packedTemplate("out");
    ASSERT_FALSE(xlsx.empty()) << c.edits;
    EXPECT_EQ(readWith(kRead, xlsx), c.formulas + kSettled) << c.edits;
  }
}

// A value written over a cell that formulas read makes their results as
// stale as a structural edit does: they go too, and the chain with them.
// Decompiling the edited template warns of nothing the base did not.
TEST_F(ReportStoredResultsE2E, AValueWrittenDropsResultsAndDecompilingGainsNoWarning) {
  editSheet("Data", ".setValue('B2', 99)");
  const std::string xlsx = packedTemplate("out");
  ASSERT_FALSE(xlsx.empty());
  const std::string read = readWith(kRead, xlsx);
  EXPECT_NE(read.find("Data!D20 =SUM(GlobalR)\n"), std::string::npos) << read;
  EXPECT_NE(read.find("stored results: none\nplain: Data!B2=99 Summary!B1=7\ncalculation chain: none\n"
                      "<calcPr calcId=\"191029\"/>\n"),
            std::string::npos)
      << read;

  RunOutput base = run({"report", "decompile", proj_ + "/templates/x.xlsx"});
  RunOutput edited = run({"report", "decompile", xlsx});
  ASSERT_EQ(base.exitCode, 0) << base.err;
  ASSERT_EQ(edited.exitCode, 0) << edited.err;
  EXPECT_EQ(edited.err, base.err);
}

// Item 4: a base whose stored bytes are damaged names the file and the part
// and calls the workbook corrupt; the pack writes nothing.
TEST_F(ReportStoredResultsE2E, ADamagedPartIsNamedAndNothingIsWritten) {
  const std::string base = proj_ + "/templates/x.xlsx";
  for (const char* part : {"xl/workbook.xml", "xl/worksheets/sheet2.xml"}) {
    makeTemplate(kMake);
    RunOutput damaged = python(R"PY(
import sys
path, name = sys.argv[1], sys.argv[2].encode()
b = bytearray(open(path, "rb").read())
at = b.find(b"PK\x03\x04")
while b[at + 30:at + 30 + len(name)] != name:
    at = b.find(b"PK\x03\x04", at + 1)
data = at + 30 + int.from_bytes(b[at + 26:at + 28], "little") + int.from_bytes(b[at + 28:at + 30], "little")
b[data:data + 4] = b"\x55" * 4
open(path, "wb").write(bytes(b))
)PY",
                               {base, part});
    ASSERT_EQ(damaged.exitCode, 0) << damaged.err;
    editSheet("Data", ".insertRows(3, 1)");
    const std::string zip = tmp_.path() + "/damaged.zip";
    RunOutput packed = run({"pack", proj_, "-o", zip});
    EXPECT_EQ(packed.exitCode, 1) << part;
    EXPECT_NE(packed.err.find(std::string("xlsx part ") + part + " of " + base +
                              " is damaged (Zlib error: data error); the workbook is corrupt"),
              std::string::npos)
        << packed.err;
    EXPECT_FALSE(std::filesystem::exists(zip)) << part;
  }
}

}  // namespace
}  // namespace tv::e2e
