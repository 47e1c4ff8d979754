// Column edits inside the source of a pivot table that LibreOffice saved
// (fixtures/pivot/orders_pivot.xlsx, converted from orders_pivot.fods):
// Orders holds Channel, Region, Quarter, Units, Price and Note in A1:F25;
// the pivot table "Units" on Report!A6:F12 filters by Channel (its filter
// field on row 4), lists Region down and Quarter across and sums Units;
// Price and Note stand in no area. Through the real binary, comparing whole
// parts and whole messages:
// - the cache's fields, its records and the pivot table's fields follow a
//   column edit inside the source: a removed column's field goes, an
//   inserted one gets a field named by its header cell that no area uses,
//   and every index of a field moves with it;
// - removing a column that the pivot table uses, every data row of the
//   source, or a cell that a source given by a formula names, is refused,
//   naming the pivot table, and no package is written;
// - a value written inside the pivot table is warned of.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/report_pivot_project.h"

namespace tv::e2e {
namespace {

constexpr const char* kCachePart = kPivotCachePart;
constexpr const char* kTablePart = kPivotTablePart;
constexpr const char* kRecordsPart = kPivotRecordsPart;
constexpr const char* kTable = "the pivot table \"Units\" on A6:F12 of sheet Report";
constexpr const char* kFirst = "; edit the pivot table in the template first";

// The records part with each record's values (its child elements, as
// written) changed by fn.
std::string eachRecord(const std::string& records,
                       const std::function<void(std::vector<std::string>&)>& fn) {
  std::string out;
  size_t at = 0;
  while (true) {
    const size_t open = records.find("<r>", at);
    if (open == std::string::npos) break;
    const size_t close = records.find("</r>", open);
    out += records.substr(at, open + 3 - at);
    std::vector<std::string> values;
    for (size_t v = open + 3; v < close;) {
      const size_t end = records.find("/>", v) + 2;
      values.push_back(records.substr(v, end - v));
      v = end;
    }
    fn(values);
    for (const std::string& v : values) out += v;
    at = close;
  }
  return out + records.substr(at);
}

// The cache's source named OrdersData, a formula that grows with the rows.
constexpr const char* kFormulaSource = R"PY(
import sys
def patch(name, x):
    if name == "xl/pivotCache/pivotCacheDefinition1.xml":
        x = x.replace('<worksheetSource ref="A1:F25" sheet="Orders"/>', '<worksheetSource name="OrdersData"/>')
    if name == "xl/workbook.xml":
        x = x.replace("</sheets>", '</sheets><definedNames><definedName name="OrdersData">'
                      'OFFSET(Orders!$A$1,0,0,COUNTA(Orders!$A:$A),6)</definedName></definedNames>')
    return x
rewrite_parts(sys.argv[1], patch)
)PY";

// Note stands in no area but filters the table: n5 is hidden.
constexpr const char* kHiddenNote = R"PY(
import sys
def patch(name, x):
    if name == "xl/pivotTables/pivotTable1.xml":
        head, sep, tail = x.rpartition('<pivotField compact="0" showAll="0"/>')
        x = head + '<pivotField compact="0" showAll="0"><items count="1"><item x="4" h="1"/></items></pivotField>' + tail
    return x
rewrite_parts(sys.argv[1], patch)
)PY";

// As a spreadsheet program that offers more writes it: a calculated field
// Revenue (Units*Price, read from no column), a value with Region as its
// base field, and a format of Quarter's first item.
constexpr const char* kCalculatedAndFormats = R"PY(
import sys
def patch(name, x):
    if name == "xl/pivotCache/pivotCacheDefinition1.xml":
        x = x.replace('<cacheFields count="6">', '<cacheFields count="7">')
        x = x.replace('</cacheFields>', '<cacheField name="Revenue" numFmtId="0" formula="Units*Price" '
                      'databaseField="0"/></cacheFields>')
    if name == "xl/pivotTables/pivotTable1.xml":
        x = x.replace('<pivotFields count="6">', '<pivotFields count="7">')
        x = x.replace('</pivotFields>', '<pivotField compact="0" showAll="0"/></pivotFields>')
        x = x.replace('subtotal="sum"', 'subtotal="sum" baseField="1" baseItem="0"')
        x = x.replace('<pivotTableStyleInfo', '<formats count="1"><format dxfId="0"><pivotArea dataOnly="0" '
                      'labelOnly="1" outline="0" fieldPosition="0"><references count="1"><reference field="2" '
                      'count="1"><x v="0"/></reference></references></pivotArea></format></formats><pivotTableStyleInfo')
    return x
