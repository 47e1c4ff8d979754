// The workbook writer: the in-memory sheets and style tables, and their
// serialisation into package parts.
#include "xlsx/workbook_writer.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "base/json/json.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "xlsx/cell_text.h"
#include "xlsx/cellref.h"
#include "xlsx/image_info.h"
#include "xlsx/opc.h"
#include "xlsx/package_writer.h"

namespace tv::xlsx {

namespace {

// This namespace goes on the root element of the .rels parts that relsXML builds. The
// content-types part has a different one, written out in package().
constexpr std::string_view kPackageRelNS = "http://schemas.openxmlformats.org/package/2006/relationships";

// Characters that XML 1.0 cannot carry are written as _xHHHH_, the escape
// that spreadsheet parts use for them: the control characters and the two
// noncharacters U+FFFE and U+FFFF (EF BF BE and EF BF BF in UTF-8).
bool unrepresentable(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }
// Takes the byte position of a possible three-byte sequence. The bound is written as i + 2 <
// s.size() so that a string shorter than three bytes cannot wrap an unsigned subtraction. The
// casts matter where char is signed: 0xEF would otherwise be a negative value and match nothing.
bool noncharacterAt(std::string_view s, size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
         (static_cast<unsigned char>(s[i + 2]) == 0xBE || static_cast<unsigned char>(s[i + 2]) == 0xBF);
}

// Appends s to out byte by byte. Bytes of other multi-byte UTF-8 characters are 0x80 or above,
// match no case and are copied unchanged. With attribute set, quotes, tabs and line breaks are
// escaped too; without it they stay as they are.
void appendEscaped(std::string& out, std::string_view s, bool attribute) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    const unsigned char c = static_cast<unsigned char>(ch);
    // Tested before the switch, because 0xEF on its own looks like an ordinary byte there. The
    // match spans three bytes: i moves on by two here and by one in the loop header.
    if (noncharacterAt(s, i)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xBE ? "_xFFFE_" : "_xFFFF_";
      i += 2;
      continue;
    }
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
        } else {
          out += ch;
        }
        break;
      case '\t':
      case '\n':
      case '\r':
        // An XML parser turns a literal tab or line break inside an attribute value into a space.
        // Written as a character reference it survives, so a newline becomes &#10;.
        if (attribute) {
          out += sprintf("&#%d;", int(c));
        } else {
          out += ch;
        }
        break;
      default:
        // A byte such as 0x01 becomes _x0001_. Tab, line feed and carriage return cannot reach
        // this branch, as they have cases of their own above.
        if (unrepresentable(c)) {
          out += sprintf("_x%04X_", int(c));
        } else {
          out += ch;
        }
    }
  }
}

std::string esc(std::string_view s) {
  std::string out;
  appendEscaped(out, s, false);
  return out;
}

// Returns the attribute with a leading space, so calls can be chained straight after a tag name or
// after one another. The value is escaped here and must be passed raw, or an ampersand would be
// escaped twice.
std::string attr(std::string_view name, std::string_view value) {
  std::string out = " ";
  out += name;
  out += "=\"";
  appendEscaped(out, value, true);
  out += '"';
  return out;
}

std::string num(double d) { return json::formatDouble(d); }

// Builds a whole element around escaped text. The tag is written as given.
std::string textElement(std::string_view tag, std::string_view text) {
  std::string out = "<";
  out += tag;
  // Without xml:space="preserve" a reader may drop blanks at the ends of the text. The empty check
  // comes first because front() and back() need at least one character.
  if (!text.empty() && (unicode::isSpace(static_cast<unsigned char>(text.front())) ||
                        unicode::isSpace(static_cast<unsigned char>(text.back())))) {
    out += " xml:space=\"preserve\"";
  }
  out += ">" + esc(text) + "</";
  out += tag;
  out += ">";
  return out;
}

// Maps the border style number to its name in the style sheet: 0 gives none, 5 gives thick. A
// number outside 0..7 gives thin.
const char* borderStyleName(int n) {
  static const char* names[] = {"none", "thin", "medium", "dashed", "dotted", "thick", "double", "hair"};
  return n >= 0 && n <= 7 ? names[n] : "thin";
}

// Serialises a font with its child elements in a fixed order. The resulting text is also the key
// under which intern() finds duplicates, so equal fonts must give identical text. An unset size
// becomes 11 and an unset family Calibri, which makes an untouched FontSpec equal to font 0 from
// the constructor.
std::string fontXML(const FontSpec& f) {
  std::string out = "<font>";
  if (f.bold.value_or(false)) out += "<b/>";
  if (f.italic.value_or(false)) out += "<i/>";
  if (f.strike) out += "<strike/>";
  if (f.underline == "single") out += "<u/>";
  if (f.underline == "double") out += "<u val=\"double\"/>";
  out += "<sz" + attr("val", num(f.size.value_or(11))) + "/>";
  if (!f.color.empty()) out += "<color" + attr("rgb", argbColor(f.color)) + "/>";
  out += "<name" + attr("val", f.family.empty() ? "Calibri" : f.family) + "/>";
  if (f.family.empty()) out += "<family val=\"2\"/>";
  out += "</font>";
  return out;
}

// Builds a solid fill for the fills table or, with differential set, for a dxf. Cell fills take
// their solid colour from fgColor, while spreadsheet programs read that of a differential format
// from bgColor, so there the colour is written in both.
std::string solidFill(std::string_view color, bool differential) {
  std::string c = argbColor(color);
  std::string out = "<fill><patternFill patternType=\"solid\"><fgColor" + attr("rgb", c) + "/>";
  out += differential ? "<bgColor" + attr("rgb", c) + "/>" : "<bgColor indexed=\"64\"/>";
  out += "</patternFill></fill>";
  return out;
}

