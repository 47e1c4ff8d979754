/*
 * Writes the page.js script of a decoded page: the definitions of its layout components, then one
 * createPage call chain, then the registration. renderCheckoutPageJS first takes out of the layout
 * setting what a script cannot carry, and pageText builds the text. The renderer gives a component
 * its variable name while writing its definition, and the chain looks these names up, so
 * definitions have to be rendered before the chain. A component that cannot be expressed ends in
 * an error, while layout setting members that cannot be written are left to the base page with a
 * note in the script.
 */
#include "checkout/page_script.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/format.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/unicode.h"
#include "convert/page/stored_form.h"
#include "scripttext/script_constants.h"
#include "scripttext/script_text.h"

namespace tv::checkout {

using scripttext::checkoutCompactJSON;
using scripttext::scriptStringLiteral;

// The layout item reader of the page answer.
Error decodeJSON(const json::Value& v, checkoutLayoutItem& out);

// Both layout and cdIds are read here whatever the component is. Which of them must be filled
// depends on where the component stands, so that is checked at rendering: a group on the canvas
// needs layout, a selector group of the filter panel needs cdIds.
Error decodeJSON(const json::Value& v, checkoutLayoutItemMapEntry& out) {
  const json::Object* o = nullptr;
  if (Error e = json::recordObject(v, "checkoutLayoutItemMapEntry", o)) return e;
  json::FieldReader r(o, "checkoutLayoutItemMapEntry");
  r.str("name", out.Name).object("style", out.Style).recordList("layout", out.Layout).strList("cdIds", out.CdIDs);
  return r.error();
}

// An empty panel ID or layout passes here; renderTab refuses it, where the page and the tab can be
// named in the error.
Error decodeJSON(const json::Value& v, checkoutTabPanel& out) {
  const json::Object* o = nullptr;
  if (Error e = json::recordObject(v, "checkoutTabPanel", o)) return e;
  json::FieldReader r(o, "checkoutTabPanel");
  r.str("i", out.I).str("name", out.Name).recordList("layout", out.Layout);
  return r.error();
}

// The tab's own layoutItemMap is kept as a plain object, not decoded into entries: renderTab
// writes it back whole through setRawLayoutItemMap.
Error decodeJSON(const json::Value& v, checkoutTabMapEntry& out) {
  const json::Object* o = nullptr;
  if (Error e = json::recordObject(v, "checkoutTabMapEntry", o)) return e;
  json::FieldReader r(o, "checkoutTabMapEntry");
  r.str("tabId", out.TabID)
      .recordList("panelList", out.PanelList)
      .object("panelStyle", out.PanelStyle)
      .object("style", out.Style)
      .object("layoutItemMap", out.LayoutItemMap);
  return r.error();
}

namespace {

constexpr std::string_view kBasePath = ".tarnvue/base/page.json";
constexpr std::string_view kCanvas = "canvas";
constexpr std::string_view kFilterPanel = "filterPanel";

// substr cuts the count to what is there, so a text shorter than the prefix compares unequal and
// needs no length check.
bool hasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool isBlank(std::string_view s) { return unicode::trimSpace(s).empty(); }

// A number a script cannot carry: its text reads as no finite double, or
// as zero while it is not a zero. Written into a script it would come back
// as another number (or as none at all).
bool uncarriedNumber(const json::Value& v) {
  if (!v.isNumber()) return false;
  const double d = v.asDouble();
  // A number text such as 1e999 is valid JSON but lies beyond the range of a double.
  if (!std::isfinite(d)) return true;
  if (d != 0 || v.kind() != json::Kind::Number) return false;
  const json::Text text = v.numberText();
  // The exponent is cut off before looking for a digit other than 0. 1e-999 reads as 0 but has the
  // digit 1, so it is reported; 0e5 has its 5 in the exponent alone and is a true zero. Without an
  // exponent the position is npos and the whole text is searched.
  const size_t exponent = text.find_first_of("eE");
  return text.substr(0, exponent).find_first_of("123456789") != std::string_view::npos;
}

// A key that a script's page setting refuses, since in a script it would
// reach the object's prototype rather than be a member of its own.
bool refusedSettingKey(std::string_view key) {
  return key == "__proto__" || key == "prototype" || key == "constructor";
}

// Whether the value is or holds what a script cannot carry back: a number
// it would read as another, or a member under a key it refuses.
bool holdsUncarried(const json::Value& v) {
  // Lists and objects are searched to any depth and the first hit ends the search. Empty ones hold
  // nothing to refuse and count as carried.
  if (v.isArray()) {
    for (const json::Value& item : v.asArray()) {
      if (holdsUncarried(item)) return true;
    }
    return false;
  }
  if (v.isObject()) {
    for (const auto& [key, member] : v.asObject()) {
      if (refusedSettingKey(key.view()) || holdsUncarried(member)) return true;
    }
    return false;
  }
  return uncarriedNumber(v);
}

// The layout setting as page.js lays it over the base page's: a member
// that is or holds what a script cannot carry is left out, and the base,
// which holds that member as stored, gives it (a list is laid over whole,
// so one such value leaves the whole list to the base).
json::Object carriedLayoutSetting(const json::Object& setting) {
  // The copy takes over whether the source is a record; nested copies do the same through the
  // recursion.
  json::Object out = setting.isRecord() ? json::Object::record() : json::Object();
  for (const auto& [key, member] : setting) {
    if (refusedSettingKey(key.view())) continue;
    if (member.isObject()) {
      // An object is thinned out member by member, not dropped whole: {"a":{"b":1,"c":1e999}}
      // becomes {"a":{"b":1}}. When nothing is left, as with {"a":{"c":1e999}}, the key a goes
      // too. An object stored empty takes the first branch and stays.
      if (!holdsUncarried(member)) {
        out.set(key, member);
      } else if (json::Object inner = carriedLayoutSetting(member.asObject()); !inner.empty()) {
        out.set(key, json::Value(std::move(inner)));
      }
    } else if (!holdsUncarried(member)) {
      out.set(key, member);
    }
  }
  return out;
}

// An absent object is written as an empty one, so the setters fed from here get an object argument
// in either case.
std::string objectJSON(const std::optional<json::Object>& o) {
  return checkoutCompactJSON(o ? json::Value(*o) : json::Value(json::Object()));
}

// Decodes the object under key into entries by component ID. An absent or null key gives an empty
// map, another kind is an error, and one bad entry fails the whole map with its ID in the message.
// The decodeJSON overload is chosen by Entry, so a new entry type needs its reader in this
// namespace.
template <class Entry>
Result<std::map<std::string, Entry>> decodeComponentMap(const json::Object& meta, std::string_view key) {
  std::map<std::string, Entry> out;
  const json::Value* v = meta.find(key);
  if (v == nullptr || v->isNull()) return out;
  if (!v->isObject()) return errorf("decode %s: expected object, got %s", key, json::kindName(*v));
  for (const auto& [id, raw] : v->asObject()) {
    Entry entry;
    if (Error e = decodeJSON(raw, entry)) return errorf("decode %s: entry %q: %w", key, id, e);
    out[id] = std::move(entry);
  }
  return out;
}

// A whole number within [lo, hi].
std::optional<int64_t> wholeIn(const json::Value* v, int64_t lo, int64_t hi) {
  if (v == nullptr || !v->isNumber()) return std::nullopt;
  const double d = v->asDouble();
  // The test is made on the double, so 12.0 counts as whole just as 12 does; with bounds 9 and 20,
  // both 12.5 and 21 give none. It has to come before the cast, because casting a double that
  // int64_t cannot hold is undefined.
  if (!std::isfinite(d) || d != std::trunc(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi)) {
    return std::nullopt;
  }
  return static_cast<int64_t>(d);
}

// A null pointer or a value that is no object gives null, so lookups can be nested over stored
// settings without checking each level.
const json::Value* member(const json::Value* v, std::string_view key) {
  return v != nullptr && v->isObject() ? v->asObject().find(key) : nullptr;
}

// The stored text when it is one of the choices.
std::optional<std::string> oneOf(const json::Value* v, std::initializer_list<std::string_view> choices) {
  if (v == nullptr || !v->isString()) return std::nullopt;
  for (std::string_view c : choices) {
    if (v->asString() == c) return v->asString();
  }
  return std::nullopt;
}

// The stored text, untrimmed, when it holds more than white space.
std::optional<std::string> nonBlankText(const json::Value* v) {
  if (v == nullptr || !v->isString() || isBlank(v->asString())) return std::nullopt;
  return v->asString();
}

// The target goes in as it is: callers pass a quoted card ID for placeCard, or the bare variable
// name of a component, as in .placeTab(tab_a, 0, 3, 12, 6). The line has no line break or
// semicolon, since callers join lines in different ways.
std::string placeLine(std::string_view indent, std::string_view method, std::string_view target,
                      const checkoutLayoutItem& item) {
  return sprintf("%s.%s(%s, %d, %d, %d, %d)", indent, method, target, item.X, item.Y, item.W, item.H);
}

}  // namespace

Result<std::map<std::string, checkoutLayoutItemMapEntry>> decodeCheckoutLayoutItemMap(const json::Object& meta) {
  return decodeComponentMap<checkoutLayoutItemMapEntry>(meta, "layoutItemMap");
}

Result<std::map<std::string, checkoutTabMapEntry>> decodeCheckoutTabMap(const json::Object& meta) {
  return decodeComponentMap<checkoutTabMapEntry>(meta, "tabMap");
}

// Goes by the prefix alone; an ID without one of these is taken for a card and written with
// placeCard. panel_ counts as a component so that it is refused, not placed as a card: neither the
// page root nor a nested layout accepts it.
bool isCheckoutLayoutComponentID(std::string_view id) {
  for (std::string_view prefix : {"tab_", "areaTitle_", "cardGroup_", "selGroup_", "panel_"}) {
    if (hasPrefix(id, prefix)) return true;
  }
  return false;
}

// Gives the page method that places a component at the root. The prefixes must stay in step with
// those renderRootComponent can define; panel_ is left to the error.
Result<std::string> checkoutRootComponentPlaceMethod(std::string_view id) {
  if (hasPrefix(id, "tab_")) return std::string("placeTab");
  if (hasPrefix(id, "areaTitle_")) return std::string("placeAreaTitle");
  if (hasPrefix(id, "cardGroup_")) return std::string("placeCardGroup");
  if (hasPrefix(id, "selGroup_")) return std::string("placeSelectorGroup");
  return errorf("unsupported root layout component %q", id);
}

// Turns a component ID into a JavaScript variable name. A run of other characters becomes one
// underscore and underscores at both ends are cut: "tab_x--1." turns into tab_x_1_ and then
// tab_x_1. Bytes of non-ASCII letters count as other characters. Different IDs can give the same
// name; uniqueComponentVarName keeps them apart.
std::string checkoutJSIdentifier(std::string_view id) {
  std::string out;
  bool inRun = false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    if (ok) {
      out += c;
      inRun = false;
    } else if (!inRun) {
      out += '_';
      inRun = true;
    }
  }
  const size_t first = out.find_first_not_of('_');
  // Nothing but underscores, or an empty ID, leaves no name to trim, so a fixed one is used.
  if (first == std::string::npos) return "component";
  out = out.substr(first, out.find_last_not_of('_') + 1 - first);
  // A JavaScript identifier cannot begin with a digit: "9-a" gives component_9_a.
  if (out[0] >= '0' && out[0] <= '9') out = "component_" + out;
  return out;
}

