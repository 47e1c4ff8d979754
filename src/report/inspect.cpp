// Inspecting a template file and checking its parent graph.
#include "report/inspect.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/merge_geometry.h"
#include "report/package_checks.h"
#include "report/value_rules.h"
#include "report/worksheet_scan.h"
#include "xlsx/cellref.h"
#include "xlsx/package.h"
#include "xlsx/workbook_reader.h"

namespace tv::report {

namespace {

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Each template expression of a text: its whole match and its inner text.
template <class Visit>
void forEachExpression(std::string_view text, Visit visit) {
  const RE2& re = patterns::templateExpression();
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  size_t pos = 0;
  while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    std::string_view m(match.data(), match.size());
    visit(m.substr(2, m.size() - 4));
    const size_t end = size_t(match.data() - text.data()) + match.size();
    pos = end > pos ? end : pos + 1;
  }
}

std::string extensionOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

}  // namespace

// ---- collectors ----

void collectBlockReferences(std::string_view inner, ReferenceSeen& seen, std::vector<Reference>& references) {
  size_t first = 0;
  while (first < inner.size() && isBlankOrTab(inner[first])) ++first;
  const RE2& re = patterns::dataFieldReference();
  re2::StringPiece input(inner.data(), inner.size());
  re2::StringPiece match;
  size_t pos = 0;
  while (pos < inner.size() && re.Match(input, pos, inner.size(), RE2::UNANCHORED, &match, 1)) {
    const size_t start = size_t(match.data() - inner.data());
    const size_t end = start + match.size();
    pos = end > pos ? end : pos + 1;
    size_t next = end;
    while (next < inner.size() && isBlankOrTab(inner[next])) ++next;
    if (next < inner.size() && inner[next] == '(' && start != first) continue;
    const std::string text(unicode::trimSpace(std::string_view(match.data(), match.size())));
    const size_t dot = text.find('.');
    if (dot == std::string::npos) continue;
    std::string view = text.substr(0, dot);
    std::string field(unicode::trimSpace(std::string_view(text).substr(dot + 1)));
    if (field.empty()) continue;
    if (seen.emplace(view, field).second) references.push_back({std::move(view), std::move(field), ""});
  }
}

void collectReferences(std::string_view text, ReferenceSeen& seen, std::vector<Reference>& references) {
  if (text.find("{{") == std::string_view::npos) return;
  forEachExpression(text, [&](std::string_view inner) {
    if (unicode::trimSpace(inner).substr(0, 2) == "==") return;
    collectBlockReferences(inner, seen, references);
  });
}

void collectTemplateCells(const std::string& sheet, const std::string& cell, const std::string& text,
                          std::vector<TemplateCell>& cells) {
  if (text.find("{{") == std::string::npos) return;
  forEachExpression(text, [&](std::string_view inner) {
    cells.push_back({sheet, cell, text, parseTemplateProps(inner)});
  });
}

// ---- the file check ----

namespace {

// The check of validateZIP on an opened package.
Error checkWorkbookEntry(const xlsx::Package& pkg, const std::string& path) {
  for (const xlsx::Entry& e : pkg.entries()) {
    if (e.name != "xl/workbook.xml") continue;
    auto bytes = pkg.read(e);
    if (!bytes.ok()) return bytes.error();
    return Error();
  }
  return errorf("invalid xlsx %s: xl/workbook.xml is missing", path);
}

// What an inspection keeps is held to this many bytes (counted with a
// fixed cost per record): the template cells with their props, the cells
// that hold "{{" while their sheet is read, the references and the merged
// ranges. A template needs a tiny part of it.
constexpr uint64_t kMaxInspectionBytes = uint64_t(64) << 20;
constexpr uint64_t kRecordCost = 96;

// What an inspection inflates from the package in all (each sheet is read
// twice): sixteen of the largest parts a package may hold.
constexpr uint64_t kMaxInspectedBytes = uint64_t(1) << 30;

struct Budget {
  uint64_t used = 0;
  bool add(uint64_t bytes) {
    used += bytes + kRecordCost;
    return used <= kMaxInspectionBytes;
  }
};

Error overBudget(const std::string& sheet) {
  return errorf(
      "sheet %s: the template cells, references and merged ranges of the template exceed %d bytes; the template "
      "cannot be inspected safely",
      sheet, kMaxInspectionBytes);
}

// The props of a template cell (the rest of it is counted before it is
// made).
uint64_t propsBytes(const TemplateCell& tc) {
  uint64_t n = 0;
  if (tc.Props) {
    for (const auto& [key, value] : *tc.Props) n += key.size() + value.size() + kRecordCost;
  }
  return n;
}

// A cell holds at most 32,767 characters (a formula fewer); a longer text
// comes from no spreadsheet program and is refused rather than searched.
constexpr size_t kMaxCellTextBytes = 4 * 32767;

// How many template expressions a text holds.
size_t expressionCount(std::string_view text) {
  size_t n = 0;
  forEachExpression(text, [&](std::string_view) { ++n; });
  return n;
}

// A cell that holds "{{" in its text or formula, kept while its sheet is
// read.
struct CandidateCell {
  int64_t col = 0;
  int64_t row = 0;
  std::string text;
  std::string formula;
};

}  // namespace

