// The style sheet of a template base: cell styles built from style objects
// and differential styles, appended; existing style numbers never change.
#include "report/compile/base_workbook.h"

#include <sstream>

#include "base/format.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"
#include "report/compile/base_xml.h"
#include "report/compile/style_build.h"
#include "report/validate/edit_rules.h"
#include "report/value_rules.h"
#include "xlsx/opc.h"
#include "xlsx/workbook_writer.h"

namespace tv::report {

using namespace basexml;

// The part is looked up before it is parsed, so that a base without styles gets a message of its
// own.
Result<pugi::xml_node> BaseWorkbook::stylesRoot() {
  const std::string name = "xl/styles.xml";
  if (part(name) == nullptr) return Error::New("the template base has no style sheet (xl/styles.xml)");
  auto d = doc(name);
  if (!d) return d.error();
  return xlsx::rootElement(**d);
}

// Returns the position in the dxfs list, which is the number a conditional rule stores as its
// dxfId. Either colour may be empty and is then left out.
Result<int64_t> BaseWorkbook::addDiffStyle(const std::string& fontColor, const std::string& fillColor) {
  auto root = stylesRoot();
  if (!root) return root.error();
  const std::string px = prefixOf(*root);
  pugi::xml_node dxfs = orderedChild(*root, "dxfs", stylesOrder());
  pugi::xml_document scratch;
  pugi::xml_node dxf = scratch.append_child((px + "dxf").c_str());
  if (!fontColor.empty()) {
    // Six digits get an opaque alpha in front, so FF0000 becomes FFFF0000. Longer values are taken
    // as they are.
    dxf.append_child((px + "font").c_str()).append_child((px + "color").c_str()).append_attribute("rgb").set_value(
        (fontColor.size() == 6 ? "FF" + fontColor : fontColor).c_str());
  }
  if (!fillColor.empty()) {
    const std::string c = fillColor.size() == 6 ? "FF" + fillColor : fillColor;
    pugi::xml_node pf = dxf.append_child((px + "fill").c_str()).append_child((px + "patternFill").c_str());
    pf.append_attribute("patternType").set_value("solid");
    pf.append_child((px + "fgColor").c_str()).append_attribute("rgb").set_value(c.c_str());
    // In a differential style the background colour is what shows for a solid fill, unlike in a
    // cell style, so both colours are set.
    pf.append_child((px + "bgColor").c_str()).append_attribute("rgb").set_value(c.c_str());
  }
  return appendOnce(dxfs, dxf);
}

namespace {

// The n-th element child with this local name.
pugi::xml_node nth(pugi::xml_node parent, std::string_view local, int64_t n) {
  // A number outside the list gives an empty node, which callers take as a sign to start from a
  // new element.
  if (n < 0) return pugi::xml_node();
  std::vector<pugi::xml_node> all = xlsx::childrenByLocal(parent, local);
  return n < int64_t(all.size()) ? all[size_t(n)] : pugi::xml_node();
}

std::string xmlText(pugi::xml_node n) {
  std::ostringstream out;
  // Raw output adds no indentation, so the text can serve as a key for comparing elements. Equal
  // content with its attributes in another order counts as different.
  n.print(out, "", pugi::format_raw);
  return out.str();
}

int64_t appendCounted(pugi::xml_node list, pugi::xml_node item) {
  // The index is the number of elements before the append, counted anew and not taken from the
  // count attribute. With 3 fonts the new one is number 3 and count becomes 4.
  const int64_t n = int64_t(xlsx::childrenByLocal(list, xlsx::localName(item)).size());
  list.append_copy(item);
  attrOf(list, "count").set_value(n + 1);
  return n;
}

void setFlag(pugi::xml_node font, std::string_view local, bool on) {
  // Off is written by leaving the element out. Removing it first also avoids a second one when it
  // is switched on.
  removeChildren(font, local);
  if (on) font.append_child((prefixOf(font) + std::string(local)).c_str());
}

pugi::xml_node valChild(pugi::xml_node font, std::string_view local) {
  if (pugi::xml_node c = xlsx::childByLocal(font, local)) return c;
  return font.append_child((prefixOf(font) + std::string(local)).c_str());
}

}  // namespace

Result<int64_t> BaseWorkbook::styleFor(int64_t base, const json::Object& style, bool merge) {
  // Cells of one range mostly share their style: each distinct start is
  // built once.
  const std::string memoKey = sprintf("%d|%t|", merge ? base : -1, merge) + json::writeCompact(json::Value(style));
  if (auto it = memo_.find(memoKey); it != memo_.end()) return it->second;
  auto built = buildStyle(base, style, merge);
  // Errors are not remembered, so a faulty style is tried and reported again.
  if (built) memo_.emplace(memoKey, *built);
  return built;
}

// Builds the new xf in a scratch document, as a copy of the base style when merging, and gives it
// the numbers of the font, fill and border it needs. Since the copy is what changes, cells that
// use the base style keep their look. Parts the style does not mention keep what the xf started
// with.
Result<int64_t> BaseWorkbook::buildStyle(int64_t base, const json::Object& style, bool merge) {
  auto root = stylesRoot();
  if (!root) return root.error();
  const std::string px = prefixOf(*root);
  pugi::xml_node xfs = orderedChild(*root, "cellXfs", stylesOrder());
  pugi::xml_document scratch;
  pugi::xml_node xf;
  if (pugi::xml_node from = merge ? nth(xfs, "xf", base) : pugi::xml_node()) {
    xf = scratch.append_copy(from);
  } else {
    xf = scratch.append_child((px + "xf").c_str());
    for (const char* a : {"numFmtId", "fontId", "fillId", "borderId", "xfId"}) xf.append_attribute(a).set_value("0");
  }

  // Font.
  const std::optional<xlsx::FontSpec> f = styleFont(style);
  if (f) {
    pugi::xml_node fonts = orderedChild(*root, "fonts", stylesOrder());
    // Without merging the start is font 0, the workbook's default, so a style that just asks for
    // bold keeps the usual face and size.
    pugi::xml_node from = nth(fonts, "font", merge ? xf.attribute("fontId").as_llong() : 0);
    pugi::xml_document fd;
    pugi::xml_node font = from ? fd.append_copy(from) : fd.append_child((px + "font").c_str());
    if (f->bold) setFlag(font, "b", *f->bold);
    if (f->italic) setFlag(font, "i", *f->italic);
    if (f->strike) setFlag(font, "strike", true);
    if (!f->underline.empty()) {
      removeChildren(font, "u");
      pugi::xml_node u = font.append_child((px + "u").c_str());
      // An underline element without val means single.
      if (f->underline == "double") u.append_attribute("val").set_value("double");
    }
    if (f->size) attrOf(valChild(font, "sz"), "val").set_value(json::formatDouble(*f->size).c_str());
    if (!f->color.empty()) {
      // The old element may hold a theme colour or tint, which must not remain beside the new rgb
      // value.
      removeChildren(font, "color");
      font.append_child((px + "color").c_str()).append_attribute("rgb").set_value(xlsx::argbColor(f->color).c_str());
    }
    if (!f->family.empty()) {
      attrOf(valChild(font, "name"), "val").set_value(f->family.c_str());
      // A scheme ties the font to the theme, which could override the family just set.
      removeChildren(font, "scheme");
    }
    attrOf(xf, "fontId").set_value(appendOnce(fonts, font));
    attrOf(xf, "applyFont").set_value("1");
  }

  // Fill.
  if (const std::string c = colorValue(json::presentMember(style, "backgroundColor")); !c.empty()) {
    pugi::xml_node fills = orderedChild(*root, "fills", stylesOrder());
    pugi::xml_document fd;
    pugi::xml_node fill = fd.append_child((px + "fill").c_str());
    pugi::xml_node pf = fill.append_child((px + "patternFill").c_str());
    pf.append_attribute("patternType").set_value("solid");
    pf.append_child((px + "fgColor").c_str()).append_attribute("rgb").set_value(xlsx::argbColor(c).c_str());
    // In a cell style a solid fill shows its foreground colour. The background just gets the
    // customary system index.
    pf.append_child((px + "bgColor").c_str()).append_attribute("indexed").set_value("64");
    attrOf(xf, "fillId").set_value(appendOnce(fills, fill));
    attrOf(xf, "applyFill").set_value("1");
  }

  // Alignment.
  auto horizontal = canonicalEnum(style, "horizontalAlignment", horizontalAlignments());
  if (!horizontal) return horizontal.error();
  auto vertical = canonicalEnum(style, "verticalAlignment", verticalAlignments());
  if (!vertical) return vertical.error();
  const json::Value* wrap = json::presentMember(style, "wrapText");
  const int64_t indent = lenientIntOption(style, "indent");
  // The alignment is left alone unless the style sets some part of it. An indent of 0 does not
  // count, so it does not clear one taken from the base.
  if (!horizontal->empty() || !vertical->empty() || (wrap != nullptr && wrap->isBool()) || indent > 0) {
    pugi::xml_node al = xlsx::childByLocal(xf, "alignment");
    // The alignment has to come before the other children an xf can have, such as protection.
    if (!al) al = xf.prepend_child((px + "alignment").c_str());
    if (!horizontal->empty()) attrOf(al, "horizontal").set_value(horizontal->c_str());
    if (!vertical->empty()) attrOf(al, "vertical").set_value(vertical->c_str());
    if (wrap != nullptr && wrap->isBool()) attrOf(al, "wrapText").set_value(wrap->asBool() ? "1" : "0");
    if (indent > 0) attrOf(al, "indent").set_value(indent);
    attrOf(xf, "applyAlignment").set_value("1");
  }

  // Number format.
  if (const json::Value* v = json::presentMember(style, "numberFormat"); v != nullptr && v->isString() && !v->asString().empty()) {
    const std::string& code = v->asString();
    pugi::xml_node fmts = orderedChild(*root, "numFmts", stylesOrder());
    // Numbers below 164 are kept for built-in formats, so the search starts at 163 and the first
    // own format gets 164. If 170 is the highest in use, the next is 171. A format with the same
    // code is reused.
    int64_t id = -1, top = 163;
    for (pugi::xml_node n : xlsx::childrenByLocal(fmts, "numFmt")) {
      top = std::max<int64_t>(top, n.attribute("numFmtId").as_llong());
      if (code == n.attribute("formatCode").value()) id = n.attribute("numFmtId").as_llong();
    }
    if (id < 0) {
      id = top + 1;
      pugi::xml_node n = fmts.append_child((px + "numFmt").c_str());
      n.append_attribute("numFmtId").set_value(id);
      n.append_attribute("formatCode").set_value(code.c_str());
      attrOf(fmts, "count").set_value(int64_t(xlsx::childrenByLocal(fmts, "numFmt").size()));
    }
    attrOf(xf, "numFmtId").set_value(id);
    attrOf(xf, "applyNumberFormat").set_value("1");
  }

  // Borders, merged by side.
  const std::vector<xlsx::BorderSpec> sides = styleBorders(style);
  if (!sides.empty()) {
    pugi::xml_node borders = orderedChild(*root, "borders", stylesOrder());
    // When merging, the sides that the style does not name keep the lines of the base style.
    pugi::xml_node from = merge ? nth(borders, "border", xf.attribute("borderId").as_llong()) : pugi::xml_node();
    pugi::xml_document bd;
    pugi::xml_node border = from ? bd.append_copy(from) : bd.append_child((px + "border").c_str());
    static const std::vector<std::string_view> order = {"start", "left", "end", "right", "top", "bottom",
                                                        "diagonal", "vertical", "horizontal"};
    for (const xlsx::BorderSpec& b : sides) {
      std::string local = b.side == "diagonalDown" ? "diagonal" : b.side;
      // Some files call the left and right sides start and end. The name already in use is kept,
      // or the border would describe one side twice.
      if (local == "left" && xlsx::childByLocal(border, "start")) local = "start";
      if (local == "right" && xlsx::childByLocal(border, "end")) local = "end";
      pugi::xml_node side = orderedChild(border, local, order);
      while (side.first_child()) side.remove_child(side.first_child());
      while (side.first_attribute()) side.remove_attribute(side.first_attribute());
      // The side was emptied first, so no old colour attribute mixes with the new one. An unknown
      // style name becomes thin.
      side.append_attribute("style").set_value(
          borderStyleNames().count(b.style) ? borderStyleNames().at(b.style).c_str() : "thin");
      side.append_child((px + "color").c_str()).append_attribute("rgb").set_value(xlsx::argbColor(b.color).c_str());
      // The line itself is the diagonal element; its direction is an attribute of the border.
      if (b.side == "diagonalDown") attrOf(border, "diagonalDown").set_value("1");
    }
    // Sides that are still missing are added empty, in the fixed order.
    for (std::string_view local : {"left", "right", "top", "bottom", "diagonal"}) {
      if (local == "left" && xlsx::childByLocal(border, "start")) continue;
      if (local == "right" && xlsx::childByLocal(border, "end")) continue;
      orderedChild(border, local, order);
    }
    attrOf(xf, "borderId").set_value(appendOnce(borders, border));
    attrOf(xf, "applyBorder").set_value("1");
  }

  // The text holds the final font, fill and border numbers, so styles that were described
  // differently but come out alike share one entry. The limit is checked after this, because a
  // reused style adds nothing.
  const std::string key = xmlText(xf);
  auto it = xfIndex_.find(key);
  if (it != xfIndex_.end()) return it->second;
  if (int64_t(xlsx::childrenByLocal(xfs, "xf").size()) >= kMaxCellStyles) {
    return errorf("the workbook holds too many distinct cell styles (limit %d)", kMaxCellStyles);
  }
  const int64_t id = appendCounted(xfs, xf);
  xfIndex_.emplace(key, id);
  return id;
}

int64_t BaseWorkbook::appendOnce(pugi::xml_node list, pugi::xml_node item) {
  // One index serves fonts, fills, borders and differential styles, and the element name at the
  // front keeps their keys apart. The stored positions hold as long as nothing is removed from
  // these lists or reordered.
  const std::string key = std::string(xlsx::localName(item)) + "|" + xmlText(item);
  if (auto it = partIndex_.find(key); it != partIndex_.end()) return it->second;
  const int64_t id = appendCounted(list, item);
  partIndex_.emplace(key, id);
  return id;
}

}  // namespace tv::report