std::string checkoutComponentName(const json::Object& style, std::string_view entryName, std::string_view id) {
  return convert::shownComponentName(style, entryName, id);
}

// Takes over the font members that have a usable value and silently drops the others, so
// {"fontSize":8,"bold":true} gives {"bold":true}. When none is left the result is none, not an
// empty object, and the caller writes no font. The two switches say whether color and underline
// belong to the font being read.
std::optional<json::Object> checkoutFilterPanelFont(const json::Value* value, bool withColor, bool withUnderline) {
  if (value == nullptr || !value->isObject()) return std::nullopt;
  json::Object font;
  if (auto family = nonBlankText(member(value, "fontFamily"))) font.set("fontFamily", *family);
  if (auto size = wholeIn(member(value, "fontSize"), 9, 20)) font.set("fontSize", json::Value(static_cast<double>(*size)));
  if (withColor) {
    if (auto color = nonBlankText(member(value, "color"))) font.set("color", *color);
  }
  std::vector<const char*> flags = {"bold", "italic"};
  if (withUnderline) flags.push_back("underline");
  for (const char* key : flags) {
    const json::Value* v = member(value, key);
    if (v != nullptr && v->isBool()) font.set(key, *v);
  }
  if (font.empty()) return std::nullopt;
  return font;
}