rewrite_parts(sys.argv[1], patch)
)PY";

// The cache keeps each of its 24 records five times over.
constexpr const char* kManyRecords = R"PY(
import sys, re
def patch(name, x):
    if name == "xl/pivotCache/pivotCacheRecords1.xml":
        x = re.sub(r"(<r>.*</r>)", lambda m: m.group(1) * 5, x).replace('count="24"', 'count="120"')
    return x
rewrite_parts(sys.argv[1], patch)
)PY";

// The warning of a new column (on Orders!A1:G25) headed like the field to
// its right, which a refresh renames, and what the table then shows.
std::string renamedWarning(const std::string& column, const std::string& header, const std::string& field,
                           const std::string& seen) {
  return "the new column " + column + " of Orders!A1:G25, the source of " + kTable + ", is headed \"" + header +
         "\" like the pivot field \"" + field + "\" to its right: a spreadsheet program that refreshes the pivot "
         "table numbers repeated names by position, so the field \"" + field + "\" will be renamed \"" + field +
         "2\": " + seen + "; give the new column a header of its own";
}

// A patch of the base (for patchBase) that makes each replacement, in
// order, in the pivot table's part.
std::string pivotTablePatch(const std::vector<std::pair<std::string, std::string>>& edits) {
  std::string py = "\nimport sys\ndef patch(name, x):\n    if name == \"xl/pivotTables/pivotTable1.xml\":\n";
  for (const auto& [from, to] : edits) py += "        x = x.replace(r'''" + from + "''', r'''" + to + "''')\n";
  return py + "    return x\nrewrite_parts(sys.argv[1], patch)\n";
}

class ReportPivotFieldsE2E : public ReportPivotProject {
 protected:
  ReportPivotFieldsE2E() : ReportPivotProject("orders_pivot.xlsx") {}

  // The warnings of the report's card in a run's standard error, in order.
  static std::vector<std::string> warnings(const std::string& err) {
    const std::string card = "⚠ card r00000000000000000000001 (RT): ";
    std::vector<std::string> out;
    for (size_t at = err.find(card); at != std::string::npos; at = err.find(card, at)) {
      at += card.size();
      out.push_back(err.substr(at, err.find('\n', at) - at));
    }
    return out;
  }
};

