// Two pivot tables over one cache, written by hand beside a workbook that
// openpyxl makes: Data!A1:F9 holds ID, Region, Product, Quarter, Qty and
// Note; on Report, "PTD1" lists Region down and "PTD2" lists Product
// across, filtered by Quarter; both sum Qty, and ID and Note stand in no
// area. A column
// inserted into the source with a header that a refresh numbers by position
// is warned of for each pivot table whose field changes, and only those; a
// change every table sees names them all. Through the real binary, comparing
// whole standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/report_template_project.h"

namespace tv::e2e {
namespace {

// Python: the workbook at sys.argv[1].
constexpr const char* kTwoTablesOneCache = R"PY(
import sys, zipfile, openpyxl
path = sys.argv[1]
wb = openpyxl.Workbook()
data = wb.active
data.title = "Data"
rows = [("ID", "Region", "Product", "Quarter", "Qty", "Note"),
        (1, "East", "Pen", "Q1", 3, "a"), (2, "East", "Ink", "Q2", 5, "b"), (3, "West", "Pen", "Q1", 7, "c"),
        (4, "West", "Ink", "Q2", 2, "d"), (5, "East", "Pen", "Q2", 4, "e"), (6, "West", "Pen", "Q2", 6, "f"),
        (7, "East", "Ink", "Q1", 1, "g"), (8, "West", "Ink", "Q1", 8, "h")]
for r in rows:
    data.append(r)
wb.create_sheet("Report")
wb.save(path)

def items(values):
    return "".join('<s v="%s"/>' % v for v in values)
regions, products, quarters = ["East", "West"], ["Pen", "Ink"], ["Q1", "Q2"]
notes = [r[5] for r in rows[1:]]
main = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
cache = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<pivotCacheDefinition %s %s r:id="rId1" '
         'recordCount="8"><cacheSource type="worksheet"><worksheetSource ref="A1:F9" sheet="Data"/></cacheSource>'
         '<cacheFields count="6">'
         '<cacheField name="ID" numFmtId="0"><sharedItems containsSemiMixedTypes="0" containsString="0" '
         'containsNumber="1" containsInteger="1" minValue="1" maxValue="8"/></cacheField>'
         '<cacheField name="Region" numFmtId="0"><sharedItems count="2">%s</sharedItems></cacheField>'
         '<cacheField name="Product" numFmtId="0"><sharedItems count="2">%s</sharedItems></cacheField>'
         '<cacheField name="Quarter" numFmtId="0"><sharedItems count="2">%s</sharedItems></cacheField>'
         '<cacheField name="Qty" numFmtId="0"><sharedItems containsSemiMixedTypes="0" containsString="0" '
         'containsNumber="1" containsInteger="1" minValue="1" maxValue="8"/></cacheField>'
         '<cacheField name="Note" numFmtId="0"><sharedItems count="8">%s</sharedItems></cacheField>'
         '</cacheFields></pivotCacheDefinition>') % (main, rel, items(regions), items(products), items(quarters),
                                                     items(notes))
records = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<pivotCacheRecords %s count="8">' % main
for r in rows[1:]:
    records += '<r><n v="%d"/><x v="%d"/><x v="%d"/><x v="%d"/><n v="%d"/><x v="%d"/></r>' % (
        r[0], regions.index(r[1]), products.index(r[2]), quarters.index(r[3]), r[4], notes.index(r[5]))
records += "</pivotCacheRecords>"

def field(axis, count):
    if axis is None:
        return '<pivotField showAll="0"/>'
    its = "".join('<item x="%d"/>' % i for i in range(count)) + '<item t="default"/>'
    return '<pivotField axis="%s" showAll="0"><items count="%d">%s</items></pivotField>' % (axis, count + 1, its)
data_field = '<pivotField dataField="1" showAll="0"/>'
ptd1 = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<pivotTableDefinition %s name="PTD1" cacheId="1" '
        'dataCaption="Values"><location ref="A3:B6" firstHeaderRow="1" firstDataRow="1" firstDataCol="1"/>'
        '<pivotFields count="6">%s%s%s%s%s%s</pivotFields><rowFields count="1"><field x="1"/></rowFields>'
        '<dataFields count="1"><dataField name="Sum of Qty" fld="4" subtotal="sum"/></dataFields>'
        '</pivotTableDefinition>') % (main, field(None, 0), field("axisRow", 2), field(None, 0), field(None, 0),
                                      data_field, field(None, 0))
