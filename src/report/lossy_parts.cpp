// Worksheet phrases of the lossy-part scan.
#include "report/lossy_parts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/workbook.h"
#include "report/worksheet_scan.h"
#include "xlsx/opc.h"
#include "xlsx/workbook_writer.h"

namespace tv::report {

namespace {

// Turns the scanned shape of a worksheet into phrases naming the parts and settings that a rebuilt
// sheet does not carry over. worksheetFeatureProbes leads: it walks the probe table in order,
// sends the attributes of setting elements through settingPhrases, then adds phrases for sheet
// views, thick borders and sheet properties. Attributes are judged by settingsAway or
// nonDefaultAttrs, which normalize both the value and the default before comparing them. Apart
// from that, unknownTopLevelElements checks the direct children of the root by name and namespace.
// The tables are function-local statics, filled on first use and only read afterwards.
constexpr std::string_view kSpreadsheetMainTransitional = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kSpreadsheetMainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
// AlternateContent belongs to this namespace and not to a spreadsheet one, so topLevelElementNote
// tests it apart from the other elements.
constexpr std::string_view kMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Worksheet feature probes in their order: element and phrase.
const std::vector<std::pair<std::string, std::string>>& featureProbes() {
  // A vector and not a map, because the order of the entries is the order of the phrases in the
  // result. Each element here also stands in knownWorksheetElements; one added only here would be
  // reported as unknown too.
  static const std::vector<std::pair<std::string, std::string>> v = {
      {"autoFilter", "an autoFilter"},
      {"sheetProtection", "sheet protection"},
      {"protectedRanges", "protected ranges"},
      {"scenarios", "what-if scenarios"},
      {"sortState", "a saved sort state"},
      {"dataConsolidate", "a data consolidation"},
      {"customSheetViews", "custom sheet views"},
      {"oleObjects", "OLE objects"},
      {"controls", "form controls"},
      {"picture", "a background picture"},
      {"tableParts", "Excel tables"},
      {"drawing", "a drawing layer"},
      {"drawingHF", "a header/footer drawing"},
      {"legacyDrawing", "a legacy (VML) drawing layer"},
      {"legacyDrawingHF", "a legacy (VML) header/footer drawing"},
      {"pageMargins", "custom page margins"},
      {"pageSetup", "page setup (paper size/orientation/scaling)"},
      {"printOptions", "print options"},
      {"rowBreaks", "manual row page breaks"},
      {"colBreaks", "manual column page breaks"},
      {"extLst", "an extension list (extLst)"},
      {"AlternateContent", "alternate-content blocks"},
      {"sheetCalcPr", "sheet calculation properties"},
      {"phoneticPr", "phonetic (furigana) properties"},
      {"ignoredErrors", "ignored-error rules"},
      {"cellWatches", "cell watches"},
      {"smartTags", "smart tags"},
      {"webPublishItems", "web-publish items"},
      {"customProperties", "custom sheet properties"},
  };
  return v;
}

// Whether page margins are those a rebuild writes (the margins of a new
// sheet in a spreadsheet program): the six margins in inches, each once and
// nothing besides.
bool standardPageMargins(const xmlAnyAttrs& margins) {
  const xlsx::PageMargins& m = xlsx::kStandardPageMargins;
  // The keys are the attribute names as they stand in the XML, so the parsed attributes can be
  // looked up by their local names.
  const std::map<std::string, double> standard = {{"left", m.left},     {"right", m.right},   {"top", m.top},
                                                  {"bottom", m.bottom}, {"header", m.header}, {"footer", m.footer}};
  std::map<std::string, double> values;
  for (const xlsx::XMLAttr& a : margins.attrs) {
    // from_chars skips no leading space, so the text is trimmed first.
    const std::string text = strutil::trimAsciiSpace(a.value);
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be a number: "0.7in" stops before the end and an empty value does not
    // parse, and both make the margins count as custom. So does an attribute with a namespace.
    if (!a.space.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
    if (!values.emplace(a.local, v).second) return false;
  }
  // Equal sizes together with every standard name found below leave no room for a missing or an
  // additional attribute.
  bool same = values.size() == standard.size();
  for (const auto& [name, inches] : standard) {
    auto it = values.find(name);
    // The tolerance accepts a margin written with rounding noise, such as 0.70000000000000007 for
    // 0.7. A NaN fails the comparison and so counts as different.
    same = same && it != values.end() && std::fabs(it->second - inches) < 1e-9;
  }
  return same;
}

// The attributes of a print setting away from what the setting is when
// they are left out: the names, in byte order, of those outside `ignored`
// whose value (after normalizeXMLBool) is none of their neutral values;
// an attribute without neutral values always counts.
std::vector<std::string> settingsAway(const xmlAnyAttrs& attributes,
                                      const std::map<std::string, std::set<std::string>>& neutral,
                                      const std::set<std::string>& ignored = {}) {
  std::vector<std::string> out;
  for (const xlsx::XMLAttr& a : attributes.attrs) {
    if (ignored.count(a.local) != 0) continue;
    const std::string value = xlsx::normalizeXMLBool(a.value);
    auto it = neutral.find(a.local);
    // The neutral value is normalized as well, so that a count such as copies="1" still matches
    // its neutral "1" whatever normalizeXMLBool makes of that text.
    if (it != neutral.end() && std::any_of(it->second.begin(), it->second.end(), [&](const std::string& v) {
          return xlsx::normalizeXMLBool(v) == value;
        })) {
      continue;
    }
    out.push_back(a.local);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What a sheet's page setup sets, as phrases. The element itself names a
// paper: Letter where it gives no paperSize, while a sheet without one is
// printed on the program's own paper, as a rebuilt sheet is; so the paper,
// its orientation and the scaling are named whenever the element is there.
// A numbering of its own (useFirstPageNumber) starts the sheet's pages again
// at its first page number, where a rebuilt sheet's run on from the sheet
// before. Its other settings are named unless they stand at the values
// they take when left out; the printer settings the setup refers to are a
// part of their own, named with the sheet's relationships.
std::vector<std::string> pageSetupPhrases(const xmlAnyAttrs& setup) {
  // The paper attributes are left out of this table on purpose of the loop below: settingsAway
  // returns them as set, and the loop drops them by the `paper` set.
  static const std::map<std::string, std::set<std::string>> neutral = {
      {"firstPageNumber", {"1"}},
      {"pageOrder", {"downThenOver"}},
      {"usePrinterDefaults", {"true"}},
      {"blackAndWhite", {"false"}},
      {"draft", {"false"}},
      {"cellComments", {"none"}},
      {"useFirstPageNumber", {"false"}},
      {"errors", {"displayed"}},
      {"horizontalDpi", {"600"}},
      {"verticalDpi", {"600"}},
      {"copies", {"1"}}};
  static const std::set<std::string> paper = {"paperSize", "paperHeight", "paperWidth", "orientation",
                                              "scale",     "fitToWidth",  "fitToHeight"};
  // This phrase comes first and without a condition, even for a pageSetup that has no attributes.
  std::vector<std::string> out = {"page setup (paper size/orientation/scaling)"};
  auto [restart, hasRestart] = setup.attr("useFirstPageNumber");
  // Only a true flag makes the first page number take effect. With useFirstPageNumber="true" and
  // firstPageNumber="5" the phrase says "starting again at 5"; without the flag, firstPageNumber
  // is listed among the other properties instead.
  const bool numbered = hasRestart && xlsx::normalizeXMLBool(restart) == "true";
  if (numbered) {
    auto [first, hasFirst] = setup.attr("firstPageNumber");
    // The number is shown as its trimmed text and is not parsed; 1 stands in when the attribute is
    // absent.
    const std::string from = hasFirst ? strutil::trimAsciiSpace(first) : std::string("1");
    out.push_back(sprintf("a page numbering of its own, starting again at %s (useFirstPageNumber)", from));
  }
  std::vector<std::string> others;
  // "id" is ignored because it only refers to the printer settings, which are named with the
  // relationships.
  for (std::string& name : settingsAway(setup, neutral, {"id"})) {
    if (paper.count(name) != 0) continue;
    // The numbering phrase above has already named these two, so they are not listed a second
    // time.
    if (numbered && (name == "useFirstPageNumber" || name == "firstPageNumber")) continue;
    others.push_back(std::move(name));
  }
  // The names arrive sorted from settingsAway: draft="true" with firstPageNumber="5" and
  // orientation="landscape" gives "page setup properties (draft, firstPageNumber)".
  if (!others.empty()) out.push_back(sprintf("page setup properties (%s)", strutil::join(others, ", ")));
  return out;
}

// The phrases of one print or protection setting of a sheet, by what its
// attributes set. Protection locks something only when it protects the
// sheet: its other flags say what stays locked then.
std::vector<std::string> settingPhrases(const std::string& element, const xmlAnyAttrs& attributes,
                                        const std::string& phrase) {
  if (element == "pageSetup") return pageSetupPhrases(attributes);
  if (element == "pageMargins") {
    if (standardPageMargins(attributes)) return {};
    return {phrase};
  }
  if (element == "sheetProtection") {
    auto [value, has] = attributes.attr("sheet");
    // A missing `sheet` attribute counts as false, so an element that carries only other flags
    // gives no phrase.
    if (!has || xlsx::normalizeXMLBool(value) == "false") return {};
    return {phrase};
  }
  if (element == "printOptions") {
    // gridLinesSet is the one option here that is true when left out, so it is its false value
    // that counts. An attribute missing from this table brings the phrase whatever its value.
    static const std::map<std::string, std::set<std::string>> neutral = {{"horizontalCentered", {"false"}},
                                                                        {"verticalCentered", {"false"}},
                                                                        {"headings", {"false"}},
                                                                        {"gridLines", {"false"}},
                                                                        {"gridLinesSet", {"true"}}};
    if (settingsAway(attributes, neutral).empty()) return {};
    return {phrase};
  }
  // Any other element kept as a setting gives its phrase without a look at its attributes.
  return {phrase};
}

}  // namespace

const std::set<std::string>& knownWorksheetElements() {
  // The names from dimension to headerFooter have no feature probe; the remaining ones are those
  // of featureProbes. Membership only keeps an element from being reported as unknown.
  static const std::set<std::string> v = {
      "dimension",     "sheetPr",          "sheetViews",      "sheetFormatPr",   "cols",
      "sheetData",     "mergeCells",       "conditionalFormatting", "dataValidations", "hyperlinks",
      "headerFooter",  "autoFilter",       "sheetProtection", "protectedRanges", "scenarios",
      "sortState",     "dataConsolidate",  "customSheetViews", "oleObjects",     "controls",
      "picture",       "tableParts",       "drawing",         "drawingHF",       "legacyDrawing",
      "legacyDrawingHF", "pageMargins",    "pageSetup",       "printOptions",    "rowBreaks",
      "colBreaks",     "extLst",           "AlternateContent", "sheetCalcPr",    "phoneticPr",
      "ignoredErrors", "cellWatches",      "smartTags",       "webPublishItems", "customProperties"};
  return v;
}

const std::map<std::string, std::string>& sheetViewDefaults() {
  // Values are compared as text after normalizeXMLBool, not as numbers: zoomScale="100" is silent,
  // while "85" or "100.0" gets the attribute named.
  static const std::map<std::string, std::string> v = {
      {"showGridLines", "true"},  {"showRowColHeaders", "true"}, {"showZeros", "true"},
      {"rightToLeft", "false"},   {"showFormulas", "false"},     {"showRuler", "true"},
      {"showOutlineSymbols", "true"}, {"showWhiteSpace", "true"}, {"defaultGridColor", "true"},
      {"windowProtection", "false"}, {"zoomScale", "100"},       {"view", "normal"},
      {"topLeftCell", "A1"}};
  return v;
}

const std::map<std::string, std::string>& sheetPrDefaults() {
  // An attribute without an entry here is named whenever it is present, since
  // worksheetFeatureProbes passes no ignored names for sheetPr.
  static const std::map<std::string, std::string> v = {
      {"syncHorizontal", "false"}, {"syncVertical", "false"}, {"transitionEvaluation", "false"},
      {"transitionEntry", "false"}, {"published", "true"},    {"enableFormatConditionsCalculation", "true"},
      {"filterMode", "false"}};
  return v;
}

std::vector<std::string> nonDefaultAttrs(const xmlAnyAttrs& attributes, const std::set<std::string>& ignored,
                                         const std::map<std::string, std::string>& defaults) {
  std::vector<std::string> out;
  for (const xlsx::XMLAttr& a : attributes.attrs) {
    if (ignored.count(a.local) != 0) continue;
    auto def = defaults.find(a.local);
    // Unlike settingsAway, this takes a single default for each name. An attribute with no default
    // falls through and is listed.
    if (def != defaults.end() && xlsx::normalizeXMLBool(a.value) == xlsx::normalizeXMLBool(def->second)) continue;
    out.push_back(a.local);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> topLevelElementNote(std::string_view local, std::string_view space,
                                               const std::set<std::string>& known) {
  // The name is tested before the namespace, so an unknown element is noted by its bare local name
  // wherever it comes from.
  if (known.count(std::string(local)) == 0) return std::string(local);
  // Either spreadsheet namespace is accepted for each element by itself; whether it matches the
  // one of the root is not compared. A known "drawing" in "urn:x" gives "drawing (foreign
  // namespace urn:x)".
  const bool ok = local == "AlternateContent" ? space == kMarkupCompatibility
                                              : space == kSpreadsheetMainTransitional || space == kSpreadsheetMainStrict;
  if (!ok) return sprintf("%s (foreign namespace %s)", std::string(local), std::string(space));
  return std::nullopt;
}

std::vector<std::string> unknownTopLevelElements(const pugi::xml_node& root, const std::set<std::string>& known) {
  // The set joins repeated elements into one note and yields the byte order that the result
  // promises.
  std::set<std::string> notes;
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
    // Comments, processing instructions and text between the elements are also children in
    // pugixml, and they have no element name to check.
    if (c.type() != pugi::node_element) continue;
    if (auto note = topLevelElementNote(xlsx::localName(c), xlsx::namespaceURI(c), known)) notes.insert(*note);
  }
  return {notes.begin(), notes.end()};
}

Result<std::vector<std::string>> unknownTopLevelElements(std::string_view xml, const std::set<std::string>& known) {
  auto doc = xlsx::parseXML(xml);
  if (!doc.ok()) return doc.error();
  // The nodes live only as long as `doc`; the notes are copied into strings before it is released
  // on return.
  return unknownTopLevelElements(xlsx::rootElement(**doc), known);
}

std::vector<std::string> worksheetFeatureProbes(const xmlWorksheetScan& shape) {
  std::vector<std::string> out;
  for (const auto& [element, phrase] : featureProbes()) {
    // `holding` wins over `settings`: an element found there gets its plain phrase, and its
    // attributes are not weighed.
    if (shape.holding.count(element) != 0) {
      out.push_back(phrase);
    } else if (auto setting = shape.settings.find(element); setting != shape.settings.end()) {
      // The list may be empty, for standard margins for example, or hold several phrases, as for a
      // pageSetup with its own numbering and further properties.
      for (std::string& p : settingPhrases(element, setting->second, phrase)) out.push_back(std::move(p));
    }
  }
  if (shape.sheetViews.size() > 1) out.push_back("multiple sheet views (extra workbook windows)");
  std::set<std::string> viewAttrs;
  // at() throws std::out_of_range when the table has no "sheetView" entry, so that entry must
  // stay.
  const std::set<std::string>& ignored = ignoredAttributes().at("sheetView");
  for (const xmlAnyAttrs& view : shape.sheetViews) {
    // The names of all views are gathered in one set, so two views that both change zoomScale name
    // it once.
    for (std::string& name : nonDefaultAttrs(view, ignored, sheetViewDefaults())) viewAttrs.insert(std::move(name));
  }
  if (!viewAttrs.empty()) {
    out.push_back(sprintf("sheet view settings (%s)", strutil::join({viewAttrs.begin(), viewAttrs.end()}, ", ")));
  }
  if (shape.sheetFormatPr && (shape.sheetFormatPr->thickTop || shape.sheetFormatPr->thickBottom)) {
    out.push_back("default thick row borders (sheetFormatPr thickTop/thickBottom)");
  }
  if (shape.rowThickBorders) out.push_back("per-row thick-border flags");
  // The tab color and the page setup properties are children of sheetPr, so they are considered
  // only when that element was seen.
  if (shape.sheetPr) {
    if (shape.sheetPrTabColor) out.push_back("a sheet tab color");
    if (shape.pageSetUpPr) {
      std::vector<std::string> attrs =
          nonDefaultAttrs(*shape.pageSetUpPr, {}, {{"fitToPage", "false"}, {"autoPageBreaks", "true"}});
      auto fit = std::find(attrs.begin(), attrs.end(), "fitToPage");
      if (fit != attrs.end()) {
        out.push_back("fit-to-page print setup");
        // fitToPage has its own phrase, so it is taken out before the rest are listed. With
        // fitToPage="true" and autoPageBreaks="false" the result gets "fit-to-page print setup"
        // and then "print setup properties (autoPageBreaks)".
        attrs.erase(fit);
      }
      if (!attrs.empty()) out.push_back(sprintf("print setup properties (%s)", strutil::join(attrs, ", ")));
    }
    std::vector<std::string> attrs = nonDefaultAttrs(*shape.sheetPr, {}, sheetPrDefaults());
    if (!attrs.empty()) out.push_back(sprintf("sheet properties (%s)", strutil::join(attrs, ", ")));
  }
  return out;
}

std::string relKindName(std::string_view type) {
  // The type is classified exactly as given; trimming applies only to the text quoted for an
  // unknown one.
  xlsx::RelKind kind = xlsx::classifyRelType(type);
  if (kind.known) return kind.kind;
  return quote(unicode::trimSpace(type));
}

}  // namespace tv::report
