// The table of style settings and the walk that names what it leaves out.
#include "report/decompile/style_settings.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "xlsx/opc.h"

namespace tv::report {

namespace {

using U = styleSettingUse;

styleSetting attr(std::string_view element, std::string_view name, U use = U::Read) {
  return styleSetting{element, name, false, use, "", "", "", ""};
}
// An attribute that says nothing at this value.
styleSetting neutralAttr(std::string_view element, std::string_view name, std::string_view neutral) {
  return styleSetting{element, name, false, U::Neutral, "", "", neutral, neutral};
}
styleSetting child(std::string_view element, std::string_view name, std::string_view walk = "", U use = U::Read) {
  return styleSetting{element, name, true, use, walk, "", "", ""};
}
// A child whose attribute `valueAttr` says nothing at `neutral`.
styleSetting neutralChild(std::string_view element, std::string_view name, std::string_view valueAttr,
                          std::string_view absent, std::string_view neutral) {
  return styleSetting{element, name, true, U::Neutral, "", valueAttr, absent, neutral};
}

std::string comparable(std::string_view text) { return xlsx::normalizeXMLBool(text); }

const styleSetting* findSetting(std::string_view element, std::string_view name, bool isChild) {
  using key = std::tuple<std::string_view, std::string_view, bool>;
  static const std::map<key, const styleSetting*> index = [] {
    std::map<key, const styleSetting*> m;
    for (const styleSetting& s : styleSettings()) m.emplace(key{s.element, s.name, s.child}, &s);
    return m;
  }();
  auto it = index.find(key{element, name, isChild});
  return it == index.end() ? nullptr : it->second;
}

void add(std::vector<std::string>& out, std::string text) {
  if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
}

}  // namespace

const std::vector<styleSetting>& styleSettings() {
  static const std::vector<styleSetting> table = {
      // A cell format, and the format of a named cell style.
      attr("xf", "numFmtId"),
      attr("xf", "fontId"),
      attr("xf", "fillId"),
      attr("xf", "borderId"),
      attr("xf", "xfId"),  // the named cell style: named as lossy unless it is Normal
      attr("xf", "applyNumberFormat", U::Bookkeeping),
      attr("xf", "applyFont", U::Bookkeeping),
      attr("xf", "applyFill", U::Bookkeeping),
      attr("xf", "applyBorder", U::Bookkeeping),
      attr("xf", "applyAlignment", U::Bookkeeping),
      attr("xf", "applyProtection", U::Bookkeeping),
      neutralAttr("xf", "quotePrefix", "false"),
      neutralAttr("xf", "pivotButton", "false"),
      child("xf", "alignment", "alignment"),
      child("xf", "protection", "protection"),

      attr("alignment", "horizontal"),
      attr("alignment", "vertical"),
      attr("alignment", "wrapText"),
      attr("alignment", "indent"),
      attr("alignment", "textRotation"),
      attr("alignment", "shrinkToFit"),
      attr("alignment", "readingOrder"),
      attr("alignment", "relativeIndent"),
      attr("alignment", "justifyLastLine"),

      attr("protection", "locked"),
      attr("protection", "hidden"),

      child("font", "b"),
      child("font", "i"),
      child("font", "strike"),
      child("font", "u"),
      child("font", "vertAlign"),
      child("font", "sz"),
      child("font", "color", "color"),
      child("font", "name"),
      child("font", "charset"),
      // The family class and the theme font scheme only help find a font
      // by its name, which is read.
      child("font", "family", "", U::Bookkeeping),
      child("font", "scheme", "", U::Bookkeeping),
      neutralChild("font", "condense", "val", "true", "false"),
      neutralChild("font", "extend", "val", "true", "false"),
      neutralChild("font", "outline", "val", "true", "false"),
      neutralChild("font", "shadow", "val", "true", "false"),

      // A colour reference (font, fill and border colours).
      attr("color", "rgb"),
      attr("color", "theme"),
      attr("color", "indexed"),
      attr("color", "tint"),
      attr("color", "auto"),

      child("fill", "patternFill", "patternFill"),
      child("fill", "gradientFill"),  // named as a gradient fill, whatever it holds
      attr("patternFill", "patternType"),
      child("patternFill", "fgColor", "color"),
      // A differential format's solid fill takes it; in a cell format it
      // shows only in the patterned fills, which are named whole.
      child("patternFill", "bgColor", "color"),

      attr("border", "diagonalUp"),
      attr("border", "diagonalDown"),
      // Whether a range's outline takes the border: nothing a single
      // cell's format shows.
      attr("border", "outline", U::Bookkeeping),
      child("border", "left", "borderLine"),
      child("border", "right", "borderLine"),
      child("border", "top", "borderLine"),
      child("border", "bottom", "borderLine"),
      child("border", "diagonal", "borderLine"),
      neutralChild("border", "start", "style", "none", "none"),
      neutralChild("border", "end", "style", "none", "none"),
      neutralChild("border", "vertical", "style", "none", "none"),
      neutralChild("border", "horizontal", "style", "none", "none"),
      attr("borderLine", "style"),
      child("borderLine", "color", "color"),

      attr("numFmt", "numFmtId"),
      attr("numFmt", "formatCode"),

      // A differential format (the look of a conditional format's rule).
      child("dxf", "font", "font"),
      child("dxf", "numFmt", "numFmt"),
      child("dxf", "fill", "fill"),
      child("dxf", "alignment", "alignment"),
      child("dxf", "border", "border"),
      child("dxf", "protection", "protection"),
  };
  return table;
}

void uncarriedStyleSettings(const pugi::xml_node& node, std::string_view element, std::vector<std::string>& out) {
  const std::string here(xlsx::localName(node));
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view qualified = a.name();
    if (qualified == "xmlns" || qualified.starts_with("xmlns:")) continue;
    const std::string_view name = xlsx::localName(a);
    const styleSetting* s = findSetting(element, name, false);
    if (s == nullptr || (s->use == U::Neutral && comparable(a.value()) != comparable(s->neutral))) {
      add(out, here + " " + std::string(name));
    }
  }
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = xlsx::localName(c);
    const styleSetting* s = findSetting(element, name, true);
    if (s == nullptr) {
      add(out, here + " " + std::string(name));
      continue;
    }
    if (s->use == U::Neutral) {
      pugi::xml_attribute v = xlsx::attributeByLocal(c, s->valueAttr);
      const std::string value = comparable(v.empty() ? s->absent : std::string_view(v.value()));
      if (value != comparable(s->neutral)) add(out, here + " " + std::string(name));
    } else if (s->use == U::Read && !s->walk.empty()) {
      uncarriedStyleSettings(c, s->walk, out);
    }
  }
}

}  // namespace tv::report