ptd2 = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<pivotTableDefinition %s name="PTD2" cacheId="1" '
        'dataCaption="Values"><location ref="D5:F7" firstHeaderRow="1" firstDataRow="2" firstDataCol="0" '
        'rowPageCount="1" colPageCount="1"/><pivotFields count="6">%s%s%s%s%s%s</pivotFields>'
        '<colFields count="1"><field x="2"/></colFields><pageFields count="1"><pageField fld="3" hier="-1"/>'
        '</pageFields><dataFields count="1"><dataField name="Sum of Qty" fld="4" subtotal="sum"/></dataFields>'
        '</pivotTableDefinition>') % (main, field(None, 0), field(None, 0), field("axisCol", 2), field("axisPage", 2),
                                      data_field, field(None, 0))

def rels(*targets):
    out = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships '
           'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">')
    for i, (kind, target) in enumerate(targets):
        out += ('<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                'relationships/%s" Target="%s"/>') % (i + 1, kind, target)
    return out + "</Relationships>"

added = {
    "xl/pivotCache/pivotCacheDefinition1.xml": cache,
    "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels": rels(("pivotCacheRecords", "pivotCacheRecords1.xml")),
    "xl/pivotCache/pivotCacheRecords1.xml": records,
    "xl/pivotTables/pivotTable1.xml": ptd1,
    "xl/pivotTables/pivotTable2.xml": ptd2,
    "xl/pivotTables/_rels/pivotTable1.xml.rels": rels(("pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml")),
    "xl/pivotTables/_rels/pivotTable2.xml.rels": rels(("pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml")),
    "xl/worksheets/_rels/sheet2.xml.rels": rels(("pivotTable", "../pivotTables/pivotTable1.xml"),
                                                ("pivotTable", "../pivotTables/pivotTable2.xml")),
}
types = {
    "/xl/pivotCache/pivotCacheDefinition1.xml": "pivotCacheDefinition",
    "/xl/pivotCache/pivotCacheRecords1.xml": "pivotCacheRecords",
    "/xl/pivotTables/pivotTable1.xml": "pivotTable",
    "/xl/pivotTables/pivotTable2.xml": "pivotTable",
}
z = zipfile.ZipFile(path)
parts = [(i.filename, z.read(i.filename).decode()) for i in z.infolist()]
z.close()
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as w:
    for name, x in parts:
        if name == "xl/workbook.xml":
            x = x.replace("</workbook>", '<pivotCaches><pivotCache cacheId="1" r:id="rIdPivot1"/></pivotCaches></workbook>')
        elif name == "xl/_rels/workbook.xml.rels":
            x = x.replace("</Relationships>", '<Relationship Id="rIdPivot1" Type="http://schemas.openxmlformats.org/'
                          'officeDocument/2006/relationships/pivotCacheDefinition" '
                          'Target="pivotCache/pivotCacheDefinition1.xml"/></Relationships>')
        elif name == "[Content_Types].xml":
            x = x.replace("</Types>", "".join(
                '<Override PartName="%s" ContentType="application/vnd.openxmlformats-officedocument.'
                'spreadsheetml.%s+xml"/>' % (p, t) for p, t in types.items()) + "</Types>")
        w.writestr(name, x)
    for name, x in added.items():
        w.writestr(name, x)
)PY";