TEST_F(ReportPivotFieldsE2E, TheFieldsFollowAColumnEditInsideTheSource) {
  const std::string cache = part(base_, kCachePart), table = part(base_, kTablePart);
  const std::string records = part(base_, kRecordsPart);
  const std::pair<std::string, std::string> refresh = {R"(createdVersion="3")",
                                                       R"(createdVersion="3" refreshOnLoad="1")"};
  const std::string price = cache.substr(cache.find(R"(<cacheField name="Price")"),
                                         cache.find(R"(<cacheField name="Note")") - cache.find(R"(<cacheField name="Price")"));
  const std::string unused = R"(<pivotField compact="0" showAll="0"/>)";
  // A new field before Region: Region, Quarter and Units move up by one.
  auto before = [&](const std::string& name) {
    return std::vector<std::pair<std::string, std::string>>{
        {R"(<cacheFields count="6"><cacheField name="Channel" numFmtId="0"><sharedItems count="2"><s v="Online"/><s v="Store"/></sharedItems></cacheField>)",
         R"(<cacheFields count="7"><cacheField name="Channel" numFmtId="0"><sharedItems count="2"><s v="Online"/><s v="Store"/></sharedItems></cacheField><cacheField name=")" +
             name + R"(" numFmtId="0"><sharedItems containsNonDate="0" containsString="0" containsBlank="1"/></cacheField>)"},
        refresh};
  };
  const std::vector<std::pair<std::string, std::string>> tableBefore = {
      {R"(<pivotFields count="6">)", R"(<pivotFields count="7">)"},
      {R"(</items></pivotField><pivotField axis="axisRow")",
       R"(</items></pivotField><pivotField compact="0" showAll="0"/><pivotField axis="axisRow")"},
      {R"(<field x="1"/><field x="-2"/>)", R"(<field x="2"/><field x="-2"/>)"},
      {R"(<colFields count="1"><field x="2"/>)", R"(<colFields count="1"><field x="3"/>)"},
      {R"(fld="3")", R"(fld="4")"}};
  auto insertMissing = [](std::vector<std::string>& v) { v.insert(v.begin() + 1, "<m/>"); };
  auto renamed = [](const std::string& header, const std::string& field, const std::string& seen) {
    return renamedWarning("B", header, field, seen);
  };
  struct Case {
    std::string edits;
    std::vector<std::pair<std::string, std::string>> cacheEdits, tableEdits;
    std::function<void(std::vector<std::string>&)> recordEdit;
    std::vector<std::string> warned;
  };
  for (const Case& c : std::vector<Case>{
           // Price stands in no area: its field goes, from the records too.
           {".removeCols(5, 1)",
            {{R"(ref="A1:F25")", R"(ref="A1:E25")"}, {R"(<cacheFields count="6">)", R"(<cacheFields count="5">)"},
             {price, ""}, refresh},
            {{R"(<pivotFields count="6">)", R"(<pivotFields count="5">)"}, {unused, ""}},
            [](std::vector<std::string>& v) { v.erase(v.begin() + 4); }, {}},
           // A column inserted before Region, with its header written.
           {".insertCols(2, 1).setValue('B1', 'Discount')", before("Discount"), tableBefore, insertMissing, {}},
           // A header the cache holds already gets a number; a spreadsheet
           // program that refreshes numbers repeated names by position, so
           // the field to its right would change its caption: told.
           {".insertCols(2, 1).setValue('B1', 'units')", before("units2"), tableBefore, insertMissing,
            {renamed("units", "Units",
                     "as the data field \"Sum - Units\" it keeps that caption, but LibreOffice ties it to the new "
                     "column once that data field is edited")}},
           {".insertCols(2, 1).setValue('B1', 'Quarter')", before("Quarter2"), tableBefore, insertMissing,
            {renamed("Quarter", "Quarter", "as a column field, the table shows \"Quarter2\" where it showed "
                                           "\"Quarter\"")}},
           // To the right of the field it repeats, the new column takes the
           // number, as the program would give it.
           {".insertCols(6, 1).setValue('F1', 'Channel')",
            {{R"(ref="A1:F25")", R"(ref="A1:G25")"},
             {R"(<cacheFields count="6">)", R"(<cacheFields count="7">)"},
             {R"(<cacheField name="Note")",
              R"(<cacheField name="Channel2" numFmtId="0"><sharedItems containsNonDate="0" containsString="0" containsBlank="1"/></cacheField>)"
              R"(<cacheField name="Note")"},
             refresh},
            {{R"(<pivotFields count="6">)", R"(<pivotFields count="7">)"}, {unused, unused + unused}},
            [](std::vector<std::string>& v) { v.insert(v.begin() + 5, "<m/>"); }, {}},
           // No header: named as its column, and told.
           {".insertCols(2, 2).removeCols(3, 1)", before("Column B"), tableBefore, insertMissing,
            {std::string("the header cell B1 of Orders!A1:G25, the source of ") + kTable +
             ", is empty: its new pivot field is named \"Column B\", and a spreadsheet program may not refresh the "
             "pivot table until the column has a header"}},
           // Two without headers: told once.
           {".insertCols(6, 2)",
            {{R"(ref="A1:F25")", R"(ref="A1:H25")"},
             {R"(<cacheFields count="6">)", R"(<cacheFields count="8">)"},
             {R"(<cacheField name="Note")",
              R"(<cacheField name="Column F" numFmtId="0"><sharedItems containsNonDate="0" containsString="0" containsBlank="1"/></cacheField>)"
              R"(<cacheField name="Column G" numFmtId="0"><sharedItems containsNonDate="0" containsString="0" containsBlank="1"/></cacheField>)"
              R"(<cacheField name="Note")"},
             refresh},
            {{R"(<pivotFields count="6">)", R"(<pivotFields count="8">)"}, {unused, unused + unused + unused}},
            [](std::vector<std::string>& v) { v.insert(v.begin() + 5, {"<m/>", "<m/>"}); },
            {std::string("the header cells F1, G1 of Orders!A1:H25, the source of ") + kTable +
             ", are empty: their new pivot fields are named \"Column F\", \"Column G\", and a spreadsheet program "
             "may not refresh the pivot table until the columns have headers"}},
           // In and out again: only the refresh is left.
           {".insertCols(4, 1).removeCols(4, 1)", {refresh}, {}, nullptr, {}},
           // Columns outside the source leave the fields as they are (and
           // move no cell of the sheet).
           {".insertCols(8, 2).removeCols(7, 1)", {}, {}, nullptr, {}},
       }) {
    SCOPED_TRACE(c.edits);
    RunOutput out;
    const std::string xlsx = packEdits({{"Orders", c.edits}}, &out);
    ASSERT_NE(xlsx, "") << out.err;
    std::vector<std::pair<std::string, std::string>> cacheEdits = c.cacheEdits;
    if (c.edits.find("insertCols(2") != std::string::npos) cacheEdits.insert(cacheEdits.begin(), {R"(ref="A1:F25")", R"(ref="A1:G25")"});
    EXPECT_EQ(part(xlsx, kCachePart), replaced(cache, cacheEdits));
    EXPECT_EQ(part(xlsx, kTablePart), replaced(table, c.tableEdits));
    EXPECT_EQ(part(xlsx, kRecordsPart), c.recordEdit ? eachRecord(records, c.recordEdit) : records);
    EXPECT_EQ(warnings(out.err), c.warned);
  }
}

