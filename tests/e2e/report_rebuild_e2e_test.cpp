// A decompile followed by a build changes nothing that the decompile did
// not name. Workbooks written by openpyxl, by XlsxWriter and by hand are
// decompiled through the real binary (whole standard error, whole script),
// the script is packed, and what a spreadsheet program shows of the
// template the pack carries is compared with what it shows of the workbook
// (e2e/workbook_description.h). Where the decompile names a part, the
// scaffold keeps it, and a from-scratch build of the operations it read
// changes that part and nothing else: a line names what a rebuild loses.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/report_template_project.h"

namespace tv::e2e {
namespace {

// The lines of a description that begin (after their indentation) with one
// of `facts`, or all the others.
std::string linesOf(const std::string& description, const std::vector<std::string>& facts, bool keep) {
  std::istringstream in(description);
  std::string out, line;
  while (std::getline(in, line)) {
    const std::string fact = line.substr(line.find_first_not_of(' '));
    bool named = false;
    for (const std::string& f : facts) named = named || fact.rfind(f, 0) == 0;
    if (named == keep) out += line + "\n";
  }
  return out;
}

class ReportRebuildE2E : public ReportTemplateProject {
 protected:
  struct Case {
    const char* name;
    std::string make;                // Python writing the workbook to sys.argv[1]
    std::vector<std::string> lossy;  // the lines of standard error
    std::vector<std::string> ops;    // the operations read, as calls on sheet
    // Where a from-scratch build of `ops` differs from the workbook: the
    // facts of its description that change (none without lossy lines).
    std::vector<std::string> changes = {};
  };

  // Decompiles each case's workbook and compares the whole standard error
  // and the whole script; packs the script and compares what a program
  // shows of the two; where lines are named, packs the operations read from
  // scratch as well, which changes exactly the named facts.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      makeTemplate(c.make);
      const std::string tpl = proj_ + "/templates/x.xlsx";
      RunOutput r = run({"report", "decompile", tpl});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, lossyReport(c.lossy));
      EXPECT_EQ(r.out, c.lossy.empty() ? scratchScript(c.ops) : editScaffold(tpl, c.lossy, c.ops));
      const std::string original = described(tpl);
      const std::string built = packed(r.out, std::string(c.name) + "-built");
      ASSERT_NE(built, "");
      EXPECT_EQ(described(built), original);
      if (c.lossy.empty()) {
        EXPECT_TRUE(c.changes.empty());
        continue;
      }
      ASSERT_FALSE(c.changes.empty());
      const std::string rebuilt = described(packed(scratchScript(c.ops), std::string(c.name) + "-rebuilt"));
      EXPECT_EQ(linesOf(rebuilt, c.changes, false), linesOf(original, c.changes, false));
      for (const std::string& fact : c.changes) {
        EXPECT_NE(linesOf(rebuilt, {fact}, true), linesOf(original, {fact}, true)) << fact;
      }
    }
  }
};

// The Python that starts each workbook: openpyxl with the page margins a
// rebuild writes and everything else it writes into every file (the theme,
// document properties, an empty print setup), or XlsxWriter, whose margins
// are those; `patch` edits the text of each part of the saved file.
std::string openpyxlSheet(const std::string& body, const std::string& patch = "", bool standardMargins = true) {
  return std::string(kRewriteParts) +
         "import sys, re, openpyxl\n"
         "from openpyxl.styles import PatternFill, Color\n"
         "from openpyxl.worksheet.page import PageMargins\n"
         "wb = openpyxl.Workbook()\nws = wb.active\nws.title = 'S'\nws['A1'] = 'x'\n" +
         (standardMargins ? "ws.page_margins = PageMargins(left=0.7, right=0.7, top=0.75, bottom=0.75, header=0.3, "
                            "footer=0.3)\n"
                          : "") +
         body + "wb.save(sys.argv[1])\ndef patch(name, x):\n" + patch + "    return x\nrewrite_parts(sys.argv[1], patch)\n";
}
std::string xlsxwriterSheet(const std::string& body) {
  return "import sys, xlsxwriter\nwb = xlsxwriter.Workbook(sys.argv[1])\nws = wb.add_worksheet('S')\n"
         "ws.write('A1', 'x')\n" + body + "wb.close()\n";
}
// An edit of the worksheet part.
std::string inSheet(const std::string& edit) {
  return "    if name == 'xl/worksheets/sheet1.xml':\n        x = " + edit + "\n";
}