// Googletest builds a new fixture object for each test, so the workbook is made anew for every
// TEST_F here. The cases inside one test share that workbook, and their expected texts count on it
// staying unedited: each one starts from the six source columns A1:F9.
class ReportPivotSharedCacheE2E : public ReportTemplateProject {
 protected:
  // The base SetUp runs first because it prepares the project that the template is then made for;
  // ReportPivotProject keeps the same order before it touches proj_.
  void SetUp() override {
    ReportTemplateProject::SetUp();
    // The script saves a plain workbook with openpyxl, then reads every part into memory before it
    // reopens the same path for writing, since opening a zip with "w" empties it. The rewrite adds
    // the pivot parts and registers them in the workbook, its relationships and the content types.
    // Report is the second sheet created, so its relationships go into sheet2.xml.rels, and that
    // is what puts both tables on Report.
    makeTemplate(kTwoTablesOneCache);
  }
};

// Name and range repeat the name and location ref that the script gives ptd1, so the two must
// change together. A3:B6 is four rows: the header, East, West and the grand total.
constexpr const char* kPTD1 = "the pivot table \"PTD1\" on A3:B6 of sheet Report";
// Must match ptd2 in the script in the same way. D5:F7 is three columns wide, for Pen, Ink and the
// total. The Quarter filter is a page field, which a location ref leaves out, so the filter cell
// is not part of the range quoted in messages.
constexpr const char* kPTD2 = "the pivot table \"PTD2\" on D5:F7 of sheet Report";

// The warning of the new column, headed like the field to its right, for
// the pivot tables `tables`, with what they show after a refresh.
std::string renamed(const std::string& column, const std::string& field, const std::string& tables,
                    const std::string& seen) {
  // The range is fixed at A1:G9 because each case inserts exactly one column inside A1:F9. The
  // suffix is fixed at 2 because the name then occurs twice: with a new Region at B the headers
  // run ID, Region, Region, Product, so the left one keeps the name and the old field, now at C,
  // becomes Region2. The text ends in a newline so that it can be set between two other lines of
  // standard error.
  return "⚠ card r00000000000000000000001 (RT): the new column " + column + " of Data!A1:G9, the source of " +
         tables + ", is headed \"" + field + "\" like the pivot field \"" + field +
         "\" to its right: a spreadsheet program that refreshes the pivot table numbers repeated names by position, "
         "so the field \"" + field + "\" will be renamed \"" + field + "2\": " + seen +
         "; give the new column a header of its own\n";
}

