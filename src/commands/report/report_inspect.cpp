// The report inspect run.
#include "commands/report/report_inspect.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <ostream>
#include <vector>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/decompile/decompile.h"

namespace tv::commands {

namespace {

// A sheet name (or a message naming sheets) on a line of the report: its
// control characters and backslashes escaped as the decompile escapes them,
// so that a name cannot break a line, a heading or a table.
std::string shown(std::string_view text) { return report::commentSafe(text); }

// Left-pads a text with "0" to the width (longer texts stay as they are).
std::string zeroPad(std::string_view text, size_t width) {
  std::string out(text);
  // The subtraction is unsigned: without this test a text longer than width would wrap to a huge
  // count.
  if (out.size() < width) out.insert(0, width - out.size(), '0');
  return out;
}

}  // namespace

// Names a cell's parent for the report. An explicit C property wins and is shown as written,
// except that none, in whatever letter case or with spaces around it, becomes "None (explicit)".
// Without one the parent is inferred from the sheet's other cells, so sheetCells must already hold
// all their addresses in upper case.
std::string describeTemplateParent(const report::TemplateCell& cell, const report::TemplateCellIndex& sheetCells) {
  if (cell.Props) {
    if (auto c = cell.Props->find("C"); c != cell.Props->end()) {
      if (unicode::toLower(unicode::trimSpace(c->second)) == "none") return "None (explicit)";
      return c->second + " (explicit)";
    }
  }
  std::string parent = report::InferDefaultParent(strutil::upper(cell.Cell), sheetCells);
  return parent.empty() ? "-" : parent + " (inherited)";
}

// C is left out because the Parent column shows it. A cell with C=A2 and E=x gives "E=x"; one with
// only C gives "-", as does one without properties.
std::string describeTemplateProps(const std::optional<report::TemplateProps>& props) {
  if (!props) return "-";
  std::vector<std::string> items;
  for (const auto& [key, value] : *props) {  // a std::map: keys in byte order
    if (key != "C") items.push_back(key + "=" + value);
  }
  return items.empty() ? "-" : strutil::join(items, ", ");
}

// Makes an expression fit one table cell: a bare pipe would start a new column and a newline would
// end the row. The length is tested after escaping, so 81 plain characters become the first 80 and
// "...".
std::string escapeTableCell(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '|') {
      escaped += "\\|";
    } else if (c == '\n') {
      escaped += ' ';
    } else {
      escaped += c;
    }
  }
  if (unicode::runeCount(escaped) > 80) {
    size_t pos = 0;
    // Steps by whole runes, so the cut cannot split a multi-byte character.
    for (int i = 0; i < 80; ++i) pos += unicode::decodeRune(escaped, pos).len;
    escaped = escaped.substr(0, pos) + "...";
  }
  return "`" + escaped + "`";
}

// Builds a key whose text order is row first, then column: B12 gives "000012-00B" and AA3 gives
// "000003-0AA". Without the padding row 10 would sort before row 2, and column AA before Z.
std::string templateCellSortKey(const std::string& cell) {
  size_t split = cell.size();
  while (split > 0 && cell[split - 1] >= '0' && cell[split - 1] <= '9') --split;
  return zeroPad(std::string_view(cell).substr(split), 6) + "-" + zeroPad(std::string_view(cell).substr(0, split), 3);
}

Error runReportInspect(const ReportInspectOptions& opts, const Streams& streams) {
  struct stat st;
  // Checked first so that a wrong path or a directory gets its own message instead of a reader's
  // error.
  if (::stat(opts.path.c_str(), &st) != 0) return files::pathError("stat", opts.path, errno);
  if (S_ISDIR(st.st_mode)) return errorf("%s is a directory; pass one xlsx template", opts.path);
  auto inspection = report::Inspect(opts.path);
  if (!inspection.ok()) return inspection.error();
  for (const std::string& warning : inspection->Warnings) streams.err << "warning: " << warning << "\n";

  std::string out = sprintf("# Template %s\n\n", files::baseName(opts.path));
  std::vector<std::string> names;
  for (const std::string& sheet : inspection->Sheets) names.push_back(shown(sheet));
  out += sprintf("Sheets: %s\n", strutil::join(names, ", "));
  if (!inspection->References.empty()) {
    out += "\n## Data references\n\n";
    for (const report::Reference& r : inspection->References) out += sprintf("- %s.%s\n", r.View, r.Field);
  }
  std::map<std::string, std::vector<const report::TemplateCell*>> bySheet;
  // The map holds pointers into inspection->TemplateCells, so that list must not change while the
  // sections are written.
  for (const report::TemplateCell& tc : inspection->TemplateCells) bySheet[tc.Sheet].push_back(&tc);
  // Walking Sheets rather than the map keeps the template's sheet order. A sheet without template
  // cells gets no section, though the list at the top names it.
  for (const std::string& sheet : inspection->Sheets) {
    auto found = bySheet.find(sheet);
    if (found == bySheet.end()) continue;
    std::vector<const report::TemplateCell*>& cells = found->second;
    report::TemplateCellIndex index;
    // The index must be complete before the first row is written, since a parent may be any cell
    // of the sheet.
    for (const report::TemplateCell* tc : cells) index.add(strutil::upper(tc->Cell));
    std::stable_sort(cells.begin(), cells.end(), [](const report::TemplateCell* a, const report::TemplateCell* b) {
      return templateCellSortKey(a->Cell) < templateCellSortKey(b->Cell);
    });
    out += sprintf("\n## Sheet %s (%d template cells)\n\n", shown(sheet), cells.size());
    if (auto merges = inspection->Merges.find(sheet); merges != inspection->Merges.end() && !merges->second.empty()) {
      out += sprintf("Merged ranges: %s\n\n", strutil::join(merges->second, ", "));
    }
    out += "| Cell | Expression | Parent | Props |\n|---|---|---|---|\n";
    for (const report::TemplateCell* tc : cells) {
      out += sprintf("| %s | %s | %s | %s |\n", tc->Cell, escapeTableCell(tc->Expression),
                     describeTemplateParent(*tc, index), describeTemplateProps(tc->Props));
    }
  }
  // Cells whose expressions the engine cannot read whole: ✗ where a
  // reference or parent is lost, ⚠ where it shows the text as it stands.
  if (!inspection->ExpressionIssues.empty()) {
    out += "\n## Expressions that cannot be read\n\n";
    for (const report::ExpressionIssue& issue : inspection->ExpressionIssues) {
      const std::string mark = issue.Fatal ? "✗" : "⚠";
      out += sprintf("- %s %s!%s: %s\n", mark, shown(issue.Sheet), issue.Cell, issue.What);
    }
  }
  out += "\n";
  // A set Error means a bad graph, so the empty one is the good case. It is kept, not returned, so
  // that the report can still be printed.
  Error cycle = report::ValidateParentGraph(&*inspection);
  if (!cycle) {
    out += "Parent graph: ✓ no cycles\n";
  } else {
    out += sprintf("Parent graph: ✗ %s\n", shown(cycle.message()));
  }
  streams.out << out;
  // The run fails only after the report is out, so the reader sees the cause. A graph error takes
  // precedence over fatal expressions, and issues that are not fatal leave the run successful.
  if (cycle) return Error::New("template parent graph validation failed");
  for (const report::ExpressionIssue& issue : inspection->ExpressionIssues) {
    if (issue.Fatal) return Error::New("template expression check failed");
  }
  return Error();
}

}  // namespace tv::commands