TEST_F(ReportPivotFieldsE2E, CalculatedFieldsBaseFieldsAndFormatsFollowTheirFields) {
  patchBase(kCalculatedAndFormats);
  const std::string cache = part(base_, kCachePart), table = part(base_, kTablePart);
  RunOutput out;
  const std::string xlsx = packEdits({{"Orders", ".insertCols(2, 1).setValue('B1', 'Rep')"}}, &out);
  ASSERT_NE(xlsx, "") << out.err;
  EXPECT_EQ(part(xlsx, kCachePart),
            replaced(cache, {{R"(createdVersion="3")", R"(createdVersion="3" refreshOnLoad="1")"},
                             {R"(ref="A1:F25")", R"(ref="A1:G25")"},
                             {R"(<cacheFields count="7">)", R"(<cacheFields count="8">)"},
                             {R"(</sharedItems></cacheField><cacheField name="Region")",
                              R"(</sharedItems></cacheField><cacheField name="Rep" numFmtId="0"><sharedItems containsNonDate="0" containsString="0" containsBlank="1"/></cacheField><cacheField name="Region")"}}));
  EXPECT_EQ(part(xlsx, kTablePart),
            replaced(table, {{R"(<pivotFields count="7">)", R"(<pivotFields count="8">)"},
                             {R"(</items></pivotField><pivotField axis="axisRow")",
                              R"(</items></pivotField><pivotField compact="0" showAll="0"/><pivotField axis="axisRow")"},
                             {R"(<field x="1"/><field x="-2"/>)", R"(<field x="2"/><field x="-2"/>)"},
                             {R"(<colFields count="1"><field x="2"/>)", R"(<colFields count="1"><field x="3"/>)"},
                             {R"(fld="3" subtotal="sum" baseField="1")", R"(fld="4" subtotal="sum" baseField="2")"},
                             {R"(<reference field="2")", R"(<reference field="3")"}}));
}

