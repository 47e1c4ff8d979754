// Reading the styles, workbook facts and sheet facts of a template package.
#include "report/decompile/package_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <set>

#include "base/format.h"
#include "base/strutil.h"
#include "report/compile/reference_shift.h"
#include "report/decompile/style_settings.h"
#include "report/worksheet_scan.h"
#include "xlsx/cell_text.h"
#include "xlsx/cellref.h"
#include "xlsx/opc.h"
#include "xlsx/workbook_writer.h"
#include "xlsx/xml.h"

namespace tv::report {

namespace {

using pugi::xml_node;

// Direct children by local name.
std::vector<xml_node> children(const xml_node& n, std::string_view local) {
  // Matching goes by local name, so the namespace prefix a package chose for its elements makes no
  // difference. The nodes come back in document order, which the style lists rely on: formats
  // refer to fonts, fills and borders by position.
  std::vector<xml_node> out;
  for (xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && xlsx::localName(c) == local) out.push_back(c);
  }
  return out;
}
// The first direct child of that local name, or a null node. A null node has no children and no
// attributes in pugixml, so calls can be nested, as in child(child(root, "cellStyles"), ...),
// without a test at each level.
xml_node child(const xml_node& n, std::string_view local) {
  for (xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && xlsx::localName(c) == local) return c;
  }
  return xml_node();
}
std::string attrText(const xml_node& n, std::string_view local) {
  return xlsx::attributeByLocal(n, local).value();
}
// Tells whether the attribute is written at all. One with an empty value counts as present, so the
// callers can tell a missing setting from an unreadable one.
bool hasAttr(const xml_node& n, std::string_view local) { return !xlsx::attributeByLocal(n, local).empty(); }
// `absent` is the value for an attribute that is not written. A written value that does not
// normalise to "true" reads as false, even where `absent` is true.
bool boolAttr(const xml_node& n, std::string_view local, bool absent) {
  if (!hasAttr(n, local)) return absent;
  return xlsx::normalizeXMLBool(attrText(n, local)) == "true";
}
// Reads a whole number and gives `absent` both for a missing attribute and for a text that is no
// number. Callers that must not confuse a bad index with index 0 pass -1.
int64_t intAttr(const xml_node& n, std::string_view local, int64_t absent = 0) {
  if (!hasAttr(n, local)) return absent;
  const std::string t = strutil::trimAsciiSpace(attrText(n, local));
  int64_t v = absent;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) {
    // Some writers put whole numbers in decimal form. "3.0" stops the integer parse at the point,
    // is read again as a double and gives 3; "2.7" is cut to 2. The bound of 9e18 keeps the cast
    // inside the range of int64_t, outside of which it is undefined.
    double d = 0;
    auto [p2, ec2] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (ec2 == std::errc() && p2 == t.data() + t.size() && std::isfinite(d) && std::fabs(d) < 9e18) return int64_t(d);
    return absent;
  }
  return v;
}
// The counterpart of intAttr for element text, used for the column and row of a drawing anchor.
// Text that is not entirely an integer gives 0.
int64_t intText(std::string_view text) {
  const std::string t = strutil::trimAsciiSpace(text);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && p == t.data() + t.size() ? v : 0;
}
// A missing attribute has empty text, which does not parse, so it gives 0 just as an infinite or
// NaN value does. Callers that care about the difference test hasAttr first.
double doubleAttr(const xml_node& n, std::string_view local) {
  const std::string t = strutil::trimAsciiSpace(attrText(n, local));
  double d = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  return ec == std::errc() && std::isfinite(d) ? d : 0;
}
// A boolean element such as <b/> or <b val="0"/>.
bool flagElement(const xml_node& parent, std::string_view local) {
  xml_node c = child(parent, local);
  return c && boolAttr(c, "val", true);
}
// All text of an element (for inline strings and header texts: the t runs).
std::string textOf(const xml_node& n) {
  std::string out;
  for (xml_node c = n.first_child(); c; c = c.next_sibling()) {
    // Takes only text directly under the element, CDATA included. Text of nested elements stays
    // out, so a caller has to pick the element that holds the text first, as stringItemText does
    // with t.
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
  return out;
}
// The text of a string item: its t, then its runs' t, each with its _xHHHH_
// escapes undone.
std::string stringItemText(const xml_node& si) {
  std::string out;
  if (xml_node t = child(si, "t")) out += xlsx::unescapeCellText(textOf(t));
  // Only r elements are gone through, so the phonetic hints (rPh) that a string item may hold do
  // not end up in the cell's text.
  for (const xml_node& r : children(si, "r")) {
    if (xml_node t = child(r, "t")) out += xlsx::unescapeCellText(textOf(t));
  }
  return out;
}

// The position in this list is the pattern number stored in Fill::pattern, so the order must not
// change: "solid" gives 1 and "gray125" gives 17. The comparison is exact, and a name not listed
// gives -1.
int patternIndex(const std::string& type) {
  static const std::vector<std::string> patterns = {
      "none",         "solid",        "mediumGray",   "darkGray",      "lightGray",     "darkHorizontal", "darkVertical",
      "darkDown",     "darkUp",       "darkGrid",     "darkTrellis",   "lightHorizontal", "lightVertical", "lightDown",
      "lightUp",      "lightGrid",    "lightTrellis", "gray125",       "gray0625"};
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (patterns[i] == type) return int(i);
  }
  return -1;
}
// The line styles of a border by their index.
const std::vector<std::string>& borderLineStyles() {
  // The one table behind both borderIndex and borderLineStyleName, which keeps the two conversions
  // inverse to each other. The order is the meaning of the index: "thin" is 1 and "slantDashDot"
  // is 13.
  static const std::vector<std::string> styles = {"none",  "thin",          "medium",     "dashed",
                                                  "dotted", "thick",        "double",     "hair",
                                                  "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot",
                                                  "mediumDashDotDot", "slantDashDot"};
  return styles;
}
// Gives -1 for a name outside the table, which borderLineStyleName later turns into "". An unknown
// style therefore stays distinct from index 0, "none".
int borderIndex(const std::string& style) {
  const std::vector<std::string>& styles = borderLineStyles();
  for (size_t i = 0; i < styles.size(); ++i) {
    if (styles[i] == style) return int(i);
  }
  return -1;
}