const std::string kValue = ".setValue(\"A1\", \"x\")";

// A build writes the page margins a spreadsheet program gives a new sheet;
// a sheet with those is read from scratch however it writes them. Other
// margins, openpyxl's among them, and a sheet that names none (whose
// margins are the program's own) are named: the build would change them.
TEST_F(ReportRebuildE2E, PageMarginsAreThoseTheBuildWrites) {
  const std::string margins = "re.sub(r'<pageMargins[^>]*/>', '%s', x)";
  auto withMargins = [&](const std::string& element) {
    std::string edit = margins;
    edit.replace(edit.find("%s"), 2, element);
    return inSheet(edit);
  };
  check({
      {"xlsxwriter", xlsxwriterSheet(""), {}, {kValue}},
      {"openpyxl-set-to-the-standard", openpyxlSheet(""), {}, {kValue}},
      {"by-hand-written-otherwise",
       openpyxlSheet("", withMargins("<pageMargins left=\"0.70\" right=\".7\" top=\"0.750\" bottom=\"7.5e-1\" "
                                     "header=\" 0.3 \" footer=\"0.30\"/>")),
       {},
       {kValue}},
      {"openpyxl",
       openpyxlSheet("", "", false),
       {"sheet \"S\" carries custom page margins the DSL cannot express"},
       {kValue},
       {"margins"}},
      {"xlsxwriter-set", xlsxwriterSheet("ws.set_margins(left=1)\n"),
       {"sheet \"S\" carries custom page margins the DSL cannot express"},
       {kValue},
       {"margins"}},
      {"by-hand-none",
       openpyxlSheet("", inSheet("re.sub(r'<pageMargins[^>]*/>', '', x)")),
       {"sheet \"S\" has no page margins; a rebuild would add standard page margins the source never had"},
       {kValue},
       {"margins"}},
  });
}

// A line names only what a rebuild loses, in words that say what it is: a
// solid fill that gives no foreground colour (or the automatic one) paints
// in the automatic colour, not in a theme or palette colour; protection
// that protects no sheet and print options at their defaults set nothing;
// a page setup names a paper even as portrait (Letter, where it gives no
// paper size), which a rebuilt sheet leaves to the program, and is named
// with landscape, a paper size and a printer's resolution; printed grid
// lines and a protected sheet are named.
TEST_F(ReportRebuildE2E, LossyLinesNameWhatARebuildLoses) {
  const std::string fillA1 = "ws['A1'].fill = PatternFill(fill_type='solid', fgColor='FF010203')\n";
  auto fill = [&](const std::string& pattern) {
    return openpyxlSheet(fillA1, "    if name == 'xl/styles.xml':\n        x = x.replace('<patternFill patternType="
                                 "\"solid\"><fgColor rgb=\"FF010203\"/></patternFill>', '" +
                                     pattern + "')\n");
  };
  auto element = [&](const std::string& xml) {
    return openpyxlSheet("", inSheet("x.replace('<pageMargins', '" + xml + "<pageMargins')"));
  };
  check({
      {"fill-background-only", fill("<patternFill patternType=\"solid\"><bgColor rgb=\"FFFF0000\"/></patternFill>"),
       {"sheet \"S\" cell A1 uses a solid fill in the automatic color the DSL cannot express"},
       {kValue},
       {"A1 "}},
      {"fill-automatic",
       fill("<patternFill patternType=\"solid\"><fgColor auto=\"1\"/><bgColor indexed=\"64\"/></patternFill>"),
       {"sheet \"S\" cell A1 uses a solid fill in the automatic color the DSL cannot express"},
       {kValue},
       {"A1 "}},
      {"fill-theme", fill("<patternFill patternType=\"solid\"><fgColor theme=\"5\"/></patternFill>"),
       {"sheet \"S\" cell A1 uses a theme/indexed fill color the DSL cannot express"},
       {kValue},
       {"A1 "}},
      {"fill-colour", fill("<patternFill patternType=\"solid\"><fgColor rgb=\"FF00B050\"/></patternFill>"),
       {},
       {".setValue(\"A1\", \"x\", {\"backgroundColor\":\"#00B050\"})"}},
      {"protection-of-no-sheet", element("<sheetProtection sheet=\"0\" objects=\"0\" scenarios=\"0\"/>"), {},
       {kValue}},
      {"protection-empty", element("<sheetProtection/>"), {}, {kValue}},
      {"protection", xlsxwriterSheet("ws.protect()\n"), {"sheet \"S\" carries sheet protection the DSL cannot express"},
       {kValue},
       {"protected"}},
      {"portrait", openpyxlSheet("ws.page_setup.orientation = 'portrait'\n"),
       {"sheet \"S\" carries page setup (paper size/orientation/scaling) the DSL cannot express"},
       {kValue},
       {"pageSetup"}},
      {"print-options-as-they-are",
       element("<printOptions headings=\"false\" gridLines=\"false\" gridLinesSet=\"true\" "
               "horizontalCentered=\"false\" verticalCentered=\"false\"/>"),
       {},
       {kValue}},
      {"landscape-a4", xlsxwriterSheet("ws.set_landscape()\nws.set_paper(9)\n"),
       {"sheet \"S\" carries page setup (paper size/orientation/scaling) the DSL cannot express"},
       {kValue},
       {"pageSetup"}},
      {"printer-resolution",
       openpyxlSheet("", inSheet("x.replace('</worksheet>', '<pageSetup horizontalDpi=\"300\" verticalDpi=\"300\"/>"
                                 "</worksheet>')")),
       {"sheet \"S\" carries page setup (paper size/orientation/scaling) the DSL cannot express",
        "sheet \"S\" carries page setup properties (horizontalDpi, verticalDpi) the DSL cannot express"},
       {kValue},
       {"pageSetup"}},
      {"grid-lines-printed", xlsxwriterSheet("ws.hide_gridlines(0)\n"),
       {"sheet \"S\" carries print options the DSL cannot express"},
       {kValue},
       {"printOptions"}},
  });
}

