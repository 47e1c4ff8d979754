// Cell styles read back into the style keys of the workbook model.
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
      {13, "# ??/??"},  {14, "m/d/yy"},       {15, "d-mmm-yy"},     {16, "d-mmm"},
      {17, "mmm-yy"},   {18, "h:mm AM/PM"},   {19, "h:mm:ss AM/PM"}, {20, "h:mm"},
      {21, "h:mm:ss"},  {22, "m/d/yy h:mm"},  {37, "#,##0 ;(#,##0)"}, {38, "#,##0 ;[Red](#,##0)"},
      {39, "#,##0.00;(#,##0.00)"}, {40, "#,##0.00;[Red](#,##0.00)"}, {45, "mm:ss"},
      {46, "[h]:mm:ss"}, {47, "mmss.0"},      {48, "##0.0E+0"},      {49, "@"},
  };
  return m;
}

json::Value borderValue(int style, const std::string& color) {
  json::Object o;
  o.set("style", borderStyleNames().at(style));
  if (!color.empty() && color != "000000") o.set("color", "#" + color);
  return json::Value(std::move(o));
}

}  // namespace

std::string normalizeColor(std::string_view text) {
  std::string t = strutil::trimSpace(text);
  if (!t.empty() && t[0] == '#') t.erase(0, 1);
  if (t.size() == 8) return strutil::upper(t.substr(2));
  if (t.size() == 6) return strutil::upper(t);
  return "";
}

std::vector<std::string> decompileBorders(const std::vector<styleRecord::Border>& borders, json::Object& style) {
  std::vector<std::string> out;
  std::map<std::string, const styleRecord::Border*> sides;
  for (const styleRecord::Border& b : borders) {
    if (b.type == "left" || b.type == "right" || b.type == "top" || b.type == "bottom") {
      sides[b.type] = &b;
    } else if (b.type == "diagonalDown") {
      if (b.style == 1) {
        style.set("diagonalDown", true);
        const std::string c = normalizeColor(b.color);
        if (!c.empty() && c != "000000") style.set("diagonalColor", "#" + c);
      } else {
        out.push_back(sprintf("a diagonalDown border with line style index %d", b.style));
      }
    } else {
      out.push_back(sprintf("a %s border", b.type));
    }
  }
  if (sides.empty()) return out;
  const auto& names = borderStyleNames();
  if (sides.size() == 4) {
    const styleRecord::Border* left = sides["left"];
    const std::string c = normalizeColor(left->color);
    bool uniform = true;
    for (const char* side : {"right", "top", "bottom"}) {
      uniform = uniform && sides[side]->style == left->style && normalizeColor(sides[side]->color) == c;
    }
    if (uniform) {
      if (left->style == 1 && !c.empty()) {
        style.set("borderColor", "#" + c);
        return out;
      }
      if (names.count(left->style) != 0) {
        style.set("border", borderValue(left->style, c));
        return out;
      }
    }
  }
  static const std::pair<const char*, const char*> order[] = {
      {"top", "borderTop"}, {"right", "borderRight"}, {"bottom", "borderBottom"}, {"left", "borderLeft"}};
  for (const auto& [side, key] : order) {
    auto it = sides.find(side);
    if (it == sides.end()) continue;
    if (names.count(it->second->style) != 0) {
      style.set(key, borderValue(it->second->style, normalizeColor(it->second->color)));
    } else {
      out.push_back(sprintf("a %s-edge border line style the DSL cannot express (index %d)", side, it->second->style));
    }
  }
  return out;
}

