// The facts of one worksheet read directly from its XML part: cells as
// written, widths, heights, hidden lines, row and column styles, hyperlinks
// with their targets, merges, conditional-format priorities and the phrases
// of what the workbook model cannot express.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "report/merge_geometry.h"
#include "report/package_checks.h"
#include "report/workbook.h"
#include "xlsx/package.h"

namespace tv::report {

// The worksheet part as decoded by element local names (direct children of
// the root only). Typed attributes are read after trimming; an empty value
// reads as 0 or false; any other value that does not parse fails the decode.
struct xmlWorksheetScan {
  struct FormatPr {
    std::optional<double> defaultColWidth, baseColWidth, defaultRowHeight;
    bool zeroHeight = false, thickTop = false, thickBottom = false;
  };
  struct Col {
    int64_t min = 0, max = 0;
    std::optional<double> width;
    bool customWidth = false;
    std::optional<int64_t> style;
    bool hidden = false, collapsed = false;
    int64_t outlineLevel = 0;
  };
  struct Cell {
    std::string r, t, v;
    std::optional<int64_t> s;
    bool inlineRich = false;  // its <is> has an r or rPh child
  };
  struct Row {
    int64_t r = 0;
    std::optional<double> ht;
    std::optional<int64_t> s;
    bool customFormat = false, hidden = false, collapsed = false, thickTop = false, thickBot = false;
    int64_t outlineLevel = 0;
    std::vector<Cell> cells;
  };
  struct CondFmt {
    std::string sqref;
    std::vector<int64_t> priorities;
  };

  std::optional<FormatPr> sheetFormatPr;
  std::vector<Col> cols;
  std::vector<Row> rows;
  std::vector<std::string> mergeRefs;
  std::vector<CondFmt> condFmts;
  std::vector<xmlAnyAttrs> hyperlinks;
  std::vector<xmlAnyAttrs> sheetViews;
  std::optional<xmlAnyAttrs> sheetPr;
  bool sheetPrTabColor = false;
  bool sheetPrPageSetUpPr = false;
  std::set<std::string> present;  // local names of the root's direct children
};

struct scanCell {
  std::string Ref;                    // r, trimmed and upper-cased
  int64_t StyleID = 0;
  bool HasStyle = false;
  std::optional<std::string> StrRef;  // v, trimmed, when t is exactly "s"
  bool InlineRich = false;
};

struct scanColDef {
  int64_t Min = 0, Max = 0;
  double Width = 0;
  bool CustomWidth = false;
};

struct scanColStyleDef {
  int64_t Min = 0, Max = 0, StyleID = 0;
};

struct scanHyperlink {
  std::string Ref;
  std::vector<std::string> Cells;
  std::string URL;
  std::string Display;
  std::string Location;
  std::string Tooltip;
};

struct scanCondFmt {
  std::string SQRef;
  std::vector<int64_t> Priorities;
};

struct worksheetScan {
  std::vector<scanCell> Cells;
  std::map<int64_t, double> RowHeights;
  std::vector<scanColDef> ColWidths;
  std::vector<int64_t> HiddenRows;
  std::vector<scanColSpan> HiddenCols;
  std::map<int64_t, int64_t> RowStyles;
  std::vector<int64_t> RowStyleResets;
  std::vector<scanColStyleDef> ColStyles;
  std::vector<scanHyperlink> Hyperlinks;
  std::vector<mergeRect> Merges;
  std::vector<std::string> InvalidMerges;
  std::optional<double> DefaultColWidth;
  std::optional<double> BaseColWidth;
  std::optional<double> DefaultRowHeight;
  bool ZeroHeight = false;
  int64_t ColDefCols = 0;
  std::vector<std::string> InvalidColDefs;
  bool HasOutline = false;
  std::vector<scanCondFmt> CondFmts;
  std::vector<std::string> UnsupportedParts;
  bool TabSelected = false;
};

// Opens the file ("open xlsx %s: %w") and scans the sheet of that exact name.
Result<worksheetScan> scanWorksheetXML(const std::string& path, const std::string& sheetName);
// The scan of one sheet of an opened package (a file or bytes in memory).
Result<worksheetScan> scanWorksheetZip(const xlsx::Package& pkg, const std::string& sheetName);

// The worksheet part's shape; errors are the typed-attribute failures.
Result<xmlWorksheetScan> decodeWorksheetShape(const pugi::xml_node& root);

// The cell names of a cell or range, row by row; none for an invalid or
// reversed ref or one of more than 4,096 cells.
std::vector<std::string> expandCellRange(std::string_view ref);

}  // namespace tv::report