std::string borderXML(const std::vector<BorderSpec>& borders) {
  // Keyed by side, so when a side is listed twice the later entry wins. The pointers refer into
  // the caller's vector and are used only within this call.
  std::map<std::string, const BorderSpec*> sides;
  for (const BorderSpec& b : borders) sides[b.side] = &b;
  std::string out = "<border";
  if (sides.count("diagonalDown")) out += " diagonalDown=\"1\"";
  out += ">";
  // The sides are written in this fixed order whatever the order of the input, so the same borders
  // listed differently share one entry in the table. A side that is not set still gets an empty
  // element.
  for (const char* side : {"left", "right", "top", "bottom", "diagonal"}) {
    // The diagonal line is requested under the key diagonalDown but written as the element
    // diagonal. Its direction comes from the attribute set on the border element above.
    const std::string key = std::string(side) == "diagonal" ? "diagonalDown" : side;
    auto it = sides.find(key);
    if (it == sides.end()) {
      out += std::string("<") + side + "/>";
      continue;
    }
    out += std::string("<") + side + attr("style", borderStyleName(it->second->style)) + "><color" +
           attr("rgb", argbColor(it->second->color)) + "/></" + side + ">";
  }
  out += "</border>";
  return out;
}

// Returns the position of xml in list, appending it if it is new. Positions serve as the ids
// written into the file, so entries must not be removed or reordered once a number has been handed
// out. Adding A, B and A again gives 0, 1 and 0.
int64_t intern(std::vector<std::string>& list, std::map<std::string, int64_t>& index, std::string xml) {
  auto it = index.find(xml);
  if (it != index.end()) return it->second;
  const int64_t n = int64_t(list.size());
  // The index copies the string before the list takes it over by move. The other way round would
  // put a moved-from key into the index.
  index.emplace(xml, n);
  list.push_back(std::move(xml));
  return n;
}

struct Coords {
  int64_t col, row;
};

// Turns a cell name into column and row numbers counted from 1, or into an error that quotes the
// name. The public methods that take a cell go through here before they change the sheet.
Result<Coords> coords(std::string_view cell) {
  auto c = cellNameToCoordinates(cell);
  if (!c) return errorf("invalid cell name %q", cell);
  return Coords{c->col, c->row};
}

// Writes a relationships part. Ids follow from position, rId1 for the first pair, and callers
// compute the same ids from the size of their list, so the order of rels must not change after an
// id has been used.
std::string relsXML(const std::vector<std::pair<std::string, std::string>>& rels, bool external = false) {
  (void)external;
  std::string out(kXMLDeclaration);
  out += "<Relationships" + attr("xmlns", kPackageRelNS) + ">";
  for (size_t i = 0; i < rels.size(); ++i) {
    out += "<Relationship" + attr("Id", "rId" + std::to_string(i + 1)) + attr("Type", rels[i].first);
    const std::string& target = rels[i].second;
    // The prefix "external:" marks a target outside the package. Its nine characters are cut off
    // and TargetMode is written instead. worksheetXML puts the prefix on hyperlink targets.
    if (target.starts_with("external:")) {
      out += attr("Target", target.substr(9)) + " TargetMode=\"External\"";
    } else {
      out += attr("Target", target);
    }
    out += "/>";
  }
  out += "</Relationships>";
  return out;
}

std::string relType(std::string_view kind) { return std::string(kRelPrefixTransitional) + std::string(kind); }

}  // namespace

namespace {

// Comparisons and the cellIs operators that stand for them.
constexpr std::pair<std::string_view, std::string_view> kCellIsOperators[] = {
    {">", "greaterThan"},      {"<", "lessThan"}, {">=", "greaterThanOrEqual"},
    {"<=", "lessThanOrEqual"}, {"==", "equal"},   {"!=", "notEqual"}};

}  // namespace

// Looks up the operator name for a comparison sign, ">=" giving greaterThanOrEqual. An unknown
// sign gives an empty view, which worksheetXML takes as a cue to write the rule's own text. The
// views point at string literals and stay valid.
std::string_view cellIsOperator(std::string_view comparison) {
  for (const auto& [c, op] : kCellIsOperators) {
    if (c == comparison) return op;
  }
  return "";
}

std::string pageMarginsXML(const PageMargins& m) {
  return "<pageMargins" + attr("left", num(m.left)) + attr("right", num(m.right)) + attr("top", num(m.top)) +
         attr("bottom", num(m.bottom)) + attr("header", num(m.header)) + attr("footer", num(m.footer)) + "/>";
}

// Builds the anchor of one picture, fixed at its top left cell and sized by cx and cy. col and row
// count from 1 here but from 0 in the drawing, so C5 (column 3, row 5) is written as 2 and 4. With
// standalone set the anchor declares its namespaces itself; otherwise the enclosing element must
// declare xdr and a, as package() does.
std::string pictureAnchorXML(int64_t col, int64_t row, int64_t cx, int64_t cy, int64_t shapeID,
                             const std::string& shapeName, const std::string& embedID, bool standalone) {
  std::string xml = "<xdr:oneCellAnchor";
  if (standalone) {
    xml += attr("xmlns:xdr", kDrawingNS) + attr("xmlns:a", kDrawingMainNS) + attr("xmlns:r", kOfficeRelNS);
  }
  xml += "><xdr:from><xdr:col>" + std::to_string(col - 1) + "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" +
         std::to_string(row - 1) + "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>";
  xml += "<xdr:ext" + attr("cx", std::to_string(cx)) + attr("cy", std::to_string(cy)) + "/>";
  xml += "<xdr:pic><xdr:nvPicPr><xdr:cNvPr" + attr("id", std::to_string(shapeID)) + attr("name", shapeName) +
         "/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr>";
  // Within a drawing built by package() the root element declares no r prefix, so the blip
  // declares it for its own r:embed. A standalone anchor has already declared it at the top.
  xml += "<xdr:blipFill><a:blip" + (standalone ? std::string() : attr("xmlns:r", kOfficeRelNS)) +
         attr("r:embed", embedID) + "/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>";
  xml += "<xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext" + attr("cx", std::to_string(cx)) +
         attr("cy", std::to_string(cy)) + "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr>";
  xml += "</xdr:pic><xdr:clientData/></xdr:oneCellAnchor>";
  return xml;
}

