// Style objects into writer styles.
#include "report/compile/style_build.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/validate/edit_rules.h"
#include "report/value_rules.h"
#include "report/workbook.h"

namespace tv::report {

namespace {

// The colours a stylesheet of the web knows by name, by lower-case name.
const std::map<std::string, std::string, std::less<>>& namedColors() {
  // Built once, on the first call, and shared by later ones. The keys are lower-case, so a lookup
  // has to lower its text first; the values carry no "#", which colorWarning puts in front.
  static const std::map<std::string, std::string, std::less<>> v = {
      {"aliceblue", "F0F8FF"}, {"antiquewhite", "FAEBD7"}, {"aqua", "00FFFF"}, {"aquamarine", "7FFFD4"},
      {"azure", "F0FFFF"}, {"beige", "F5F5DC"}, {"bisque", "FFE4C4"}, {"black", "000000"},
      {"blanchedalmond", "FFEBCD"}, {"blue", "0000FF"}, {"blueviolet", "8A2BE2"}, {"brown", "A52A2A"},
      {"burlywood", "DEB887"}, {"cadetblue", "5F9EA0"}, {"chartreuse", "7FFF00"}, {"chocolate", "D2691E"},
      {"coral", "FF7F50"}, {"cornflowerblue", "6495ED"}, {"cornsilk", "FFF8DC"}, {"crimson", "DC143C"},
      {"cyan", "00FFFF"}, {"darkblue", "00008B"}, {"darkcyan", "008B8B"}, {"darkgoldenrod", "B8860B"},
      {"darkgray", "A9A9A9"}, {"darkgreen", "006400"}, {"darkgrey", "A9A9A9"}, {"darkkhaki", "BDB76B"},
      {"darkmagenta", "8B008B"}, {"darkolivegreen", "556B2F"}, {"darkorange", "FF8C00"}, {"darkorchid", "9932CC"},
      {"darkred", "8B0000"}, {"darksalmon", "E9967A"}, {"darkseagreen", "8FBC8F"}, {"darkslateblue", "483D8B"},
      {"darkslategray", "2F4F4F"}, {"darkslategrey", "2F4F4F"}, {"darkturquoise", "00CED1"}, {"darkviolet", "9400D3"},
      {"deeppink", "FF1493"}, {"deepskyblue", "00BFFF"}, {"dimgray", "696969"}, {"dimgrey", "696969"},
      {"dodgerblue", "1E90FF"}, {"firebrick", "B22222"}, {"floralwhite", "FFFAF0"}, {"forestgreen", "228B22"},
      {"fuchsia", "FF00FF"}, {"gainsboro", "DCDCDC"}, {"ghostwhite", "F8F8FF"}, {"gold", "FFD700"},
      {"goldenrod", "DAA520"}, {"gray", "808080"}, {"green", "008000"}, {"greenyellow", "ADFF2F"}, {"grey", "808080"},
      {"honeydew", "F0FFF0"}, {"hotpink", "FF69B4"}, {"indianred", "CD5C5C"}, {"indigo", "4B0082"},
      {"ivory", "FFFFF0"}, {"khaki", "F0E68C"}, {"lavender", "E6E6FA"}, {"lavenderblush", "FFF0F5"},
      {"lawngreen", "7CFC00"}, {"lemonchiffon", "FFFACD"}, {"lightblue", "ADD8E6"}, {"lightcoral", "F08080"},
      {"lightcyan", "E0FFFF"}, {"lightgoldenrodyellow", "FAFAD2"}, {"lightgray", "D3D3D3"}, {"lightgreen", "90EE90"},
      {"lightgrey", "D3D3D3"}, {"lightpink", "FFB6C1"}, {"lightsalmon", "FFA07A"}, {"lightseagreen", "20B2AA"},
      {"lightskyblue", "87CEFA"}, {"lightslategray", "778899"}, {"lightslategrey", "778899"},
      {"lightsteelblue", "B0C4DE"}, {"lightyellow", "FFFFE0"}, {"lime", "00FF00"}, {"limegreen", "32CD32"},
      {"linen", "FAF0E6"}, {"magenta", "FF00FF"}, {"maroon", "800000"}, {"mediumaquamarine", "66CDAA"},
      {"mediumblue", "0000CD"}, {"mediumorchid", "BA55D3"}, {"mediumpurple", "9370DB"}, {"mediumseagreen", "3CB371"},
      {"mediumslateblue", "7B68EE"}, {"mediumspringgreen", "00FA9A"}, {"mediumturquoise", "48D1CC"},
      {"mediumvioletred", "C71585"}, {"midnightblue", "191970"}, {"mintcream", "F5FFFA"}, {"mistyrose", "FFE4E1"},
      {"moccasin", "FFE4B5"}, {"navajowhite", "FFDEAD"}, {"navy", "000080"}, {"oldlace", "FDF5E6"},
      {"olive", "808000"}, {"olivedrab", "6B8E23"}, {"orange", "FFA500"}, {"orangered", "FF4500"},
      {"orchid", "DA70D6"}, {"palegoldenrod", "EEE8AA"}, {"palegreen", "98FB98"}, {"paleturquoise", "AFEEEE"},
      {"palevioletred", "DB7093"}, {"papayawhip", "FFEFD5"}, {"peachpuff", "FFDAB9"}, {"peru", "CD853F"},
      {"pink", "FFC0CB"}, {"plum", "DDA0DD"}, {"powderblue", "B0E0E6"}, {"purple", "800080"},
      {"rebeccapurple", "663399"}, {"red", "FF0000"}, {"rosybrown", "BC8F8F"}, {"royalblue", "4169E1"},
      {"saddlebrown", "8B4513"}, {"salmon", "FA8072"}, {"sandybrown", "F4A460"}, {"seagreen", "2E8B57"},
      {"seashell", "FFF5EE"}, {"sienna", "A0522D"}, {"silver", "C0C0C0"}, {"skyblue", "87CEEB"},
      {"slateblue", "6A5ACD"}, {"slategray", "708090"}, {"slategrey", "708090"}, {"snow", "FFFAFA"},
      {"springgreen", "00FF7F"}, {"steelblue", "4682B4"}, {"tan", "D2B48C"}, {"teal", "008080"},
      {"thistle", "D8BFD8"}, {"tomato", "FF6347"}, {"turquoise", "40E0D0"}, {"violet", "EE82EE"}, {"wheat", "F5DEB3"},
      {"white", "FFFFFF"}, {"whitesmoke", "F5F5F5"}, {"yellow", "FFFF00"}, {"yellowgreen", "9ACD32"}};
  return v;
}

// Whether the text is a colour a style reads: six or eight hexadecimal
// digits after an optional "#", blanks around it aside.
bool readableColor(std::string_view text) {
  // The blanks go before the "#" is looked for; otherwise " #FF0000" would keep its "#" and fail
  // the length test.
  text = unicode::trimSpace(text);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // "#FFF" leaves three characters here and is refused: the short form of the web is not expanded.
  if (text.size() != 6 && text.size() != 8) return false;
  // The cast matters because isxdigit is undefined for a negative char, which a byte of non-ASCII
  // text can be.
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The warning of one colour text a style does not read, `key` naming where
// it stands; empty for a colour it reads or a value of another type.
std::string colorWarning(const std::string& key, const json::Value* value) {
  // An absent key and a value that is no string give no warning, in line with colorValue, which
  // treats both as no colour given.
  if (value == nullptr || !value->isString() || readableColor(value->asString())) return "";
  const std::string& text = value->asString();
  // Trimmed and lowered to fit the keys of the table: " Red " is looked up as "red" and the
  // warning proposes "#FF0000".
  auto named = namedColors().find(unicode::toLower(unicode::trimSpace(text)));
  if (named != namedColors().end()) {
    return sprintf("%s %q names a colour, which a style does not read; write %q", key, text, "#" + named->second);
  }
  // Reached by text that is neither readable nor a known name, such as "#FFF" or a misspelt name,
  // so no replacement can be proposed.
  return sprintf("%s %q is not a colour a style reads; write it as \"#RRGGBB\"", key, text);
}

}  // namespace

// Walks the sheets and their operations in order and changes nothing in the workbook. The warnings
// therefore follow the order of the operations and, within one operation, the order of the two key
// lists below.
std::vector<std::string> styleColorWarnings(const Workbook& workbook) {
  std::vector<std::string> out;
  for (const Sheet& sheet : workbook.Sheets) {
    for (size_t i = 0; i < sheet.Operations.size(); ++i) {
      const json::Object& style = sheet.Operations[i].Style;
      // Collects the result for each key, empty ones included; the loop at the end drops the empty
      // ones and puts sheet and operation in front in one place.
      std::vector<std::string> found;
      for (const char* key : {"fontColor", "backgroundColor", "borderColor", "diagonalColor"}) {
        found.push_back(colorWarning(key, json::presentMember(style, key)));
      }
      // These keys hold objects with a colour inside, so the warning names the path, for example
      // "borderTop.color".
      for (const char* key : {"border", "borderTop", "borderRight", "borderBottom", "borderLeft"}) {
        const json::Value* border = json::presentMember(style, key);
        // A border that is no object is passed over without a warning; borderSpecValue yields no
        // border for it either.
        if (border == nullptr || !border->isObject()) continue;
        found.push_back(colorWarning(std::string(key) + ".color", json::presentMember(border->asObject(), "color")));
      }
      for (const std::string& w : found) {
        // The index counts from 0 within its own sheet, so the first operation of a sheet is
        // operation[0].
        if (!w.empty()) out.push_back(sprintf("sheet %s operation[%d]: %s", trimmed(sheet.Name), i, w));
      }
    }
  }
  return out;
}

// The empty string means no underline, whether the key is absent, false, of another type or an
// unknown word; callers cannot tell these apart. Case and outer blanks do not count: " Double "
// gives "double".
std::string underlineValue(const json::Value* value) {
  if (value == nullptr) return "";
  if (value->isBool()) return value->asBool() ? "single" : "";
  if (!value->isString()) return "";
  const std::string word = strutil::lower(unicode::trimSpace(value->asString()));
  return word == "single" || word == "double" ? word : "";
}

// The empty string stands for no colour, and callers test for it instead of an error. " #ff8800 "
// becomes "FF8800"; eight characters are passed on at full length.
std::string colorValue(const json::Value* value) {
  if (value == nullptr || !value->isString()) return "";
  std::string_view s = unicode::trimSpace(value->asString());
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6 && s.size() != 8) return "";
  return strutil::upper(s);
}

// The pair is line style number first, colour second. An object without a style name still makes a
// border, with number 1, and a colour that is absent or unreadable becomes black, so an empty
// object gives {1, "000000"}.
std::optional<std::pair<int, std::string>> borderSpecValue(const json::Value* value) {
  if (value == nullptr || !value->isObject()) return std::nullopt;
  const json::Object& spec = value->asObject();
  const std::string name = strutil::lower(stringOption(spec, "style"));
  int style = 1;
  if (!name.empty()) {
    auto it = borderStyleNumbers().find(name);
    // An unknown name drops the whole border, its colour included, rather than falling back to
    // number 1.
    if (it == borderStyleNumbers().end()) return std::nullopt;
    style = it->second;
  }
  std::string color = colorValue(spec.find("color"));
  if (color.empty()) color = "000000";
  return std::make_pair(style, color);
}

// Appends from the general to the particular: borderColor, then border, then the single sides,
// then the diagonal. Nothing is replaced, so a side can stand in the list more than once:
// borderColor, border and borderTop together give 4 + 4 + 1 = 9 entries, three of them for "top",
// the most particular last. Keep this order when adding keys.
std::vector<xlsx::BorderSpec> styleBorders(const json::Object& style) {
  std::vector<xlsx::BorderSpec> out;
  // A bare borderColor is enough to draw all four sides, with line style number 1.
  if (std::string c = colorValue(json::presentMember(style, "borderColor")); !c.empty()) {
    for (const char* side : {"left", "right", "top", "bottom"}) out.push_back({side, c, 1});
  }
  if (auto b = borderSpecValue(json::presentMember(style, "border"))) {
    // BorderSpec takes the colour before the style number, the reverse of the pair from
    // borderSpecValue, hence second before first.
    for (const char* side : {"left", "right", "top", "bottom"}) out.push_back({side, b->second, b->first});
  }
  for (auto [key, side] : {std::pair{"borderTop", "top"}, std::pair{"borderRight", "right"},
                           std::pair{"borderBottom", "bottom"}, std::pair{"borderLeft", "left"}}) {
    if (auto b = borderSpecValue(json::presentMember(style, key))) out.push_back({side, b->second, b->first});
  }
  // The diagonal depends on diagonalDown being true; a diagonalColor alone adds no line.
  if (const json::Value* d = json::presentMember(style, "diagonalDown"); d != nullptr && d->isBool() && d->asBool()) {
    std::string c = colorValue(json::presentMember(style, "diagonalColor"));
    out.push_back({"diagonalDown", c.empty() ? "000000" : c, 1});
  }
  return out;
}

// Returns nullopt unless some key really sets a font property, so that a style without font keys
// leaves the font out of the StyleSpec altogether. The flag `exists` records this for keys whose
// value cannot show by itself that it was given.
std::optional<xlsx::FontSpec> styleFont(const json::Object& style) {
  xlsx::FontSpec f;
  bool exists = false;
  // An explicit false counts as given: {"bold": false} yields a FontSpec with bold off, not
  // nullopt.
  if (const json::Value* v = json::presentMember(style, "bold"); v != nullptr && v->isBool()) {
    f.bold = v->asBool();
    exists = true;
  }
  if (const json::Value* v = json::presentMember(style, "italic"); v != nullptr && v->isBool()) {
    f.italic = v->asBool();
    exists = true;
  }
  if (const json::Value* v = json::presentMember(style, "fontSize"); v != nullptr && v->isNumber()) {
    f.size = v->asDouble();
    exists = true;
  }
  f.color = colorValue(json::presentMember(style, "fontColor"));
  if (const json::Value* v = json::presentMember(style, "fontFamily"); v != nullptr && v->isString()) {
    f.family = std::string(unicode::trimSpace(v->asString()));
  }
  f.underline = underlineValue(json::presentMember(style, "underline"));
  // Unlike bold and italic, a strikeout of false counts as absent and does not bring a FontSpec
  // into being.
  if (const json::Value* v = json::presentMember(style, "strikeout"); v != nullptr && v->isBool() && v->asBool()) f.strike = true;
  // For these properties the value itself tells whether it was given, as an empty string or false
  // means unset. A fontFamily of blanks was trimmed to nothing above and so does not count.
  exists = exists || f.strike || !f.underline.empty() || !f.color.empty() || !f.family.empty();
  if (!exists) return std::nullopt;
  return f;
}

// Gathers the whole StyleSpec before it touches the book. Both alignment checks return early, so a
// style with a wrong alignment registers nothing.
Result<int64_t> newStyleID(xlsx::WorkbookWriter& book, const json::Object& style) {
  xlsx::StyleSpec spec;
  spec.font = styleFont(style);
  spec.fillColor = colorValue(json::presentMember(style, "backgroundColor"));
  auto horizontal = canonicalEnum(style, "horizontalAlignment", horizontalAlignments());
  if (!horizontal) return horizontal.error();
  auto vertical = canonicalEnum(style, "verticalAlignment", verticalAlignments());
  if (!vertical) return vertical.error();
  xlsx::AlignmentSpec align;
  align.horizontal = *horizontal;
  align.vertical = *vertical;
  if (const json::Value* v = json::presentMember(style, "wrapText"); v != nullptr && v->isBool()) align.wrapText = v->asBool();
  align.indent = lenientIntOption(style, "indent");
  // An AlignmentSpec is handed on when at least one of its parts has an effect; wrapText of false
  // and an indent of 0 or less do not count.
  if (!align.horizontal.empty() || !align.vertical.empty() || align.wrapText || align.indent > 0) {
    // A negative indent gets this far only beside another alignment key: indent -2 with wrapText
    // true becomes 0, while indent -2 alone sets no alignment at all.
    if (align.indent < 0) align.indent = 0;
    spec.alignment = align;
  }
  if (const json::Value* v = json::presentMember(style, "numberFormat"); v != nullptr && v->isString()) {
    // The format text is passed on as written, without trimming, since blanks can be part of a
    // number format.
    spec.numberFormat = v->asString();
  }
  spec.borders = styleBorders(style);
  return book.addStyle(spec);
}

// An empty object leaves the cell as it is and registers no style. An object that has keys, even
// ones that are all ignored, still registers a style and sets it on the cell.
Error applyStyle(xlsx::WorkbookWriter& book, xlsx::SheetWriter& sheet, std::string_view cell, const json::Object& style) {
  if (style.empty()) return Error();
  auto id = newStyleID(book, style);
  if (!id) return id.error();
  return sheet.setCellStyle(cell, *id);
}

}  // namespace tv::report
