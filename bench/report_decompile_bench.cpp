// Benchmark: the peak memory of decompiling a template (the run of report
// decompile: reading the workbook back, rendering its script and edit
// scaffold, writing the file). The template holds as many cells as a decompile accepts,
// spread over three sheets, every cell styled with every kind of setting, a third of them text (of
// about 800 bytes each: together near the text limit), a third numbers and
// a third formulas, every hundredth a template expression. A
// template with one cell more, in a single sheet, and one whose sheet holds
// 2,000,000 cells are refused, and the memory of refusing them is measured
// as well. Then the text bound: cells naming one long shared string up to
// the most text a decompile holds, and twice as many (refused). Held
// to: every peak <= 512 MB.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_files.h"
#include "commands/report/report_decompile.h"
#include "report/decompile/decompile.h"
#include "xlsx/cellref.h"

namespace {

using benchfiles::childPeakKiB;
using benchfiles::writeZip;

constexpr int kCols = 20;
constexpr long kLimitKiB = 512L * 1024;
constexpr int64_t kTextLimit = tv::report::kMaxDecompileTextBytes;
constexpr int64_t kTextCells = 32768;

std::string g_dir;

// The text of a text cell runs to about 800 bytes, so that the cells at the
// cell limit hold about as much text as the text limit lets them.
const std::string kPadding(780, 'y');

// A worksheet of `cells` cells, kCols to a row, starting at row 1.
std::string sheetXML(int64_t cells, int sheet) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  xml.reserve(size_t(cells) * 150);
  for (int64_t i = 0; i < cells; ++i) {
    const int64_t row = i / kCols + 1;
    const int64_t col = i % kCols + 1;
    if (col == 1) {
      if (row > 1) xml += "</row>";
      xml += "<row r=\"" + std::to_string(row) + "\">";
    }
    const std::string ref = tv::xlsx::coordinatesToCellName(col, row);
    if (i % 100 == 0) {
      xml += "<c r=\"" + ref + "\" s=\"1\" t=\"inlineStr\"><is><t>{{sales.f" + std::to_string(col) +
             "(S=None)}}</t></is></c>";
    } else if (i % 3 == 0) {
      xml += "<c r=\"" + ref + "\" s=\"1\" t=\"inlineStr\"><is><t>text " + std::to_string(sheet) + "." +
             std::to_string(i) + kPadding + "</t></is></c>";
    } else if (i % 3 == 1) {
      xml += "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(i * 7) + "</v></c>";
    } else {
      xml += "<c r=\"" + ref + "\" s=\"1\"><f>" + tv::xlsx::coordinatesToCellName(col, row) + "*2+" +
             std::to_string(i) + "</f></c>";
    }
  }
  if (cells > 0) xml += "</row>";
  // Custom page margins on the first sheet make the template lossy: the
  // command then renders the edit scaffold after the script as well.
  return xml + "</sheetData>" +
         (sheet == 0 ? "<pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" header=\"0.5\" footer=\"0.5\"/>"
                     : "") +
         "</worksheet>";
}

// Cells without r and styles, 100 to a row: as small as a cell is written.
std::string compactSheetXML(int64_t cells) {
  std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (int64_t i = 0; i < cells; i += 100) {
    xml += "<row>";
    for (int64_t c = i; c < std::min<int64_t>(cells, i + 100); ++c) xml += "<c><v>1</v></c>";
    xml += "</row>";
  }
  return xml + "</sheetData></worksheet>";
}

// Every cell names shared string 0, of `stringBytes` letters.
std::string sharedTextSheetXML(int64_t cells) {
  std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (int64_t i = 0; i < cells; i += kCols) {
    xml += "<row>";
    for (int64_t c = i; c < std::min<int64_t>(cells, i + kCols); ++c) xml += "<c t=\"s\"><v>0</v></c>";
    xml += "</row>";
  }
  return xml + "</sheetData></worksheet>";
}

enum class Kind { Mixed, Compact, SharedText };