// Colours are copied as references here and not resolved, unlike those of borders. Elements the
// font does not have leave the defaults of the record, such as size 0 and an empty family.
styleRecord::Font readFont(const xml_node& f) {
  styleRecord::Font font;
  font.bold = flagElement(f, "b");
  font.italic = flagElement(f, "i");
  font.strike = flagElement(f, "strike");
  if (xml_node sz = child(f, "sz")) font.size = doubleAttr(sz, "val");
  if (xml_node c = child(f, "color")) {
    font.rgb = attrText(c, "rgb");
    // Theme 0 is a real colour (light 1), so the field stays without a value unless the attribute
    // is written.
    if (hasAttr(c, "theme")) font.theme = intAttr(c, "theme");
    font.indexed = intAttr(c, "indexed");
    font.tint = doubleAttr(c, "tint");
  }
  if (xml_node n = child(f, "name")) font.family = attrText(n, "val");
  // A u element without a value means a single underline, while no u element at all leaves the
  // text empty.
  if (xml_node u = child(f, "u")) font.underline = hasAttr(u, "val") ? attrText(u, "val") : "single";
  if (xml_node v = child(f, "vertAlign")) font.vertAlign = attrText(v, "val");
  if (xml_node cs = child(f, "charset")) font.charset = intAttr(cs, "val");
  return font;
}

// A colour element of a differential format as RGB text: theme and indexed
// colours resolved, the tint applied.
std::string resolvedColor(const xml_node& c, const colorTables& tables) {
  // An index that is written but cannot be read becomes -1 instead of 0, since 0 would name the
  // first colour of the table.
  std::optional<int64_t> theme, indexed;
  if (hasAttr(c, "theme")) theme = intAttr(c, "theme", -1);
  if (hasAttr(c, "indexed")) indexed = intAttr(c, "indexed", -1);
  return resolveColor(tables, attrText(c, "rgb"), theme, indexed, doubleAttr(c, "tint"));
}

// The foreground colour of a cell style's fill: its RGB text as written,
// and "" (a colour the style keys cannot say) for a theme or indexed colour
// or a tint, even beside an RGB text.
std::string cellFillColor(const xml_node& fg) {
  if (hasAttr(fg, "theme") || hasAttr(fg, "indexed") || doubleAttr(fg, "tint") != 0) return "";
  return attrText(fg, "rgb");
}

// The fill of a cell style keeps its foreground RGB text as written (theme
// and indexed colours stay unresolved); the fill of a differential format
// (`tables` given) counts as solid without a pattern type and takes the
// colour a spreadsheet program paints it in, resolved: its background
// colour, else its foreground colour ("" when that colour resolves to none).
styleRecord::Fill readFill(const xml_node& f, const colorTables* tables) {
  // The presence of `tables` selects between the two readings of a fill; a cell style passes
  // nullptr and needs no colour tables.
  const bool differential = tables != nullptr;
  styleRecord::Fill fill;
  if (xml_node p = child(f, "patternFill")) {
    fill.type = "pattern";
    const std::string type = attrText(p, "patternType");
    fill.pattern = type.empty() ? (differential ? 1 : 0) : patternIndex(type);
    xml_node fg = child(p, "fgColor");
    xml_node bg = child(p, "bgColor");
    // A colour element marked auto="1" is handled like a missing one when a colour is chosen.
    auto set = [](const xml_node& c) { return c && !boolAttr(c, "auto", false); };
    std::string color;
    if (!differential) {
      if (set(fg)) color = cellFillColor(fg);
      // Besides a missing or auto colour, an fgColor element without rgb, theme and indexed also
      // counts as automatic, for example one that carries just a tint.
      fill.automatic = !set(fg) || (!hasAttr(fg, "rgb") && !hasAttr(fg, "theme") && !hasAttr(fg, "indexed"));
    } else if (set(bg)) {
      color = resolvedColor(bg, *tables);
    } else if (set(fg)) {
      color = resolvedColor(fg, *tables);
    }
    // The entry is added even when the colour is "". An empty list thus means that no colour
    // element was written, and an entry of "" means that one was written but gives no RGB text to
    // use.
    if (fg || (differential && bg)) fill.colors.push_back(color);
  } else if (xml_node g = child(f, "gradientFill")) {
    fill.type = "gradient";
  }
  return fill;
}

// The system's foreground colour, which borders use as their automatic
// colour.
constexpr int64_t kSystemForeground = 64;

// One border line: its colour as the lines of a spreadsheet program show
// it (theme and indexed colours resolved, the tint applied); the automatic
// colour, and no colour, give "".
styleRecord::Border borderLine(const char* type, const xml_node& line, const colorTables& tables) {
  // The type and the line style are set before the colour is looked at, so the early returns below
  // still give a complete border with the automatic colour.
  styleRecord::Border out{type, "", borderIndex(attrText(line, "style"))};
  xml_node c = child(line, "color");
  if (!c || boolAttr(c, "auto", false)) return out;
  std::optional<int64_t> theme, indexed;
  if (hasAttr(c, "theme")) theme = intAttr(c, "theme", -1);
  if (hasAttr(c, "indexed")) indexed = intAttr(c, "indexed", -1);
  // Indexed colour 64 is taken as automatic only when it stands alone. With a theme index or an
  // RGB text beside it the reference goes on to resolveColor.
  if (!theme && strutil::trimAsciiSpace(attrText(c, "rgb")).empty() && indexed == kSystemForeground) return out;
  out.color = resolveColor(tables, attrText(c, "rgb"), theme, indexed, doubleAttr(c, "tint"));
  // The flag separates the two meanings of an empty colour: a theme or indexed reference that led
  // nowhere sets it, while the automatic colour returned earlier with the flag false.
  out.colorUnresolved = out.color.empty() && (theme || indexed);
  return out;
}