// Python: the page setup of each sheet of the workbook at sys.argv[1], its
// attributes as written, and its odd-page footer.
constexpr const char* kPageSetups = R"PY(
import sys, zipfile, re
z = zipfile.ZipFile(sys.argv[1])
wb = z.read('xl/workbook.xml').decode()
for n, name in enumerate(re.findall(r'<sheet [^>]*name="([^"]*)"', wb), 1):
    x = z.read('xl/worksheets/sheet%d.xml' % n).decode()
    setup = re.search(r'<pageSetup([^>]*)/>', x)
    footer = re.search(r'<oddFooter>([^<]*)</oddFooter>', x)
    print(name, setup.group(1).strip() if setup else 'none', footer.group(1) if footer else 'none')
)PY";

// A workbook whose second sheet numbers its pages from 1 again with a first
// page number, and its third with the one pages take when none is given,
// each printing the number in its footer: the decompile names the numbering
// and the paper of each (a page setup names Letter where it gives no paper
// size; a rebuilt sheet has none and leaves the paper to the program). The
// scaffold's build keeps every page setup and footer as they were, where a
// build from scratch would lose them.
TEST_F(ReportRebuildE2E, APageNumberingThatStartsAgainAndItsPaperAreNamedAndKept) {
  makeTemplate(openpyxlSheet("ws.oddFooter.center.text = '&P'\n"
                             "for title, first in (('T', 1), ('U', None)):\n"
                             "    t = wb.create_sheet(title)\n"
                             "    t['A1'] = title\n"
                             "    t.page_margins = ws.page_margins\n"
                             "    t.oddFooter.center.text = '&P'\n"
                             "    if first is not None:\n"
                             "        t.page_setup.firstPageNumber = first\n"
                             "    t.page_setup.useFirstPageNumber = True\n"));
  const std::string tpl = proj_ + "/templates/x.xlsx";
  const std::string setups = "S none &amp;C&amp;P\n"
                             "T firstPageNumber=\"1\" useFirstPageNumber=\"1\" &amp;C&amp;P\n"
                             "U useFirstPageNumber=\"1\" &amp;C&amp;P\n";
  EXPECT_EQ(readWith(kPageSetups, tpl), setups);

  RunOutput r = run({"report", "decompile", tpl});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lossy;
  for (const char* sheet : {"T", "U"}) {
    for (const char* part : {"a page numbering of its own, starting again at 1 (useFirstPageNumber)",
                             "page setup (paper size/orientation/scaling)"}) {
      lossy.push_back(std::string("sheet \"") + sheet + "\" carries " + part + " the DSL cannot express");
    }
  }
  EXPECT_EQ(r.err, lossyReport(lossy));
  std::string scaffold = editScaffold(tpl, lossy, {kValue, ".setHeaderFooter({\"footer\":\"\\u0026C\\u0026P\"})"});
  std::string sheets;
  for (const char* sheet : {"T", "U"}) {
    sheets += std::string("\n    .editSheet(\"") + sheet + "\", function (sheet) {\n        // sheet.setValue(\"A1\", \"" +
              sheet + "\");\n        // sheet.setHeaderFooter({\"footer\":\"\\u0026C\\u0026P\"});\n    })";
  }
  scaffold.insert(scaffold.size() - 2, sheets);
  EXPECT_EQ(r.out, scaffold);

  const std::string built = packed(r.out, "numbered-built");
  ASSERT_NE(built, "");
  EXPECT_EQ(readWith(kPageSetups, built), setups);
  EXPECT_EQ(described(built), described(tpl));

  // Built from scratch, the operations read would number the pages of T
  // and U on from S, on the program's paper.
  std::string fromScratch = "var workbook = createReportWorkbook()";
  for (const char* sheet : {"S", "T", "U"}) {
    fromScratch += std::string("\n    .addSheet(\"") + sheet + "\", function (sheet) {\n        sheet.setValue(\"A1\", \"" +
                   (sheet[0] == 'S' ? "x" : sheet) + "\");\n        sheet.setHeaderFooter({\"footer\":\"&C&P\"});\n    })";
  }
  const std::string rebuilt = packed(fromScratch + ";\n", "numbered-rebuilt");
  ASSERT_NE(rebuilt, "");
  EXPECT_EQ(readWith(kPageSetups, rebuilt), "S none &amp;C&amp;P\nT none &amp;C&amp;P\nU none &amp;C&amp;P\n");
}

