// report inspect through the real binary: input errors, the exact Markdown
// report, the parent-cycle verdict, refused templates and argument counts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/run_binary.h"
#include "support/xlsx_fixture.h"

namespace tv::e2e {
namespace {

using namespace testsupport;

// Each input here ends with exit code 1, an empty standard output and one message. The cases run
// from a path that does not exist, through a directory and a wrong extension, to packages that
// open but lack a part the command needs.
TEST(ReportInspectE2E, InputErrors) {
  TempDir dir;
  const std::string base = dir.path() + "/";
  writeBytes(base + "notes.txt", "x");
  writeBytes(base + "text.xlsx", "not a zip");
  // This package has its root relationships but no xl/workbook.xml. norels.xlsx below is the
  // reverse, a whole workbook without _rels/.rels, so the two missing-part messages are told
  // apart.
  writeZip(base + "nowb.xlsx", {{"_rels/.rels", packageRelsXML()}, {"xl/other.xml", "<x/>"}});
  auto noRels = workbookParts({{"Sheet1", "<sheetData/>"}});
  removePart(noRels, "_rels/.rels");
  writeZip(base + "norels.xlsx", noRels);
  // The directory carries the .xlsx extension, so the extension check cannot be what refuses it.
  std::filesystem::create_directory(base + "folder.xlsx");

  struct Case {
    std::string path;
    std::string err;
  };
  for (const Case& c : {
           Case{base + "missing.xlsx", "Error: stat " + base + "missing.xlsx: no such file or directory\n"},
           Case{base + "folder.xlsx", "Error: " + base + "folder.xlsx is a directory; pass one xlsx template\n"},
           Case{base + "notes.txt", "Error: complex report template must be an .xlsx file: " + base + "notes.txt\n"},
           Case{base + "text.xlsx", "Error: invalid xlsx zip " + base + "text.xlsx: "},
           Case{base + "nowb.xlsx", "Error: invalid xlsx " + base + "nowb.xlsx: xl/workbook.xml is missing\n"},
           Case{base + "norels.xlsx", "Error: package has no _rels/.rels; the workbook cannot be located\n"},
       }) {
    auto r = runTarnvue({"report", "inspect", c.path});
    EXPECT_EQ(r.exitCode, 1) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    // Only the start is compared, because the message for text.xlsx goes on with a reason that the
    // test leaves open. If the real output is shorter, substr returns what there is and the
    // comparison fails.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
}

// One workbook covers the layout rules together. Summary has a merge but no template cell, so it
// appears in the sheet list and gets no section of its own.
TEST(ReportInspectE2E, PrintsTheTemplateStructure) {
  TempDir dir;
  // The cells are picked for their edge cases. A3 is plain text and gets no row. D13 holds its
  // reference inside a formula, so extra.flag is listed as data but D13 is no template cell. E13
  // puts 81 characters and a line break before its expression. The merge E5:D4 is written with its
  // corners reversed.
  const std::string sheet =
      "<sheetData>" + inlineRow(1, {{"A1", "地区"}, {"B1", "{{sales.region(S=Desc,G=Repeat,C=c3)}}"}}) +
      inlineRow(3, {{"C3", "{{=SUM(sales.amount)(S=None)}}"}, {"AA3", "{{sales.year(S=None,C=none)}}"},
              {"A3", "plain"}}) +
      inlineRow(12, {{"B12", "{{==B3/C3(S=None)}} | {{goods.name(S=None,CP=10)}}"}}) +
      "<row r=\"13\"><c r=\"D13\"><f>IF(A1=\"{{extra.flag}}\",1,0)</f><v>0</v></c>" + inlineCell("E13", std::string(81, 'x') + "\n{{v.f}}") +
      "</row></sheetData><mergeCells><mergeCell ref=\"E5:D4\"/><mergeCell ref=\"A20:B21\"/></mergeCells>";
  // The file name has a space and the path has a directory, of which the title shows only the file
  // name.
  writeZip(dir.path() + "/Sales Report.xlsx",
           workbookParts({{"Summary", "<sheetData/><mergeCells><mergeCell ref=\"A1:B1\"/></mergeCells>"},
                          {"明细", sheet}}));
  auto r = runTarnvue({"report", "inspect", dir.path() + "/Sales Report.xlsx"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The count of 6 is of table rows: B12 holds two expressions and counts twice. Props are sorted
  // by name and leave out C, which fills the Parent column instead, so S=Desc,G=Repeat,C=c3
  // becomes "G=Repeat, S=Desc" with parent c3. B12 names no parent and takes B1 above it. The pipe
  // is escaped because a bare one would split the Markdown cell. E13 is cut to 80 characters plus
  // "...", yet its v.f still stands in the reference list.
  EXPECT_EQ(r.out,
            "# Template Sales Report.xlsx\n"
            "\n"
            "Sheets: Summary, 明细\n"
            "\n"
            "## Data references\n"
            "\n"
            "- extra.flag\n"
            "- goods.name\n"
            "- sales.amount\n"
            "- sales.region\n"
            "- sales.year\n"
            "- v.f\n"
            "\n"
            "## Sheet 明细 (6 template cells)\n"
            "\n"
            "Merged ranges: D4:E5, A20:B21\n"
            "\n"
            "| Cell | Expression | Parent | Props |\n"
            "|---|---|---|---|\n"
            "| B1 | `{{sales.region(S=Desc,G=Repeat,C=c3)}}` | c3 (explicit) | G=Repeat, S=Desc |\n"
            "| C3 | `{{=SUM(sales.amount)(S=None)}}` | - | S=None |\n"
            "| AA3 | `{{sales.year(S=None,C=none)}}` | None (explicit) | S=None |\n"
            "| B12 | `{{==B3/C3(S=None)}} \\| {{goods.name(S=None,CP=10)}}` | B1 (inherited) | S=None |\n"
            "| B12 | `{{==B3/C3(S=None)}} \\| {{goods.name(S=None,CP=10)}}` | B1 (inherited) | CP=10, S=None |\n"
            "| E13 | `" + std::string(80, 'x') + "...` | - | - |\n"
            "\n"
            "Parent graph: ✓ no cycles\n");
}

// Without template cells the data references and the sheet sections are left out, headings
// included, but the sheet list and the parent verdict are still printed.
TEST(ReportInspectE2E, NoTemplateCells) {
  TempDir dir;
  writeZip(dir.path() + "/t.xlsx", workbookParts({{"Sheet1", "<sheetData/>"}, {"Sheet2", "<sheetData/>"}}));
  auto r = runTarnvue({"report", "inspect", dir.path() + "/t.xlsx"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "# Template t.xlsx\n\nSheets: Sheet1, Sheet2\n\nParent graph: ✓ no cycles\n");
}

TEST(ReportInspectE2E, ParentCycleIsReportedAfterTheWholeReport) {
  TempDir dir;
  // A1 names B1 as its parent through C=B1. B1 names none and inherits A1 on its left, which
  // closes the loop A1->B1->A1.
  const std::string sheet = "<sheetData>" + inlineRow(1, {{"A1", "{{s.a(S=None,C=B1)}}"}, {"B1", "{{s.b(S=None)}}"}}) +
                            "</sheetData>";
  writeZip(dir.path() + "/cycle.xlsx", workbookParts({{"Sheet1", sheet}}));
  auto r = runTarnvue({"report", "inspect", dir.path() + "/cycle.xlsx"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "# Template cycle.xlsx\n\nSheets: Sheet1\n\n## Data references\n\n- s.a\n- s.b\n"
            "\n## Sheet Sheet1 (2 template cells)\n\n"
            "| Cell | Expression | Parent | Props |\n|---|---|---|---|\n"
            "| A1 | `{{s.a(S=None,C=B1)}}` | B1 (explicit) | S=None |\n"
            "| B1 | `{{s.b(S=None)}}` | A1 (inherited) | S=None |\n"
            "\n"
            "Parent graph: ✗ template parent cells form a cycle: Sheet1!A1->Sheet1!B1->Sheet1!A1; add an explicit "
            "context (or C=None) so GcExcel default-parent inheritance cannot point backwards\n");
  // The path of the cycle is printed in the report on standard output; standard error carries only
  // the short failure.
  EXPECT_EQ(r.err, "Error: template parent graph validation failed\n");
}

// A sheet name's control characters (and backslashes) are printed escaped,
// as the decompiled script writes the name inside its quotes, wherever the
// report names the sheet: the sheet list, the heading, the parent graph.
TEST(ReportInspectE2E, SheetNamesAreEscapedAsTheDecompileWritesThem) {
  TempDir dir;
  // The carriage return, line feed and tab are character references, since an XML parser would
  // turn the raw characters in an attribute into spaces. The literal is split after \x7f because a
  // hex escape would otherwise take the following d as another digit.
  const std::string name = "a&#13;b&#10;c\x7f" "d\\e&#9;f";  // as the workbook part writes it
  // Each doubled backslash here is one printed backslash, so the report shows a\rb\nc\x7fd\\e\tf:
  // only the name's own backslash comes out doubled.
  const std::string shown = "a\\rb\\nc\\x7fd\\\\e\\tf";
  const std::string cycle = "<sheetData>" + inlineRow(1, {{"A1", "{{s.a(S=None,C=B1)}}"}, {"B1", "{{s.b(S=None)}}"}}) +
                            "</sheetData>";
  writeZip(dir.path() + "/names.xlsx", workbookParts({{name, cycle}, {"Plain", "<sheetData/>"}}));
  auto r = runTarnvue({"report", "inspect", dir.path() + "/names.xlsx"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "# Template names.xlsx\n\nSheets: " + shown + ", Plain\n\n## Data references\n\n- s.a\n- s.b\n"
            "\n## Sheet " + shown + " (2 template cells)\n\n"
            "| Cell | Expression | Parent | Props |\n|---|---|---|---|\n"
            "| A1 | `{{s.a(S=None,C=B1)}}` | B1 (explicit) | S=None |\n"
            "| B1 | `{{s.b(S=None)}}` | A1 (inherited) | S=None |\n"
            "\n"
            "Parent graph: ✗ template parent cells form a cycle: " + shown + "!A1->" + shown + "!B1->" + shown +
            "!A1; add an explicit context (or C=None) so GcExcel default-parent inheritance cannot point backwards\n");

  // The decompile of a sheet under such a name (a backslash is no part of
  // a name a workbook script builds) quotes it alike.
  writeZip(dir.path() + "/plain.xlsx", workbookParts({{"a&#13;b&#10;c\x7f" "d&#9;f", "<sheetData/>"}}));
  r = runTarnvue({"report", "inspect", dir.path() + "/plain.xlsx"});
  EXPECT_EQ(r.out, "# Template plain.xlsx\n\nSheets: a\\rb\\nc\\x7fd\\tf\n\nParent graph: ✓ no cycles\n");
  r = runTarnvue({"report", "decompile", dir.path() + "/plain.xlsx"});
  EXPECT_NE(r.out.find("Sheet(\"a\\rb\\nc\\x7fd\\tf\", function (sheet) {\n"), std::string::npos)
      << r.out << r.err;
}

// Unlike a parent cycle, which still prints the report, these templates are refused with nothing
// on standard output.
TEST(ReportInspectE2E, RefusedTemplates) {
  TempDir dir;
  // The two ranges share just the cell B2, the smallest overlap there can be. The message names
  // the later merge first.
  writeZip(dir.path() + "/overlap.xlsx",
           workbookParts({{"Data", "<sheetData/><mergeCells><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"B2:C3\"/>"
                                   "</mergeCells>"}}));
  auto overlap = runTarnvue({"report", "inspect", dir.path() + "/overlap.xlsx"});
  EXPECT_EQ(overlap.exitCode, 1);
  EXPECT_EQ(overlap.out, "");
  EXPECT_EQ(overlap.err,
            "Error: sheet Data has overlapping merges (B2:C3 overlaps A1:B2); fix the template before publishing\n");

  // A zip bomb: the worksheet claims 3.9 GB; it is refused on the claim.
  writeZip(dir.path() + "/bomb.xlsx",
           workbookParts({{"Data", "<sheetData/>" + std::string(size_t(1) << 20, ' ')}}));
  // The real part holds about 1 MiB, so only the declared size can trigger the refusal. 3900000000
  // still fits the unsigned 32-bit size field of a ZIP entry, whose maximum is 4294967295.
  patchDeclaredSize(dir.path() + "/bomb.xlsx", "xl/worksheets/sheet1.xml", 3900000000u);
  auto bomb = runTarnvue({"report", "inspect", dir.path() + "/bomb.xlsx"});
  EXPECT_EQ(bomb.exitCode, 1);
  EXPECT_EQ(bomb.out, "");
  // The limit of 67108864 bytes is 64 MiB. The size tests further down stay just below it.
  EXPECT_EQ(bomb.err,
            "Error: scan sheet Data: xlsx part xl/worksheets/sheet1.xml declares 3900000000 bytes (limit 67108864); "
            "the package cannot be read safely\n");
}

TEST(ReportInspectE2E, ArgumentCounts) {
  // The first list spells out its type because the loop deduces the element type from it; the bare
  // braces after it cannot supply one.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"report", "inspect"}, {"report", "inspect", "a.xlsx", "b.xlsx"}}) {
    auto r = runTarnvue(args);
    EXPECT_EQ(r.exitCode, 1);
    // The words "report" and "inspect" are not counted as arguments, so the two cases expect 0 and
    // 2 received.
    const std::string want = "Error: accepts 1 arg(s), received " + std::to_string(args.size() - 2) +
                             "\nUsage:\n  tarnvue report inspect <template.xlsx> [flags]\n";
    EXPECT_EQ(r.err.substr(0, want.size()), want);
  }
}


// Templates that inflate into large parts (small ZIP files holding a 60 MiB
// sheet of empty cells, in order or not, or of shared formulas, or a 60 MiB
// shared-string table) are inspected within a fixed memory bound, measured
// on the child.
TEST(ReportInspectE2E, LargePartsAreInspectedWithinTheMemoryBound) {
  if (sanitizersHoldMemory()) {
    GTEST_SKIP() << "built with -fsanitize=" << sanitizersOfBuild()
                 << ": the sanitizer's shadow memory and quarantine are part of the child's peak, and the test "
                    "process's own is charged to the child before it starts, so the bound measures the sanitizer";
  }
  TempDir dir;
  // At 60 MiB each part stays under the 64 MiB limit per part, so it is really read and not
  // refused on its size.
  const size_t size = size_t(60) << 20;
  // The in-order sheet has 982 rows of 16000 cells, about 15.7 million, so 512 MiB leaves roughly
  // 34 bytes per cell. Keeping a full object for each empty cell would break the bound.
  const long long bound = 512LL << 20;
  std::string row = "<row>";
  // 16000 cells stay within the 16384 columns a sheet can have.
  for (int i = 0; i < 16000; ++i) row += "<c/>";
  row += "</row>";

  for (const std::string name : {"in-order.xlsx", "reversed.xlsx", "formulas.xlsx", "strings.xlsx"}) {
    {
      // The inner block frees the fixture's strings and parts before the child starts, since this
      // process's own memory would be charged to the child's peak.
      std::string body = "<sheetData>";
      std::string items;
      if (name == "in-order.xlsx") {
        while (body.size() + row.size() < size) body += row;
      } else if (name == "reversed.xlsx") {
        // Rows listed from the bottom up, so the cells come out of order.
        const size_t rowCount = size / (row.size() + 12);
        // substr(5) drops the plain "<row>" so that a numbered one can replace it; the numbers run
        // from 982 down to 1. The 12 bytes allowed per row cover the r attribute with up to seven
        // digits, which keeps the part under the target size.
        for (size_t i = 0; i < rowCount; ++i) body += "<row r=\"" + std::to_string(rowCount - i) + "\">" + row.substr(5);
      } else if (name == "formulas.xlsx") {
        // Every cell starts a shared formula of its own.
        for (int r = 1, si = 0; body.size() < size; ++r) {
          body += "<row r=\"" + std::to_string(r) + "\">";
          // The counter si runs on across rows, so no two cells share an index. The size is
          // checked once per 1000 cells, and the overshoot of at most about 39 KB stays well below
          // the limit.
          for (int c = 0; c < 1000; ++c) body += "<c><f t=\"shared\" si=\"" + std::to_string(si++) + "\">x</f></c>";
          body += "</row>";
        }
      } else {
        // The sheet stays tiny with its text inline, so the load comes from the string table:
        // about 4.8 million empty entries of 13 bytes.
        body += inlineRow(1, {{"A1", "{{v.f}}"}});
        while (items.size() < size) items += "<si><t/></si>";
      }
      body += "</sheetData>";
      std::vector<ZipPart> parts = workbookParts({{"Data", body}}, items.empty() ? std::vector<std::string>{}
                                                                                 : std::vector<std::string>{items});
      body.clear();
      // clear() keeps the capacity, so shrink_to_fit() asks for the buffer back before the package
      // is written.
      body.shrink_to_fit();
      items.clear();
      items.shrink_to_fit();
      writeZip(dir.file(name), parts);
    }
    PeakRun r = runMeasured({"report", "inspect", dir.file(name)});
    EXPECT_EQ(r.exitCode, 0) << name;
    // A peak of zero would mean that nothing was measured, and it would pass the upper bound below
    // unnoticed.
    EXPECT_GT(r.peakBytes, 0) << name;
    EXPECT_LT(r.peakBytes, bound) << name << " peaked at " << (r.peakBytes >> 20) << " MiB";
  }
}

// A template of many sheets, each with a template cell and a merge, is
// inspected whole (each sheet read from the one opened package).
TEST(ReportInspectE2E, ManySheets) {
  TempDir dir;
  std::vector<FixtureSheet> sheets;
  for (int i = 0; i < 3000; ++i) {
    // Every sheet refers to a field of its own, v.f0 to v.f2999, so a section or reference can be
    // traced to the sheet it came from.
    sheets.push_back({"S" + std::to_string(i), "<sheetData>" + inlineRow(1, {{"A1", "{{v.f" + std::to_string(i) + "}}"}}) +
                                                   "</sheetData><mergeCells><mergeCell ref=\"B1:C1\"/></mergeCells>"});
  }
  writeZip(dir.file("many.xlsx"), workbookParts(sheets));
  auto r = runTarnvue({"report", "inspect", dir.file("many.xlsx")});
  // This one is an ASSERT so that a failed run stops here with its error text, before the searches
  // below.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("- v.f2999\n"), std::string::npos);
  // The last sheet's section is matched whole, from its heading to its table row, which shows that
  // the merge and the cell were both read from that sheet.
  EXPECT_NE(r.out.find("\n## Sheet S2999 (1 template cells)\n\nMerged ranges: B1:C1\n\n| Cell | Expression | Parent | "
                       "Props |\n|---|---|---|---|\n| A1 | `{{v.f2999}}` | - | - |\n"),
            std::string::npos);
}

// Cells outside the sheet and repeated cells are named in warnings on
// standard error; the report reads a repeated cell once.
TEST(ReportInspectE2E, WarnsOfCellsOutsideTheSheetAndRepeatedCells) {
  TempDir dir;
  // A0 is out of range because rows start at 1. It stands between the two A1 entries, so the
  // reader must go on past it to meet the repeat.
  writeZip(dir.file("t.xlsx"),
           workbookParts({{"Data", "<sheetData><row r=\"1\">" + inlineCell("A1", "{{v.a}}") +
                                       inlineCell("A0", "{{v.zero}}") + inlineCell("A1", "{{v.again}}") +
                                       "</row></sheetData>"}}));
  auto r = runTarnvue({"report", "inspect", dir.file("t.xlsx")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Standard error is compared whole, which fixes the number of warnings and their order. They do
  // not change the exit code.
  EXPECT_EQ(r.err,
            "warning: sheet Data: cell reference \"A0\" names no cell of the sheet (A1 to XFD1048576); the cell is "
            "left out\n"
            "warning: sheet Data: cell A1 is listed more than once; only its first entry is read\n");
  EXPECT_NE(r.out.find("| A1 | `{{v.a}}` | - | - |\n"), std::string::npos);
  // The search covers the entire report, so the dropped cells may not show up in the data
  // references either.
  EXPECT_EQ(r.out.find("v.again"), std::string::npos);
  EXPECT_EQ(r.out.find("v.zero"), std::string::npos);
}

}  // namespace
}  // namespace tv::e2e