// Gives the drawn lines in a fixed order: left, right, top, bottom, then the diagonals. A side
// without a style, or with style "none", draws nothing and gets no entry, even when it names a
// colour.
std::vector<styleRecord::Border> readBorder(const xml_node& b, const colorTables& tables) {
  std::vector<styleRecord::Border> out;
  for (const char* side : {"left", "right", "top", "bottom"}) {
    xml_node s = child(b, side);
    if (!s || attrText(s, "style").empty() || attrText(s, "style") == "none") continue;
    out.push_back(borderLine(side, s, tables));
  }
  // There is one diagonal element for both directions, and the flags on the border element say
  // which of them are drawn. With both flags set the same line appears twice, as diagonalUp and
  // diagonalDown; with neither it gives no entry.
  xml_node d = child(b, "diagonal");
  if (d && !attrText(d, "style").empty() && attrText(d, "style") != "none") {
    if (boolAttr(b, "diagonalUp", false)) out.push_back(borderLine("diagonalUp", d, tables));
    if (boolAttr(b, "diagonalDown", false)) out.push_back(borderLine("diagonalDown", d, tables));
  }
  return out;
}

// Builds the record of a differential format. Unlike a cell format, which points at shared lists
// by index, a dxf holds its font, fill and border inside itself, so each is read in place and
// stays absent when not written.
styleRecord readDxf(const xml_node& x, const std::map<int64_t, std::string>& numFmts, const colorTables& tables) {
  styleRecord r;
  uncarriedStyleSettings(x, "dxf", r.uncarried);
  if (xml_node f = child(x, "font")) r.font = readFont(f);
  if (xml_node f = child(x, "fill")) r.fill = readFill(f, &tables);
  if (xml_node b = child(x, "border")) r.borders = readBorder(b, tables);
  // For alignment and protection only the presence is recorded: both get a record with default
  // values, and the attributes written in the dxf are not copied into it.
  if (xml_node a = child(x, "alignment")) r.alignment = styleRecord::Alignment{};
  if (xml_node p = child(x, "protection")) r.protection = styleRecord::Protection{};
  if (xml_node n = child(x, "numFmt")) {
    // A dxf carries its number format code next to the id, so the code is taken from the element
    // itself.
    r.numFmtID = intAttr(n, "numFmtId");
    r.customNumFmt = attrText(n, "formatCode");
  }
  (void)numFmts;
  return r;
}

// The colour scheme of the theme part, by the index that styles use: the
// scheme lists dark 1 before light 1 and dark 2 before light 2, styles count
// the light colour first. A theme that is missing or does not read resolves
// no theme colour (the workbook-level check names such a theme).
std::vector<std::string> themeColorsOf(const xml_node& theme) {
  // The position in this list is the theme index of a style. Theme 0 is lt1 and theme 1 is dk1,
  // although the scheme lists dk1 first; accent1 is 4.
  static const char* const order[] = {"lt1",     "dk1",     "lt2",     "dk2",     "accent1", "accent2",
                                      "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
  xml_node scheme = child(child(theme, "themeElements"), "clrScheme");
  if (!scheme) return {};
  std::vector<std::string> out;
  for (const char* name : order) {
    xml_node c = child(scheme, name);
    std::string rgb;
    if (xml_node srgb = child(c, "srgbClr")) {
      rgb = normalizeColor(attrText(srgb, "val"));
    } else if (xml_node sys = child(c, "sysClr")) {
      // A system colour has no fixed RGB value; lastClr is the value the saving program last saw
      // for it, and the nearest thing to a colour the file holds.
      rgb = normalizeColor(attrText(sys, "lastClr"));
    }
    // A colour that is missing or has another form is added as "", so the ones after it keep their
    // index.
    out.push_back(rgb);
  }
  return out;
}
// Failures here are swallowed on purpose: each gives an empty list, with which the styles can
// still be read, just without theme colours.
std::vector<std::string> readThemeColors(const xlsx::Package& pkg, const xlsx::EntryIndex& index) {
  const std::string part = "xl/theme/theme1.xml";
  if (index.count(part) == 0) return {};
  auto bytes = xlsx::readPart(pkg, index, part);
  if (!bytes.ok()) return {};
  auto doc = xlsx::parseXML(std::move(*bytes));
  if (!doc.ok()) return {};
  return themeColorsOf(xlsx::rootElement(**doc));
}

}  // namespace

// Compares the twelve scheme colours, in the order of themeColorsOf, and the Latin typefaces of
// the heading and body fonts. A single other colour makes the answer false; the rest of the theme
// is not looked at. XML that does not parse is no standard theme.
bool isStandardTheme(std::string xml) {
  static const std::vector<std::string> colors = {"FFFFFF", "000000", "EEECE1", "1F497D", "4F81BD", "C0504D",
                                                  "9BBB59", "8064A2", "4BACC6", "F79646", "0000FF", "800080"};
  auto doc = xlsx::parseXML(std::move(xml));
  if (!doc.ok()) return false;
  xml_node theme = xlsx::rootElement(**doc);
  xml_node fonts = child(child(theme, "themeElements"), "fontScheme");
  auto latin = [&](const char* font) { return attrText(child(child(fonts, font), "latin"), "typeface"); };
  return themeColorsOf(theme) == colors && latin("majorFont") == "Cambria" && latin("minorFont") == "Calibri";
}

Result<packageStyles> readPackageStyles(const xlsx::Package& pkg, const xlsx::EntryIndex& index) {
  // A package without a styles part gives empty styles and no error, while a part that is there
  // but cannot be read fails the call.
  if (index.count("xl/styles.xml") == 0) return packageStyles();
  auto bytes = xlsx::readPart(pkg, index, "xl/styles.xml");
  if (!bytes.ok()) return bytes.error();
  return parsePackageStyles(std::move(*bytes), readThemeColors(pkg, index));
}

