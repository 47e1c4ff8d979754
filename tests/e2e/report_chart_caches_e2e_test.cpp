// Charts of a template base made by XlsxWriter, which writes each data
// reference of a chart with a copy of the cells it read (numCache,
// strCache; a spreadsheet program's two-level categories with their
// multiLvlStrCache), edited through the real binary: the references follow
// the edit and the copy of every reference that may read changed cells
// goes (cells moved, written or cleared, or formulas whose results an edit
// may change), wherever the chart stands (a worksheet's drawing, a chart
// sheet). Literal data is no copy and stays; a chart over cells no edit
// can change stays byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/report_template_project.h"

namespace tv::e2e {
namespace {

// Data holds regions, sales and areas in A1:C9; Other plain values in
// A1:B3; Calc a formula over Data. The charts: a column chart over Data on
// Data's drawing (series name, categories, values); a line chart on
// Other's drawing with two levels of categories from Data and values from
// Other; a pie chart over Other alone; a bar chart over Calc's formula; a
// scatter chart on a chart sheet with x values from Data and literal y
// values.
const std::string kMake = std::string(kRewriteParts) + R"PY(
import sys, re, xlsxwriter
out = sys.argv[1]
wb = xlsxwriter.Workbook(out)
data = wb.add_worksheet("Data")
other = wb.add_worksheet("Other")
calc = wb.add_worksheet("Calc")
data.write_row(0, 0, ["Region", "Sales", "Area"])
for i in range(8):
    data.write_string(i + 1, 0, "r%d" % (i + 1))
    data.write_number(i + 1, 1, (i + 1) * 10)
    data.write_string(i + 1, 2, "north" if i < 4 else "south")
other.write_column(0, 0, ["x", "y", "z"])
other.write_column(0, 1, [1, 2, 3])
calc.write_formula("A1", "=SUM(Data!B2:B9)", None, 360)
bar = wb.add_chart({"type": "column"})
bar.add_series({"name": "=Data!$B$1", "categories": "=Data!$A$2:$A$9", "values": "=Data!$B$2:$B$9"})
data.insert_chart("E2", bar)
line = wb.add_chart({"type": "line"})
line.add_series({"categories": "=Data!$C$2:$C$4", "values": "=Other!$B$1:$B$3"})
other.insert_chart("D2", line)
pie = wb.add_chart({"type": "pie"})
pie.add_series({"categories": "=Other!$A$1:$A$3", "values": "=Other!$B$1:$B$3"})
other.insert_chart("D20", pie)
total = wb.add_chart({"type": "bar"})
total.add_series({"values": "=Calc!$A$1"})
calc.insert_chart("C2", total)
cs = wb.add_chartsheet("Scatter")
sc = wb.add_chart({"type": "scatter"})
sc.add_series({"categories": "=Data!$B$2:$B$9", "values": "=Data!$B$2:$B$9"})
cs.set_chart(sc)
wb.close()
def patch(name, x):
    if "<c:lineChart>" in x:
        x = re.sub(r"<c:cat>.*?</c:cat>", "<c:cat><c:multiLvlStrRef><c:f>Data!$A$2:$C$4</c:f><c:multiLvlStrCache>"
                   '<c:ptCount val="3"/><c:lvl><c:pt idx="0"><c:v>north</c:v></c:pt></c:lvl><c:lvl>'
                   '<c:pt idx="0"><c:v>r1</c:v></c:pt><c:pt idx="1"><c:v>r2</c:v></c:pt><c:pt idx="2"><c:v>r3</c:v>'
                   "</c:pt></c:lvl></c:multiLvlStrCache></c:multiLvlStrRef></c:cat>", x)
    if "<c:scatterChart>" in x:
        x = re.sub(r"<c:yVal>.*?</c:yVal>", '<c:yVal><c:numLit><c:formatCode>General</c:formatCode>'
                   '<c:ptCount val="2"/><c:pt idx="0"><c:v>5</c:v></c:pt><c:pt idx="1"><c:v>7</c:v></c:pt>'
                   "</c:numLit></c:yVal>", x)
    return x
rewrite_parts(out, patch)
)PY";

class ReportChartCachesE2E : public ReportTemplateProject {
 protected:
  void SetUp() override {
    ReportTemplateProject::SetUp();
    makeTemplate(kMake);
  }
};

// The series of each chart, as the tool writes it back.
constexpr const char* kMultiLevelCopy =
    "<c:multiLvlStrCache><c:ptCount val=\"3\"/><c:lvl><c:pt idx=\"0\"><c:v>north</c:v></c:pt></c:lvl><c:lvl><c:pt "
    "idx=\"0\"><c:v>r1</c:v></c:pt><c:pt idx=\"1\"><c:v>r2</c:v></c:pt><c:pt idx=\"2\"><c:v>r3</c:v></c:pt></c:lvl>"
    "</c:multiLvlStrCache>";
constexpr const char* kOtherValues =
    "<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt "
    "idx=\"1\"><c:v>2</c:v></c:pt><c:pt idx=\"2\"><c:v>3</c:v></c:pt></c:numCache>";
constexpr const char* kLiteralY =
    "<c:yVal><c:numLit><c:formatCode>General</c:formatCode><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>5</c:v></c:pt>"
    "<c:pt idx=\"1\"><c:v>7</c:v></c:pt></c:numLit></c:yVal>";

std::string columnSeries(const std::string& categories, const std::string& values) {
  return "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:tx><c:strRef><c:f>Data!$B$1</c:f></c:strRef></c:tx><c:cat>"
         "<c:strRef><c:f>" + categories + "</c:f></c:strRef></c:cat><c:val><c:numRef><c:f>" + values +
         "</c:f></c:numRef></c:val></c:ser>";
}
std::string lineSeries(const std::string& categories, const std::string& values) {
  return "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:marker><c:symbol val=\"none\"/></c:marker><c:cat>"
         "<c:multiLvlStrRef>" + categories + "</c:multiLvlStrRef></c:cat><c:val><c:numRef>" + values +
         "</c:numRef></c:val></c:ser>";
}
constexpr const char* kTotalSeries =
    "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:val><c:numRef><c:f>Calc!$A$1</c:f></c:numRef></c:val></c:ser>";
std::string scatterSeries(const std::string& x) {
  return "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:spPr><a:ln w=\"28575\"><a:noFill/></a:ln></c:spPr><c:xVal>"
         "<c:numRef><c:f>" + x + "</c:f></c:numRef></c:xVal>" + kLiteralY + "</c:ser>";
}

// Each chart part whole after the edit: the base's part with its series as
// given ("" for a part that stays byte for byte). Calc holds a formula, so
// the copy of its value goes with any edit, as its stored result does.
TEST_F(ReportChartCachesE2E, CopiesOverChangedCellsGoAndTheRestStays) {
  const std::string base = proj_ + "/templates/x.xlsx";
  struct Case {
    const char* sheet;
    const char* edits;
    std::vector<std::string> series;  // charts 1 to 5
  };
  for (const Case& c : std::vector<Case>{
           // Rows 3 and 4 of Data go: every reference into Data follows,
           // and every copy of Data's cells goes, in a worksheet's drawing
           // and on the chart sheet; Other's stays, and so does the
           // literal.
           {"Data", ".removeRows(3, 2)",
            {columnSeries("Data!$A$2:$A$7", "Data!$B$2:$B$7"),
             lineSeries("<c:f>Data!$A$2:$C$2</c:f>", std::string("<c:f>Other!$B$1:$B$3</c:f>") + kOtherValues), "",
             kTotalSeries, scatterSeries("Data!$B$2:$B$7")}},
           // A value written moves nothing, but the copies of Data go all
           // the same.
           {"Data", ".setValue('B5', 99)",
            {columnSeries("Data!$A$2:$A$9", "Data!$B$2:$B$9"),
             lineSeries("<c:f>Data!$A$2:$C$4</c:f>", std::string("<c:f>Other!$B$1:$B$3</c:f>") + kOtherValues), "",
             kTotalSeries, scatterSeries("Data!$B$2:$B$9")}},
           // A row over Other: the copies of Other go, those of Data stay
           // (the charts over Data alone byte for byte).
           {"Other", ".insertRows(1, 1)",
            {"",
             lineSeries(std::string("<c:f>Data!$A$2:$C$4</c:f>") + kMultiLevelCopy, "<c:f>Other!$B$2:$B$4</c:f>"),
             "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:cat><c:strRef><c:f>Other!$A$2:$A$4</c:f></c:strRef>"
             "</c:cat><c:val><c:numRef><c:f>Other!$B$2:$B$4</c:f></c:numRef></c:val></c:ser>",
             kTotalSeries, ""}},
       }) {
    SCOPED_TRACE(c.edits);
    editSheet(c.sheet, c.edits);
    const std::string xlsx = packedTemplate("out");
    ASSERT_FALSE(xlsx.empty());
    for (size_t i = 0; i < c.series.size(); ++i) {
      const std::string name = "xl/charts/chart" + std::to_string(i + 1) + ".xml";
      std::string want = part(base, name);
      if (!c.series[i].empty()) {
        const size_t from = want.find("<c:ser>"), to = want.find("</c:ser>") + std::string("</c:ser>").size();
        ASSERT_NE(from, std::string::npos) << name;
        want.replace(from, to - from, c.series[i]);
      }
      EXPECT_EQ(part(xlsx, name), want) << name;
    }
  }
}

}  // namespace
}  // namespace tv::e2e
