// Writing a workbook from scratch: sheets with their cells, styles, merged
// ranges, column and row settings, panes, sheet defaults, headers and
// footers, conditional formats, hyperlinks, pictures and defined names, kept
// in memory and serialised as a transitional-schema package (elements in
// schema order, required attributes present). The output is deterministic:
// no time stamps and no document properties.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tv::xlsx {

// The width a new column definition gets.
inline constexpr double kDefaultColumnWidth = 9.140625;
// The default row height of a new sheet (points).
inline constexpr double kDefaultRowHeight = 15;

// The page margins of a sheet, in inches.
struct PageMargins {
  double left, right, top, bottom, header, footer;
};
// The margins every sheet written from scratch carries (and a sheet added
// to a base): those a spreadsheet program gives a new sheet. A sheet that
// names none is shown with margins of the program's own, which differ
// between programs.
inline constexpr PageMargins kStandardPageMargins{0.7, 0.7, 0.75, 0.75, 0.3, 0.3};
// The <pageMargins/> element of these margins.
std::string pageMarginsXML(const PageMargins& margins);

// The declaration the parts of a workbook begin with, and the namespaces
// they declare (the writer of new workbooks and the editor of a base write
// the same).
inline constexpr std::string_view kXMLDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr const char* kSpreadsheetNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kOfficeRelNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kDrawingNS = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
inline constexpr const char* kDrawingMainNS = "http://schemas.openxmlformats.org/drawingml/2006/main";

// ---- styles ----

// Colours are six (RGB) or eight (ARGB) hexadecimal digits in capitals.
struct FontSpec {
  std::optional<bool> bold, italic;
  std::optional<double> size;
  std::string color;
  std::string family;
  std::string underline;  // "", "single" or "double"
  bool strike = false;
};

struct AlignmentSpec {
  std::string horizontal, vertical;
  bool wrapText = false;
  int64_t indent = 0;
};

// One border side: "left", "right", "top", "bottom" or "diagonalDown", with
// its line style number (1 thin, 2 medium, 3 dashed, 4 dotted, 5 thick,
// 6 double, 7 hair). For a side listed twice the last entry counts.
struct BorderSpec {
  std::string side;
  std::string color;
  int style = 1;
};

struct StyleSpec {
  std::optional<FontSpec> font;
  std::string fillColor;     // a solid pattern fill when set
  std::optional<AlignmentSpec> alignment;
  std::string numberFormat;  // a custom number format code when set
  std::vector<BorderSpec> borders;
};

// The style of a conditional format: a font colour and a solid fill.
struct DiffStyleSpec {
  std::string fontColor;
  std::string fillColor;
};

// ---- sheet contents ----

struct ConditionalRule {
  std::string type;      // "cellIs" or "expression"
  std::string op;        // cellIs: ">", "<", ">=", "<=", "==", "!="
  std::string formula;   // the compared value, or the expression
  int64_t dxf = 0;       // a differential style number
  bool stopIfTrue = false;
};

// The one-cell anchor of a picture in a drawing: at a cell (1-based column
// and row), cx × cy EMU, the shape's id and name, the image under the
// drawing's relationship embedID. A standalone anchor declares the drawing
// namespaces itself (a fragment parsed on its own); otherwise the drawing
// declares them and only the blip declares the relationship namespace.
std::string pictureAnchorXML(int64_t col, int64_t row, int64_t cx, int64_t cy, int64_t shapeID,
                             const std::string& shapeName, const std::string& embedID, bool standalone);

// The ARGB form of a colour: six hex digits get the opaque "FF" in front;
// anything else stays as it is.
std::string argbColor(std::string_view color);

// The operator attribute of a cellIs rule for a comparison (">" is
// "greaterThan", then "<", ">=", "<=", "==", "!="), and back; "" for
// anything else.
std::string_view cellIsOperator(std::string_view comparison);
std::string_view cellIsComparison(std::string_view op);

struct Pane {
  int64_t xSplit = 0, ySplit = 0;  // frozen columns and rows
  std::string topLeftCell;
  std::string activePane;
};

class WorkbookWriter;

// A sheet being written; obtained from WorkbookWriter, valid while it lives.
// Cell and range names are A1 texts in either case; a name outside the sheet
// fails with "invalid cell name %q".
class SheetWriter {
 public:
  const std::string& name() const { return name_; }

  Error setString(std::string_view cell, std::string text);
  Error setNumber(std::string_view cell, double value);
  Error setBool(std::string_view cell, bool value);
  // The formula text without a leading "=".
  Error setFormula(std::string_view cell, std::string formula);
  // The style number of a cell from WorkbookWriter::addStyle.
  Error setCellStyle(std::string_view cell, int64_t style);

  // "B2:D4" in either corner order; a single cell merges nothing.
  Error merge(std::string_view range);

  // Columns first..last (1-based, inclusive).
  Error setColumnWidth(int64_t first, int64_t last, double width);
  Error setColumnStyle(int64_t first, int64_t last, int64_t style);
  Error setColumnHidden(int64_t first, int64_t last);

  Error setRowHeight(int64_t row, double height);
  Error setRowHidden(int64_t row);
  Error setRowStyle(int64_t row, int64_t style);

  void setDefaultColumnWidth(double width) { defaultColWidth_ = width; }
  void setDefaultRowHeight(double height) { defaultRowHeight_ = height; }
  void setZeroHeight(bool hidden) { zeroHeight_ = hidden; }
  void setPane(Pane pane) { pane_ = std::move(pane); }
  void setOddHeader(std::string text) { oddHeader_ = std::move(text); }
  void setOddFooter(std::string text) { oddFooter_ = std::move(text); }