// Each inserted header repeats a field that plays a different part in the two tables, so the names
// in the warning show whether the tables are told apart. The last two cases are the controls: a
// unique header must give no warning, and an empty one must give a different warning for both
// tables.
TEST_F(ReportPivotSharedCacheE2E, EachPivotTableWhoseFieldChangesIsNamed) {
  // The expected order is fixed too: PTD1 comes before PTD2 wherever both are named.
  const std::string both = std::string(kPTD1) + " and " + kPTD2;
  // Starts with a space because it follows the quoted table name directly. A data field has a
  // caption of its own, "Sum of Qty", stored in the pivot table and not in the cache field, so
  // renaming Qty to Qty2 leaves the caption as it was. The other areas show the field name itself,
  // and their texts say it changes.
  const std::string keeps = " it keeps that caption, but LibreOffice ties it to the new column once that data field "
                            "is edited";
  // `edits` is a chain of calls on the sheet, beginning with its dot; `warned` is the complete
  // warning with its final newline, or empty when none is due.
  struct Case {
    std::string edits, warned;
  };
  // Columns count from 1 in insertCols but from 0 in the pivot XML: Product is column 3 (C) here
  // and field 2 in ptd2. A column inserted at a field's own position pushes that field right, so
  // after insertCols(3, 1) the new C1 stands just left of the old Product, now in D. The header is
  // set in row 1, the first row of the source range, which holds the field names.
  for (const Case& c : std::vector<Case>{
           // A column field of PTD2: PTD1 does not show Product.
           {".insertCols(3, 1).setValue('C1', 'Product')",
            renamed("C", "Product", kPTD2, "as a column field, the table shows \"Product2\" where it showed \"Product\"")},
           {".insertCols(4, 1).setValue('D1', 'Quarter')",
            renamed("D", "Quarter", kPTD2, "as a filter field, the table shows \"Quarter2\" where it showed \"Quarter\"")},
           {".insertCols(2, 1).setValue('B1', 'Region')",
            renamed("B", "Region", kPTD1, "as a row field, the table shows \"Region2\" where it showed \"Region\"")},
           // The data field of both: each table is named.
           {".insertCols(5, 1).setValue('E1', 'Qty')",
            renamed("E", "Qty", both,
                    "as the data field \"Sum of Qty\" of \"PTD1\"" + keeps + "; as the data field \"Sum of Qty\" of "
                    "\"PTD2\"" + keeps)},
           // In no area: every table's field list changes.
           {".insertCols(6, 1).setValue('F1', 'Note')",
            renamed("F", "Note", both, "it stands in no area of the tables, so only their field lists show \"Note2\"")},
           // A header of its own: nothing to tell.
           {".insertCols(3, 1).setValue('C1', 'Discount')", ""},
           // No header: the source of both.
           {".insertCols(3, 1)",
            "⚠ card r00000000000000000000001 (RT): the header cell C1 of Data!A1:G9, the source of " + both +
                ", is empty: its new pivot field is named \"Column C\", and a spreadsheet program may not refresh the "
                "pivot table until the column has a header\n"},
       }) {
    // The cases share the same assertion lines, so a failure would not otherwise tell which edit
    // it belongs to.
    SCOPED_TRACE(c.edits);
    // Replaces the edits of the case before and does not add to them: if they piled up, the source
    // would be wider than A1:G9 from the second case on.
    editSheet("Data", c.edits);
    RunOutput out;
    // A warning must not stop the pack. An empty result ends the whole test here, with standard
    // error shown and the remaining cases not run.
    ASSERT_NE(packedTemplate("out", &out), "") << out.err;
    // Comparing the whole text also catches a warning too many, such as one that names a table
    // whose field did not change. For the Discount case `warned` is empty, so the theme line must
    // be followed at once by the line for the saved package.
    EXPECT_EQ(out.err, "Theme: 简约 (source=built-in simple.json)\n" + c.warned + "Package saved to " + tmp_.path() +
                           "/out.zip (2 cards, 1 page(s))\n");
  }
}

// A refused edit names the pivot table that uses the column, or every
// table over a source it would take whole; no package is written.
TEST_F(ReportPivotSharedCacheE2E, ARefusalNamesTheTablesItConcerns) {
  // `message` holds just the part that differs between cases; the text before and after it is
  // added in the comparison below.
  struct Case {
    std::string edits, message;
  };
  // removeCols takes a first column and a count, while the message gives an inclusive range: (1,
  // 6) is reported as 1..6 and (3, 1) as 3..3. Product is the column field of PTD2 and stands in
  // no area of PTD1, so the first refusal names PTD2 alone; the second would take all six columns,
  // so it names both. The range quoted is still A1:F9, the source before the edit.
  for (const Case& c : std::vector<Case>{
           {".removeCols(3, 1)", "removing columns 3..3 would delete column C (Product) of Data!A1:F9, which " +
                                     std::string(kPTD2) + " uses"},
           {".removeCols(1, 6)", "removing columns 1..6 would delete the whole of Data!A1:F9, the source of " +
                                     std::string(kPTD1) + " and " + kPTD2},
       }) {
    SCOPED_TRACE(c.edits);
    editSheet("Data", c.edits);
    RunOutput out;
    // An empty result means that the pack failed. This check does not end the test, so the exit
    // code and the message are still compared when it fails.
    EXPECT_EQ(packedTemplate("out", &out), "");
    EXPECT_EQ(out.exitCode, 1);
    // The index is 0 because each case has a single edit call. The theme line still comes first,
    // as it is written before the failure, and the exact comparison leaves no room for a line
    // about a saved package.
    EXPECT_EQ(out.err, "Theme: 简约 (source=built-in simple.json)\nError: card_report.js: convert complex report 0 "
                       "(RT): compile complex report RT workbook: sheet Data operation[0]: " +
                           c.message + "; edit the pivot table in the template first\n");
  }
}

}  // namespace
}  // namespace tv::e2e
