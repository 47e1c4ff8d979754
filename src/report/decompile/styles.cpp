// Cell styles read back into the style keys of the workbook model.
#include <algorithm>
#include <cmath>
#include <map>

#include "base/format.h"
#include "base/strutil.h"
#include "report/decompile/decompile.h"
#include "report/workbook.h"

namespace tv::report {

namespace {

const std::map<int64_t, std::string>& builtinNumberFormats() {
  static const std::map<int64_t, std::string> m = {
      {1, "0"},         {2, "0.00"},          {3, "#,##0"},         {4, "#,##0.00"},
      {9, "0%"},        {10, "0.00%"},        {11, "0.00E+00"},     {12, "# ?/?"},
      {13, "# ?\?/??"},  {14, "m/d/yy"},       {15, "d-mmm-yy"},     {16, "d-mmm"},
      {17, "mmm-yy"},   {18, "h:mm AM/PM"},   {19, "h:mm:ss AM/PM"}, {20, "h:mm"},
      {21, "h:mm:ss"},  {22, "m/d/yy h:mm"},  {37, "#,##0 ;(#,##0)"}, {38, "#,##0 ;[Red](#,##0)"},
      {39, "#,##0.00;(#,##0.00)"}, {40, "#,##0.00;[Red](#,##0.00)"}, {45, "mm:ss"},
      {46, "[h]:mm:ss"}, {47, "mmss.0"},      {48, "##0.0E+0"},      {49, "@"},
  };
  return m;
}

// "line style slantDashDot" and the like, for what cannot be expressed.
std::string lineStyleWords(int style) {
  const std::string name = borderLineStyleName(style);
  return name.empty() ? std::string("an unrecognized line style") : "line style " + name;
}

// Expects a colour of six digits without "#", or none; black is left out as the default. The
// lookup by at() throws for a style number without a name, so callers check borderStyleNames()
// first.
json::Value borderValue(int style, const std::string& color) {
  json::Object o;
  o.set("style", borderStyleNames().at(style));
  if (!color.empty() && color != "000000") o.set("color", "#" + color);
  return json::Value(std::move(o));
}

}  // namespace

// Accepts six or eight digits with an optional "#", and drops the leading alpha pair of eight:
// "#ff336699" becomes "336699". Only the length is checked, not the digits. An empty result means
// no usable colour, which is what callers test for.
std::string normalizeColor(std::string_view text) {
  std::string t = strutil::trimAsciiSpace(text);
  if (!t.empty() && t[0] == '#') t.erase(0, 1);
  if (t.size() == 8) return strutil::upper(t.substr(2));
  if (t.size() == 6) return strutil::upper(t);
  return "";
}

namespace {

// The built-in indexed palette (indexes 0 to 63); 64 and 65 are the
// system's foreground and background colours, which have no fixed RGB value.
const std::vector<std::string>& builtinIndexedColors() {
  // An entry's position is its index, so the order matters and the repeats at 8 to 15 must stay.
  // Indexes past the end get no colour in resolveColor.
  static const std::vector<std::string> palette = {
      "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",  // 0-7
      "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",  // 8-15
      "800000", "008000", "000080", "808000", "800080", "008080", "C0C0C0", "808080",  // 16-23
      "9999FF", "993366", "FFFFCC", "CCFFFF", "660066", "FF8080", "0066CC", "CCCCFF",  // 24-31
      "000080", "FF00FF", "FFFF00", "00FFFF", "800080", "800000", "008080", "0000FF",  // 32-39
      "00CCFF", "CCFFFF", "CCFFCC", "FFFF99", "99CCFF", "FF99CC", "CC99FF", "FFCC99",  // 40-47
      "3366FF", "33CCCC", "99CC00", "FFCC00", "FF9900", "FF6600", "666699", "969696",  // 48-55
      "003366", "339966", "003300", "333300", "993300", "993366", "333399", "333333",  // 56-63
  };
  return palette;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Hue, lightness and saturation in [0, 1] and back.
struct hls {
  double h = 0, l = 0, s = 0;
};
// Takes channels in [0, 1]; hue comes out as a fraction of a full turn, not in degrees. For 336699
// the channels are 0.2, 0.4 and 0.6, so l = 0.4, s = 0.4 / 0.8 = 0.5 and h = (-0.5 + 4) / 6 =
// 0.583.
hls toHLS(double r, double g, double b) {
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  hls out;
  out.l = (mx + mn) / 2;
  const double d = mx - mn;
  // Greys have no hue. Returning here avoids dividing by zero, and the zero saturation left behind
  // makes applyTint skip the hue arithmetic.
  if (d == 0) return out;
  out.s = out.l <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  double h = 0;
  if (mx == r) {
    h = (g - b) / d;
  } else if (mx == g) {
    h = (b - r) / d + 2;
  } else {
    h = (r - g) / d + 4;
  }
  h /= 6;
  // The hue is negative when red is the largest channel and blue exceeds green: FF00FF gives -1/6,
  // which wraps to 5/6.
  if (h < 0) h += 1;
  out.h = h;
  return out;
}
// Gives one channel from its position t on the hue circle: it climbs from p to q in the first
// sixth, stays at q up to one half, falls back to p by two thirds and rests there. Callers shift
// the hue by at most a third, so a single wrap brings t back into range.
double hueChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

}  // namespace

// The tint moves the colour's lightness in hue-lightness-saturation space:
// L' = L * (1 + tint) for a negative tint, L' = L * (1 - tint) + tint for a
// positive one; hue and saturation stay.
std::string applyTint(std::string_view rgb6, double tint) {
  // Needs exactly six hex digits without "#"; anything else gives an empty string, as does a tint
  // that is not finite.
  if (rgb6.size() != 6) return "";
  double ch[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hexDigit(rgb6[2 * i]), lo = hexDigit(rgb6[2 * i + 1]);
    if (hi < 0 || lo < 0) return "";
    ch[i] = (hi * 16 + lo) / 255.0;
  }
  // std::clamp passes NaN through, and converting NaN to an integer further down would be
  // undefined, so it has to be stopped before the clamp.
  if (!std::isfinite(tint)) return "";
  tint = std::clamp(tint, -1.0, 1.0);
  hls c = toHLS(ch[0], ch[1], ch[2]);
  c.l = tint < 0 ? c.l * (1 + tint) : c.l * (1 - tint) + tint;
  double out[3];
  if (c.s == 0) {
    out[0] = out[1] = out[2] = c.l;
  } else {
    // q is the highest channel value and p the lowest for this lightness and saturation. With
    // 336699 and tint 0.5, lightness goes from 0.4 to 0.7, so q = 0.85 and p = 0.55; the channels
    // 0.55, 0.7 and 0.85 are written as 8CB2D8.
    const double q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    const double p = 2 * c.l - q;
    out[0] = hueChannel(p, q, c.h + 1.0 / 3);
    out[1] = hueChannel(p, q, c.h);
    out[2] = hueChannel(p, q, c.h - 1.0 / 3);
  }
  std::string text;
  static const char digits[] = "0123456789ABCDEF";
  for (double v : out) {
    // The fraction of a channel is dropped (a hair above it first, so that
    // a value such as 153 computed as 152.9999... stays 153).
    const long byte = std::clamp(long(std::clamp(v, 0.0, 1.0) * 255 + 1e-9), 0L, 255L);
    text += digits[byte / 16];
    text += digits[byte % 16];
  }
  return text;
}

// The first source that yields a colour wins: theme, then rgb, then index. A theme number outside
// the table, or an empty theme entry, falls through to the next source. An empty result means
// nothing resolved.
std::string resolveColor(const colorTables& tables, std::string_view rgb, std::optional<int64_t> theme,
                         std::optional<int64_t> indexed, double tint) {
  std::string base;
  if (theme && *theme >= 0 && size_t(*theme) < tables.theme.size()) base = tables.theme[size_t(*theme)];
  if (base.empty() && !strutil::trimAsciiSpace(rgb).empty()) {
    // Untinted rgb text is returned as written, including any "#" or alpha pair, so callers may
    // still need normalizeColor. Only the tinted path normalizes it first, because applyTint takes
    // bare six-digit text.
    if (tint == 0) return std::string(rgb);
    base = normalizeColor(rgb);
  }
  if (base.empty() && indexed && *indexed >= 0) {
    const size_t i = size_t(*indexed);
    // The workbook's own palette covers the indexes it has, and the built-in one only those beyond
    // its end. An entry of its own that cannot be normalized stays unresolved and does not fall
    // back.
    if (i < tables.indexed.size()) {
      base = normalizeColor(tables.indexed[i]);
    } else if (i < builtinIndexedColors().size()) {
      base = builtinIndexedColors()[i];
    }
  }
  if (base.empty() || tint == 0) return base;
  return applyTint(base, tint);
}

// Sets border keys directly in `style` and returns the phrases for the rest without the leading
// "uses", which readStyle adds. The map holds pointers into `borders`; if a side occurs twice, the
// later one wins.
std::vector<std::string> decompileBorders(const std::vector<styleRecord::Border>& borders, json::Object& style) {
  std::vector<std::string> out;
  std::map<std::string, const styleRecord::Border*> sides;
  for (const styleRecord::Border& b : borders) {
    // The border is still processed below, so an unresolved colour is reported in addition to any
    // key the border gets.
    if (b.colorUnresolved) out.push_back(sprintf("an undefined theme or indexed colour on its %s border", b.type));
    if (b.type == "left" || b.type == "right" || b.type == "top" || b.type == "bottom") {
      sides[b.type] = &b;
    } else if (b.type == "diagonalDown") {
      if (b.style == 1) {
        style.set("diagonalDown", true);
        const std::string c = normalizeColor(b.color);
        if (!c.empty() && c != "000000") style.set("diagonalColor", "#" + c);
      } else {
        out.push_back(tv::sprintf("a diagonalDown border in %s", lineStyleWords(b.style)));
      }
    } else {
      out.push_back(sprintf("a %s border", b.type));
    }
  }
  if (sides.empty()) return out;
  // A side without a colour of its own (or in the automatic colour) is drawn
  // black, as the sides a rebuild draws black: it reads as black, so that a
  // rebuild of what is read writes what is read.
  auto shown = [](const styleRecord::Border* b) {
    const std::string c = normalizeColor(b->color);
    return c.empty() ? std::string("000000") : c;
  };
  const auto& names = borderStyleNames();
  if (sides.size() == 4) {
    const styleRecord::Border* left = sides["left"];
    const std::string c = shown(left);
    bool uniform = true;
    // Only the four edge names are ever inserted, so a size of 4 means each lookup here finds a
    // real pointer. Colours are compared as shown: a side with no colour matches one in FF000000.
    for (const char* side : {"right", "top", "bottom"}) {
      uniform = uniform && sides[side]->style == left->style && shown(sides[side]) == c;
    }
    // Four thin sides of a colour they name are the border of borderColor;
    // four sides none of which names a colour are one border object, whose
    // colour is left out as black, the default colour, is below.
    bool named = false;
    for (const auto& [_, side] : sides) named = named || !normalizeColor(side->color).empty();
    if (uniform) {
      // One named colour is enough: four thin sides where only the top names 000000 give
      // borderColor "#000000", while four that name none give a border object without a colour.
      if (left->style == 1 && named) {
        style.set("borderColor", "#" + c);
        return out;
      }
      // A shared style without a name falls through to the loop below, which reports each edge on
      // its own.
      if (names.count(left->style) != 0) {
        style.set("border", borderValue(left->style, c));
        return out;
      }
    }
  }
  // This fixed order, rather than the map's alphabetical one, decides the sequence in which edges
  // are set and reported.
  static const std::pair<const char*, const char*> order[] = {
      {"top", "borderTop"}, {"right", "borderRight"}, {"bottom", "borderBottom"}, {"left", "borderLeft"}};
  for (const auto& [side, key] : order) {
    auto it = sides.find(side);
    if (it == sides.end()) continue;
    if (names.count(it->second->style) != 0) {
      style.set(key, borderValue(it->second->style, shown(it->second)));
    } else {
      out.push_back(tv::sprintf("a %s-edge border in %s", side, lineStyleWords(it->second->style)));
    }
  }
  return out;
}

namespace {

// The style keys of a record, and what they cannot say: each gap is the
// predicate of a lossy text ("uses a patterned fill", "pins a font
// charset"), whose subject the caller names.
struct styleReading {
  json::Object keys;
  std::vector<std::string> gaps;
};

styleReading readStyle(const styleRecord& record) {
  styleReading out;
  json::Object& style = out.keys;
  std::vector<std::string>& gaps = out.gaps;
  if (record.font) {
    const styleRecord::Font& f = *record.font;
    if (f.bold) style.set("bold", true);
    if (f.italic) style.set("italic", true);
    // 11 is the default size, with a small tolerance, so 11.005 sets no key. Zero and negative
    // sizes are ignored.
    if (f.size > 0 && std::fabs(f.size - 11) >= 0.01) style.set("fontSize", f.size);
    const std::string c = normalizeColor(f.rgb);
    if (!c.empty()) {
      // RGB text becomes a key only when it stands alone; a theme, index or tint beside it could
      // change the colour, so it is reported instead. Without RGB, theme 1 with no tint or index
      // counts as the default and says nothing.
      if (f.tint != 0 || f.theme || f.indexed != 0) {
        gaps.push_back("uses a tint/theme-modified font color");
      } else {
        style.set("fontColor", "#" + c);
      }
    } else if (f.indexed != 0 || f.tint != 0 || (f.theme && *f.theme != 1)) {
      gaps.push_back("uses a theme/indexed font color");
    }
    const std::string family = strutil::trimAsciiSpace(f.family);
    if (!family.empty() && family != "Calibri") style.set("fontFamily", family);
    if (f.underline == "single") {
      style.set("underline", true);
    } else if (f.underline == "double") {
      style.set("underline", "double");
    } else if (!f.underline.empty() && f.underline != "none") {
      gaps.push_back(sprintf("uses underline style %q", f.underline));
    }
    if (f.strike) style.set("strikeout", true);
    if (!f.vertAlign.empty() && f.vertAlign != "baseline") gaps.push_back(sprintf("uses %s text", f.vertAlign));
    if (f.charset) gaps.push_back("pins a font charset");
  }
  if (record.fill) {
    const styleRecord::Fill& fill = *record.fill;
    if (fill.type == "pattern" && fill.pattern == 1) {
      const std::string c = fill.colors.empty() ? "" : normalizeColor(fill.colors[0]);
      if (!c.empty()) {
        style.set("backgroundColor", "#" + c);
      } else if (fill.automatic) {
        gaps.push_back("uses a solid fill in the automatic color");
      } else {
        gaps.push_back("uses a theme/indexed fill color");
      }
    } else if (fill.type == "pattern" && fill.pattern > 1) {
      gaps.push_back("uses a patterned fill");
    } else if (fill.type == "gradient") {
      gaps.push_back("uses a gradient fill");
    }
  }
  if (record.alignment) {
    const styleRecord::Alignment& a = *record.alignment;
    if (!a.horizontal.empty()) style.set("horizontalAlignment", a.horizontal);
    if (!a.vertical.empty()) style.set("verticalAlignment", a.vertical);
    if (a.wrapText) style.set("wrapText", true);
    if (a.indent > 0) style.set("indent", a.indent);
    // Collected first so that one gap names them all, as in "uses alignment settings (shrinkToFit,
    // readingOrder)".
    std::vector<std::string> odd;
    if (a.textRotation != 0) odd.push_back("textRotation");
    if (a.shrinkToFit) odd.push_back("shrinkToFit");
    if (a.readingOrder != 0) odd.push_back("readingOrder");
    if (a.relativeIndent != 0) odd.push_back("relativeIndent");
    if (a.justifyLastLine) odd.push_back("justifyLastLine");
    if (!odd.empty()) gaps.push_back(sprintf("uses alignment settings (%s)", strutil::join(odd, ", ")));
  }
  // Locked and not hidden is the default state, so a protection record with those values says
  // nothing.
  if (record.protection && (record.protection->hidden || !record.protection->locked)) {
    gaps.push_back("uses cell protection settings");
  }
  // A non-empty custom format takes precedence over the id. Otherwise id 9 becomes "0%", and id 5,
  // which has no table entry, becomes a gap.
  if (record.customNumFmt && !record.customNumFmt->empty()) {
    style.set("numberFormat", *record.customNumFmt);
  } else if (record.numFmtID > 0) {
    auto it = builtinNumberFormats().find(record.numFmtID);
    if (it != builtinNumberFormats().end()) {
      style.set("numberFormat", it->second);
    } else {
      gaps.push_back(sprintf("uses built-in number format id %d", record.numFmtID));
    }
  }
  for (const std::string& d : decompileBorders(record.borders, style)) gaps.push_back("uses " + d);
  if (record.namedStyle) gaps.push_back(sprintf("uses the named cell style %q", *record.namedStyle));
  if (!record.uncarried.empty()) {
    gaps.push_back(sprintf("uses style settings (%s)", strutil::join(record.uncarried, ", ")));
  }
  return out;
}

}  // namespace

// Returns nullopt when no key was set, which does not mean nothing was lost: the gaps have already
// been appended to `lossy`, as in "sheet Data cell B2 uses a patterned fill the DSL cannot
// express".
std::optional<json::Object> decompileStyleObject(const styleRecord& record, const std::string& sheet,
                                                 const std::string& location, std::vector<std::string>& lossy) {
  styleReading r = readStyle(record);
  for (const std::string& gap : r.gaps) {
    lossy.push_back(sprintf("sheet %s cell %s %s the DSL cannot express", sheet, location, gap));
  }
  if (r.keys.empty()) return std::nullopt;
  return std::move(r.keys);
}

// Tells apart what readStyle leaves silent: a blank family and Calibri both set no fontFamily key.
// A record with no font at all gives false.
bool fontWithoutName(const styleRecord& record) {
  return record.font && strutil::trimAsciiSpace(record.font->family).empty();
}

// For a default format even the keys that could be read are a loss, so their names, without
// values, go into one message ahead of a message for each gap.
void decompileDefaultFormat(const styleRecord& record, const std::string& what, std::vector<std::string>& lossy) {
  styleReading r = readStyle(record);
  if (!r.keys.empty()) {
    std::vector<std::string> keys;
    for (const auto& [key, _] : r.keys) keys.push_back(key);
    lossy.push_back(sprintf("workbook %s sets style keys (%s) the DSL cannot express for a default format", what,
                            strutil::join(keys, ", ")));
  }
  for (const std::string& gap : r.gaps) lossy.push_back(sprintf("workbook %s %s the DSL cannot express", what, gap));
}

}  // namespace tv::report