// Works in two stages: the shared lists (number formats, fonts, fills, borders, style names) are
// read first, then the formats that point into them by index are put together. The theme colours
// come in as an argument, so the function needs no package.
Result<packageStyles> parsePackageStyles(std::string xml, std::vector<std::string> themeColors) {
  packageStyles out;
  auto doc = xlsx::parseXML(std::move(xml));
  if (!doc.ok()) return errorf("decode styles: %w", doc.error());
  xml_node root = xlsx::rootElement(**doc);
  // Each part keeps the settings it carries nowhere, named in the record of
  // every format that uses it.
  std::map<int64_t, std::string> numFmts;
  std::map<int64_t, std::vector<std::string>> numFmtGaps;
  for (const xml_node& n : children(child(root, "numFmts"), "numFmt")) {
    const int64_t id = intAttr(n, "numFmtId");
    numFmts[id] = attrText(n, "formatCode");
    // When an id is declared twice the last declaration wins. The gaps are cleared so that those
    // of the replaced format do not stay with the new one.
    std::vector<std::string>& gaps = numFmtGaps[id];
    gaps.clear();
    uncarriedStyleSettings(n, "numFmt", gaps);
  }
  std::vector<styleRecord::Font> fonts;
  // These lists run parallel to the fonts, fills and borders: entry i names what is not carried
  // for part i. Each loop below must therefore add to both lists for every element, even when
  // there are no gaps.
  std::vector<std::vector<std::string>> fontGaps, fillGaps, borderGaps;
  for (const xml_node& f : children(child(root, "fonts"), "font")) {
    fonts.push_back(readFont(f));
    uncarriedStyleSettings(f, "font", fontGaps.emplace_back());
  }
  std::vector<styleRecord::Fill> fills;
  for (const xml_node& f : children(child(root, "fills"), "fill")) {
    fills.push_back(readFill(f, nullptr));
    uncarriedStyleSettings(f, "fill", fillGaps.emplace_back());
  }
  // The tables have to be complete before the borders and the differential formats are read,
  // because those resolve their colours on the spot. The fills of cell formats above do without
  // them.
  colorTables tables;
  tables.theme = std::move(themeColors);
  for (const xml_node& c : children(child(child(root, "colors"), "indexedColors"), "rgbColor")) {
    tables.indexed.push_back(attrText(c, "rgb"));
  }
  std::vector<std::vector<styleRecord::Border>> borders;
  for (const xml_node& b : children(child(root, "borders"), "border")) {
    borders.push_back(readBorder(b, tables));
    uncarriedStyleSettings(b, "border", borderGaps.emplace_back());
  }
  // The named cell styles by the position of their format; Normal is the
  // built-in style 0, else the one of that name, else the first format.
  std::map<int64_t, std::string> styleNames;
  std::optional<int64_t> normal, normalByName;
  for (const xml_node& c : children(child(root, "cellStyles"), "cellStyle")) {
    const int64_t xf = intAttr(c, "xfId");
    // emplace keeps the first name when several styles share a format, so namedStyles holds one
    // name per format, in the order of the format positions.
    styleNames.emplace(xf, attrText(c, "name"));
    if (hasAttr(c, "builtinId") && intAttr(c, "builtinId", -1) == 0 && !normal) normal = xf;
    if (attrText(c, "name") == "Normal" && !normalByName) normalByName = xf;
  }
  // The built-in id counts more than the name, as the name can be translated or given to another
  // style. If a style with builtinId 0 has xfId 3 and one called "Normal" has xfId 0, format 3 is
  // the normal one.
  const int64_t normalXf = normal ? *normal : normalByName ? *normalByName : 0;
  for (const auto& [xf, name] : styleNames) {
    if (xf != normalXf) out.namedStyles.push_back(name);
  }
  // Puts one record together from an xf element, for cell formats and cell style formats alike.
  // Parts are copied in, so the records do not depend on the local lists after the return.
  auto readFormat = [&](const xml_node& x) {
    styleRecord r;
    uncarriedStyleSettings(x, "xf", r.uncarried);
    // A missing index reads as 0 and picks the first entry. An index that is negative or past the
    // end of its list leaves that part of the record as it was, and no gaps are added for it.
    const int64_t font = intAttr(x, "fontId"), fill = intAttr(x, "fillId"), border = intAttr(x, "borderId");
    if (font >= 0 && size_t(font) < fonts.size()) {
      r.font = fonts[size_t(font)];
      r.uncarried.insert(r.uncarried.end(), fontGaps[size_t(font)].begin(), fontGaps[size_t(font)].end());
    }
    if (fill >= 0 && size_t(fill) < fills.size()) {
      r.fill = fills[size_t(fill)];
      r.uncarried.insert(r.uncarried.end(), fillGaps[size_t(fill)].begin(), fillGaps[size_t(fill)].end());
    }
    if (border >= 0 && size_t(border) < borders.size()) {
      r.borders = borders[size_t(border)];
      r.uncarried.insert(r.uncarried.end(), borderGaps[size_t(border)].begin(), borderGaps[size_t(border)].end());
    }
    r.numFmtID = intAttr(x, "numFmtId");
    // The built-in number formats are usually not declared in the file. For those the record holds
    // just numFmtID, and customNumFmt stays without a value.
    if (auto it = numFmts.find(r.numFmtID); it != numFmts.end()) {
      r.customNumFmt = it->second;
      const std::vector<std::string>& gaps = numFmtGaps[r.numFmtID];
      r.uncarried.insert(r.uncarried.end(), gaps.begin(), gaps.end());
    }
    if (xml_node a = child(x, "alignment")) {
      styleRecord::Alignment al;
      al.horizontal = attrText(a, "horizontal");
      al.vertical = attrText(a, "vertical");
      al.wrapText = boolAttr(a, "wrapText", false);
      al.shrinkToFit = boolAttr(a, "shrinkToFit", false);
      al.justifyLastLine = boolAttr(a, "justifyLastLine", false);
      al.indent = intAttr(a, "indent");
      al.textRotation = intAttr(a, "textRotation");
      al.readingOrder = intAttr(a, "readingOrder");
      al.relativeIndent = intAttr(a, "relativeIndent");
      r.alignment = al;
    }
    if (xml_node p = child(x, "protection")) {
      // Cells are locked unless the file says otherwise, hence the different defaults of the two
      // attributes.
      r.protection = styleRecord::Protection{boolAttr(p, "hidden", false), boolAttr(p, "locked", true)};
    }
    return r;
  };
  for (const xml_node& x : children(child(root, "cellXfs"), "xf")) {
    styleRecord r = readFormat(x);
    // An xf without an xfId reads as 0. It gets a named style only if the normal style lies at
    // another position.
    if (const int64_t named = intAttr(x, "xfId"); named != normalXf) {
      auto it = styleNames.find(named);
      r.namedStyle = it != styleNames.end() ? it->second : sprintf("cellStyleXfs[%d]", named);
    }
    // One record per xf element, with nothing left out, because the style number of a cell is a
    // position in this list.
    out.cellXfs.push_back(std::move(r));
  }
  const std::vector<xml_node> styleXfs = children(child(root, "cellStyleXfs"), "xf");
  // With no cell style format at that position, normalStyle stays as packageStyles sets it up.
  if (normalXf >= 0 && size_t(normalXf) < styleXfs.size()) out.normalStyle = readFormat(styleXfs[size_t(normalXf)]);
  for (const xml_node& x : children(child(root, "dxfs"), "dxf")) out.dxfs.push_back(readDxf(x, numFmts, tables));
  return out;
}

