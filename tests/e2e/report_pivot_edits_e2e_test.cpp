// Edits on a template base that LibreOffice saved with a pivot table
// (fixtures/pivot/pivot_base.xlsx, converted from pivot_base.fods): Data
// holds Region, Product and Sales in A1:C21; the pivot table "Regions"
// stands on Summary!A3:B8 and sums Sales by Region from its cache, which
// reads Data!A1:C21. Through the real binary, comparing the whole pivot
// parts:
// - the cache's source and the table's location follow a structural edit;
// - a cache whose source sheet's cells the edit wrote, cleared or moved is
//   marked to refresh when the workbook opens, since its records describe
//   the old cells; one whose source did not change stays as it was;
// - an edit that would cut the table, delete it, take its source's header
//   row or remove the whole source is refused, naming the pivot table, its
//   sheet and its range, and no package is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/report_pivot_project.h"

namespace tv::e2e {
namespace {

constexpr const char* kCachePart = kPivotCachePart;
constexpr const char* kTablePart = kPivotTablePart;
constexpr const char* kRecordsPart = kPivotRecordsPart;

// The pivot table with one filter field: it stands on Summary!A1 (the
// title's place), above the empty row 2.
constexpr const char* kFilterField = R"PY(
import sys
def patch(name, x):
    if name == "xl/pivotTables/pivotTable1.xml":
        x = x.replace('firstDataCol="1"/>', 'firstDataCol="1" rowPageCount="1" colPageCount="1"/>')
        x = x.replace('<pivotField compact="0" showAll="0"/>', '<pivotField axis="axisPage" compact="0" showAll="0"/>')
        x = x.replace('<dataFields', '<pageFields count="1"><pageField fld="1" hier="-1"/></pageFields><dataFields')
    return x
rewrite_parts(sys.argv[1], patch)
)PY";

// The cache's source named SalesData, a defined name over Data!$A$1:$C$21.
constexpr const char* kNamedSource = R"PY(
import sys
def patch(name, x):
    if name == "xl/pivotCache/pivotCacheDefinition1.xml":
        x = x.replace('<worksheetSource ref="A1:C21" sheet="Data"/>', '<worksheetSource name="SalesData"/>')
    if name == "xl/workbook.xml":
        x = x.replace("</sheets>", '</sheets><definedNames><definedName name="SalesData">'
                      'Data!$A$1:$C$21</definedName></definedNames>')
    return x
rewrite_parts(sys.argv[1], patch)
)PY";

class ReportPivotEditsE2E : public ReportPivotProject {
 protected:
  ReportPivotEditsE2E() : ReportPivotProject("pivot_base.xlsx") {}
};

TEST_F(ReportPivotEditsE2E, SourceAndLocationFollowTheEditAndAChangedSourceRefreshesOnLoad) {
  const std::string cache = part(base_, kCachePart), table = part(base_, kTablePart);
  const std::string records = part(base_, kRecordsPart);
  const std::pair<std::string, std::string> refresh = {R"(createdVersion="3")",
                                                       R"(createdVersion="3" refreshOnLoad="1")"};
  struct Case {
    std::vector<std::pair<std::string, std::string>> sheets;
    std::vector<std::pair<std::string, std::string>> cacheEdits, tableEdits;
  };
  for (const Case& c : std::vector<Case>{
           // The issue's edit: the data now stands at B1:D19.
           {{{"Data", ".removeRows(3, 2).insertCols(1, 1)"}}, {{R"(ref="A1:C21")", R"(ref="B1:D19")"}, refresh}, {}},
           // Rows inserted inside the source grow it; after it, nothing
           // moves, and no cell of the sheet does either.
           {{{"Data", ".insertRows(5, 3)"}}, {{R"(ref="A1:C21")", R"(ref="A1:C24")"}, refresh}, {}},
           {{{"Data", ".insertRows(30, 3).insertCols(9, 1)"}}, {}, {}},
           // Rows inserted above the table move it; the cache reads another
           // sheet and stays.
           {{{"Summary", ".insertRows(1, 2)"}}, {}, {{R"(ref="A3:B8")", R"(ref="A5:B10")"}}},
           {{{"Summary", ".removeRows(1, 1).insertCols(1, 2)"}}, {}, {{R"(ref="A3:B8")", R"(ref="C2:D7")"}}},
           // Lines right after the table leave it where it is.
           {{{"Summary", ".insertRows(9, 1).insertCols(3, 1).removeCols(5, 2)"}}, {}, {}},
           // A written or cleared cell of the source sheet refreshes; one of
           // another sheet does not.
           {{{"Data", ".setValue('C2', 500)"}}, {refresh}, {}},
           {{{"Data", ".clearCell('A9')"}}, {refresh}, {}},
           {{{"Summary", ".setValue('D1', 'note')"}, {"Data", ".setColumnWidth('E', 20)"}}, {}, {}},
       }) {
    SCOPED_TRACE(c.sheets.front().second);
    RunOutput out;
    const std::string xlsx = packEdits(c.sheets, &out);
    ASSERT_NE(xlsx, "") << out.err;
    EXPECT_EQ(part(xlsx, kCachePart), replaced(cache, c.cacheEdits));
    EXPECT_EQ(part(xlsx, kTablePart), replaced(table, c.tableEdits));
    EXPECT_EQ(part(xlsx, kRecordsPart), records);
  }
}

