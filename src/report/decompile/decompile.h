// Decompiling an XLSX complex-report template back into a workbook of the
// model, with the list of the template's parts that the model cannot
// express (its lossy parts). Template expressions are read back into the
// operations that write them; every other content is read as far as the
// operations reach, and what they cannot carry is named instead of dropped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "report/workbook.h"

namespace tv::report {

struct DecompileResult {
  report::Workbook Workbook;
  std::vector<std::string> Lossy;  // one text per inexpressible part, in the order found
  // What a script built from scratch writes otherwise than the workbook has
  // it, where the script has no way to say it: one text each, in the order
  // found. Named when nothing is lossy (the edit scaffold keeps the base as
  // it is).
  std::vector<std::string> Rebuilt;
};

// The most cells a decompiled workbook may hold, all sheets together: a
// decompile holds every cell and its operation at once, and stays within
// 512 MB up to this many (bench/README.md).
inline constexpr int64_t kMaxDecompileCells = 120000;
// The most text (cell values and formulas, all sheets together) a decompile
// holds; checked as the cells are read.
inline constexpr int64_t kMaxDecompileTextBytes = int64_t(32) << 20;

// Reads the template at `path` (the package is opened once). A workbook of
// more than kMaxDecompileCells cells is refused before any sheet is parsed;
// one whose cells hold more than kMaxDecompileTextBytes of text is refused
// when the cell that passes it is read.
Result<DecompileResult> Decompile(const std::string& path);

// ---- styles ----

// A cell style as the package declares it, as far as the decompiler reads it.
struct styleRecord {
  struct Font {
    bool bold = false, italic = false, strike = false;
    double size = 0;
    std::string rgb;
    std::optional<int64_t> theme;
    int64_t indexed = 0;
    double tint = 0;
    std::string family, underline, vertAlign;
    std::optional<int64_t> charset;
  };
  struct Fill {
    std::string type;  // "pattern", "gradient"
    int pattern = 0;   // 0 none, 1 solid, >1 other ECMA-376 patterns, -1 unknown
    std::vector<std::string> colors;
    bool shading = false;
    // A cell format's pattern paints in the automatic colour: it gives no
    // foreground colour, or the automatic one.
    bool automatic = false;
  };
  struct Alignment {
    std::string horizontal, vertical;
    bool wrapText = false, shrinkToFit = false, justifyLastLine = false;
    int64_t indent = 0, textRotation = 0, readingOrder = 0, relativeIndent = 0;
  };
  struct Protection {
    bool hidden = false, locked = true;
  };
  struct Border {
    std::string type;  // left, right, top, bottom, diagonalUp, diagonalDown
    std::string color;  // theme and indexed colours resolved, the tint applied; "" for the automatic colour
    int style = 0;  // the line style by borderLineStyleName's index; -1 for one of no known name
    bool colorUnresolved = false;  // a theme or indexed colour that names no colour of the workbook
  };
  std::optional<Font> font;
  std::optional<Fill> fill;
  std::optional<Alignment> alignment;
  std::optional<Protection> protection;
  int64_t numFmtID = 0;
  std::optional<std::string> customNumFmt;
  std::vector<Border> borders;
  // The named cell style the format belongs to, when it is not Normal (its
  // name, or "cellStyleXfs[N]" for one the workbook leaves unnamed).
  std::optional<std::string> namedStyle;
  // The settings no style key and no text of their own carry, as the walk
  // of the style parts names them ("xf quotePrefix", "font outline").
  std::vector<std::string> uncarried;
};

// Six upper-case hexadecimal digits of an RGB or ARGB text (one leading "#"
// allowed), or "".
std::string normalizeColor(std::string_view text);

// What a workbook's colour references point at: the theme's colours by the
// index that styles use (0 light 1, 1 dark 1, 2 light 2, 3 dark 2, 4 to 9 the
// accents, 10 the hyperlink, 11 the followed hyperlink; "" where the scheme
// gives no RGB colour), and the indexed palette when the styles replace the
// built-in one (empty otherwise).
struct colorTables {
  std::vector<std::string> theme;
  std::vector<std::string> indexed;
};
// One colour reference of a style (the attributes of a colour element)
// resolved to six upper-case hexadecimal digits: the theme colour when the
// theme index names one, else the RGB text, else the indexed colour, with the
// tint applied. The RGB text comes back as written when there is no tint;
// "" when the reference resolves to no colour.
std::string resolveColor(const colorTables& tables, std::string_view rgb, std::optional<int64_t> theme,
                         std::optional<int64_t> indexed, double tint);
// Six hexadecimal digits with their lightness moved by the tint (-1 to 1):
// a negative tint darkens by that fraction, a positive one lightens toward
// white by it.
std::string applyTint(std::string_view rgb6, double tint);
// The name a border line style index stands for ("thin", "slantDashDot");
// "" for none or an index of no line style.
std::string borderLineStyleName(int index);
// Sets the border keys; returns what could not be expressed.
std::vector<std::string> decompileBorders(const std::vector<styleRecord::Border>& borders, json::Object& style);
// The style keys of a record; absent when none was set. Inexpressible
// settings are appended to `lossy`, which names the sheet by `sheet` (its
// sheetLabel).
std::optional<json::Object> decompileStyleObject(const styleRecord& record, const std::string& sheet,
                                                 const std::string& location, std::vector<std::string>& lossy);
// A format every rebuilt workbook writes as the plain default look (the
// default cell format, the Normal cell style's format), called `what`:
// whatever it sets is appended to `lossy`.
void decompileDefaultFormat(const styleRecord& record, const std::string& what, std::vector<std::string>& lossy);
// Whether the record's font names no typeface (openpyxl's Font(bold=True)):
// a rebuilt workbook names Calibri, the face a style without `fontFamily`
// gets, where a spreadsheet program picks one of its own.
bool fontWithoutName(const styleRecord& record);

// ---- cell contents ----

// The date systems: whether the workbook counts from 1904.
// Converts an ISO 8601 date or date-time to a serial day number; nullopt
// when it does not read or lies before the epoch.
std::optional<double> isoToExcelSerial(std::string_view text, bool uses1904);

Result<report::Field> splitViewField(std::string_view text);
// Template props (C, E, F, G, S, CP, FM) as operation options.
json::Object propsToOptions(const std::map<std::string, std::string>* props);
struct parsedBinding {
  report::Field field;
  json::Object options;
};
Result<parsedBinding> parseBindingExpression(std::string_view text);

// The kind a cell's stored value has.
enum class cellType { Unset, Boolean, Date, Error, Number, InlineString, SharedString, FormulaString };

// The operation of a cell with content (a formula that is not blank or a
// raw value that is not empty); errors for template expressions that cannot
// be read. An operation without `Op` when the content is named in `lossy`
// and no operation can write it (the cell keeps only its style). `sheet`
// names the sheet in those lines (its sheetLabel).
Result<Operation> decompileCellValue(const std::string& sheet, const std::string& cell, const std::string& raw,
                                     cellType type, const std::string& formula, bool uses1904,
                                     std::vector<std::string>& lossy);

// bindMetric whose context names a context label of its sheet becomes
// bindSubtotal.
void reclassifySubtotals(report::Workbook& workbook);
// Marks repeated blocks in every sheet.
void assignBlocks(report::Workbook& workbook);

// ---- rendering ----

// Q: a double-quoted literal with every line terminator, U+2028/U+2029 and
// control character escaped.
std::string quoteJS(std::string_view text);
// The text made safe inside a line comment (the same escapes, unquoted).
std::string commentSafe(std::string_view text);
// A sheet's name as the lines of a decompile name it: quoted and escaped
// once, as the script writes it (Q).
std::string sheetLabel(std::string_view name);
// A line of a decompile's report made safe on a line of its own, in a
// message or a line comment: line terminators, control characters and
// other unprintable characters escaped, while the backslashes and quotes of
// the names and values it quotes stay as they are.
std::string lineSafe(std::string_view text);
std::string jsValue(const json::Value* value);
std::string formatJSNumber(double number);
std::string renderReportFieldJS(const std::optional<report::Field>& field);
std::optional<std::string> renderOperationJS(const Operation& op);
void renderSheetOperationsJS(std::string& out, const std::string& sheet, const std::string& mode,
                             const std::vector<Operation>& operations);
std::string renderWorkbookJS(const report::Workbook& workbook);
std::string renderEditScaffoldJS(const report::Workbook& workbook, const std::vector<std::string>& lossy,
                                 const std::string& templatePath);
// The template as the scaffold names it: relative to the folder of the
// output file when it lies in that folder or below (where a script there
// reads it from), else by its absolute path (also when printed).
std::string scaffoldTemplatePath(const std::string& argument, const std::string& output);

}  // namespace tv::report