// Gathers what the sheets do not hold themselves: the date system, on which the reading of serial
// dates depends, and the defined names with their scope.
Result<workbookFacts> readWorkbookFacts(const xlsx::WorkbookReader& book) {
  workbookFacts facts;
  auto bytes = xlsx::readPart(book.package(), book.entryIndex(), "xl/workbook.xml");
  if (!bytes.ok()) return bytes.error();
  auto doc = xlsx::parseXML(std::move(*bytes));
  if (!doc.ok()) return errorf("decode workbook.xml: %w", doc.error());
  xml_node root = xlsx::rootElement(**doc);
  if (xml_node pr = child(root, "workbookPr")) facts.date1904 = boolAttr(pr, "date1904", false);
  const std::vector<std::string>& sheets = book.sheetNames();
  for (const xml_node& d : children(child(root, "definedNames"), "definedName")) {
    definedNameRecord rec{attrText(d, "name"), textOf(d), "Workbook"};
    if (hasAttr(d, "localSheetId")) {
      const int64_t id = intAttr(d, "localSheetId", -1);
      // localSheetId is a position in the list of sheets, from 0. With sheets A and B, 1 gives the
      // scope "B" and 5 gives "", which matches no sheet; a negative or unreadable id keeps the
      // scope "Workbook".
      if (id >= 0) rec.scope = size_t(id) < sheets.size() ? sheets[id] : "";
    }
    facts.definedNames.push_back(std::move(rec));
  }
  return facts;
}

namespace {

// The relationships of a part, by Id; internal targets resolved.
struct partRels {
  std::vector<xlsx::Relationship> list;
  // The folder of the part, against which readRelated resolves relative targets.
  std::string base;
  // The pointer leads into `list` and holds only as long as the list is neither changed nor
  // destroyed. An unknown id gives nullptr, and the callers skip such references.
  const xlsx::Relationship* byId(const std::string& id) const {
    for (const auto& r : list) {
      if (r.Id == id) return &r;
    }
    return nullptr;
  }
};

Result<partRels> relsOf(const xlsx::Package& pkg, const xlsx::EntryIndex& index, const std::string& part) {
  partRels out;
  out.base = xlsx::partDirectory(part);
  const std::string name = xlsx::relationshipsPartOf(part);
  // A part that refers to nothing commonly has no relationships part, so its absence gives an
  // empty list and not an error.
  if (index.count(name) == 0) return out;
  auto bytes = xlsx::readPart(pkg, index, name);
  if (!bytes.ok()) return bytes.error();
  auto rels = xlsx::decodeRelationships(*bytes);
  if (!rels.ok()) return errorf("decode %s: %w", name, rels.error());
  out.list = std::move(*rels);
  return out;
}

Result<xlsx::XMLDocument> readRelated(const xlsx::Package& pkg, const xlsx::EntryIndex& index, const partRels& rels,
                                      const xlsx::Relationship& r) {
  // An external target lies outside the package and has no part to read, so it is refused before
  // its target is taken for a part name.
  if (xlsx::targetModeOf(r.TargetMode) != xlsx::TargetMode::Internal) {
    return errorf("relationship %s has target mode %q", r.Id, r.TargetMode);
  }
  auto bytes = xlsx::readPart(pkg, index, xlsx::resolvePartName(rels.base, r.Target));
  if (!bytes.ok()) return bytes.error();
  return xlsx::parseXML(std::move(*bytes));
}

// The most cell visits that marking the ranges of array formulas may take
// on one sheet (ranges that overlap again and again).
constexpr int64_t kMaxFormulaRangeVisits = int64_t(1) << 24;

// Marks the cells that lie in the range of an array formula (or data
// table) other than the cell holding it: they show its results.
Error markFormulaRanges(const std::string& sheet, std::vector<sheetCell>& cells) {
  // Leaves before the row index is built when no cell holds an array formula or data table.
  if (std::none_of(cells.begin(), cells.end(), [](const sheetCell& c) { return !c.formulaKind.empty(); })) {
    return Error();
  }
  // Indexes the cells that exist, so a range costs as much as the rows and cells found inside it.
  // A range over a whole column does not step through a million empty rows.
  std::map<int64_t, std::vector<std::pair<int64_t, size_t>>> rows;  // row -> (column, cell) by column
  for (size_t i = 0; i < cells.size(); ++i) rows[cells[i].row].push_back({cells[i].col, i});
  for (auto& [_, list] : rows) std::sort(list.begin(), list.end());
  int64_t visits = 0;
  for (const sheetCell& master : cells) {
    if (master.formulaKind.empty()) continue;
    // A range of one cell is written without a colon and gives one part; front and back are then
    // the same corner. Anything that does not read as one or two cell names marks nothing.
    const std::vector<std::string> corners = strutil::splitAll(master.formulaRef, ':');
    if (corners.empty() || corners.size() > 2) continue;
    auto a = xlsx::cellNameToCoordinates(corners[0]);
    auto b = xlsx::cellNameToCoordinates(corners.back());
    if (!a || !b) continue;
    // The corners are put in order first, so "C5:A1" covers the same cells as "A1:C5".
    const int64_t c1 = std::min(a->col, b->col), c2 = std::max(a->col, b->col);
    for (auto it = rows.lower_bound(std::min(a->row, b->row)); it != rows.end() && it->first <= std::max(a->row, b->row);
         ++it) {
      // Within a row the pairs are sorted by column, and cell position 0 is the lowest, so this
      // finds the first cell at or right of column c1.
      auto at = std::lower_bound(it->second.begin(), it->second.end(), std::make_pair(c1, size_t(0)));
      for (; at != it->second.end() && at->first <= c2; ++at) {
        if (at->first != master.col || it->first != master.row) cells[at->second].inFormulaRange = true;
        ++visits;
      }
      // Each row counts as a visit of its own on top of its cells, so ranges that cross many rows
      // without hitting a cell are limited too. The limit of 1 << 24 is 16,777,216 visits for the
      // whole sheet.
      if (++visits > kMaxFormulaRangeVisits) {
        return errorf("sheet %s has array formulas whose ranges overlap too often to be read", sheet);
      }
    }
  }
  return Error();
}

}  // namespace