Error validateZIP(const std::string& path) {
  auto pkg = xlsx::Package::open(path);
  if (!pkg.ok()) return errorf("invalid xlsx zip %s: %w", path, pkg.error());
  return checkWorkbookEntry(*pkg, path);
}

// ---- Inspect ----

Result<Inspection> Inspect(const std::string& path) {
  if (strutil::lower(extensionOf(path)) != ".xlsx") {
    return errorf("complex report template must be an .xlsx file: %s", path);
  }
  // The package is opened and indexed once; every check and every sheet
  // reads from it.
  auto pkg = xlsx::Package::open(path);
  if (!pkg.ok()) return errorf("invalid xlsx zip %s: %w", path, pkg.error());
  pkg->limitTotalRead(kMaxInspectedBytes);
  if (Error e = checkWorkbookEntry(*pkg, path)) return e;
  auto index = xlsx::indexZipEntries(*pkg);
  if (!index.ok()) return index.error();
  if (Error e = verifyOfficeDocumentPath(*pkg, *index)) return e;
  auto workbook = xlsx::WorkbookReader::fromIndexed(std::move(*pkg), std::move(*index));
  if (!workbook.ok()) return errorf("open xlsx %s: %w", path, workbook.error());
  auto directory = worksheetDirectory::read(workbook->package(), workbook->entryIndex());

  Inspection out;
  out.Sheets = workbook->sheetNames();
  {
    std::set<std::string_view> names;
    for (const std::string& sheet : out.Sheets) {
      if (!names.insert(sheet).second) {
        return errorf("the workbook lists the sheet name %q twice; the template cannot be read faithfully", sheet);
      }
    }
  }
  ReferenceSeen seen;
  Budget budget;
  for (size_t i = 0; i < out.Sheets.size(); ++i) {
    const std::string& sheet = out.Sheets[i];
    if (!directory.ok()) return errorf("scan sheet %s: %w", sheet, directory.error());
    auto scan = directory->scan(sheet, /*keepCells=*/false);
    if (!scan.ok()) return errorf("scan sheet %s: %w", sheet, scan.error());
    if (!scan->InvalidMerges.empty()) {
      return errorf("sheet %s has invalid merge refs: %s", sheet, strutil::join(scan->InvalidMerges, ", "));
    }
    if (!scan->InvalidColDefs.empty()) {
      return errorf("sheet %s has column definitions outside 1..16384 (%s); fix the template before publishing", sheet,
                    strutil::join(scan->InvalidColDefs, ", "));
    }
    if (mergeOverlap pair = findOverlappingMergePair(scan->Merges); pair.i >= 0) {
      return errorf("sheet %s has overlapping merges (%s); fix the template before publishing", sheet,
                    pair.description);
    }
    if (!scan->Merges.empty()) {
      std::vector<std::string>& ranges = out.Merges[sheet];
      for (const mergeRect& r : scan->Merges) {
        ranges.push_back(mergeRangeText(r));
        if (!budget.add(ranges.back().size())) return overBudget(sheet);
      }
    }

    // Only cells that hold "{{" can hold a template expression or a
    // reference: the others are passed over as the sheet is read.
    std::vector<CandidateCell> cells;
    bool over = false;
    Error read = workbook->visitCells(
        i,
        [&](const xlsx::CellView& c) {
          if (c.text.find("{{") == std::string_view::npos && c.text.find("}}") == std::string_view::npos &&
              c.formula.find("{{") == std::string_view::npos) {
            return Error();
          }
          if (c.text.size() > kMaxCellTextBytes || c.formula.size() > kMaxCellTextBytes) {
            over = true;
            return errorf("sheet %s: cell %s holds more text than a cell can (32767 characters); the template "
                          "cannot be inspected safely",
                          sheet, xlsx::coordinatesToCellName(c.col, c.row));
          }
          if (!budget.add(c.text.size() + c.formula.size())) {
            over = true;
            return overBudget(sheet);
          }
          cells.push_back({c.col, c.row, std::string(c.text), std::string(c.formula)});
          return Error();
        },
        &out.Warnings);
    if (over) return read;
    if (read) return errorf("read sheet %s: %w", sheet, read);
    std::stable_sort(cells.begin(), cells.end(), [](const CandidateCell& a, const CandidateCell& b) {
      return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    const size_t sheetCellsStart = out.TemplateCells.size();
    // Cells that hold "{{" or "}}" but no expression the engine reads, with
    // why where their braces tell it.
    std::map<std::string, std::string> unread;
    for (const CandidateCell& cell : cells) {
      const size_t refsBefore = out.References.size();
      const size_t cellsBefore = out.TemplateCells.size();
      // Each expression of a cell becomes a template cell holding the whole
      // text: the cost is counted before they are made.
      if (cell.text.find("{{") != std::string::npos &&
          !budget.add(expressionCount(cell.text) * (cell.text.size() + sheet.size() + kRecordCost))) {
        return overBudget(sheet);
      }
      collectReferences(cell.text, seen, out.References);
      collectTemplateCells(sheet, xlsx::coordinatesToCellName(cell.col, cell.row), cell.text, out.TemplateCells);
      for (size_t k = refsBefore; k < out.References.size(); ++k) {
        // A reference is kept twice: in the list and in the seen set.
        if (!budget.add(2 * (out.References[k].View.size() + out.References[k].Field.size()))) {
          return overBudget(sheet);
        }
      }
      for (size_t k = cellsBefore; k < out.TemplateCells.size(); ++k) {
        if (!budget.add(propsBytes(out.TemplateCells[k]))) return overBudget(sheet);
      }
      const std::vector<ExpressionProblem> problems = templateTextProblems(cell.text);
      if (problems.empty()) continue;
      const std::string name = xlsx::coordinatesToCellName(cell.col, cell.row);
      for (const ExpressionProblem& p : problems) {
        if (cellsBefore == out.TemplateCells.size() && (unread.count(name) == 0 || !p.Unread.empty())) {
          unread[name] = p.Unread;
        }
        if (!budget.add(cell.text.size() + p.What.size() + sheet.size())) return overBudget(sheet);
        out.ExpressionIssues.push_back({sheet, name, cell.text, p.Fatal, p.What});
      }
    }
    // A parent named by C= that the engine does not read as a template
    // cell is lost: the child expands as if it had none. That holds for an
    // empty cell, a plain value, a text whose braces the engine does not
    // read, and a cell past the sheet's last row or column.
    std::set<std::string> expressionCells;
    for (size_t k = sheetCellsStart; k < out.TemplateCells.size(); ++k) {
      expressionCells.insert(out.TemplateCells[k].Cell);
    }
    for (size_t k = sheetCellsStart; k < out.TemplateCells.size(); ++k) {
      const TemplateCell& tc = out.TemplateCells[k];
      if (!tc.Props) continue;
      auto c = tc.Props->find("C");
      if (c == tc.Props->end()) continue;
      // A context that is not one or two cell names is told by the
      // expression check.
      if (validateContextExpression(normalizeContextExpression(c->second))) continue;
      std::set<std::string> told;
      for (const std::string& raw : strutil::splitAll(c->second, '*')) {
        const std::string parent = strutil::upper(unicode::trimSpace(raw));
        if (parent == "NONE" || expressionCells.count(parent) != 0 || !told.insert(parent).second) continue;
        const std::string why =
            !xlsx::cellNameToCoordinates(parent)
                ? sprintf("%s lies past the sheet's last cell XFD1048576", parent)
            : unread.count(parent) == 0 ? sprintf("%s holds no template expression", parent)
            : unread[parent].empty()    ? sprintf("the engine reads no expression in %s", parent)
                                        : sprintf("the engine reads no expression in %s: %s", parent, unread[parent]);
        std::string what =
            sprintf("names %s as its parent (C=%s), but %s, so the parent is lost", parent, c->second, why);
        if (!budget.add(tc.Expression.size() + what.size() + sheet.size())) return overBudget(sheet);
        out.ExpressionIssues.push_back({sheet, tc.Cell, tc.Expression, true, std::move(what)});
      }
    }
    for (const CandidateCell& cell : cells) {
      const size_t refsBefore = out.References.size();
      collectReferences(cell.formula, seen, out.References);
      for (size_t k = refsBefore; k < out.References.size(); ++k) {
        if (!budget.add(2 * (out.References[k].View.size() + out.References[k].Field.size()))) {
          return overBudget(sheet);
        }
      }
    }
  }
  std::sort(out.References.begin(), out.References.end(), [](const Reference& a, const Reference& b) {
    return a.View != b.View ? a.View < b.View : a.Field < b.Field;
  });
  return out;
}

// ---- expressions that cannot be read ----

std::string describeExpressionIssue(const std::string& file, const ExpressionIssue& issue) {
  return sprintf("template %s, sheet %q, cell %s: %s", strutil::escapeControls(file), issue.Sheet, issue.Cell,
                 issue.What);
}

Error fatalExpressionIssues(const std::string& file, const std::vector<ExpressionIssue>& issues) {
  const ExpressionIssue* first = nullptr;
  size_t more = 0;
  for (const ExpressionIssue& issue : issues) {
    if (!issue.Fatal) continue;
    if (first == nullptr) {
      first = &issue;
    } else {
      ++more;
    }
  }
  if (first == nullptr) return Error();
  std::string text = describeExpressionIssue(file, *first);
  if (more > 0) text += sprintf(" (and %d more; report inspect lists them all)", more);
  return Error::New(text);
}

// ---- the parent graph ----

void TemplateCellIndex::add(const std::string& name) {
  if (!names_.insert(name).second) return;
  if (auto c = xlsx::cellNameToCoordinates(name)) {
    colsByRow_[c->row].insert(c->col);
    rowsByCol_[c->col].insert(c->row);
  }
}

std::string InferDefaultParent(const std::string& cell, const TemplateCellIndex& cells) {
  auto c = xlsx::cellNameToCoordinates(cell);
  if (!c) return "";
  if (auto row = cells.colsByRow_.find(c->row); row != cells.colsByRow_.end()) {
    auto it = row->second.lower_bound(c->col);
    if (it != row->second.begin()) return xlsx::coordinatesToCellName(*std::prev(it), c->row);
  }
  if (auto col = cells.rowsByCol_.find(c->col); col != cells.rowsByCol_.end()) {
    auto it = col->second.lower_bound(c->row);
    if (it != col->second.begin()) return xlsx::coordinatesToCellName(c->col, *std::prev(it));
  }
  return "";
}

Error ValidateParentGraph(const Inspection* inspection) {
  if (inspection == nullptr) return Error();
  // Sheets in workbook order (then any others), cells by name; a later
  // template cell of the same name replaces the earlier one.
  std::vector<std::string> sheetOrder = inspection->Sheets;
  std::set<std::string_view> listed(inspection->Sheets.begin(), inspection->Sheets.end());
  std::map<std::string, std::map<std::string, const TemplateCell*>> bySheet;
  for (const TemplateCell& tc : inspection->TemplateCells) {
    if (listed.insert(tc.Sheet).second) sheetOrder.push_back(tc.Sheet);
    bySheet[tc.Sheet][strutil::upper(tc.Cell)] = &tc;
  }

  for (const std::string& sheet : sheetOrder) {
    auto found = bySheet.find(sheet);
    if (found == bySheet.end()) continue;
    // Nodes by index, in ascending byte order of their names.
    std::vector<const std::string*> names;
    std::unordered_map<std::string_view, size_t> byName;
    TemplateCellIndex index;
    for (const auto& [name, tc] : found->second) {
      byName.emplace(name, names.size());
      names.push_back(&name);
      index.add(name);
    }
    std::vector<std::vector<size_t>> parents(names.size());
    for (size_t n = 0; n < names.size(); ++n) {
      const std::string& name = *names[n];
      const TemplateCell* tc = found->second.at(name);
      auto addParent = [&](const std::string& parent) {
        if (auto it = byName.find(parent); it != byName.end()) parents[n].push_back(it->second);
      };
      const auto c = tc->Props ? tc->Props->find("C") : TemplateProps::const_iterator();
      if (tc->Props && c != tc->Props->end()) {
        for (const std::string& raw : strutil::splitAll(c->second, '*')) {
          const std::string part = strutil::upper(unicode::trimSpace(raw));
          if (part.empty() || part == "NONE") continue;
          if (part == name) return errorf("template cell %s!%s uses itself as context parent", sheet, name);
          addParent(part);
        }
      } else if (std::string p = InferDefaultParent(name, index); !p.empty()) {
        addParent(p);
      }
    }

    // Depth-first search without recursion: a chain of inherited parents
    // can be as long as a column.
    enum class Mark { Unvisited, InProgress, Done };
    std::vector<Mark> marks(names.size(), Mark::Unvisited);
    struct Frame {
      size_t node;
      size_t next = 0;
    };
    for (size_t start = 0; start < names.size(); ++start) {
      if (marks[start] != Mark::Unvisited) continue;
      std::vector<Frame> stack = {{start}};
      marks[start] = Mark::InProgress;
      while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == parents[top.node].size()) {
          marks[top.node] = Mark::Done;
          stack.pop_back();
          continue;
        }
        const size_t parent = parents[top.node][top.next++];
        if (marks[parent] == Mark::Done) continue;
        if (marks[parent] == Mark::InProgress) {
          std::vector<std::string> path;
          for (const Frame& f : stack) path.push_back(sheet + "!" + *names[f.node]);
          path.push_back(sheet + "!" + *names[parent]);
          return errorf(
              "template parent cells form a cycle: %s; add an explicit context (or C=None) so GcExcel "
              "default-parent inheritance cannot point backwards",
              strutil::join(path, "->"));
        }
        marks[parent] = Mark::InProgress;
        stack.push_back({parent});
      }
    }
  }
  return Error();
}

}  // namespace tv::report