// Six characters are taken as RGB and get an opaque alpha in front: 336699 becomes FF336699. Text
// of another length is returned unchanged and not checked.
std::string argbColor(std::string_view color) {
  if (color.size() == 6) return "FF" + std::string(color);
  return std::string(color);
}

// The reverse of cellIsOperator, reading the same table: lessThan gives "<". An unknown operator
// gives an empty view.
std::string_view cellIsComparison(std::string_view op) {
  for (const auto& [c, o] : kCellIsOperators) {
    if (o == op) return c;
  }
  return "";
}

// ---- names ----

std::string sheetNameFault(std::string_view name) {
  // The empty check must stay first, since front() and back() below need a character. The checks
  // stop at the first fault, and an empty result means the name can be used.
  if (name.empty()) return "it is empty";
  // The length is counted in characters, not bytes, so 31 accented letters pass although they take
  // more than 31 bytes in UTF-8.
  if (const size_t n = unicode::runeCount(name); n > 31) return sprintf("it is %d characters long, more than 31", n);
  if (const size_t at = name.find_first_of("[]:*?/\\"); at != std::string_view::npos) {
    return sprintf("it holds %q, one of [ ] : * ? / \\", name.substr(at, 1));
  }
  // An apostrophe is refused only at the ends; one in the middle of the name passes.
  if (name.front() == '\'') return "it begins with an apostrophe";
  if (name.back() == '\'') return "it ends with an apostrophe";
  for (size_t i = 0; i < name.size(); ++i) {
    if (unrepresentable(static_cast<unsigned char>(name[i])) || noncharacterAt(name, i)) {
      return "it holds a control character or a noncharacter";
    }
  }
  return "";
}

// Reduces the check to an error that quotes the name. The reason itself is available from
// sheetNameFault.
Error checkSheetName(std::string_view name) {
  if (!sheetNameFault(name).empty()) return errorf("invalid sheet name %q", name);
  return Error();
}

// ---- sheets ----

Result<SheetWriter::Cell*> SheetWriter::cellAt(std::string_view cell) {
  auto c = coords(cell);
  if (!c) return c.error();
  // The name has been checked by now, so a bad one leaves no empty row behind. operator[] creates
  // the row on first use.
  auto& row = cells_[c->row];
  auto it = row.find(c->col);
  if (it != row.end()) return &it->second;
  Cell fresh;
  // A new cell takes the style of its row, else of its column.
  if (auto r = rows_.find(c->row); r != rows_.end() && r->second.style) {
    fresh.style = *r->second.style;
  } else if (auto col = columns_.find(c->col); col != columns_.end()) {
    fresh.style = col->second.style;
  }
  // Returns a pointer into the map, which later insertions do not invalidate. Emplace copies the
  // fresh cell, whose kind stays as the type's default until a setter changes it.
  return &row.emplace(c->col, fresh).first->second;
}

Error SheetWriter::setString(std::string_view cell, std::string text) {
  auto c = cellAt(cell);
  if (!c) return c.error();
  (*c)->kind = Cell::Kind::String;
  (*c)->text = std::move(text);
  return Error();
}

Error SheetWriter::setNumber(std::string_view cell, double value) {
  // Tested before cellAt, so that a refused value does not create a cell. Infinity and NaN have no
  // form in a number cell.
  if (!std::isfinite(value)) return errorf("cell %s: a number must be finite", cell);
  auto c = cellAt(cell);
  if (!c) return c.error();
  (*c)->kind = Cell::Kind::Number;
  (*c)->number = value;
  return Error();
}

Error SheetWriter::setBool(std::string_view cell, bool value) {
  auto c = cellAt(cell);
  if (!c) return c.error();
  (*c)->kind = Cell::Kind::Bool;
  (*c)->boolean = value;
  return Error();
}

Error SheetWriter::setFormula(std::string_view cell, std::string formula) {
  auto c = cellAt(cell);
  if (!c) return c.error();
  (*c)->kind = Cell::Kind::Formula;
  (*c)->text = std::move(formula);
  return Error();
}

// Touches the style and leaves the content alone. Used on a place without a cell it creates one,
// which is then written with a style and no value. A later call of setRowStyle or setColumnStyle
// covering the cell replaces this style.
Error SheetWriter::setCellStyle(std::string_view cell, int64_t style) {
  auto c = cellAt(cell);
  if (!c) return c.error();
  (*c)->style = style;
  return Error();
}

Error SheetWriter::merge(std::string_view range) {
  const std::string upper = strutil::upper(unicode::trimSpace(range));
  const size_t colon = upper.find(':');
  if (colon == std::string::npos) return errorf("invalid merge range %q", range);
  auto a = coords(upper.substr(0, colon));
  if (!a) return a.error();
  auto b = coords(upper.substr(colon + 1));
  if (!b) return b.error();
  // The corners may be given in any order: C1:A2 has columns 3 and 1 and rows 1 and 2, and is
  // stored as A1:C2.
  const int64_t c1 = std::min(a->col, b->col), c2 = std::max(a->col, b->col);
  const int64_t r1 = std::min(a->row, b->row), r2 = std::max(a->row, b->row);
  // A range of one cell has nothing to merge and is accepted without being recorded.
  if (c1 == c2 && r1 == r2) return Error();
  merges_.push_back(coordinatesToCellName(c1, r1) + ":" + coordinatesToCellName(c2, r2));
  return Error();
}