TEST_F(ReportPivotEditsE2E, ASourceReadThroughANameFollowsWithTheName) {
  patchBase(kNamedSource);
  const std::string cache = part(base_, kCachePart);
  RunOutput out;
  const std::string xlsx = packEdits({{"Data", ".removeRows(3, 2)"}}, &out);
  ASSERT_NE(xlsx, "") << out.err;
  EXPECT_EQ(part(xlsx, kCachePart), replaced(cache, {{R"(createdVersion="3")", R"(createdVersion="3" refreshOnLoad="1")"}}));
  EXPECT_NE(part(xlsx, "xl/workbook.xml").find(R"(<definedName name="SalesData">Data!$A$1:$C$19</definedName>)"),
            std::string::npos);
}

TEST_F(ReportPivotEditsE2E, AnEditThatWouldCutThePivotTableOrItsSourceIsRefused) {
  constexpr const char* kFirst = "; edit the pivot table in the template first";
  constexpr const char* kTable = "the pivot table \"Regions\" on A3:B8 of sheet Summary";
  struct Case {
    const char* sheet;
    const char* edits;
    std::string message;
    const char* patch = nullptr;
  };
  for (const Case& c : std::vector<Case>{
           {"Summary", ".insertRows(5, 1)", std::string("inserting 1 row at 5 would cut ") + kTable + kFirst},
           {"Summary", ".insertRows(4, 2)", std::string("inserting 2 rows at 4 would cut ") + kTable + kFirst},
           {"Summary", ".removeRows(8, 2)", std::string("removing rows 8..9 would cut ") + kTable + kFirst},
           {"Summary", ".insertCols(2, 1)", std::string("inserting 1 column at 2 would cut ") + kTable + kFirst},
           {"Summary", ".removeCols(1, 1)", std::string("removing columns 1..1 would cut ") + kTable + kFirst},
           {"Summary", ".removeRows(2, 8)", std::string("removing rows 2..9 would delete ") + kTable + kFirst},
           {"Data", ".removeRows(1, 1)",
            std::string("removing rows 1..1 would delete the header row of Data!A1:C21, the source of ") + kTable +
                kFirst},
           {"Data", ".removeRows(1, 30)",
            std::string("removing rows 1..30 would delete the whole of Data!A1:C21, the source of ") + kTable + kFirst},
           {"Data", ".removeCols(1, 3)",
            std::string("removing columns 1..3 would delete the whole of Data!A1:C21, the source of ") + kTable +
                kFirst},
           {"Data", ".removeRows(1, 2)",
            std::string("removing rows 1..2 would delete the header row of SalesData (Data!A1:C21), the source of ") +
                kTable + kFirst,
            kNamedSource},
           {"Data", ".removeCols(3, 1)",
            std::string("removing columns 3..3 would delete column C (Sales) of SalesData (Data!A1:C21), which ") +
                kTable + " uses" + kFirst,
            kNamedSource},
           // With a filter field, its rows count as the table's.
           {"Summary", ".insertRows(2, 1)", std::string("inserting 1 row at 2 would cut ") + kTable + kFirst,
            kFilterField},
           {"Summary", ".removeRows(1, 1)", std::string("removing rows 1..1 would cut ") + kTable + kFirst,
            kFilterField},
       }) {
    SCOPED_TRACE(c.edits);
    freshBase();
    if (c.patch != nullptr) patchBase(c.patch);
    RunOutput out;
    EXPECT_EQ(packEdits({{c.sheet, c.edits}}, &out), "");
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(errorOf(out), std::string("Error: card_report.js: convert complex report 0 (RT): compile complex report RT "
                                   "workbook: sheet ") +
                           c.sheet + " operation[0]: " + c.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(tmp_.path() + "/out.zip"));
  }
}

}  // namespace
}  // namespace tv::e2e