std::optional<json::Object> decompileStyleObject(const styleRecord& record, const std::string& sheet,
                                                 const std::string& location, std::vector<std::string>& lossy) {
  json::Object style;
  if (record.font) {
    const styleRecord::Font& f = *record.font;
    if (f.bold) style.set("bold", true);
    if (f.italic) style.set("italic", true);
    if (f.size > 0 && std::fabs(f.size - 11) >= 0.01) style.set("fontSize", f.size);
    const std::string c = normalizeColor(f.rgb);
    if (!c.empty()) {
      if (f.tint != 0 || f.theme || f.indexed != 0) {
        lossy.push_back(sprintf("sheet %s cell %s uses a tint/theme-modified font color the DSL cannot express", sheet,
                            location));
      } else {
        style.set("fontColor", "#" + c);
      }
    } else if (f.indexed != 0 || f.tint != 0 || (f.theme && *f.theme != 1)) {
      lossy.push_back(sprintf("sheet %s cell %s uses a theme/indexed font color the DSL cannot express", sheet, location));
    }
    const std::string family = strutil::trimSpace(f.family);
    if (!family.empty() && family != "Calibri") style.set("fontFamily", family);
    if (f.underline == "single") {
      style.set("underline", true);
    } else if (f.underline == "double") {
      style.set("underline", "double");
    } else if (!f.underline.empty() && f.underline != "none") {
      lossy.push_back(
          sprintf("sheet %s cell %s uses underline style %q the DSL cannot express", sheet, location, f.underline));
    }
    if (f.strike) style.set("strikeout", true);
    if (!f.vertAlign.empty() && f.vertAlign != "baseline") {
      lossy.push_back(sprintf("sheet %s cell %s uses %s text the DSL cannot express", sheet, location, f.vertAlign));
    }
    if (f.charset) lossy.push_back(sprintf("sheet %s cell %s pins a font charset the DSL cannot express", sheet, location));
  }
  if (record.fill) {
    const styleRecord::Fill& fill = *record.fill;
    if (fill.type == "pattern" && fill.pattern == 1) {
      const std::string c = fill.colors.empty() ? "" : normalizeColor(fill.colors[0]);
      if (!c.empty()) {
        style.set("backgroundColor", "#" + c);
      } else {
        lossy.push_back(
            sprintf("sheet %s cell %s uses a theme/indexed fill color the DSL cannot express", sheet, location));
      }
    } else if (fill.type == "pattern" && fill.pattern > 1) {
      lossy.push_back(sprintf("sheet %s cell %s uses a patterned fill the DSL cannot express", sheet, location));
    } else if (fill.type == "gradient") {
      lossy.push_back(sprintf("sheet %s cell %s uses a gradient fill the DSL cannot express", sheet, location));
    }
  }
  if (record.alignment) {
    const styleRecord::Alignment& a = *record.alignment;
    if (!a.horizontal.empty()) style.set("horizontalAlignment", a.horizontal);
    if (!a.vertical.empty()) style.set("verticalAlignment", a.vertical);
    if (a.wrapText) style.set("wrapText", true);
    if (a.indent > 0) style.set("indent", a.indent);
    std::vector<std::string> odd;
    if (a.textRotation != 0) odd.push_back("textRotation");
    if (a.shrinkToFit) odd.push_back("shrinkToFit");
    if (a.readingOrder != 0) odd.push_back("readingOrder");
    if (a.relativeIndent != 0) odd.push_back("relativeIndent");
    if (a.justifyLastLine) odd.push_back("justifyLastLine");
    if (!odd.empty()) {
      lossy.push_back(sprintf("sheet %s cell %s uses alignment settings (%s) the DSL cannot express", sheet, location,
                          strutil::join(odd, ", ")));
    }
  }
  if (record.protection && (record.protection->hidden || !record.protection->locked)) {
    lossy.push_back(sprintf("sheet %s cell %s uses cell protection settings the DSL cannot express", sheet, location));
  }
  if (record.customNumFmt && !record.customNumFmt->empty()) {
    style.set("numberFormat", *record.customNumFmt);
  } else if (record.numFmtID > 0) {
    auto it = builtinNumberFormats().find(record.numFmtID);
    if (it != builtinNumberFormats().end()) {
      style.set("numberFormat", it->second);
    } else {
      lossy.push_back(sprintf("sheet %s cell %s uses built-in number format id %d the DSL cannot express", sheet, location,
                          record.numFmtID));
    }
  }
  for (const std::string& d : decompileBorders(record.borders, style)) {
    lossy.push_back(sprintf("sheet %s cell %s uses %s the DSL cannot express", sheet, location, d));
  }
  if (style.empty()) return std::nullopt;
  return style;
}

}  // namespace tv::report
