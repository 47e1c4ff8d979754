// What the decompiler reads of a template package beyond the worksheet
// scan: the cell styles and differential formats, the workbook's date system
// and defined names, and per sheet its cells with their stored types, pane,
// header and footer, conditional-format rules, and the parts the model
// cannot express (pictures, data validations, tables, pivot tables,
// comments). Everything is read from the package opened once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "report/decompile/decompile.h"
#include "xlsx/package.h"
#include "xlsx/workbook_reader.h"

namespace tv::report {

struct packageStyles {
  std::vector<styleRecord> cellXfs;
  std::vector<styleRecord> dxfs;
  std::optional<styleRecord> normalStyle;  // the format of the Normal cell style
  std::vector<std::string> namedStyles;    // the other named cell styles, by the position of their format
};
// Errors: the part reader's and the XML parser's. A package without a
// styles part has no styles.
Result<packageStyles> readPackageStyles(const xlsx::Package& pkg, const xlsx::EntryIndex& index);
// The styles part's text read against the theme's colours (by the index
// styles use).
Result<packageStyles> parsePackageStyles(std::string xml, std::vector<std::string> themeColors);

struct definedNameRecord {
  std::string name, formula, scope;
};
struct workbookFacts {
  bool date1904 = false;
  std::vector<definedNameRecord> definedNames;
};
Result<workbookFacts> readWorkbookFacts(const xlsx::WorkbookReader& book);

struct sheetCell {
  std::string ref;  // where the cell lies (its r, or the place its position implies)
  int64_t col = 0, row = 0;
  int64_t style = 0;
  bool hasStyle = false;
  cellType type = cellType::Unset;
  std::string raw;
  std::string formula;
  bool sharedIndexBad = false;  // t="s" whose index is outside the table
  std::string sharedIndexText;
  int64_t sharedIndex = -1;
  bool inlineRich = false;
  bool holdsText = false;  // stores a text (shared, inline or a formula's), the empty one included
  // A formula that fills a range as one (an array formula, a data table):
  // its t ("array", "dataTable") and range, on the cell that holds it; the
  // other cells of the range hold its results.
  std::string formulaKind, formulaRef;
  bool inFormulaRange = false;
};

struct paneRecord {
  bool frozen = false;
  int64_t xSplit = 0, ySplit = 0;
  std::string topLeftCell, activePane;
};

struct headerFooterRecord {
  std::optional<bool> alignWithMargins, scaleWithDoc;
  bool differentFirst = false, differentOddEven = false;
  std::string oddHeader, oddFooter, evenHeader, evenFooter, firstHeader, firstFooter;
};

struct condRuleRecord {
  std::string type, op, value, formula;
  bool stopIfTrue = false;
  std::optional<int64_t> dxf;
};

struct sheetModel {
  std::vector<sheetCell> cells;
  std::vector<std::string> placementLossy;  // cells the model cannot place
  std::optional<paneRecord> pane;
  std::optional<headerFooterRecord> headerFooter;
  std::map<std::string, std::vector<condRuleRecord>> condRules;  // by sqref as written
  int64_t dataValidations = 0;
  Result<std::vector<std::string>> pictureCells = std::vector<std::string>();
  Result<std::vector<std::string>> tables = std::vector<std::string>();
  Result<int64_t> pivotTables = int64_t(0);
  Result<int64_t> comments = int64_t(0);
};

// The sheet at this position of the book's sheet names. `textBytes` counts
// the text its cells hold (values and formulas) on from what the sheets
// before held; past kMaxDecompileTextBytes the reading stops with an error.
Result<sheetModel> readSheetModel(const xlsx::WorkbookReader& book, size_t sheet, int64_t& textBytes);

// The workbook- and package-level lossy texts, sorted in byte order.
// Errors: opening, the entry index, reading or decoding xl/workbook.xml and
// the workbook or package relationships.
Result<std::vector<std::string>> scanWorkbookUnsupportedParts(const xlsx::Package& pkg, const xlsx::EntryIndex& index);

// Whether a theme part holds the standard theme the spreadsheet libraries
// write into every workbook (its colours and its heading and body fonts),
// which a rebuild without a theme leaves to the spreadsheet program.
bool isStandardTheme(std::string xml);

// The bytes the writer gives a new workbook for this part ("" when it
// writes none).
const std::string& defaultWorkbookPart(const std::string& name);

}  // namespace tv::report