// Reads one sheet in document order: cells first, then view, header, rules and related parts.
// `textBytes` is added to and never reset here, so the caller must pass the same counter for every
// sheet if the limit is to cover the workbook.
Result<sheetModel> readSheetModel(const xlsx::WorkbookReader& book, size_t which, int64_t& textBytes) {
  const std::string& sheet = book.sheetNames()[which];
  const std::string& part = book.sheetPart(which);
  if (part.empty()) return errorf("sheet %s has no worksheet part", sheet);
  const xlsx::Package& pkg = book.package();
  const xlsx::EntryIndex& index = book.entryIndex();
  auto bytes = xlsx::readPart(pkg, index, part);
  if (!bytes.ok()) return bytes.error();
  auto doc = xlsx::parseXML(std::move(*bytes));
  if (!doc.ok()) return errorf("decode %s: %w", part, doc.error());
  xml_node root = xlsx::rootElement(**doc);
  sheetModel m;

  // Cells: a row or cell without a reference lies right after the one
  // before it; a cell whose place is off the sheet or already taken is
  // named, never dropped silently.
  struct sharedMaster {
    std::string formula;
    int64_t col = 0, row = 0;
  };
  // Shared formulas by their si text. The map lives for one sheet, since the numbers start anew on
  // each sheet.
  std::map<std::string, sharedMaster> masters;
  std::set<std::pair<int64_t, int64_t>> seen;
  int64_t row = 0;
  for (const xml_node& r : children(child(root, "sheetData"), "row")) {
    if (hasAttr(r, "r")) {
      // The row number only matters to cells without a reference of their own; a cell that has one
      // is placed by it alone. An unreadable number becomes -1, which fails the bounds test below.
      row = intAttr(r, "r", -1);
    } else {
      ++row;
    }
    int64_t col = 0;
    for (const xml_node& c : children(r, "c")) {
      const std::string written = strutil::upper(strutil::trimAsciiSpace(attrText(c, "r")));
      std::optional<xlsx::CellCoords> at;
      if (hasAttr(c, "r")) {
        at = xlsx::cellNameToCoordinates(written);
        // Moves the running column along, so a cell without a reference that follows C1 lands in
        // column 4, which is D.
        if (at) col = at->col;
      } else {
        ++col;
        if (col >= 1 && col <= xlsx::kMaxColumns && row >= 1 && row <= xlsx::kMaxRows) at = xlsx::CellCoords{col, row};
      }
      const std::string shown = hasAttr(c, "r") ? written : sprintf("R%dC%d", row, col);
      // A cell without value, formula, inline string and style has nothing to lose, so leaving it
      // out is not reported.
      const bool hasContent = child(c, "v") || child(c, "f") || child(c, "is") || hasAttr(c, "s");
      if (!at) {
        if (hasContent) {
          m.placementLossy.push_back(sprintf(
              "sheet %s has a cell %q outside the sheet's bounds; the DSL cannot place it", sheetLabel(sheet), shown));
        }
        continue;
      }
      // insert reports whether the place was still free. Later entries for the same cell are left
      // out, which keeps (row, column) unique in m.cells.
      if (!seen.insert({at->row, at->col}).second) {
        if (hasContent) {
          m.placementLossy.push_back(sprintf(
              "sheet %s lists cell %s more than once; the DSL keeps only its first entry", sheetLabel(sheet),
              xlsx::coordinatesToCellName(at->col, at->row)));
        }
        continue;
      }
      // The test stands before the cell is added, so exactly kMaxScanCells cells pass and the next
      // one fails.
      if (m.cells.size() == kMaxScanCells) {
        return errorf("sheet %s holds more than %d cells; the template cannot be decompiled safely", sheet,
                      int64_t(kMaxScanCells));
      }
      sheetCell cell;
      cell.col = at->col;
      cell.row = at->row;
      cell.ref = xlsx::coordinatesToCellName(at->col, at->row);
      // Kept apart from the number because s="0" and no s at all both give style 0.
      cell.hasStyle = hasAttr(c, "s");
      cell.style = intAttr(c, "s");
      const std::string t = attrText(c, "t");
      xml_node v = child(c, "v");
      const std::string vText = v ? textOf(v) : "";
      if (t == "s") {
        cell.type = cellType::SharedString;
        cell.sharedIndexText = strutil::trimAsciiSpace(vText);
        int64_t i = -1;
        auto [p, ec] = std::from_chars(cell.sharedIndexText.data(),
                                       cell.sharedIndexText.data() + cell.sharedIndexText.size(), i);
        // A shared string cell without a value is simply empty and not a bad index; it is tested
        // first because the empty text would fail the parse.
        if (!v) {
          cell.raw = "";
        } else if (ec != std::errc() || p != cell.sharedIndexText.data() + cell.sharedIndexText.size() || i < 0 ||
                   size_t(i) >= book.sharedStringCount()) {
          // The index is no whole number, is negative or lies past the end of the shared strings.
          // The cell keeps its type and the written index text, and raw stays empty.
          cell.sharedIndexBad = true;
        } else {
          cell.sharedIndex = i;
          cell.raw = std::string(book.sharedString(size_t(i)));
          // Set even when the shared string is empty, which tells a cell holding an empty text
          // from one holding nothing.
          cell.holdsText = true;
        }
      } else if (t == "inlineStr") {
        cell.type = cellType::InlineString;
        xml_node is = child(c, "is");
        // The text belongs in the is element; the v element is used when there is none.
        cell.raw = is ? stringItemText(is) : vText;
        // Text split into runs can carry formatting for each run, which raw, being plain text,
        // does not show.
        cell.inlineRich = is && !children(is, "r").empty();
        cell.holdsText = is || v;
      } else {
        // A missing t and one of no known name both give Unset, so the type records what was
        // written and not what the value looks like.
        cell.type = t == "b"     ? cellType::Boolean
                    : t == "d"   ? cellType::Date
                    : t == "e"   ? cellType::Error
                    : t == "str" ? cellType::FormulaString
                    : t == "n"   ? cellType::Number
                                 : cellType::Unset;
        cell.raw = vText;
        cell.holdsText = cell.type == cellType::FormulaString && v;
      }
      if (xml_node f = child(c, "f")) {
        std::string ftext = textOf(f);
        const std::string kind = attrText(f, "t");
        // What remains are the kinds that fill a range, such as array formulas and data tables.
        // markFormulaRanges takes a non-empty formulaKind as the sign of such a cell.
        if (!kind.empty() && kind != "normal" && kind != "shared") {
          cell.formulaKind = kind;
          cell.formulaRef = strutil::upper(strutil::trimAsciiSpace(attrText(f, "ref")));
        }
        if (kind == "shared") {
          const std::string si = attrText(f, "si");
          // The cell of a shared group that has the formula text becomes its master. The others
          // usually hold just the si number, so the master has to come before them in the
          // document.
          if (!strutil::trimAsciiSpace(ftext).empty()) {
            masters[si] = {ftext, cell.col, cell.row};
          } else if (auto it = masters.find(si); it != masters.end()) {
            // The distance from the master is what shifts its references. With a master in B2 and
            // this cell in B5 the offset is 0 columns and 3 rows, so a relative A2 becomes A5.
            ftext = offsetFormula(it->second.formula, cell.col - it->second.col, cell.row - it->second.row);
          }
        }
        cell.formula = ftext;
      }
      // Many cells may name one long shared string: what they hold is
      // counted, not what the package stores.
      textBytes += int64_t(cell.raw.size() + cell.formula.size());
      if (textBytes > kMaxDecompileTextBytes) {
        return errorf("the workbook's cells hold more than %d bytes of text (sheet %s reaches it at %s); the template "
                      "is too large to decompile",
                      kMaxDecompileTextBytes, sheet, cell.ref);
      }
      m.cells.push_back(std::move(cell));
    }
  }
  // Has to wait until all cells are read: a range usually covers cells that come after the one
  // holding its formula, and the index built there points into the finished list.
  if (Error e = markFormulaRanges(sheet, m.cells)) return e;

  // The pane of the last sheet view.
  std::vector<xml_node> views = children(child(root, "sheetViews"), "sheetView");
  if (!views.empty()) {
    if (xml_node p = child(views.back(), "pane")) {
      paneRecord pane;
      pane.frozen = attrText(p, "state") == "frozen";
      // Fractions are cut toward zero, so 1.9 counts as 1. A missing split reads as 0.
      pane.xSplit = int64_t(std::trunc(doubleAttr(p, "xSplit")));
      pane.ySplit = int64_t(std::trunc(doubleAttr(p, "ySplit")));
      pane.topLeftCell = attrText(p, "topLeftCell");
      pane.activePane = attrText(p, "activePane");
      m.pane = pane;
    }
  }
  if (xml_node hf = child(root, "headerFooter")) {
    headerFooterRecord h;
    // Copied only when written, so that otherwise the record keeps its own initial value.
    if (hasAttr(hf, "alignWithMargins")) h.alignWithMargins = boolAttr(hf, "alignWithMargins", true);
    if (hasAttr(hf, "scaleWithDoc")) h.scaleWithDoc = boolAttr(hf, "scaleWithDoc", true);
    h.differentFirst = boolAttr(hf, "differentFirst", false);
    h.differentOddEven = boolAttr(hf, "differentOddEven", false);
    // A missing element and an empty one both give "", so the record does not tell them apart.
    auto text = [&](const char* name) {
      xml_node n = child(hf, name);
      return n ? xlsx::unescapeCellText(textOf(n)) : std::string();
    };
    h.oddHeader = text("oddHeader");
    h.oddFooter = text("oddFooter");
    h.evenHeader = text("evenHeader");
    h.evenFooter = text("evenFooter");
    h.firstHeader = text("firstHeader");
    h.firstFooter = text("firstFooter");
    m.headerFooter = h;
  }
  for (const xml_node& cf : children(root, "conditionalFormatting")) {
    std::vector<condRuleRecord> rules;
    for (const xml_node& r : children(cf, "cfRule")) {
      condRuleRecord rule;
      rule.type = attrText(r, "type");
      rule.stopIfTrue = boolAttr(r, "stopIfTrue", false);
      // An unreadable index becomes -1, which is no position in the list of differential formats,
      // while a rule without the attribute leaves the field untouched.
      if (hasAttr(r, "dxfId")) rule.dxf = intAttr(r, "dxfId", -1);
      std::vector<xml_node> formulas = children(r, "formula");
      // A comparison rule keeps its operand only when there is exactly one. With "between", which
      // has two formulas, value stays empty and the operator shows why.
      if (rule.type == "cellIs") {
        rule.op = attrText(r, "operator");
        if (formulas.size() == 1) rule.value = textOf(formulas[0]);
      } else if (!formulas.empty()) {
        // Other rule types keep their first formula; further ones are not recorded.
        rule.formula = textOf(formulas[0]);
      }
      rules.push_back(std::move(rule));
    }
    // The key is the range text exactly as written, so it must be looked up in that form.
    m.condRules[attrText(cf, "sqref")] = std::move(rules);
  }
  // Counts the elements themselves and does not rely on the count attribute of the list.
  m.dataValidations = int64_t(children(child(root, "dataValidations"), "dataValidation").size());

  // Related parts: pictures, tables, pivot tables, comments.
  auto rels = relsOf(pkg, index, part);
  if (!rels.ok()) {
    // Without relationships none of the related parts can be found. Each of the four facts then
    // carries the error, while the cells and settings read so far are still returned.
    m.pictureCells = rels.error();
    m.tables = rels.error();
    m.pivotTables = rels.error();
    m.comments = rels.error();
    return m;
  }
  {
    std::vector<std::string> cells;
    // A default Error stands for no failure and tests as false, which is how it is used after the
    // loop.
    Error failed;
    for (const xml_node& d : children(root, "drawing")) {
      const xlsx::Relationship* r = rels->byId(xlsx::attributeByLocal(d, "id").value());
      if (r == nullptr) continue;
      auto drawing = readRelated(pkg, index, *rels, *r);
      if (!drawing.ok()) {
        failed = drawing.error();
        break;
      }
      for (xml_node a = xlsx::rootElement(**drawing).first_child(); a; a = a.next_sibling()) {
        // Only anchors with a picture directly inside count; charts, shapes and pictures within a
        // group have no pic child here.
        if (a.type() != pugi::node_element || !child(a, "pic")) continue;
        xml_node from = child(a, "from");
        // An anchor without a from element is not tied to a cell, so there is no cell name to
        // record.
        if (!from) continue;
        const int64_t c = intText(textOf(child(from, "col")));
        const int64_t rr = intText(textOf(child(from, "row")));
        // Drawing anchors count columns and rows from 0 and cell names from 1. Column 1 and row 4
        // give B5.
        cells.push_back(xlsx::coordinatesToCellName(c + 1, rr + 1));
      }
    }
    // One drawing that cannot be read replaces the whole result, so a partial list is not mistaken
    // for a complete one.
    if (failed) {
      m.pictureCells = failed;
    } else {
      m.pictureCells = cells;
    }
  }
  {
    std::vector<std::string> names;
    Error failed;
    for (const xml_node& t : children(child(root, "tableParts"), "tablePart")) {
      const xlsx::Relationship* r = rels->byId(xlsx::attributeByLocal(t, "id").value());
      if (r == nullptr) continue;
      auto table = readRelated(pkg, index, *rels, *r);
      if (!table.ok()) {
        failed = table.error();
        break;
      }
      // The name comes from the table part, as the sheet holds just the relationship id.
      names.push_back(attrText(xlsx::rootElement(**table), "name"));
    }
    if (failed) {
      m.tables = failed;
    } else {
      m.tables = names;
    }
  }
  int64_t pivots = 0, comments = 0;
  Error commentsFailed;
  // Pivot tables and comments are found by relationship type, not through an element of the sheet.
  // Pivot tables are counted without opening them, while comment parts are opened to count the
  // comments inside.
  for (const xlsx::Relationship& r : rels->list) {
    if (xlsx::hasRelType(r.Type, "pivotTable")) ++pivots;
    if (xlsx::hasRelType(r.Type, "comments")) {
      auto c = readRelated(pkg, index, *rels, r);
      if (!c.ok()) {
        commentsFailed = c.error();
        // Goes on after a failure because the same loop also counts the pivot tables, whose number
        // stays usable.
        continue;
      }
      comments += int64_t(children(child(xlsx::rootElement(**c), "commentList"), "comment").size());
    }
  }
  m.pivotTables = pivots;
  if (commentsFailed) {
    m.comments = commentsFailed;
  } else {
    m.comments = comments;
  }
  return m;
}