// Unlike the font, the image is taken whole or not at all: a blank url, or a source or render type
// that is not a whole number from 1 to 3, gives none. A null value ends there too, since member
// passes null on.
std::optional<json::Object> checkoutFilterPanelBackgroundImage(const json::Value* value) {
  auto url = nonBlankText(member(value, "url"));
  auto source = wholeIn(member(value, "sourceType"), 1, 3);
  auto render = wholeIn(member(value, "renderType"), 1, 3);
  if (!url || !source || !render) return std::nullopt;
  json::Object image;
  image.set("renderType", json::Value(static_cast<double>(*render)));
  image.set("sourceType", json::Value(static_cast<double>(*source)));
  image.set("url", *url);
  return image;
}

// Translates the stored filter panel settings into the option names of setFilterPanelLayout.
// Options are judged one by one and an unknown value is left out without an error:
// {"layoutType":"grid","selPadding":"huge"} gives {"type":"grid"}. The flag tells whether there is
// an option at all; without one pageText writes no call.
std::pair<json::Object, bool> checkoutFilterPanelLayoutFromSettings(const json::Object& settings) {
  json::Object out = json::Object::record();
  auto get = [&](std::string_view key) { return settings.find(key); };
  if (auto v = oneOf(get("layoutType"), {"grid", "paragraph"})) out.set("type", *v);
  if (auto v = oneOf(get("selPadding"), {"small", "middle", "large"})) out.set("spacing", *v);
  if (const json::Value* pv = get("paddingValue"); pv != nullptr && pv->isObject()) {
    json::Object padding;
    // Sides stand for themselves: top 8 with left 40 gives a padding of top alone, because 40 is
    // above 32.
    for (const char* side : {"top", "right", "bottom", "left"}) {
      if (auto n = wholeIn(pv->asObject().find(side), 0, 32)) padding.set(side, json::Value(static_cast<double>(*n)));
    }
    if (!padding.empty()) out.set("padding", json::Value(std::move(padding)));
  }
  const json::Value* selName = get("selName");
  if (auto v = oneOf(member(selName, "position"), {"top", "left"})) out.set("labelPosition", *v);
  if (auto f = checkoutFilterPanelFont(member(selName, "font"), true, true)) out.set("labelFont", json::Value(*f));
  const json::Value* selStyle = get("selStyle");
  if (auto v = oneOf(member(selStyle, "variant"), {"borderless", "outlined", "filled"})) out.set("controlStyle", *v);
  if (auto f = checkoutFilterPanelFont(member(selStyle, "font"), true, false)) out.set("controlFont", json::Value(*f));
  const json::Value* opStyle = get("opStyle");
  if (auto v = oneOf(member(opStyle, "order"), {"left", "right"})) out.set("actionOrder", *v);
  if (auto v = nonBlankText(get("button"))) out.set("buttonColor", *v);
  // The button font is read without a color. The buttonColor option comes from the top-level key
  // button, not from opStyle.
  if (auto f = checkoutFilterPanelFont(member(opStyle, "font"), false, true)) out.set("buttonFont", json::Value(*f));
  if (auto v = nonBlankText(get("background"))) out.set("backgroundColor", *v);
  if (const json::Value* v = get("backgroundImageEnabled"); v != nullptr && v->isBool()) {
    out.set("backgroundImageEnabled", *v);
  }
  if (auto img = checkoutFilterPanelBackgroundImage(get("backgroundImage"))) {
    out.set("backgroundImage", json::Value(*img));
  }
  // Has to be read before the return, which moves out away.
  const bool any = !out.empty();
  return {std::move(out), any};
}

