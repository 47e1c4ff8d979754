// Template inspection: what a finished XLSX template holds (its sheets, the
// merged ranges of each sheet, every template cell with its props and every
// data-view field that its expressions reference), and the check of the
// template parent graph, whose cycles make the server's renderer fail.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "report/expressions.h"

namespace tv::report {

struct Reference {
  std::string View;
  std::string Field;
  std::string Usage;  // empty in an inspection
};

struct TemplateCell {
  std::string Sheet;
  std::string Cell;                    // A1, capitals
  std::string Expression;              // the whole cell text
  std::optional<TemplateProps> Props;  // of this one expression
};

// A cell whose text holds "{{" or "}}" that the engine cannot read as the
// expressions it seems to mean (templateTextProblems), or whose C= names as
// its parent a cell in which the engine reads no expression (one of that
// kind, an empty or plain cell, or one past the sheet).
struct ExpressionIssue {
  std::string Sheet;
  std::string Cell;  // A1, capitals
  std::string Text;  // the whole cell text
  bool Fatal = false;
  std::string What;
};

struct Inspection {
  std::vector<std::string> Sheets;
  std::vector<Reference> References;                          // sorted by View, then Field
  std::vector<TemplateCell> TemplateCells;                    // sheet, row, column, text order
  std::map<std::string, std::vector<std::string>> Merges;     // sheet -> "B2:D4", as listed
  // Cells left out or read once because their sheet names no place for
  // them or lists them again, each naming its sheet and cell.
  std::vector<std::string> Warnings;
  // Cells whose expressions cannot be read, sheet by sheet in the order of
  // their cells, each sheet's children whose parent is lost after them.
  std::vector<ExpressionIssue> ExpressionIssues;
};

Result<Inspection> Inspect(const std::string& path);

// `template <file>, sheet "<sheet>", cell <cell>: <what>`.
std::string describeExpressionIssue(const std::string& file, const ExpressionIssue& issue);
// The first fatal issue, with how many more there are; no error when none
// is fatal.
Error fatalExpressionIssues(const std::string& file, const std::vector<ExpressionIssue>& issues);

// The first self-reference or cycle of the template parent graph; no
// inspection gives no error.
Error ValidateParentGraph(const Inspection* inspection);

// The names (capitals) of one sheet's template cells, indexed so that the
// nearest one to the left in a row, or above in a column, is found without
// walking cell by cell.
class TemplateCellIndex {
 public:
  void add(const std::string& name);
  bool contains(const std::string& name) const { return names_.count(name) != 0; }

 private:
  friend std::string InferDefaultParent(const std::string& cell, const TemplateCellIndex& cells);
  std::set<std::string> names_;
  std::unordered_map<int64_t, std::set<int64_t>> colsByRow_;
  std::unordered_map<int64_t, std::set<int64_t>> rowsByCol_;
};

// The nearest template cell to the left in the same row, else the nearest
// above in the same column; "" when there is none or the name does not
// convert.
std::string InferDefaultParent(const std::string& cell, const TemplateCellIndex& cells);

// The collectors of Inspect; `seen` holds the view and field pairs listed so
// far.
using ReferenceSeen = std::set<std::pair<std::string, std::string>>;
void collectReferences(std::string_view text, ReferenceSeen& seen, std::vector<Reference>& references);
void collectBlockReferences(std::string_view inner, ReferenceSeen& seen, std::vector<Reference>& references);
void collectTemplateCells(const std::string& sheet, const std::string& cell, const std::string& text,
                          std::vector<TemplateCell>& cells);

// The first check of a template file: a ZIP archive holding an entry named
// exactly xl/workbook.xml that reads.
Error validateZIP(const std::string& path);

}  // namespace tv::report
