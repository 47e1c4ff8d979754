// Style objects into writer styles.
#include "report/compile/style_build.h"

#include <cmath>

#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/validate/edit_rules.h"
#include "report/value_rules.h"
#include "report/workbook.h"

namespace tv::report {

namespace {

}  // namespace

std::string underlineValue(const json::Value* value) {
  if (value == nullptr) return "";
  if (value->isBool()) return value->asBool() ? "single" : "";
  if (!value->isString()) return "";
  const std::string word = strutil::lower(unicode::trimSpace(value->asString()));
  return word == "single" || word == "double" ? word : "";
}

std::string colorValue(const json::Value* value) {
  if (value == nullptr || !value->isString()) return "";
  std::string_view s = unicode::trimSpace(value->asString());
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6 && s.size() != 8) return "";
  return strutil::upper(s);
}

std::optional<std::pair<int, std::string>> borderSpecValue(const json::Value* value) {
  if (value == nullptr || !value->isObject()) return std::nullopt;
  const json::Object& spec = value->asObject();
  const std::string name = strutil::lower(stringOption(spec, "style"));
  int style = 1;
  if (!name.empty()) {
    auto it = borderStyleNumbers().find(name);
    if (it == borderStyleNumbers().end()) return std::nullopt;
    style = it->second;
  }
  std::string color = colorValue(spec.find("color"));
  if (color.empty()) color = "000000";
  return std::make_pair(style, color);
}

std::vector<xlsx::BorderSpec> styleBorders(const json::Object& style) {
  std::vector<xlsx::BorderSpec> out;
  if (std::string c = colorValue(json::presentMember(style, "borderColor")); !c.empty()) {
    for (const char* side : {"left", "right", "top", "bottom"}) out.push_back({side, c, 1});
  }
  if (auto b = borderSpecValue(json::presentMember(style, "border"))) {
    for (const char* side : {"left", "right", "top", "bottom"}) out.push_back({side, b->second, b->first});
  }
  for (auto [key, side] : {std::pair{"borderTop", "top"}, std::pair{"borderRight", "right"},
                           std::pair{"borderBottom", "bottom"}, std::pair{"borderLeft", "left"}}) {
    if (auto b = borderSpecValue(json::presentMember(style, key))) out.push_back({side, b->second, b->first});
  }
  if (const json::Value* d = json::presentMember(style, "diagonalDown"); d != nullptr && d->isBool() && d->asBool()) {
    std::string c = colorValue(json::presentMember(style, "diagonalColor"));
    out.push_back({"diagonalDown", c.empty() ? "000000" : c, 1});
  }
  return out;
}

std::optional<xlsx::FontSpec> styleFont(const json::Object& style) {
  xlsx::FontSpec f;
  bool exists = false;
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
  if (const json::Value* v = json::presentMember(style, "strikeout"); v != nullptr && v->isBool() && v->asBool()) f.strike = true;
  exists = exists || f.strike || !f.underline.empty() || !f.color.empty() || !f.family.empty();
  if (!exists) return std::nullopt;
  return f;
}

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
  if (!align.horizontal.empty() || !align.vertical.empty() || align.wrapText || align.indent > 0) {
    if (align.indent < 0) align.indent = 0;
    spec.alignment = align;
  }
  if (const json::Value* v = json::presentMember(style, "numberFormat"); v != nullptr && v->isString()) {
    spec.numberFormat = v->asString();
  }
  spec.borders = styleBorders(style);
  return book.addStyle(spec);
}

Error applyStyle(xlsx::WorkbookWriter& book, xlsx::SheetWriter& sheet, std::string_view cell, const json::Object& style) {
  if (style.empty()) return Error();
  auto id = newStyleID(book, style);
  if (!id) return id.error();
  return sheet.setCellStyle(cell, *id);
}

}  // namespace tv::report