// Adds one placeCard line per item, in stored order, to a chain that is still open. Each line
// brings its line break in front, so the text before it must end without one and the caller adds
// the closing semicolon. On an error the lines added so far stay in out, which is why callers pass
// a local text and join it to the definitions after success.
Error renderCheckoutLayoutChain(std::string& out, std::string_view indent,
                                const std::vector<checkoutLayoutItem>& items, std::string_view context) {
  for (const checkoutLayoutItem& item : items) {
    if (isCheckoutLayoutComponentID(item.I)) {
      return errorf(
          "checkout cannot safely decompile nested layout component %s in %s; layout components are only supported "
          "at page root",
          item.I, context);
    }
    out += "\n" + placeLine(indent, "placeCard", scriptStringLiteral(item.I), item);
  }
  return Error();
}

// ---- the renderer ------------------------------------------------------------------------------

Result<checkoutPageRenderer> checkoutPageRenderer::create(const checkoutPage& page) {
  // Both maps are decoded up front, so a malformed entry fails the page even when no layout item
  // refers to it.
  checkoutPageRenderer r(page);
  auto items = decodeCheckoutLayoutItemMap(page.Meta.Raw);
  if (!items) return items.error();
  auto tabs = decodeCheckoutTabMap(page.Meta.Raw);
  if (!tabs) return tabs.error();
  r.items_ = std::move(*items);
  r.tabs_ = std::move(*tabs);
  return r;
}

