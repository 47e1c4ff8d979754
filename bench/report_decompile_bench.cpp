// Benchmark: the peak memory of decompiling a template (report decompile
// without the command around it: reading the workbook back, then rendering
// its script). The template holds as many cells as a decompile accepts,
// spread over three sheets, every cell styled, a third of them text, a third
// numbers and a third formulas, every hundredth a template expression. A
// template with one cell more, in a single sheet, and one whose sheet holds
// 2,000,000 cells are refused, and the memory of refusing them is measured
// as well. Held to: every peak <= 512 MB.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "report/decompile/decompile.h"
#include "xlsx/cellref.h"

namespace {

constexpr int kCols = 20;
constexpr long kLimitKiB = 512L * 1024;

std::string g_dir;

// A worksheet of `cells` cells, kCols to a row, starting at row 1.
std::string sheetXML(int64_t cells, int sheet) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  xml.reserve(size_t(cells) * 48);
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
             std::to_string(i) + "</t></is></c>";
    } else if (i % 3 == 1) {
      xml += "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(i * 7) + "</v></c>";
    } else {
      xml += "<c r=\"" + ref + "\" s=\"1\"><f>" + tv::xlsx::coordinatesToCellName(col, row) + "*2+" +
             std::to_string(i) + "</f></c>";
    }
  }
  if (cells > 0) xml += "</row>";
  return xml + "</sheetData></worksheet>";
}

bool writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& parts) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (z == nullptr) return false;
  for (const auto& [name, data] : parts) {
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    if (src == nullptr || zip_file_add(z, name.c_str(), src, 0) < 0) return false;
  }
  return zip_close(z) == 0;
}

// A workbook with one sheet per entry of `cells`.
bool writeTemplate(const std::string& path, const std::vector<int64_t>& cells) {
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
    parts.push_back({"xl/worksheets/sheet" + n + ".xml", sheetXML(cells[k], int(k))});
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
  parts.push_back({"xl/workbook.xml",
                   "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" + list +
                       "</sheets></workbook>"});
  parts.push_back({"xl/_rels/workbook.xml.rels",
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
                       "</Relationships>"});
  parts.push_back({"xl/styles.xml",
                   "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts "
                   "count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"11\"/><name "
                   "val=\"Calibri\"/></font></fonts><fills count=\"2\"><fill><patternFill "
                   "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills><borders "
                   "count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs "
                   "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs "
                   "count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf "
                   "numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
                   "applyFont=\"1\"/></cellXfs></styleSheet>"});
  return writeZip(path, parts);
}

// Runs `work` in a child process and returns its peak resident set in KiB,
// or -1 when the child fails.
template <class Work>
long childPeakKiB(Work work) {
  pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

std::string path(const char* name) { return g_dir + "/" + name + ".xlsx"; }

bool decompiles(const std::string& file) {
  auto result = tv::report::Decompile(file);
  if (!result.ok()) {
    std::printf("decompile failed: %s\n", result.error().message().c_str());
    return false;
  }
  const std::string script = tv::report::renderWorkbookJS(result->Workbook);
  return !script.empty();
}

bool refused(const std::string& file) {
  auto result = tv::report::Decompile(file);
  return !result.ok() && result.error().message().find("too large to decompile") != std::string::npos;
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
           writeTemplate(path("over-limit"), {limit + 1}) && writeTemplate(path("two-million"), {2000000});
  });
  if (written < 0) {
    std::printf("could not write the generated templates\n");
    return 1;
  }
  const long baseline = childPeakKiB([] { return true; });
  const long atLimit = childPeakKiB([] { return decompiles(path("at-limit")); });
  const long over = childPeakKiB([] { return refused(path("over-limit")); });
  const long huge = childPeakKiB([] { return refused(path("two-million")); });
  std::printf("process before decompiling: %.1f MB\n", double(baseline) / 1024.0);
  auto report = [](const char* what, const std::string& file, long kib) {
    std::printf("%s (%.1f MB package): %s\n", what, double(std::filesystem::file_size(file)) / 1048576.0,
                kib < 0 ? "FAILED" : (std::to_string(kib / 1024) + " MB peak").c_str());
  };
  report("decompile + script, 3 sheets at the cell limit", path("at-limit"), atLimit);
  report("refused, one sheet one cell over the limit", path("over-limit"), over);
  report("refused, one sheet of 2,000,000 cells", path("two-million"), huge);
  std::filesystem::remove_all(g_dir);
  const bool ok = atLimit > 0 && over > 0 && huge > 0 && atLimit <= kLimitKiB && over <= kLimitKiB &&
                  huge <= kLimitKiB;
  std::printf("held to: every peak <= 512 MB %s\n", ok ? "ok" : "FAIL");
  return ok ? 0 : 1;
}