// A new column headed like the field to its right: the warning says what
// the refresh shows of that field, for each place it has in the table.
TEST_F(ReportPivotFieldsE2E, ARepeatedHeaderIsToldAsTheTableShowsTheField) {
  // Channel and Quarter change places: Quarter filters the table, Channel
  // goes across.
  const std::string quarterFilters = pivotTablePatch({
      {R"(<pivotField axis="axisPage")", R"(<pivotField axis="axisSwap")"},
      {R"(<pivotField axis="axisCol")", R"(<pivotField axis="axisPage")"},
      {R"(<pivotField axis="axisSwap")", R"(<pivotField axis="axisCol")"},
      {R"(<colFields count="1"><field x="2"/>)", R"(<colFields count="1"><field x="0"/>)"},
      {R"(<pageField fld="0")", R"(<pageField fld="2")"}});
  // The data field without a caption of its own.
  const std::string uncaptioned = pivotTablePatch({{R"(name="Sum - Units" )", ""}});
  // Region also counted, as a second data field.
  const std::string regionCounted = pivotTablePatch({
      {R"(<pivotField axis="axisRow")", R"(<pivotField axis="axisRow" dataField="1")"},
      {R"(<dataFields count="1">)", R"(<dataFields count="2">)"},
      {"</dataFields>", R"(<dataField name="Count - Region" fld="1" subtotal="count"/></dataFields>)"}});
  struct Case {
    std::string patch;
    std::string edits, column, header, field, seen;
  };
  for (const Case& c : std::vector<Case>{
           {"", ".insertCols(2, 1).setValue('B1', 'region')", "B", "region", "Region",
            "as a row field, the table shows \"Region2\" where it showed \"Region\""},
           {quarterFilters, ".insertCols(3, 1).setValue('C1', 'Quarter')", "C", "Quarter", "Quarter",
            "as a filter field, the table shows \"Quarter2\" where it showed \"Quarter\""},
           {uncaptioned, ".insertCols(4, 1).setValue('D1', 'Units')", "D", "Units", "Units",
            "as a data field without a caption of its own, the table names it after \"Units2\""},
           {regionCounted, ".insertCols(2, 1).setValue('B1', 'Region')", "B", "Region", "Region",
            "as a row field, the table shows \"Region2\" where it showed \"Region\"; as the data field "
            "\"Count - Region\" it keeps that caption, but LibreOffice ties it to the new column once that data "
            "field is edited"},
           {"", ".insertCols(5, 1).setValue('E1', 'Price')", "E", "Price", "Price",
            "it stands in no area of the table, so only the field list shows \"Price2\""},
       }) {
    SCOPED_TRACE(c.edits);
    freshBase();
    if (!c.patch.empty()) patchBase(c.patch.c_str());
    RunOutput out;
    ASSERT_NE(packEdits({{"Orders", c.edits}}, &out), "") << out.err;
    EXPECT_EQ(warnings(out.err), std::vector<std::string>{renamedWarning(c.column, c.header, c.field, c.seen)});
  }
}

TEST_F(ReportPivotFieldsE2E, AnEditThatWouldTakeWhatThePivotTableReadsIsRefused) {
  const std::string formula = "OrdersData (OFFSET(Orders!$A$1,0,0,COUNTA(Orders!$A:$A),6))";
  struct Case {
    const char* edits;
    std::string message;
    const char* patch = nullptr;
  };
  for (const Case& c : std::vector<Case>{
           {".removeCols(4, 1)", std::string("removing columns 4..4 would delete column D (Units) of Orders!A1:F25, "
                                             "which ") + kTable + " uses" + kFirst},
           {".removeCols(1, 1)", std::string("removing columns 1..1 would delete column A (Channel) of "
                                             "Orders!A1:F25, which ") + kTable + " uses" + kFirst},
           {".removeCols(2, 2)", std::string("removing columns 2..3 would delete column B (Region) of "
                                             "Orders!A1:F25, which ") + kTable + " uses" + kFirst},
           {".removeCols(3, 4)", std::string("removing columns 3..6 would delete column C (Quarter) of "
                                             "Orders!A1:F25, which ") + kTable + " uses" + kFirst},
           {".removeCols(6, 1)", std::string("removing columns 6..6 would delete column F (Note) of "
                                             "Orders!A1:F25, which ") + kTable + " uses" + kFirst,
            kHiddenNote},
           // Revenue is calculated from Price.
           {".removeCols(5, 1)", std::string("removing columns 5..5 would delete column E (Price) of "
                                             "Orders!A1:F25, which ") + kTable + " uses" + kFirst,
            kCalculatedAndFormats},
           // The records would grow past what an edit may add to them.
           {".insertCols(2, 9000)", std::string("inserting 9000 columns at 2 would add 9000 values to each of the "
                                                "120 records kept of Orders!A1:F25, the source of ") + kTable +
                                        " (at most 1048576 new values)" + kFirst,
            kManyRecords},
           {".removeRows(2, 24)", std::string("removing rows 2..25 would delete every data row of Orders!A1:F25, "
                                              "the source of ") + kTable + kFirst},
           {".removeRows(2, 40)", std::string("removing rows 2..41 would delete every data row of Orders!A1:F25, "
                                              "the source of ") + kTable + kFirst},
           {".removeRows(1, 1)", "removing rows 1..1 would delete Orders!$A$1, which " + formula +
                                     " names, the source of " + kTable + kFirst,
            kFormulaSource},
           {".insertCols(3, 1)", "inserting 1 column at 3 may change the columns of " + formula +
                                     ", the source of " + kTable +
                                     ", whose fields cannot follow columns that a formula gives" + kFirst,
            kFormulaSource},
           {".removeCols(6, 2)", "removing columns 6..7 may change the columns of " + formula +
                                     ", the source of " + kTable +
                                     ", whose fields cannot follow columns that a formula gives" + kFirst,
            kFormulaSource},
       }) {
    SCOPED_TRACE(c.edits);
    freshBase();
    if (c.patch != nullptr) patchBase(c.patch);
    RunOutput out;
    EXPECT_EQ(packEdits({{"Orders", c.edits}}, &out), "");
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(errorOf(out),
              "Error: card_report.js: convert complex report 0 (RT): compile complex report RT workbook: sheet "
              "Orders operation[0]: " + c.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(tmp_.path() + "/out.zip"));
  }
}