// Gives none for an ID that markComponent has not recorded, hence the need to render the
// definitions before asking.
std::optional<std::string> checkoutPageRenderer::identifierOf(const std::string& id) const {
  auto it = vars_.find(id);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

// Numbering starts at 2: tab_a-b and tab_a.b both reduce to tab_a_b, and the second becomes
// tab_a_b_2. The loop tests the numbered names too, so one already in use is passed over for the
// next.
std::string checkoutPageRenderer::uniqueComponentVarName(const std::string& id) {
  const std::string base = checkoutJSIdentifier(id);
  std::string name = base;
  for (int n = 2; used_.count(name) != 0; ++n) name = base + "_" + std::to_string(n);
  used_.insert(name);
  return name;
}

// Records where a component stands and gives its variable name, with true at the first sight of
// the ID and false at a repeat, so that callers define it once. The same ID on the canvas and in
// the filter panel is an error: one definition cannot serve both, as the canvas form is built from
// layout and the panel form from cdIds.
Result<std::pair<std::string, bool>> checkoutPageRenderer::markComponent(const std::string& id,
                                                                         const std::string& placement) {
  auto placed = placements_.find(id);
  if (placed != placements_.end()) {
    if (placed->second != placement) {
      return errorf(
          "page %s layout component %s appears as both %s and %s; checkout cannot safely decompile mixed placement",
          page_->Name, id, placed->second, placement);
    }
    return std::make_pair(vars_[id], false);
  }
  placements_[id] = placement;
  const std::string var = uniqueComponentVarName(id);
  vars_[id] = var;
  return std::make_pair(var, true);
}

// Canvas components come first, in the order of the sorted layout, then the selector groups of the
// filter layout. That order fixes both the order of the definitions and which of two clashing
// names gets a number. Other IDs in the filter layout need no definition and appear just in the
// setFilterLayout list.
Error checkoutPageRenderer::renderComponentDefinitions(const std::vector<checkoutLayoutItem>& sortedRoot) {
  for (const checkoutLayoutItem& item : sortedRoot) {
    if (!isCheckoutLayoutComponentID(item.I)) continue;
    if (Error e = renderRootComponent(item.I)) return e;
  }
  if (page_->Meta.FilterLayout) {
    for (const std::string& id : *page_->Meta.FilterLayout) {
      if (!hasPrefix(id, "selGroup_")) continue;
      if (Error e = renderFilterSelectorGroup(id)) return e;
    }
  }
  return Error();
}

Error checkoutPageRenderer::renderRootComponent(const std::string& id) {
  if (hasPrefix(id, "panel_")) {
    return errorf("page %s layout references unsupported layout component ID %q", page_->Name, id);
  }
  auto marked = markComponent(id, std::string(kCanvas));
  if (!marked) return marked.error();
  // The ID was met before and its definition stands already; pageText still writes a place line
  // for the repeat.
  if (!marked->second) return Error();
  const std::string& var = marked->first;
  if (hasPrefix(id, "tab_")) return renderTab(id, var);
  if (hasPrefix(id, "areaTitle_")) return renderAreaTitle(id, var);
  if (hasPrefix(id, "cardGroup_")) return renderCardGroup(id, var);
  if (hasPrefix(id, "selGroup_")) return renderCanvasSelectorGroup(id, var);
  // No ID that renderComponentDefinitions passes in gets this far today. It catches a prefix added
  // to isCheckoutLayoutComponentID without a branch here.
  return errorf("unsupported root layout component %q", id);
}

Error checkoutPageRenderer::renderAreaTitle(const std::string& id, const std::string& var) {
  auto it = items_.find(id);
  if (it == items_.end()) {
    return errorf("page %s root layout references areaTitle %s but layoutItemMap has no entry", page_->Name, id);
  }
  const checkoutLayoutItemMapEntry& entry = it->second;
  // Written straight into the definitions, because nothing after the lookup can fail. An area
  // title has no cards to place, so its chain closes at once with build().
  defs_ += "var " + var + " = createAreaTitle(" + scriptStringLiteral(checkoutComponentName(entry.Style, entry.Name, id)) +
           ")\n";
  defs_ += "    .setId(" + scriptStringLiteral(id) + ")\n";
  defs_ += "    .setRawStyle(" + objectJSON(entry.Style) + ")\n";
  defs_ += "    .build();\n\n";
  return Error();
}

// The shared form of card groups and canvas selector groups, which differ in the create call and
// the wording of errors. An entry without layout is refused, since there would be no cards to
// place in the group.
Error checkoutPageRenderer::renderGroup(const std::string& id, const std::string& var, std::string_view create,
                                        std::string_view kind, std::string_view noLayoutMessage) {
  auto it = items_.find(id);
  if (it == items_.end()) {
    return errorf("page %s root layout references %s %s but layoutItemMap has no entry", page_->Name, kind, id);
  }
  const checkoutLayoutItemMapEntry& entry = it->second;
  if (entry.Layout.empty()) return errorf("page %s %s %s %s", page_->Name, kind, id, noLayoutMessage);
  // Built apart from the definitions, as the chain below can fail halfway.
  std::string text = "var " + var + " = " + std::string(create) + "(" +
                     scriptStringLiteral(checkoutComponentName(entry.Style, entry.Name, id)) + ")\n";
  text += "    .setId(" + scriptStringLiteral(id) + ")\n";
  // No line break at the end here: the first line of the layout chain brings its own.
  text += "    .setRawStyle(" + objectJSON(entry.Style) + ")";
  if (Error e = renderCheckoutLayoutChain(text, "    ", entry.Layout, sprintf("%s %s", kind, id))) return e;
  defs_ += text + ";\n\n";
  return Error();
}

Error checkoutPageRenderer::renderCardGroup(const std::string& id, const std::string& var) {
  return renderGroup(id, var, "createCardGroup", "cardGroup", "has no layout; checkout cannot safely decompile it");
}

Error checkoutPageRenderer::renderCanvasSelectorGroup(const std::string& id, const std::string& var) {
  return renderGroup(id, var, "createSelectorGroup", "selectorGroup",
                     "has no canvas layout; checkout cannot safely decompile it");
}

// Defines a selector group of the filter panel from its card IDs, handed over as one list without
// positions. A group listed twice is defined once, and one that also stands on the canvas fails in
// markComponent.
Error checkoutPageRenderer::renderFilterSelectorGroup(const std::string& id) {
  auto marked = markComponent(id, std::string(kFilterPanel));
  if (!marked) return marked.error();
  if (!marked->second) return Error();
  auto it = items_.find(id);
  if (it == items_.end()) {
    return errorf("page %s filterLayout references selectorGroup %s but layoutItemMap has no entry", page_->Name, id);
  }
  const checkoutLayoutItemMapEntry& entry = it->second;
  if (entry.CdIDs.empty()) {
    return errorf("page %s filter selectorGroup %s has no cdIds; checkout cannot safely decompile it", page_->Name, id);
  }
  defs_ += "var " + marked->first + " = createSelectorGroup(" +
           scriptStringLiteral(checkoutComponentName(entry.Style, entry.Name, id)) + ")\n";
  defs_ += "    .setId(" + scriptStringLiteral(id) + ")\n";
  defs_ += "    .setRawStyle(" + objectJSON(entry.Style) + ")\n";
  defs_ += "    .addSelectors(" + checkoutCompactJSON(json::stringList(entry.CdIDs)) + ");\n\n";
  return Error();
}

// Defines a tab from its tabMap entry, with one addPanel call per panel in stored order. Tabs are
// not looked up in layoutItemMap as the other components are. As in renderGroup, the text is
// joined to the definitions after the last panel has succeeded.
Error checkoutPageRenderer::renderTab(const std::string& id, const std::string& var) {
  auto it = tabs_.find(id);
  if (it == tabs_.end()) {
    return errorf("page %s root layout references tab %s but tabMap has no entry", page_->Name, id);
  }
  const checkoutTabMapEntry& entry = it->second;
  // An empty tabId is accepted. A different one is refused because setId writes the map key, and
  // the stored tabId would be lost.
  if (!entry.TabID.empty() && entry.TabID != id) {
    return errorf("page %s tabMap[%s].tabId = %s; checkout expects the key and tabId to match", page_->Name, id,
                  entry.TabID);
  }
  if (entry.PanelList.empty()) {
    return errorf("page %s tab %s has no panelList; checkout cannot safely decompile it", page_->Name, id);
  }
  // Stands in for an absent style, as the name lookup needs an object. A tab entry has no name of
  // its own either, so an empty one is passed.
  const json::Object noStyle;
  std::string text = "var " + var + " = createTab(" +
                     scriptStringLiteral(checkoutComponentName(entry.Style ? *entry.Style : noStyle, "", id)) + ")\n";
  text += "    .setId(" + scriptStringLiteral(id) + ")\n";
  text += "    .setRawStyle(" + objectJSON(entry.Style) + ")\n";
  text += "    .setRawPanelStyle(" + objectJSON(entry.PanelStyle) + ")\n";
  text += "    .setRawLayoutItemMap(" + objectJSON(entry.LayoutItemMap) + ")";
  for (size_t p = 0; p < entry.PanelList.size(); ++p) {
    const checkoutTabPanel& panel = entry.PanelList[p];
    if (isBlank(panel.I)) return errorf("page %s tab %s panel[%d] has empty panel id", page_->Name, id, p);
    if (panel.Layout.empty()) {
      return errorf("page %s tab %s panel %s has no layout; checkout cannot safely decompile it", page_->Name, id,
                    panel.I);
    }
    // The panel's chain stands inside a callback: its ID first, then its cards at a deeper indent.
    // The closing lines after the chain end the statement and the callback.
    text += "\n    .addPanel(" + scriptStringLiteral(panel.Name) + ", function(panel) {\n";
    text += "        panel\n";
    text += "            .setId(" + scriptStringLiteral(panel.I) + ")";
    if (Error e = renderCheckoutLayoutChain(text, "            ", panel.Layout, sprintf("tab %s panel %s", id, panel.I))) {
      return e;
    }
    text += ";\n    })";
  }
  defs_ += text + ";\n\n";
  return Error();
}

// ---- the page script ---------------------------------------------------------------------------

namespace {

// Whether a build reads the setting back out of page.js: its export takes
// half of each bound of a run's at most, the rest of the page and its cards
// the other half.
bool readBack(const json::Object& setting) {
  scripttext::ExportCost cost;
  for (const auto& [key, member] : setting) {
    cost.addText(key);
    cost.add(member);
    // Asked after every member, so that a setting far past the bounds is given up early instead of
    // being counted to its end.
    if (!cost.fits(2, 2)) return false;
  }
  return true;
}

// page.js; `split` writes the layout setting split over functions of its
// own, for a setting too large to stand as one literal of one function.
// `leftOut`: members of the stored setting that a script cannot carry are
// not in `layoutSetting`.
Result<std::string> pageText(const checkoutPage& page, const json::Object& layoutSetting, bool leftOut, bool split) {
  // A renderer made afresh per call keeps a rendering with the other value of split from meeting
  // the names and placements of an earlier one.
  Result<checkoutPageRenderer> renderer = checkoutPageRenderer::create(page);
  if (!renderer) return renderer.error();
  const checkoutPageMeta& meta = page.Meta;

  std::vector<checkoutLayoutItem> items = meta.Layout;
  // Sorts a copy by row, then by column; items at the same place keep their stored order. Items at
  // x,y of 6,0 and 0,2 and 0,0 come out as 0,0 and 6,0 and 0,2.
  std::stable_sort(items.begin(), items.end(), [](const checkoutLayoutItem& a, const checkoutLayoutItem& b) {
    return a.Y != b.Y ? a.Y < b.Y : a.X < b.X;
  });
  // Fills the variable names that identifierOf gives out further down.
  if (Error e = renderer->renderComponentDefinitions(items)) return e;

  std::string out = renderer->definitions();
  if (!out.empty()) out += "\n";

  // The chain is gathered line by line, so the semicolon can go on whichever line turns out last.
  // Notes on the layout setting go into out directly and so stand above the page statement, not
  // inside its chain.
  std::vector<std::string> lines;
  lines.push_back("var page = createPage(" + scriptStringLiteral(page.Name) + ")");
  lines.push_back("    .setId(" + scriptStringLiteral(page.PgID) + ")");
  lines.push_back("    .setBasePath(" + scriptStringLiteral(kBasePath) + ")");
  // The directory ID is written trimmed, while a description that is not blank keeps its outer
  // white space.
  if (!isBlank(page.ParentDirID)) {
    lines.push_back("    .setParentDir(" + scriptStringLiteral(unicode::trimSpace(page.ParentDirID)) + ")");
  }
  if (!isBlank(page.Description)) lines.push_back("    .setDescription(" + scriptStringLiteral(page.Description) + ")");
  // Here the whole setting stays with the base page, so the note on single members left out is not
  // written as well.
  if (!layoutSetting.empty() && !readBack(layoutSetting)) {
    // Past what a build reads back out of a script, the setting stays the
    // base page's, which holds it as stored.
    out += "// layoutSetting: kept as stored in " + std::string(kBasePath) +
           ", too large for a build to read back from page.js\n";
  } else {
    // Independent of the test below: when leaving members out has emptied the setting, the note
    // stands without a setLayoutSetting call.
    if (leftOut) {
      out += "// layoutSetting: what a script cannot carry (a number no double holds, a member named __proto__, "
             "prototype or constructor) is left out below and kept as stored in " +
             std::string(kBasePath) + "\n";
    }
    if (!layoutSetting.empty()) {
      std::string line = "    .setLayoutSetting(";
      scripttext::appendScriptValue(line, json::Value(layoutSetting), split, scripttext::appendCheckoutJSON);
      lines.push_back(line + ")");
    }
  }
  auto [panel, anyPanelOption] = checkoutFilterPanelLayoutFromSettings(meta.FilterLayoutSettings);
  if (anyPanelOption) lines.push_back("    .setFilterPanelLayout(" + checkoutCompactJSON(json::Value(panel)) + ")");
  // Cards are named by their ID as a literal, components by the variable of their definition. A
  // component listed twice gets two place lines with the same variable.
  for (const checkoutLayoutItem& item : items) {
    if (!isCheckoutLayoutComponentID(item.I)) {
      lines.push_back(placeLine("    ", "placeCard", scriptStringLiteral(item.I), item));
      continue;
    }
    Result<std::string> method = checkoutRootComponentPlaceMethod(item.I);
    if (!method) return method.error();
    std::optional<std::string> var = renderer->identifierOf(item.I);
    if (!var) return errorf("page %s layout component %s was not rendered", page.Name, item.I);
    lines.push_back(placeLine("    ", *method, *var, item));
  }
  if (meta.FilterLayout) {
    // A group the stored filter layout lists twice joins the panel once; the
    // stored list, repeat included, is set below.
    std::set<std::string> added;
    for (const std::string& id : *meta.FilterLayout) {
      if (!hasPrefix(id, "selGroup_") || !added.insert(id).second) continue;
      std::optional<std::string> var = renderer->identifierOf(id);
      if (!var) return errorf("page %s filter selectorGroup %s was not rendered", page.Name, id);
      lines.push_back("    .addFilterSelectorGroup(" + *var + ")");
    }
  }
  // Three stored states are kept apart: no key writes no call, a null key writes null, and a list
  // is written as stored, an empty one included.
  if (meta.HasFilterLayout) {
    json::Value list = meta.FilterLayout ? json::stringList(*meta.FilterLayout) : json::Value();
    lines.push_back("    .setFilterLayout(" + checkoutCompactJSON(list) + ")");
  }
  // The first three lines are pushed unconditionally, so there is a last line to carry the
  // semicolon.
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 == lines.size() ? ";\n" : "\n");
  out += "\nregisterPage(page.build());\n";
  return out;
}

}  // namespace