namespace {
// Columns count from 1, and both ends belong to the span. The callers check it before touching
// columns_, so a refused span changes nothing.
Error checkColumns(int64_t first, int64_t last) {
  if (first < 1 || last > kMaxColumns || first > last) return errorf("invalid column span %d..%d", first, last);
  return Error();
}
Error checkRow(int64_t row) {
  if (row < 1 || row > kMaxRows) return errorf("invalid row number %d", row);
  return Error();
}
}  // namespace

Error SheetWriter::setColumnWidth(int64_t first, int64_t last, double width) {
  if (Error e = checkColumns(first, last)) return e;
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // as well.
  if (!(width >= 0 && width <= 255)) return errorf("column width %s is outside 0..255", num(width));
  for (int64_t c = first; c <= last; ++c) {
    Column& col = columns_[c];
    // customWidth records that the width was set on purpose. worksheetXML uses it to choose
    // between this width and the sheet's default, so a column that is only styled or hidden must
    // leave it unset.
    col.width = width;
    col.customWidth = true;
  }
  return Error();
}

Error SheetWriter::setColumnStyle(int64_t first, int64_t last, int64_t style) {
  if (Error e = checkColumns(first, last)) return e;
  for (int64_t c = first; c <= last; ++c) columns_[c].style = style;
  // Cells already written in these columns take the style as well.
  for (auto& [r, row] : cells_) {
    // lower_bound jumps to the first cell at or right of the span, and the loop ends at the first
    // one beyond it. This overwrites the cells' own styles, including those taken from a row.
    // Cells created later get their style in cellAt.
    for (auto it = row.lower_bound(first); it != row.end() && it->first <= last; ++it) it->second.style = style;
  }
  return Error();
}

Error SheetWriter::setColumnHidden(int64_t first, int64_t last) {
  if (Error e = checkColumns(first, last)) return e;
  for (int64_t c = first; c <= last; ++c) columns_[c].hidden = true;
  return Error();
}

Error SheetWriter::setRowHeight(int64_t row, double height) {
  if (Error e = checkRow(row)) return e;
  if (!(height >= 0 && height <= 409)) return errorf("row height %s is outside 0..409", num(height));
  rows_[row].height = height;
  return Error();
}

Error SheetWriter::setRowHidden(int64_t row) {
  if (Error e = checkRow(row)) return e;
  rows_[row].hidden = true;
  return Error();
}

Error SheetWriter::setRowStyle(int64_t row, int64_t style) {
  if (Error e = checkRow(row)) return e;
  // The style is optional on a row, so a style of 0 still counts as set. In cellAt it then wins
  // over the column's style for new cells.
  rows_[row].style = style;
  // Cells already written in the row take the style as well.
  if (auto it = cells_.find(row); it != cells_.end()) {
    for (auto& [c, cell] : it->second) cell.style = style;
  }
  return Error();
}

Error SheetWriter::addConditionalFormat(std::string_view range, std::vector<ConditionalRule> rules) {
  const std::string upper = strutil::upper(unicode::trimSpace(range));
  // Both corners of a range, or the one name of a single cell, must read as cell names. The range
  // is stored in capitals and in the order given, not sorted as merge() does.
  for (const std::string& part : strutil::splitAll(upper, ':')) {
    if (auto c = coords(part); !c) return c.error();
  }
  condFormats_.push_back({upper, std::move(rules)});
  return Error();
}

Error SheetWriter::addHyperlink(std::string_view cell, std::string target, std::string display, std::string tooltip) {
  auto c = coords(strutil::upper(cell));
  if (!c) return c.error();
  const std::string ref = coordinatesToCellName(c->col, c->row);
  // A cell holds one link at most. The name rebuilt from the coordinates is compared, so adding a
  // link for b2 replaces the one for B2, and the new link moves to the end of the list.
  std::erase_if(hyperlinks_, [&](const Hyperlink& h) { return h.ref == ref; });
  hyperlinks_.push_back({ref, std::move(target), std::move(display), std::move(tooltip)});
  return Error();
}

Error SheetWriter::addPicture(std::string_view cell, std::string bytes, double scaleX, double scaleY) {
  auto c = coords(strutil::upper(cell));
  if (!c) return c.error();
  // The format is recognised from the bytes themselves, which also yield the pixel size and the
  // extension used for the media part. Unrecognised data is refused before anything is stored.
  auto info = sniffImage(bytes);
  if (!info) return Error::New("unsupported picture format (PNG, JPEG or GIF expected)");
  Picture p;
  p.col = c->col;
  p.row = c->row;
  p.extension = info->extension;
  p.width = pictureExtentEMU(info->width, scaleX);
  p.height = pictureExtentEMU(info->height, scaleY);
  p.bytes = std::move(bytes);
  pictures_.push_back(std::move(p));
  return Error();
}