TEST_F(ReportPivotFieldsE2E, ASourceGivenByAFormulaTakesEditsOutsideWhatItReads) {
  patchBase(kFormulaSource);
  const std::string cache = part(base_, kCachePart), table = part(base_, kTablePart);
  // Each edit but the last moves cells of the source's sheet: the cache
  // refreshes on opening.
  const std::string refreshed = replaced(cache, {{R"(createdVersion="3")", R"(createdVersion="3" refreshOnLoad="1")"}});
  for (const auto& [edits, want] : std::vector<std::pair<std::string, std::string>>{
           {".removeRows(5, 2)", refreshed},
           {".insertCols(1, 1)", refreshed},
           {".insertRows(2, 3)", refreshed},
           {".insertCols(7, 1)", cache}}) {
    SCOPED_TRACE(edits);
    RunOutput out;
    const std::string xlsx = packEdits({{"Orders", edits}}, &out);
    ASSERT_NE(xlsx, "") << out.err;
    EXPECT_EQ(part(xlsx, kCachePart), want);
    EXPECT_EQ(part(xlsx, kTablePart), table);
  }
}

TEST_F(ReportPivotFieldsE2E, AValueWrittenInsideThePivotTableIsWarnedOf) {
  const std::string tail = "; a spreadsheet program that refreshes the pivot table replaces what is written there";
  struct Case {
    std::string edits;
    std::vector<std::string> warned;
  };
  for (const Case& c : std::vector<Case>{
           {".setValue('B8', 99).setValue('A3', 'Units sold')",
            {std::string("sheet Report operation[0]: setValue writes B8 inside ") + kTable + tail}},
           // The filter field's row counts.
           {".setRow('E4', [1, 2, 3]).setFormula('G12', '=F12*2')",
            {std::string("sheet Report operation[0]: setRow writes E4, F4 inside ") + kTable + tail}},
           // Where the table stands after the rows above it moved.
           {".insertRows(1, 2).setValue('A5', 'x').setColumn('A12', ['a', null, 'c'])",
            {"sheet Report operation[2]: setColumn writes A12, A14 inside the pivot table \"Units\" on A8:F14 of "
             "sheet Report" + tail}},
           {".clearCell('B8').setCellStyle('B8', {bold: true}).setValue('H8', 1)", {}},
       }) {
    SCOPED_TRACE(c.edits);
    RunOutput out;
    ASSERT_NE(packEdits({{"Report", c.edits}}, &out), "") << out.err;
    EXPECT_EQ(warnings(out.err), c.warned);
  }
}

}  // namespace
}  // namespace tv::e2e