// Refuses a page whose layout setting holds more values than a build takes; exactly the limit
// still passes. It counts the stored setting, including members a script cannot carry, whereas
// readBack merely decides whether the setting goes into page.js. The message says that nothing was
// written, so the call has to come before the checkout writes files.
Error checkCheckoutLayoutSettingSize(const checkoutPage& page) {
  scripttext::ExportCost cost;
  for (const auto& [key, member] : page.Meta.LayoutSetting) cost.add(member);
  if (cost.values <= kMaxLayoutSettingValues) return Error();
  return errorf("page %s: its layoutSetting holds %d values, more than the %d a build of the page holds; nothing was "
                "written",
                page.PgID, cost.values, kMaxLayoutSettingValues);
}

Result<std::string> renderCheckoutPageJS(const checkoutPage& page) {
  const json::Object& stored = page.Meta.LayoutSetting;
  std::optional<json::Object> carried;
  // One hit is enough to need the reduced copy, which carriedLayoutSetting makes from the whole
  // setting. Without a hit the stored one is used and no copy is made.
  for (const auto& [key, member] : stored) {
    if (refusedSettingKey(key.view()) || holdsUncarried(member)) {
      carried = carriedLayoutSetting(stored);
      break;
    }
  }
  const json::Object& layoutSetting = carried ? *carried : stored;
  // The callback can be run with split off or on, and renders the whole text anew from the same
  // input. It holds references to locals of this function, so it must not be kept beyond the call.
  return scripttext::compilableScript(
      "page.js", [&](bool split) { return pageText(page, layoutSetting, carried.has_value(), split); });
}

}  // namespace tv::checkout