// Serialises the sheet and collects what package() needs besides the XML: links and the drawing go
// into rels, strings into the shared table that runs across sheets. index is the sheet's position
// in the package being written, counted from 0. The schema fixes the order of the child elements,
// so a new one has to go in at its proper place.
std::string SheetWriter::worksheetXML(size_t index, std::vector<std::pair<std::string, std::string>>& rels,
                                      std::map<std::string, int64_t>& sharedIndex,
                                      std::vector<std::string>& shared) const {
  std::string out(kXMLDeclaration);
  out += "<worksheet" + attr("xmlns", kSpreadsheetNS) + attr("xmlns:r", kOfficeRelNS) + ">";
  // sheetViews
  out += "<sheetViews><sheetView";
  if (index == 0) out += " tabSelected=\"1\"";
  out += " workbookViewId=\"0\"";
  if (pane_) {
    out += "><pane";
    if (pane_->xSplit > 0) out += attr("xSplit", std::to_string(pane_->xSplit));
    if (pane_->ySplit > 0) out += attr("ySplit", std::to_string(pane_->ySplit));
    out += attr("topLeftCell", pane_->topLeftCell) + attr("activePane", pane_->activePane) + " state=\"frozen\"/>";
    out += "<selection" + attr("pane", pane_->activePane) + "/></sheetView>";
  } else {
    out += "/>";
  }
  out += "</sheetViews>";
  // sheetFormatPr
  out += "<sheetFormatPr";
  if (defaultColWidth_) out += attr("defaultColWidth", num(*defaultColWidth_));
  out += attr("defaultRowHeight", num(defaultRowHeight_.value_or(kDefaultRowHeight)));
  if (defaultRowHeight_) out += " customHeight=\"1\"";
  if (zeroHeight_) out += " zeroHeight=\"1\"";
  out += "/>";
  // cols: runs of equal settings
  if (!columns_.empty()) {
    out += "<cols>";
    auto it = columns_.begin();
    while (it != columns_.end()) {
      // Neighbouring columns with equal settings share one element. Columns 1, 2 and 3 alike and
      // column 5 the same give min 1 max 3 and min 5 max 5, as the gap at 4 ends the run.
      auto run = it;
      int64_t last = it->first;
      ++it;
      while (it != columns_.end() && it->first == last + 1 && it->second == run->second) {
        last = it->first;
        ++it;
      }
      const Column& c = run->second;
      // A column without a width of its own is as wide as the sheet's default.
      const double width = c.customWidth ? c.width : defaultColWidth_.value_or(c.width);
      out += "<col" + attr("min", std::to_string(run->first)) + attr("max", std::to_string(last)) +
             attr("width", num(width));
      if (c.style != 0) out += attr("style", std::to_string(c.style));
      if (c.hidden) out += " hidden=\"1\"";
      if (c.customWidth) out += " customWidth=\"1\"";
      out += "/>";
    }
    out += "</cols>";
  }
  // sheetData
  out += "<sheetData>";
  // Walks the row settings and the cell rows together like a merge of two sorted lists. Settings
  // for rows 2 and 5 with cells in rows 2 and 3 give the rows 2, 3 and 5, with row 2 taking from
  // both. Both maps are ordered, which gives the ascending rows the format expects.
  auto rowIt = rows_.begin();
  auto cellIt = cells_.begin();
  while (rowIt != rows_.end() || cellIt != cells_.end()) {
    int64_t r = 0;
    if (cellIt == cells_.end() || (rowIt != rows_.end() && rowIt->first < cellIt->first)) {
      r = rowIt->first;
    } else {
      r = cellIt->first;
    }
    // A null pointer means that this source has nothing for row r. At the end of the pass only the
    // sources that took part move on; at least one does, so the loop ends.
    const Row* props = rowIt != rows_.end() && rowIt->first == r ? &rowIt->second : nullptr;
    const std::map<int64_t, Cell>* cells = cellIt != cells_.end() && cellIt->first == r ? &cellIt->second : nullptr;
    out += "<row" + attr("r", std::to_string(r));
    if (props != nullptr) {
      if (props->style) out += attr("s", std::to_string(*props->style)) + " customFormat=\"1\"";
      if (props->height) out += attr("ht", num(*props->height)) + " customHeight=\"1\"";
      if (props->hidden) out += " hidden=\"1\"";
    }
    if (cells == nullptr || cells->empty()) {
      out += "/>";
    } else {
      out += ">";
      for (const auto& [c, cell] : *cells) {
        out += "<c" + attr("r", coordinatesToCellName(c, r));
        if (cell.style != 0) out += attr("s", std::to_string(cell.style));
        switch (cell.kind) {
          // A cell that has a style but no content, as setCellStyle leaves it on a place without a
          // value.
          case Cell::Kind::None: out += "/>"; break;
          case Cell::Kind::String: {
            // emplace leaves an existing entry alone and reports whether it added one, so the
            // number and the list stay in step. The strings "a", "b", "a" give 0, 1, 0, also when
            // they stand on different sheets. The raw text is the key; escaping waits until the
            // table is written.
            auto [it, fresh] = sharedIndex.emplace(cell.text, int64_t(shared.size()));
            if (fresh) shared.push_back(cell.text);
            out += " t=\"s\"><v>" + std::to_string(it->second) + "</v></c>";
            break;
          }
          case Cell::Kind::Number: out += "><v>" + num(cell.number) + "</v></c>"; break;
          case Cell::Kind::Bool: out += std::string(" t=\"b\"><v>") + (cell.boolean ? "1" : "0") + "</v></c>"; break;
          // The formula is written without a stored result, so the value has to come from the
          // program that opens the file and calculates it.
          case Cell::Kind::Formula: out += "><f>" + esc(cell.text) + "</f></c>"; break;
        }
      }
      out += "</row>";
    }
    if (props != nullptr) ++rowIt;
    if (cells != nullptr) ++cellIt;
  }
  out += "</sheetData>";
  if (!merges_.empty()) {
    out += "<mergeCells" + attr("count", std::to_string(merges_.size())) + ">";
    for (const std::string& m : merges_) out += "<mergeCell" + attr("ref", m) + "/>";
    out += "</mergeCells>";
  }
  // Runs on across all the ranges of the sheet, so priorities are unique: two ranges with two
  // rules apiece get 1 to 4. A lower number takes precedence, so rules added earlier come first.
  int64_t priority = 0;
  for (const CondFormat& cf : condFormats_) {
    out += "<conditionalFormatting" + attr("sqref", cf.sqref) + ">";
    for (const ConditionalRule& rule : cf.rules) {
      out += "<cfRule" + attr("type", rule.type) + attr("dxfId", std::to_string(rule.dxf)) +
             attr("priority", std::to_string(++priority));
      if (rule.stopIfTrue) out += " stopIfTrue=\"1\"";
      if (rule.type == "cellIs") {
        // A rule may name its operator by sign or by its file name: ">" becomes greaterThan, while
        // greaterThan finds no sign and is written as it is.
        const std::string_view op = cellIsOperator(rule.op);
        out += attr("operator", op.empty() ? std::string_view(rule.op) : op);
      }
      out += "><formula>" + esc(rule.formula) + "</formula></cfRule>";
    }
    out += "</conditionalFormatting>";
  }
  if (!hyperlinks_.empty()) {
    out += "<hyperlinks>";
    for (const Hyperlink& h : hyperlinks_) {
      // Pushing first makes rels.size() the id that relsXML will give this entry, because both
      // count from 1.
      rels.push_back({relType("hyperlink"), "external:" + h.target});
      out += "<hyperlink" + attr("ref", h.ref) + attr("r:id", "rId" + std::to_string(rels.size()));
      if (!h.tooltip.empty()) out += attr("tooltip", h.tooltip);
      if (!h.display.empty()) out += attr("display", h.display);
      out += "/>";
    }
    out += "</hyperlinks>";
  }
  out += pageMarginsXML(kStandardPageMargins);
  if (!oddHeader_.empty() || !oddFooter_.empty()) {
    out += "<headerFooter>";
    if (!oddHeader_.empty()) out += textElement("oddHeader", escapeCellText(oddHeader_));
    if (!oddFooter_.empty()) out += textElement("oddFooter", escapeCellText(oddFooter_));
    out += "</headerFooter>";
  }
  if (!pictures_.empty()) {
    // The part name must match the one package() builds from the same index. The drawing's
    // relationship comes after the links, so with two links it is rId3.
    rels.push_back({relType("drawing"), "../drawings/drawing" + std::to_string(index + 1) + ".xml"});
    out += "<drawing" + attr("r:id", "rId" + std::to_string(rels.size())) + "/>";
  }
  out += "</worksheet>";
  return out;
}