  // One conditional-formatting block over the range (its rules get the
  // next priorities of the sheet).
  Error addConditionalFormat(std::string_view range, std::vector<ConditionalRule> rules);
  // An external hyperlink; empty display and tooltip are left out.
  Error addHyperlink(std::string_view cell, std::string target, std::string display, std::string tooltip);
  // A picture anchored at the cell's top-left corner, `bytes` of a PNG, JPEG
  // or GIF file, drawn at its pixel size times the scale factors. Fails with
  // "unsupported picture format (PNG, JPEG or GIF expected)".
  Error addPicture(std::string_view cell, std::string bytes, double scaleX, double scaleY);

  // ---- what the sheet holds (for tests and snapshots) ----
  struct Cell {
    enum class Kind { None, String, Number, Bool, Formula };
    Kind kind = Kind::None;
    std::string text;  // string or formula
    double number = 0;
    bool boolean = false;
    int64_t style = 0;
  };
  struct Column {
    double width = kDefaultColumnWidth;
    bool customWidth = false;
    int64_t style = 0;
    bool hidden = false;
    bool operator==(const Column&) const = default;
  };
  struct Row {
    std::optional<double> height;
    bool hidden = false;
    std::optional<int64_t> style;
  };

 private:
  friend class WorkbookWriter;
  SheetWriter(WorkbookWriter* book, std::string name) : book_(book), name_(std::move(name)) {}
  Result<Cell*> cellAt(std::string_view cell);
  std::string worksheetXML(size_t index, std::vector<std::pair<std::string, std::string>>& rels,
                           std::map<std::string, int64_t>& sharedIndex, std::vector<std::string>& shared) const;

  struct Hyperlink {
    std::string ref, target, display, tooltip;
  };
  struct Picture {
    int64_t col = 0, row = 0;
    std::string bytes, extension;
    int64_t width = 0, height = 0;  // EMU
  };
  struct CondFormat {
    std::string sqref;
    std::vector<ConditionalRule> rules;
  };

  WorkbookWriter* book_;
  std::string name_;
  std::map<int64_t, std::map<int64_t, Cell>> cells_;  // row -> column -> cell
  std::map<int64_t, Row> rows_;
  std::map<int64_t, Column> columns_;
  std::vector<std::string> merges_;
  std::optional<double> defaultColWidth_, defaultRowHeight_;
  bool zeroHeight_ = false;
  std::optional<Pane> pane_;
  std::string oddHeader_, oddFooter_;
  std::vector<CondFormat> condFormats_;
  std::vector<Hyperlink> hyperlinks_;
  std::vector<Picture> pictures_;
};

class WorkbookWriter {
 public:
  WorkbookWriter();
  WorkbookWriter(const WorkbookWriter&) = delete;
  WorkbookWriter& operator=(const WorkbookWriter&) = delete;

  // A new workbook holds no sheet; the first one added becomes the active
  // one. Names follow checkSheetName and must differ from every other
  // sheet's name without regard to letter case. The workbook part stores a
  // name in the escaped form of cell texts (escapeCellText), so a name that
  // reads like an escape (a_x0041_b) comes back as it was.
  Result<SheetWriter*> addSheet(std::string_view name);
  // The sheet of that name (letter case ignored); nullptr when none.
  SheetWriter* sheet(std::string_view name);
  size_t sheetCount() const { return sheets_.size(); }
  SheetWriter& sheetAt(size_t i) { return *sheets_[i]; }

  // Registers a style and returns its number; equal styles share one.
  Result<int64_t> addStyle(const StyleSpec& style);
  // Registers a conditional-format style and returns its number.
  Result<int64_t> addDiffStyle(const DiffStyleSpec& style);

  // A defined name, scoped to a sheet when `sheet` is set (its position).
  void setDefinedName(std::string name, std::optional<size_t> sheet, std::string value);

  // The whole package.
  Result<std::string> bytes() const;
  // A package of this one sheet as it would be written now (its cells,
  // columns, rows and merges exactly as in the whole package), for taking
  // stock of a sheet during a compilation.
  Result<std::string> sheetSnapshot(std::string_view name) const;

 private:
  struct Styles {
    std::vector<std::string> fonts, fills, borders, xfs, dxfs;
    std::vector<std::pair<int64_t, std::string>> numFmts;
    std::map<std::string, int64_t> fontIndex, fillIndex, borderIndex, xfIndex, dxfIndex, numFmtIndex;
  };
  struct DefinedName {
    std::string name;
    std::optional<size_t> sheet;
    std::string value;
  };
  std::string stylesXML() const;
  Result<std::string> package(const SheetWriter* only) const;

  std::vector<std::unique_ptr<SheetWriter>> sheets_;
  Styles styles_;
  std::vector<DefinedName> definedNames_;
};

// The names a workbook can take for a sheet (the rule of addSheet, without
// the uniqueness test): 1 to 31 characters without []:*?/\, not beginning
// or ending with an apostrophe, and no character that a part can carry only
// as its _xHHHH_ escape (a control character other than tab and line
// breaks, U+FFFE, U+FFFF), which a reader that does not decode the escape
// shows as its text.
Error checkSheetName(std::string_view name);
// Why a workbook cannot take the name, in words ("it begins with an
// apostrophe"); empty when it can.
std::string sheetNameFault(std::string_view name);

}  // namespace tv::xlsx