// Workbooks of everything a script can say, written by openpyxl and by
// XlsxWriter as they write every file, rebuild as a spreadsheet program
// showed them. A template expression comes back as written in the first
// round (a context `a3`, the aggregate AVG), and a build writes its own
// form (`A3`, AVERAGE), which the second round reads; from there the script
// stays the same.
TEST_F(ReportRebuildE2E, EverythingAScriptSaysRebuildsAsShown) {
  struct Whole {
    const char* name;
    std::string make;
  };
  const std::vector<Whole> workbooks = {
      {"openpyxl",
       openpyxlSheet(
           "from openpyxl.styles import Font, Border, Side, Alignment\n"
           "from openpyxl.formatting.rule import CellIsRule, FormulaRule\n"
           "ws['A1'] = 'Title'\nws['A1'].font = Font(bold=True, size=14, color='FF1F4E79', name='Arial')\n"
           "ws.merge_cells('A1:C1')\n"
           "ws['A2'] = 'Region'\nws['A2'].fill = PatternFill(fill_type='solid', fgColor='FFDDEBF7')\n"
           "ws['B2'] = 3.5\nws['B2'].number_format = '0.00'\nws['C2'] = True\nws['D2'] = '=B2*2'\n"
           "ws['A3'] = '{{sales.Region}}'\n"
           "ws['A3'].alignment = Alignment(horizontal='center', wrap_text=True, indent=1)\n"
           "ws['B3'] = '{{=AVG(sales.Sales)(C=a3)}}'\n"
           "s = Side(style='thin', color='FFFF0000')\n"
           "ws['A4'].border = Border(left=s, right=s, top=s, bottom=s)\n"
           "ws['B4'].border = Border(top=Side(style='medium'), bottom=Side(style='double', color='FF00FF00'))\n"
           "ws['C4'] = 'link'\nws['C4'].hyperlink = 'https://example.com/x'\n"
           "ws.column_dimensions['B'].width = 20\nws.column_dimensions['E'].hidden = True\n"
           "ws.row_dimensions[5].height = 30\nws.row_dimensions[6].hidden = True\n"
           "ws.freeze_panes = 'B3'\n"
           "ws.conditional_formatting.add('B3:B10', CellIsRule(operator='greaterThan', formula=['100'],\n"
           "    fill=PatternFill(fill_type='solid', fgColor='FFFFC7CE', bgColor='FFFFC7CE'), font=Font(color='FF9C0006')))\n"
           "ws.conditional_formatting.add('C3:C10', FormulaRule(formula=['C3<0'], fill=PatternFill(bgColor='FF92D050')))\n"
           "ws.oddHeader.center.text = 'Report'\nws.oddFooter.right.text = 'Page &P'\n"
           "ws.print_title_rows = '1:2'\n"
           "notes = wb.create_sheet('Notes')\nnotes['A1'] = 'plain'\nnotes.page_margins = ws.page_margins\n")},
      {"xlsxwriter",
       xlsxwriterSheet(
           "ws.merge_range('A1:C1', 'Title', wb.add_format({'bold': True, 'font_size': 14, 'font_color': '#1F4E79',\n"
           "    'font_name': 'Arial'}))\n"
           "ws.write('A2', 'Region', wb.add_format({'bg_color': '#DDEBF7', 'pattern': 1}))\n"
           "ws.write('B2', 3.5, wb.add_format({'num_format': '0.00'}))\nws.write('C2', True)\n"
           "ws.write_formula('D2', '=B2*2')\n"
           "ws.write('A3', '{{sales.Region(S=Asc)}}', wb.add_format({'align': 'center', 'text_wrap': True, "
           "'indent': 1}))\n"
           "ws.write('B3', '{{=AVG(sales.Sales)(C=a3)}}')\n"
           "ws.write_blank('A4', None, wb.add_format({'border': 1, 'border_color': '#FF0000'}))\n"
           "ws.write_blank('B4', None, wb.add_format({'top': 2, 'bottom': 6, 'bottom_color': '#00FF00'}))\n"
           "ws.write_url('C4', 'https://example.com/x', wb.add_format({'font_color': '#0000FF', 'underline': 1}), "
           "string='link')\n"
           "ws.set_column('B:B', 20)\nws.set_column('E:E', None, None, {'hidden': True})\n"
           "ws.set_row(4, 30)\nws.set_row(5, None, None, {'hidden': True})\n"
           "ws.freeze_panes(2, 1)\n"
           "ws.conditional_format('B3:B10', {'type': 'cell', 'criteria': '>', 'value': 100,\n"
           "    'format': wb.add_format({'bg_color': '#FFC7CE', 'font_color': '#9C0006'})})\n"
           "ws.conditional_format('C3:C10', {'type': 'formula', 'criteria': '=C3<0',\n"
           "    'format': wb.add_format({'bg_color': '#92D050'})})\n"
           "ws.set_header('&CReport')\nws.set_footer('&RPage &P')\nws.repeat_rows(0, 1)\n"
           "wb.add_worksheet('Notes').write('A1', 'plain')\n")},
  };
  for (const Whole& w : workbooks) {
    SCOPED_TRACE(w.name);
    makeTemplate(w.make);
    const std::string tpl = proj_ + "/templates/x.xlsx";
    RunOutput first = run({"report", "decompile", tpl});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "");
    expectLines(first.out, {"\"aggregate\":\"AVG\",\"context\":\"a3\"", "setFreeze(2, 1)", ".setPrintTitleRows(1, 2)",
                            ".setHeaderFooter(", ".setConditionalFormat(\"C3:C10\""});
    const std::string built = packed(first.out, std::string(w.name) + "-built");
    ASSERT_NE(built, "");
    EXPECT_EQ(described(built), described(tpl));

    RunOutput second = run({"report", "decompile", built});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err, "");
    std::string settled = first.out;
    const std::string from = "\"aggregate\":\"AVG\",\"context\":\"a3\"";
    settled.replace(settled.find(from), from.size(), "\"aggregate\":\"AVERAGE\",\"context\":\"A3\"");
    EXPECT_EQ(second.out, settled);
    RunOutput third = run({"report", "decompile", packed(second.out, std::string(w.name) + "-again")});
    EXPECT_EQ(third.out, second.out);
  }
}

}  // namespace
}  // namespace tv::e2e