// ---- workbook ----

WorkbookWriter::WorkbookWriter() {
  // Fills the tables with the entries that number 0 stands for, so a style that leaves a part out
  // can refer to 0. These calls must come before any addStyle.
  intern(styles_.fonts, styles_.fontIndex, fontXML(FontSpec{}));
  intern(styles_.fills, styles_.fillIndex, "<fill><patternFill patternType=\"none\"/></fill>");
  // Spreadsheet programs reserve fills 0 and 1 for none and gray125, so the first colour added
  // gets number 2.
  intern(styles_.fills, styles_.fillIndex, "<fill><patternFill patternType=\"gray125\"/></fill>");
  intern(styles_.borders, styles_.borderIndex, borderXML({}));
  // The text equals what addStyle builds from an empty StyleSpec, attribute for attribute, so such
  // a style comes back as 0. Changing the form in one place needs the same change in the other.
  intern(styles_.xfs, styles_.xfIndex, "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>");
}

Result<SheetWriter*> WorkbookWriter::addSheet(std::string_view name) {
  if (Error e = checkSheetName(name)) return e;
  if (sheet(name) != nullptr) {
    return errorf("sheet name %q is already used (sheet names are compared without regard to letter case)", name);
  }
  // The sheets are held by pointer, so the address returned here stays valid when the vector
  // grows. The writer keeps ownership.
  sheets_.push_back(std::unique_ptr<SheetWriter>(new SheetWriter(this, std::string(name))));
  return sheets_.back().get();
}

// Compares names in lower case and returns null when there is no match. addSheet relies on this to
// refuse a second name that differs only in letter case.
SheetWriter* WorkbookWriter::sheet(std::string_view name) {
  const std::string folded = unicode::toLower(name);
  for (auto& s : sheets_) {
    if (unicode::toLower(s->name()) == folded) return s.get();
  }
  return nullptr;
}

