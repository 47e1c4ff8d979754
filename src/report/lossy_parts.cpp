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

namespace tv::report {

namespace {

constexpr std::string_view kSpreadsheetMainTransitional = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kSpreadsheetMainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view kMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Worksheet feature probes in their order: element and phrase.
const std::vector<std::pair<std::string, std::string>>& featureProbes() {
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

// Whether page margins are the ones a spreadsheet program gives a sheet
// that names none, which is what a rebuild writes: the six margins in
// inches of either standard set (the one of current spreadsheet programs,
// and the older one that other writers and programs still use).
bool standardPageMargins(const xmlAnyAttrs& margins) {
  static const std::vector<std::map<std::string, double>> standard = {
      {{"left", 0.7}, {"right", 0.7}, {"top", 0.75}, {"bottom", 0.75}, {"header", 0.3}, {"footer", 0.3}},
      {{"left", 0.75}, {"right", 0.75}, {"top", 1}, {"bottom", 1}, {"header", 0.5}, {"footer", 0.5}}};
  std::map<std::string, double> values;
  for (const xlsx::XMLAttr& a : margins.attrs) {
    const std::string text = strutil::trimAsciiSpace(a.value);
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (!a.space.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
    if (!values.emplace(a.local, v).second) return false;
  }
  for (const auto& set : standard) {
    bool same = values.size() == set.size();
    for (const auto& [name, inches] : set) {
      auto it = values.find(name);
      same = same && it != values.end() && std::fabs(it->second - inches) < 1e-9;
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

const std::set<std::string>& knownWorksheetElements() {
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
  static const std::map<std::string, std::string> v = {
      {"showGridLines", "true"},  {"showRowColHeaders", "true"}, {"showZeros", "true"},
      {"rightToLeft", "false"},   {"showFormulas", "false"},     {"showRuler", "true"},
      {"showOutlineSymbols", "true"}, {"showWhiteSpace", "true"}, {"defaultGridColor", "true"},
      {"windowProtection", "false"}, {"zoomScale", "100"},       {"view", "normal"},
      {"topLeftCell", "A1"}};
  return v;
}

const std::map<std::string, std::string>& sheetPrDefaults() {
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
    if (def != defaults.end() && xlsx::normalizeXMLBool(a.value) == xlsx::normalizeXMLBool(def->second)) continue;
    out.push_back(a.local);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> topLevelElementNote(std::string_view local, std::string_view space,
                                               const std::set<std::string>& known) {
  if (known.count(std::string(local)) == 0) return std::string(local);
  const bool ok = local == "AlternateContent" ? space == kMarkupCompatibility
                                              : space == kSpreadsheetMainTransitional || space == kSpreadsheetMainStrict;
  if (!ok) return sprintf("%s (foreign namespace %s)", std::string(local), std::string(space));
  return std::nullopt;
}

std::vector<std::string> unknownTopLevelElements(const pugi::xml_node& root, const std::set<std::string>& known) {
  std::set<std::string> notes;
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (auto note = topLevelElementNote(xlsx::localName(c), xlsx::namespaceURI(c), known)) notes.insert(*note);
  }
  return {notes.begin(), notes.end()};
}

Result<std::vector<std::string>> unknownTopLevelElements(std::string_view xml, const std::set<std::string>& known) {
  auto doc = xlsx::parseXML(xml);
  if (!doc.ok()) return doc.error();
  return unknownTopLevelElements(xlsx::rootElement(**doc), known);
}

std::vector<std::string> worksheetFeatureProbes(const xmlWorksheetScan& shape) {
  std::vector<std::string> out;
  for (const auto& [element, phrase] : featureProbes()) {
    if (shape.holding.count(element) != 0) out.push_back(phrase);
  }
  if (shape.pageMargins && !standardPageMargins(*shape.pageMargins)) out.push_back("custom page margins");
  if (shape.sheetViews.size() > 1) out.push_back("multiple sheet views (extra workbook windows)");
  std::set<std::string> viewAttrs;
  const std::set<std::string>& ignored = ignoredAttributes().at("sheetView");
  for (const xmlAnyAttrs& view : shape.sheetViews) {
    for (std::string& name : nonDefaultAttrs(view, ignored, sheetViewDefaults())) viewAttrs.insert(std::move(name));
  }
  if (!viewAttrs.empty()) {
    out.push_back(sprintf("sheet view settings (%s)", strutil::join({viewAttrs.begin(), viewAttrs.end()}, ", ")));
  }
  if (shape.sheetFormatPr && (shape.sheetFormatPr->thickTop || shape.sheetFormatPr->thickBottom)) {
    out.push_back("default thick row borders (sheetFormatPr thickTop/thickBottom)");
  }
  if (shape.rowThickBorders) out.push_back("per-row thick-border flags");
  if (shape.sheetPr) {
    if (shape.sheetPrTabColor) out.push_back("a sheet tab color");
    if (shape.pageSetUpPr) {
      std::vector<std::string> attrs =
          nonDefaultAttrs(*shape.pageSetUpPr, {}, {{"fitToPage", "false"}, {"autoPageBreaks", "true"}});
      auto fit = std::find(attrs.begin(), attrs.end(), "fitToPage");
      if (fit != attrs.end()) {
        out.push_back("fit-to-page print setup");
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
  xlsx::RelKind kind = xlsx::classifyRelType(type);
  if (kind.known) return kind.kind;
  return quote(unicode::trimSpace(type));
}

}  // namespace tv::report
