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
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "report/merge_geometry.h"
#include "report/package_checks.h"
#include "report/workbook.h"
#include "xlsx/opc.h"
#include "xlsx/package.h"

namespace tv::report {

// The worksheet part as decoded by element local names (direct children of
// the root only), apart from rows, cells and merges, which the decode turns
// into facts as it meets them. Typed attributes are read after trimming; an
// empty value reads as 0 or false; any other value that does not parse fails
// the decode.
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
  struct CondFmt {
    std::string sqref;
    std::vector<int64_t> priorities;
  };

  std::optional<FormatPr> sheetFormatPr;
  std::vector<Col> cols;
  std::vector<CondFmt> condFmts;
  std::vector<xmlAnyAttrs> hyperlinks;
  std::vector<xmlAnyAttrs> sheetViews;
  std::optional<xmlAnyAttrs> sheetPr;
  bool sheetPrTabColor = false;
  std::optional<xmlAnyAttrs> pageSetUpPr;  // of sheetPr
  // The attributes of the print and protection settings (pageMargins,
  // pageSetup, printOptions, sheetProtection), by element: what each sets
  // is in its attributes.
  std::map<std::string, xmlAnyAttrs> settings;
  bool rowThickBorders = false;          // a row has thickTop or thickBot
  std::set<std::string> present;         // local names of the root's direct children
  // Those of the other direct children (not decoded above) that set
  // something: an attribute or a child element (for the settings above, a
  // child element). An element that sets nothing holds nothing.
  std::set<std::string> holding;
  std::set<std::string> unknownElements; // as unknownTopLevelElements notes them
};

// Bounds of one worksheet scan: the cells kept, the merged ranges, and the
// column definitions, conditional formats (and their rules), hyperlinks and
// sheet views listed. A part over a bound is refused.
inline constexpr size_t kMaxScanCells = 2000000;
inline constexpr size_t kMaxScanMerges = 500000;
inline constexpr size_t kMaxScanListed = 100000;
// The attributes kept of hyperlinks, sheet views and sheet properties.
inline constexpr size_t kMaxScanAttributes = 1000000;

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
  bool HasPageMargins = false;  // the sheet names its page margins
  int64_t CellCount = 0;  // every cell element of the sheet data, kept or not
};

// What the scans of one package share, read once: its entry index, the
// sheets of xl/workbook.xml and the workbook relationships. Scanning every
// sheet of a package through one directory reads those parts once.
class worksheetDirectory {
 public:
  // The package and index must outlive the directory. Errors: the part
  // reader's and "decode workbook.xml: %w".
  static Result<worksheetDirectory> read(const xlsx::Package& pkg, const xlsx::EntryIndex& index);

  // The scan of the sheet of that exact name. Without `keepCells` the
  // scan leaves Cells empty (a caller that needs no cells then keeps
  // nothing per cell).
  Result<worksheetScan> scan(const std::string& sheetName, bool keepCells = true) const;

 private:
  const xlsx::Package* pkg_ = nullptr;
  const xlsx::EntryIndex* index_ = nullptr;
  std::unordered_map<std::string, std::string> relIDs_;  // sheet name -> id of its first sheet element
  std::vector<xlsx::Relationship> rels_;
  std::unordered_map<std::string, size_t> relByID_;  // Id -> its first relationship
  Error relsError_;  // reading or decoding the workbook relationships failed
};

// Opens the file ("open xlsx %s: %w") and scans the sheet of that exact name.
Result<worksheetScan> scanWorksheetXML(const std::string& path, const std::string& sheetName);
// The scan of one sheet of an opened package (a file or bytes in memory).
Result<worksheetScan> scanWorksheetZip(const xlsx::Package& pkg, const std::string& sheetName);

// Decodes the worksheet part: its shape, and the row, cell and merge facts
// filled into `facts` (cells only with `keepCells`). Errors: the XML
// reader's, the typed-attribute failures and the bounds.
Result<xmlWorksheetScan> decodeWorksheetShape(std::string_view xml, worksheetScan& facts, bool keepCells = true);

// The cell names of a cell or range, row by row; none for an invalid or
// reversed ref or one of more than 4,096 cells.
std::vector<std::string> expandCellRange(std::string_view ref);

}  // namespace tv::report