// Resolves each part of the style to a number in its own table, builds the xf from those numbers
// and returns the xf's position. That position is the style number the sheet methods take. Equal
// specs give the same number.
Result<int64_t> WorkbookWriter::addStyle(const StyleSpec& style) {
  int64_t font = 0, fill = 0, border = 0, numFmt = 0;
  if (style.font) font = intern(styles_.fonts, styles_.fontIndex, fontXML(*style.font));
  if (!style.fillColor.empty()) fill = intern(styles_.fills, styles_.fillIndex, solidFill(style.fillColor, false));
  if (!style.borders.empty()) border = intern(styles_.borders, styles_.borderIndex, borderXML(style.borders));
  if (!style.numberFormat.empty()) {
    auto it = styles_.numFmtIndex.find(style.numberFormat);
    if (it == styles_.numFmtIndex.end()) {
      // Ids below 164 belong to built-in formats. The first distinct format gets 164, the second
      // 165, and a repeated one gets its earlier id back.
      numFmt = 164 + int64_t(styles_.numFmts.size());
      styles_.numFmts.push_back({numFmt, style.numberFormat});
      styles_.numFmtIndex.emplace(style.numberFormat, numFmt);
    } else {
      numFmt = it->second;
    }
  }
  std::string xf = "<xf" + attr("numFmtId", std::to_string(numFmt)) + attr("fontId", std::to_string(font)) +
                   attr("fillId", std::to_string(fill)) + attr("borderId", std::to_string(border)) + " xfId=\"0\"";
  // The apply flags depend on the number and not on whether the spec had the part: a font equal to
  // the default resolves to 0 and gets no flag.
  if (numFmt != 0) xf += " applyNumberFormat=\"1\"";
  if (font != 0) xf += " applyFont=\"1\"";
  if (fill != 0) xf += " applyFill=\"1\"";
  if (border != 0) xf += " applyBorder=\"1\"";
  if (style.alignment) {
    const AlignmentSpec& a = *style.alignment;
    xf += " applyAlignment=\"1\"><alignment";
    if (!a.horizontal.empty()) xf += attr("horizontal", a.horizontal);
    if (!a.vertical.empty()) xf += attr("vertical", a.vertical);
    if (a.wrapText) xf += " wrapText=\"1\"";
    if (a.indent > 0) xf += attr("indent", std::to_string(a.indent));
    xf += "/></xf>";
  } else {
    xf += "/>";
  }
  // The limit stops new entries only. A style that is already in the table is still found when it
  // is full.
  if (styles_.xfs.size() >= 64000 && styles_.xfIndex.count(xf) == 0) {
    return Error::New("the workbook holds too many distinct cell styles (limit 64000)");
  }
  return intern(styles_.xfs, styles_.xfIndex, xf);
}

// Differential styles have a table and numbering of their own. The number returned belongs in a
// conditional rule's dxf, not in a cell's style.
Result<int64_t> WorkbookWriter::addDiffStyle(const DiffStyleSpec& style) {
  std::string xml = "<dxf>";
  if (!style.fontColor.empty()) xml += "<font><color" + attr("rgb", argbColor(style.fontColor)) + "/></font>";
  if (!style.fillColor.empty()) xml += solidFill(style.fillColor, true);
  xml += "</dxf>";
  return intern(styles_.dxfs, styles_.dxfIndex, xml);
}

void WorkbookWriter::setDefinedName(std::string name, std::optional<size_t> sheet, std::string value) {
  // A name is unique within its scope, so setting it again replaces the value, while the same name
  // may exist for the workbook and for a sheet. This must run before the push below, which moves
  // name away.
  std::erase_if(definedNames_, [&](const DefinedName& d) { return d.name == name && d.sheet == sheet; });
  definedNames_.push_back({std::move(name), sheet, std::move(value)});
}

// Writes the tables in the order the schema sets. Entries go out in list order, because cells, xfs
// and rules refer to them by position.
std::string WorkbookWriter::stylesXML() const {
  std::string out(kXMLDeclaration);
  out += "<styleSheet" + attr("xmlns", kSpreadsheetNS) + ">";
  if (!styles_.numFmts.empty()) {
    out += "<numFmts" + attr("count", std::to_string(styles_.numFmts.size())) + ">";
    for (const auto& [id, code] : styles_.numFmts) {
      out += "<numFmt" + attr("numFmtId", std::to_string(id)) + attr("formatCode", code) + "/>";
    }
    out += "</numFmts>";
  }
  auto list = [&](const char* tag, const std::vector<std::string>& items) {
    out += std::string("<") + tag + attr("count", std::to_string(items.size())) + ">";
    for (const std::string& item : items) out += item;
    out += std::string("</") + tag + ">";
  };
  list("fonts", styles_.fonts);
  list("fills", styles_.fills);
  list("borders", styles_.borders);
  out += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  list("cellXfs", styles_.xfs);
  out += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
  list("dxfs", styles_.dxfs);
  out += "</styleSheet>";
  return out;
}

Result<std::string> WorkbookWriter::bytes() const { return package(nullptr); }

// Packages one sheet as a workbook of its own. The style tables are written in full, so the style
// numbers in its cells stay valid, while shared strings and pictures are gathered from this sheet
// alone.
Result<std::string> WorkbookWriter::sheetSnapshot(std::string_view name) const {
  for (const auto& s : sheets_) {
    if (unicode::toLower(s->name()) == unicode::toLower(name)) return package(s.get());
  }
  return errorf("sheet %s does not exist", name);
}