// Gives a part as the writer produces it for a workbook with one empty sheet. Only the four parts
// listed below are kept; another name gives "". The references returned stay valid for the life of
// the program.
const std::string& defaultWorkbookPart(const std::string& name) {
  static std::once_flag once;
  static std::map<std::string, std::string> cache;
  // The workbook is built once, on the first call, also when several threads ask at the same time.
  // Afterwards the cache is only read, so lookups need no lock.
  std::call_once(once, [] {
    xlsx::WorkbookWriter writer;
    // A failure at this or a later step leaves the cache empty, and it is not tried again: each
    // lookup then gives the empty text.
    if (!writer.addSheet("Sheet1").ok()) return;
    auto bytes = writer.bytes();
    if (!bytes.ok()) return;
    auto pkg = xlsx::Package::openBytes(*bytes);
    if (!pkg.ok()) return;
    auto index = xlsx::indexZipEntries(*pkg);
    if (!index.ok()) return;
    for (const char* part : {"xl/theme/theme1.xml", "docProps/core.xml", "docProps/app.xml", "xl/workbook.xml"}) {
      if (index->count(part) == 0) continue;
      auto data = xlsx::readPart(*pkg, *index, part);
      if (data.ok()) cache[part] = std::move(*data);
    }
  });
  // Static, because the function returns a reference and a local string would be gone by then.
  static const std::string empty;
  auto it = cache.find(name);
  return it == cache.end() ? empty : it->second;
}

std::string borderLineStyleName(int index) {
  const std::vector<std::string>& styles = borderLineStyles();
  // Testing index > 0 first keeps a negative index from being cast to a huge unsigned one. Index
  // 0, which is "none", gives "" like -1 and anything from 14 on; 13 gives "slantDashDot".
  return index > 0 && size_t(index) < styles.size() ? styles[size_t(index)] : std::string();
}

}  // namespace tv::report