// A workbook with one sheet per entry of `cells`.
bool writeTemplate(const std::string& path, const std::vector<int64_t>& cells, Kind kind = Kind::Mixed,
                   int64_t stringBytes = 0) {
  std::string list, rels, types;
  std::vector<std::pair<std::string, std::string>> parts;
  for (size_t k = 0; k < cells.size(); ++k) {
    const std::string n = std::to_string(k + 1);
    list += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" + n + ".xml\"/>";
    types += "<Override PartName=\"/xl/worksheets/sheet" + n +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    parts.push_back({"xl/worksheets/sheet" + n + ".xml", kind == Kind::Compact      ? compactSheetXML(cells[k])
                                                         : kind == Kind::SharedText ? sharedTextSheetXML(cells[k])
                                                                                    : sheetXML(cells[k], int(k))});
  }
  if (kind == Kind::SharedText) {
    rels += "<Relationship Id=\"rStrings\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
            "Target=\"sharedStrings.xml\"/>";
    parts.push_back({"xl/sharedStrings.xml",
                     "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>" +
                         std::string(size_t(stringBytes), 'x') + "</t></si></sst>"});
  }
  rels += "<Relationship Id=\"rStyles\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
          "Target=\"styles.xml\"/>";
  parts.push_back({"[Content_Types].xml",
                   "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
                   "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
                   "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                   "<Override PartName=\"/xl/styles.xml\" "
                   "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>" +
                       types + "</Types>"});
  parts.push_back({"_rels/.rels",
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                   "Id=\"rId1\" "
                   "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                   "Target=\"xl/workbook.xml\"/></Relationships>"});
  benchfiles::addWorkbookParts(parts, list, rels);
  // Style 1 sets what a style can: font, fill, four borders, alignment and
  // a number format, so that every cell's style is as large as it gets.
  parts.push_back({"xl/styles.xml",
                   "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts "
                   "count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00;[Red]-#,##0.00\"/></numFmts><fonts "
                   "count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><i/><u/><sz "
                   "val=\"13\"/><color rgb=\"FF1F4E79\"/><name val=\"Arial\"/></font></fonts><fills "
                   "count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
                   "patternType=\"gray125\"/></fill><fill><patternFill patternType=\"solid\"><fgColor "
                   "rgb=\"FFDDEBF7\"/></patternFill></fill></fills><borders "
                   "count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border><border><left "
                   "style=\"thin\"><color rgb=\"FF000000\"/></left><right style=\"thin\"><color "
                   "rgb=\"FF000000\"/></right><top style=\"medium\"><color rgb=\"FF000000\"/></top><bottom "
                   "style=\"double\"><color rgb=\"FF000000\"/></bottom><diagonal/></border></borders><cellStyleXfs "
                   "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs "
                   "count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf "
                   "numFmtId=\"164\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" applyFont=\"1\" "
                   "applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\" applyNumberFormat=\"1\"><alignment "
                   "horizontal=\"center\" vertical=\"top\" wrapText=\"1\"/></xf></cellXfs></styleSheet>"});
  return writeZip(path, parts);
}

std::string path(const char* name) { return g_dir + "/" + name + ".xlsx"; }

// The command's run, its script written to a file.
bool decompiles(const std::string& file) {
  std::ostringstream out, err;
  tv::Error e = tv::commands::runReportDecompile({file, g_dir + "/out.js"}, {out, err});
  if (e) {
    std::printf("decompile failed: %s\n", e.message().c_str());
    std::fflush(stdout);
    return false;
  }
  return std::filesystem::file_size(g_dir + "/out.js") > 0;
}

// Refused, by the cell bound or by the bound on one part's size.
bool refused(const std::string& file) {
  auto result = tv::report::Decompile(file);
  if (result.ok()) return false;
  std::printf("  refused: %s\n", result.error().message().c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/tarnvue-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  g_dir = tmpl;
  const int64_t limit = tv::report::kMaxDecompileCells;
  const int64_t third = limit / 3;
  const long written = childPeakKiB([&] {
    return writeTemplate(path("at-limit"), {third, third, limit - 2 * third}) &&
           writeTemplate(path("over-limit"), {limit + 1}) &&
           writeTemplate(path("two-million"), {2000000}, Kind::Compact) &&
           writeTemplate(path("text-at-limit"), {kTextCells}, Kind::SharedText, kTextLimit / kTextCells) &&
           writeTemplate(path("text-over-limit"), {kTextCells * 2}, Kind::SharedText, kTextLimit / kTextCells);
  });
  if (written < 0) {
    std::printf("could not write the generated templates\n");
    return 1;
  }
  const long baseline = childPeakKiB([] { return true; });
  const long atLimit = childPeakKiB([] { return decompiles(path("at-limit")); });
  const long over = childPeakKiB([] { return refused(path("over-limit")); });
  const long huge = childPeakKiB([] { return refused(path("two-million")); });
  const long text = childPeakKiB([] { return decompiles(path("text-at-limit")); });
  const long textOver = childPeakKiB([] { return refused(path("text-over-limit")); });
  std::printf("process before decompiling: %.1f MB\n", double(baseline) / 1024.0);
  auto report = [](const char* what, const std::string& file, long kib) {
    std::printf("%s (%.1f MB package): %s\n", what, double(std::filesystem::file_size(file)) / 1048576.0,
                kib < 0 ? "FAILED" : (std::to_string(kib / 1024) + " MB peak").c_str());
  };
  report("decompile, 3 sheets at the cell limit", path("at-limit"), atLimit);
  report("refused, one sheet one cell over the limit", path("over-limit"), over);
  report("refused, one sheet of 2,000,000 cells", path("two-million"), huge);
  report("decompile, 32,768 cells naming one 1 KB shared string (the text limit)", path("text-at-limit"),
         text);
  report("refused, twice as many such cells", path("text-over-limit"), textOver);
  std::filesystem::remove_all(g_dir);
  bool ok = true;
  for (long peak : {atLimit, over, huge, text, textOver}) ok = ok && peak > 0 && peak <= kLimitKiB;
  std::printf("held to: every peak <= 512 MB %s\n", ok ? "ok" : "FAIL");
  return ok ? 0 : 1;
}