// Builds the whole package, or one with a single sheet if only is set. The worksheets are
// serialised first, since the content types, the workbook relationships and the shared-string
// table depend on what they collect. It is const and gathers everything in locals, so it can be
// called repeatedly and between edits.
Result<std::string> WorkbookWriter::package(const SheetWriter* only) const {
  if (sheets_.empty()) return Error::New("a workbook needs at least one sheet");
  std::vector<const SheetWriter*> sheets;
  for (const auto& s : sheets_) {
    if (only == nullptr || s.get() == only) sheets.push_back(s.get());
  }
  PackageWriter pkg;
  std::vector<std::pair<std::string, std::string>> overrides;  // part name, content type
  std::map<std::string, std::string> defaults = {{"rels", "application/vnd.openxmlformats-package.relationships+xml"},
                                                 {"xml", "application/xml"}};
  std::vector<std::pair<std::string, std::string>> parts;

  // Worksheets (the shared strings collect in the order of first use).
  std::map<std::string, int64_t> sharedIndex;
  // Shared by all the worksheets of this call and started afresh on the next, so strings that have
  // since been overwritten are not carried along.
  std::vector<std::string> shared;
  // Counts across the sheets, because the pictures of all of them lie in one media folder and need
  // distinct names.
  int64_t imageCount = 0;
  std::vector<std::pair<std::string, std::string>> workbookRels;
  for (size_t i = 0; i < sheets.size(); ++i) {
    const SheetWriter& s = *sheets[i];
    std::vector<std::pair<std::string, std::string>> rels;
    const std::string part = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
    parts.push_back({part, s.worksheetXML(i, rels, sharedIndex, shared)});
    overrides.push_back({part, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"});
    workbookRels.push_back({relType("worksheet"), "worksheets/sheet" + std::to_string(i + 1) + ".xml"});
    // Must come after worksheetXML, which fills rels. A sheet without links and pictures gets no
    // relationships part.
    if (!rels.empty()) parts.push_back({relationshipsPartOf(part), relsXML(rels)});
    if (s.pictures_.empty()) continue;
    const std::string drawing = "xl/drawings/drawing" + std::to_string(i + 1) + ".xml";
    std::vector<std::pair<std::string, std::string>> drawingRels;
    std::string xml(kXMLDeclaration);
    xml += "<xdr:wsDr" + attr("xmlns:xdr", kDrawingNS) + attr("xmlns:a", kDrawingMainNS) + ">";
    // Shape ids in this drawing start at 2: the first picture gets id 2 and the name Picture 1.
    int64_t id = 1;
    for (const SheetWriter::Picture& p : s.pictures_) {
      const std::string media = "image" + std::to_string(++imageCount) + "." + p.extension;
      parts.push_back({"xl/media/" + media, p.bytes});
      // One default per extension covers all the pictures of that type, and a repeat writes the
      // same value again. The extension doubles as the subtype, png giving image/png.
      defaults[p.extension] = "image/" + p.extension;
      drawingRels.push_back({relType("image"), "../media/" + media});
      ++id;
      xml += pictureAnchorXML(p.col, p.row, p.width, p.height, id, "Picture " + std::to_string(id - 1),
                              "rId" + std::to_string(drawingRels.size()), false);
    }
    xml += "</xdr:wsDr>";
    parts.push_back({drawing, xml});
    parts.push_back({relationshipsPartOf(drawing), relsXML(drawingRels)});
    overrides.push_back({drawing, "application/vnd.openxmlformats-officedocument.drawing+xml"});
  }

  // Workbook.
  std::string wb(kXMLDeclaration);
  wb += "<workbook" + attr("xmlns", kSpreadsheetNS) + attr("xmlns:r", kOfficeRelNS) + ">";
  wb += "<bookViews><workbookView/></bookViews><sheets>";
  // The worksheets were the first entries put into workbookRels, so sheet i is rId(i + 1).
  // Anything else has to be added after them, as the styles are: with two sheets these get rId3.
  for (size_t i = 0; i < sheets.size(); ++i) {
    wb += "<sheet" + attr("name", escapeCellText(sheets[i]->name())) + attr("sheetId", std::to_string(i + 1)) +
          attr("r:id", "rId" + std::to_string(i + 1)) + "/>";
  }
  wb += "</sheets>";
  // Left out of a snapshot, because localSheetId counts positions in the full workbook and would
  // not fit a package of one sheet.
  if (!definedNames_.empty() && only == nullptr) {
    wb += "<definedNames>";
    for (const DefinedName& d : definedNames_) {
      wb += "<definedName" + attr("name", d.name);
      if (d.sheet) wb += attr("localSheetId", std::to_string(*d.sheet));
      wb += ">" + esc(d.value) + "</definedName>";
    }
    wb += "</definedNames>";
  }
  wb += "</workbook>";
  workbookRels.push_back({relType("styles"), "styles.xml"});
  if (!shared.empty()) workbookRels.push_back({relType("sharedStrings"), "sharedStrings.xml"});

  // The lambda is run on the spot and its text becomes the first part added. It reads defaults,
  // overrides and shared, so it must stay below the loop that fills them.
  pkg.add("[Content_Types].xml", [&] {
    std::string ct(kXMLDeclaration);
    ct += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    for (const auto& [ext, type] : defaults) ct += "<Default" + attr("Extension", ext) + attr("ContentType", type) + "/>";
    ct += "<Override PartName=\"/xl/workbook.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    for (const auto& [part, type] : overrides) {
      ct += "<Override" + attr("PartName", "/" + part) + attr("ContentType", type) + "/>";
    }
    ct += "<Override PartName=\"/xl/styles.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    if (!shared.empty()) {
      ct += "<Override PartName=\"/xl/sharedStrings.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
    }
    ct += "</Types>";
    return ct;
  }());
  pkg.add("_rels/.rels", relsXML({{relType("officeDocument"), "xl/workbook.xml"}}));
  pkg.add("xl/workbook.xml", wb);
  pkg.add("xl/_rels/workbook.xml.rels", relsXML(workbookRels));
  pkg.add("xl/styles.xml", stylesXML());
  // The same test guards the relationship, the content type and the part itself, and the three
  // have to agree. Without string cells the workbook has no shared-string part at all.
  if (!shared.empty()) {
    std::string sst(kXMLDeclaration);
    sst += "<sst" + attr("xmlns", kSpreadsheetNS) + attr("count", std::to_string(shared.size())) +
           attr("uniqueCount", std::to_string(shared.size())) + ">";
    // The items stand in the order of their numbers, which the cells already refer to. The text
    // was kept raw until here, and textElement preserves blanks at its ends.
    for (const std::string& s : shared) sst += "<si>" + textElement("t", escapeCellText(s)) + "</si>";
    sst += "</sst>";
    pkg.add("xl/sharedStrings.xml", sst);
  }
  // Adds the worksheets, drawings, media and their relationships parts in the order collected.
  // pkg.bytes() then supplies the result, so it has to be the last step.
  for (auto& [name, data] : parts) pkg.add(name, data);
  return pkg.bytes();
}

}  // namespace tv::xlsx
