// Tests of the complex-report builders as project scripts see them: the
// registered record with its data views and workbook, the operations each
// sheet and block method records, and the builders' refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"

namespace tv::runtime {
namespace {

using testing::TempProject;
using testing::fromScript;

// The two-field schema and a data view on it.
const std::string kSchema =
    std::string(testing::kRegionSalesSchema) +
    "var view = createCard(ChartType.DATA_GRID, 'rows').setId('v00000000000000000000001').bindDataset('ds1')\n"
    "  .addRow(f('Region')).addMetric(f('Sales'));\n";

// Keeps the temporary project next to the results it produced, so that a test can still ask the
// project for paths after the run, as the SourceDir check does.
struct ScriptRun {
  TempProject project;
  // Starts out as an error, so a test that forgot to call run() would stop at its ok() assertion
  // instead of reading empty results.
  Result<std::shared_ptr<RunResults>> results = Error::New("not run");
};

void run(ScriptRun& r, const std::string& script) {
  // The schema is listed first because the test scripts use its variable `view`. The script goes
  // into a subdirectory so that its directory differs from the project root, which the SourceDir
  // check relies on.
  r.results = RunScripts({r.project.write("schema.js", kSchema), r.project.write("reports/card_x.js", script)});
}

// Sends one report through nearly every setter and reads the registered record back. Several
// arguments are deliberately of a loose type to pin the conversion: setPagination(1) and
// setColumnWidthStretch('yes') become true, the 0 for the reserve flag becomes false, and null
// relations become an empty list. The key 'a' is set twice, and the later value 2 is the one kept.
TEST(ComplexReportBuilderTest, TheRegisteredRecord) {
  ScriptRun r;
  run(r,
      "registerComplexReportPro(createComplexReportPro('Sales').setId('r00000000000000000000001')\n"
      "  .setDescription('d').setTemplate('tpl/sales.xlsx').setTemplateVersion(2).setPagination(1)\n"
      "  .setColumnWidthStretch('yes').setGCVersion('old').setSpecialValue([{k: 1}])\n"
      "  .setDataSourceRelations(null).setReserveFormulaAndHiddenRCS(0).setRawSettings('a', 1)\n"
      "  .setRawSettings('a', 2).addDataView('sales', view).build());\n");
  ASSERT_TRUE(r.results.ok()) << r.results.error().message();
  const RunResults& res = **r.results;
  // The streamed message is evaluated only when the expectation fails, so index 0 is read only
  // when the list has an entry.
  EXPECT_TRUE(res.ValidationErrors.empty()) << res.ValidationErrors[0];
  // An assertion rather than an expectation, because the next line dereferences the first report.
  ASSERT_EQ(res.ComplexReports.size(), 1u);
  const ComplexReportProResult& rep = *res.ComplexReports[0];
  EXPECT_EQ(rep.TemplatePath, "tpl/sales.xlsx");
  EXPECT_EQ(rep.SourceDir, r.project.path("reports"));
  EXPECT_EQ(rep.TemplateVersion, 2);
  EXPECT_TRUE(rep.Pagination);
  EXPECT_TRUE(rep.ColumnWidthStretch);
  EXPECT_FALSE(rep.ReserveFormulaAndHiddenRCS);
  EXPECT_EQ(rep.GCVersion, "old");
  // The report names a template path and no workbook, so the workbook member stays null.
  EXPECT_TRUE(rep.Workbook.isNull());
  ASSERT_EQ(rep.DataViews.size(), 1u);
  // The view's card is renamed after its alias.
  ASSERT_TRUE(rep.DataViews[0].Card);
  // The schema script created this card as 'rows'; the alias passed to addDataView has replaced
  // that name.
  EXPECT_EQ(rep.DataViews[0].Card->Name, "sales");
  json::Object record = rep.toJSON().asObject();
  // The data views were checked above and the source directory changes with the temporary project,
  // so both are taken out before the rest is compared with a fixed text.
  record.erase("dataViews");
  record.erase("sourceDir");
  // The record is compared as text, so an added key, a missing key or a changed key order fails
  // here.
  EXPECT_EQ(json::write(json::Value(record)),
            R"({"type":"complexReportPro","name":"Sales","cardId":"r00000000000000000000001","description":"d",)"
            R"("templatePath":"tpl/sales.xlsx","templateVersion":2,"pagination":true,"columnWidthStretch":true,)"
            R"("gcVersion":"old","specialValue":[{"k":1}],"dataSourceRelations":[],)"
            R"("reserveFormulaAndHiddenRCS":false,"settings":{"a":2}})");
  // The report takes one layout place under its own ID. The ID of its data view must not appear in
  // the list.
  EXPECT_EQ(res.LayoutCardIDs, (std::vector<std::string>{"r00000000000000000000001"}));
}

// Runs each refusal in a project of its own and compares the complete error list, then checks what
// a report with refused parts still contains. The table scripts do not register anything: the
// errors arise in the setters, in build() or in the workbook methods themselves.
TEST(ComplexReportBuilderTest, Refusals) {
  struct Case {
    const char* what;
    const char* script;
    // The expected messages in the order they are reported, without the script name, which is
    // supplied through fromScript. An empty list means the script must run without errors.
    std::vector<std::string> errors;
  };
  // Shared tail of the missing-ID message; the case that uses it puts the report's own prefix in
  // front.
  const std::string noId =
      "Missing .setId() — all cards must have an explicit ID. Run `tarnvue genid` to generate one.";
  // Some cases also pin what is accepted. Of the four template versions, 0 passes silently while
  // 1.5, -1 and '1' are refused; the messages suggest 2 for 1.5 and 1 for '1', but nothing for -1.
  // 'new' passes where 'NEW' does not, and editSheet without a callback is fine once the workbook
  // has a template base. In the alias case the empty alias is reported by its index 0, the
  // repeated one by its name.
  const Case cases[] = {
      {"no name, no ID, no source, no view", "createComplexReportPro().build();",
       {"[complexReportPro:unnamed] name is empty", "[complexReportPro:unnamed] " + noId,
        "[complexReportPro:unnamed] set exactly one template source: .setTemplate(path) or .setWorkbook(workbook)",
        "[complexReportPro:unnamed] at least one .addDataView(alias, card) is required"}},
      {"both sources",
       "createComplexReportPro('r').setId('r1').setTemplate('a.xlsx').setWorkbook(createReportWorkbook())"
       ".addDataView('v', view).build();",
       {"[complexReportPro:r] set exactly one template source: .setTemplate(path) or .setWorkbook(workbook)"}},
      {"aliases empty and repeated",
       "createComplexReportPro('r').setId('r1').setTemplate('a.xlsx').addDataView('', view)"
       ".addDataView('v', view).addDataView('v', view).build();",
       {"[complexReportPro:r] data view[0] alias is empty", "[complexReportPro:r] duplicate data view alias 'v'"}},
      {"a view that is no builder",
       "createComplexReportPro('r').setId('r1').setTemplate('a.xlsx').addDataView('v', {build: 1}).build();",
       {"[complexReportPro:r] data view 'v' must be a card builder"}},
      // Refused at the call, naming the method, the argument and the line.
      {"template versions",
       "createComplexReportPro('r').setTemplateVersion(1.5).setTemplateVersion(-1).setTemplateVersion('1')"
       ".setTemplateVersion(0);",
       {"[complexReportPro:r] setTemplateVersion() argument version must be a whole number (0 or more), got number "
        "1.5; the call is ignored: write setTemplateVersion(2) (line 1).",
        "[complexReportPro:r] setTemplateVersion() argument version must be a whole number (0 or more), got number "
        "-1; the call is ignored (line 1).",
        "[complexReportPro:r] setTemplateVersion() argument version must be a whole number (0 or more), got string "
        "'1'; the call is ignored: write setTemplateVersion(1) (line 1)."}},
      {"gcVersion is case-sensitive", "createComplexReportPro('r').setGCVersion('NEW').setGCVersion('new');",
       {"Complex report gcVersion must be 'new' or 'old', got NEW"}},
      {"editSheet without a template base", "createReportWorkbook().editSheet('S', function () {});",
       {"[createReportWorkbook] editSheet(\"S\") requires a template base — use "
        "createReportWorkbook(templatePath)"}},
      {"editSheet on a template base", "createReportWorkbook('base.xlsx').editSheet('S');", {}},
  };
  for (const Case& c : cases) {
    // Adds the case's label to failures reported in this iteration, since the same expectations
    // serve the whole table.
    SCOPED_TRACE(c.what);
    // A new project and result for each case, so errors of one script cannot show up in the next.
    ScriptRun r;
    run(r, c.script);
    // A refusal does not end the run: the result is still ok, and the messages are collected in
    // ValidationErrors.
    ASSERT_TRUE(r.results.ok()) << r.results.error().message();
    // The comparison covers number and order of the messages, so an extra error fails just as a
    // missing one does.
    EXPECT_EQ((*r.results)->ValidationErrors, fromScript("card_x.js", c.errors));
  }

  // The record is built all the same: both sources kept, the bad view left
  // out, the repeated views kept.
  ScriptRun r;
  // Here the faulty report is registered as well. It has both template sources, the alias 'v'
  // twice, and 'x' with a plain object that is no card builder.
  run(r,
      "registerComplexReportPro(createComplexReportPro('r').setId('r1').setTemplate('a.xlsx')\n"
      "  .setWorkbook({sheets: []}).addDataView('v', view).addDataView('v', view).addDataView('x', {})\n"
      "  .build());\n");
  ASSERT_TRUE(r.results.ok()) << r.results.error().message();
  const ComplexReportProResult& rep = *(*r.results)->ComplexReports[0];
  EXPECT_EQ(rep.TemplatePath, "a.xlsx");
  // The plain object given to setWorkbook comes through as it was written, although it was not
  // made by createReportWorkbook().
  EXPECT_EQ(json::write(rep.Workbook), R"({"sheets":[]})");
  // Three addDataView calls leave two views: both named 'v' stay, and 'x' is dropped.
  ASSERT_EQ(rep.DataViews.size(), 2u);
}

// A registered templateVersion that is not whole cannot be decoded.
TEST(ComplexReportBuilderTest, HostRefusesAFractionalTemplateVersion) {
  ScriptRun r;
  // Registers a handwritten object, so the check in setTemplateVersion() is not involved and 1.5
  // reaches the host's decoding.
  run(r, "registerComplexReportPro({type: 'complexReportPro', name: 'r', templateVersion: 1.5});");
  // Unlike the builder's refusals above, this one fails the run itself, so there are no results
  // with collected errors to look at.
  ASSERT_FALSE(r.results.ok());
  // Only the leading text is pinned; the detail that follows it may be worded differently without
  // breaking the test.
  EXPECT_NE(r.results.error().message().find("decode registered complex report: "), std::string::npos)
      << r.results.error().message();
}

// The operations of every sheet and block method, in call order.
TEST(ComplexReportBuilderTest, WorkbookOperations) {
  // Builds a workbook with three sheets: 'E' edits a sheet of the template base, 'New' holds a
  // block, and the last has an empty name and 42 in place of a callback. The report is then
  // registered, so the operations are read as the host received them and not as the script held
  // them.
  ScriptRun r;
  run(r,
      "var wb = createReportWorkbook('base.xlsx').editSheet('E', function (s) {\n"
      "  s.setValue('A1', 'x', null, {overwrite: true}).setRow('A2', ['a', null], {bold: true})\n"
      "   .setColumn('B1', [1, 2]).setFormula('C1', 'SUM(A:A)').setDynamicFormula('C2', 'A2*2', {context: 'A2'})\n"
      "   .setContextText('D1', 'Total', {context: 'A2'}).bindDimension('A3', reportField('v', 'Region'),\n"
      "     {style: {bold: true}, sort: 'asc'})\n"
      "   .bindMetric('B3', reportField('v')).bindImage('C3', reportField()).bindSubtotal('D3', null)\n"
      "   .bindGrandTotal('E3', reportField('v', 'Sales')).merge('A1:B1').setColumnWidth('B:D', 12)\n"
      "   .setRowHeight(2, 20).setRowHidden(4).setColumnHidden('F').setRowStyle(1, {bold: true})\n"
      "   .setColumnStyle('A', null).setSheetDefaults({fontSize: 10}).setHyperlink('A9', 'https://x', null)\n"
      "   .setFreeze(2, 0, {rows: 3}).setFreeze().setConditionalFormat('B3:B9').setImage('H1', 'logo.png')\n"
      "   .setPrintTitleRows(1).setPrintTitleRows(1, 2).setHeaderFooter({oddHeader: 'h'}).clearCell('Z1')\n"
      "   .unmerge('A1:B1').insertRows(3).removeRows(4, 0).insertCols('c', 2).removeCols('A1')\n"
      "   .insertCols(5).setCellStyle('A1:B2', {italic: true}).setCellStyle('C4', {italic: true});\n"
      "}).addSheet('New', function (s) {\n"
      "  s.beginBlock('A1', reportField('v', 'Region'), {style: {bold: true}})\n"
      "   .text('B1', 'Region').dimension('C1', reportField('v', 'Region'), {context: 'Z9', sort: 'desc'})\n"
      "   .metric('D1', reportField('v', 'Sales')).image('E1', reportField('v', 'Pic'), null)\n"
      "   .formula('F1', 'D1*2', {bold: true}).spacer('A2').end()\n"
      "   .setValue('A5', 'after');\n"
      "}).addSheet('', 42);\n"
      "registerComplexReportPro(createComplexReportPro('r').setId('r00000000000000000000001').setWorkbook(wb)\n"
      "  .addDataView('v', view).build());\n");
  ASSERT_TRUE(r.results.ok()) << r.results.error().message();
  EXPECT_TRUE((*r.results)->ValidationErrors.empty()) << (*r.results)->ValidationErrors[0];
  const json::Value& wb = (*r.results)->ComplexReports[0]->Workbook;
  // The lookups below dereference what get() returns, so the test stops here if the workbook is
  // not an object.
  ASSERT_TRUE(wb.isObject());
  EXPECT_EQ(json::write(*wb.get("templatePath")), R"("base.xlsx")");
  const json::Array& sheets = wb.get("sheets")->asArray();
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(json::write(*sheets[0].get("mode")), R"("edit")");
  // Sheets made with addSheet carry no mode at all; the key's absence is what tells them from
  // edited ones.
  EXPECT_EQ(sheets[1].get("mode"), nullptr);
  // Neither the empty name nor the 42 is refused. The sheet is kept with an empty operations list.
  EXPECT_EQ(json::write(sheets[2]), R"({"name":"","operations":[]})");
  std::vector<std::string> ops;
  // Each operation becomes one line of text, so a mismatch shows the exact operation and a moved
  // call shows up as a changed order.
  for (const json::Value& op : sheets[0].get("operations")->asArray()) ops.push_back(json::write(op));
  // Points the list pins: a missing or null style becomes {}. A style inside bindDimension's
  // options is copied to the operation's own style and also stays in the options. A null field
  // stays null, while reportField('v') gives an empty name. setFreeze(2, 0, {rows: 3}) ends with 3
  // rows, as the options win. insertRows(3) counts 1 by default, but the explicit 0 in
  // removeRows(4, 0) is kept. Column 'c' becomes start 3. setCellStyle stores 'A1:B2' as range and
  // 'C4' as cell.
  const std::vector<std::string> want = {
      R"({"cell":"A1","op":"setValue","options":{"overwrite":true},"style":{},"value":"x"})",
      R"({"cell":"A2","op":"setRow","options":{},"style":{"bold":true},"value":["a",null]})",
      R"({"cell":"B1","op":"setColumn","options":{},"style":{},"value":[1,2]})",
      R"j({"cell":"C1","formula":"SUM(A:A)","op":"setFormula","options":{},"style":{}})j",
      R"j({"cell":"C2","formula":"A2*2","op":"setDynamicFormula","options":{"context":"A2"},"style":{}})j",
      R"({"cell":"D1","op":"setContextText","options":{"context":"A2"},"style":{},"value":"Total"})",
      R"({"cell":"A3","field":{"name":"Region","view":"v"},"op":"bindDimension",)"
      R"("options":{"sort":"asc","style":{"bold":true}},"style":{"bold":true}})",
      R"({"cell":"B3","field":{"name":"","view":"v"},"op":"bindMetric","options":{},"style":{}})",
      R"({"cell":"C3","field":{"name":"","view":""},"op":"bindImage","options":{},"style":{}})",
      R"({"cell":"D3","field":null,"op":"bindSubtotal","options":{},"style":{}})",
      R"({"cell":"E3","field":{"name":"Sales","view":"v"},"op":"bindGrandTotal","options":{},"style":{}})",
      R"({"op":"merge","range":"A1:B1"})",
      R"({"column":"B:D","op":"setColumnWidth","size":12})",
      R"({"op":"setRowHeight","row":2,"size":20})",
      R"({"op":"setRowHidden","row":4})",
      R"({"column":"F","op":"setColumnHidden"})",
      R"({"op":"setRowStyle","row":1,"style":{"bold":true}})",
      R"({"column":"A","op":"setColumnStyle","style":{}})",
      R"({"op":"setSheetDefaults","options":{"fontSize":10}})",
      R"({"cell":"A9","op":"setHyperlink","options":{},"value":"https://x"})",
      R"({"op":"setFreeze","options":{"cols":0,"rows":3}})",
      R"({"op":"setFreeze","options":{"cols":0,"rows":0}})",
      R"({"op":"setConditionalFormat","options":{"rules":[]},"range":"B3:B9"})",
      R"({"cell":"H1","op":"setImage","options":{},"value":"logo.png"})",
      R"({"op":"setPrintTitleRows","options":{"from":1,"to":1}})",
      R"({"op":"setPrintTitleRows","options":{"from":1,"to":2}})",
      R"({"op":"setHeaderFooter","options":{"oddHeader":"h"}})",
      R"({"cell":"Z1","op":"clearCell"})",
      R"({"op":"unmerge","range":"A1:B1"})",
      R"({"op":"insertRows","options":{"count":1,"start":3}})",
      R"({"op":"removeRows","options":{"count":0,"start":4}})",
      R"({"op":"insertCols","options":{"count":2,"start":3}})",
      R"({"op":"removeCols","options":{"count":1,"start":0}})",
      R"({"op":"insertCols","options":{"count":1,"start":5}})",
      R"({"op":"setCellStyle","range":"A1:B2","style":{"italic":true}})",
      R"({"cell":"C4","op":"setCellStyle","style":{"italic":true}})",
  };
  EXPECT_EQ(ops, want);

  // The block's members hang off the anchor, whatever context they name.
  std::vector<std::string> block;
  // The second sheet is read the same way, but its operations come from the block methods, which
  // record into the sheet's one list.
  for (const json::Value& op : sheets[1].get("operations")->asArray()) block.push_back(json::write(op));
  // beginBlock itself records a bindDimension at the anchor A1, with a block key but no context.
  // The members get both, and the 'Z9' given to dimension() is replaced by A1. text() and spacer()
  // both become setContextText, the spacer with an empty value, and formula() becomes
  // setDynamicFormula. end() hands back the sheet, so the setValue after it has no block key.
  const std::vector<std::string> wantBlock = {
      R"({"block":"A1","cell":"A1","field":{"name":"Region","view":"v"},"op":"bindDimension",)"
      R"("options":{"style":{"bold":true}},"style":{"bold":true}})",
      R"({"block":"A1","cell":"B1","op":"setContextText","options":{"context":"A1"},"style":{},"value":"Region"})",
      R"({"block":"A1","cell":"C1","field":{"name":"Region","view":"v"},"op":"bindDimension",)"
      R"("options":{"context":"A1","sort":"desc"},"style":{}})",
      R"({"block":"A1","cell":"D1","field":{"name":"Sales","view":"v"},"op":"bindMetric",)"
      R"("options":{"context":"A1"},"style":{}})",
      R"({"block":"A1","cell":"E1","field":{"name":"Pic","view":"v"},"op":"bindImage",)"
      R"("options":{"context":"A1"},"style":{}})",
      R"({"block":"A1","cell":"F1","formula":"D1*2","op":"setDynamicFormula","options":{"context":"A1"},)"
      R"("style":{"bold":true}})",
      R"({"block":"A1","cell":"A2","op":"setContextText","options":{"context":"A1"},"style":{},"value":""})",
      R"({"cell":"A5","op":"setValue","options":{},"style":{},"value":"after"})",
  };
  EXPECT_EQ(block, wantBlock);
}

}  // namespace
}  // namespace tv::runtime
