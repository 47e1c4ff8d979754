// The workbook- and package-level parts of a template that the workbook
// model cannot express: workbook elements and settings, relationships, the
// theme and the document properties. Whole parts are compared with what the
// writer gives a new workbook, so a template compiled from scratch lists
// nothing here.
#include <algorithm>
#include <map>
#include <set>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/decompile/package_model.h"
#include "report/lossy_parts.h"
#include "report/package_checks.h"
#include "report/workbook.h"
#include "xlsx/cell_text.h"
#include "xlsx/opc.h"
#include "xlsx/xml.h"

namespace tv::report {

namespace {

using pugi::xml_node;

// Maps each workbookPr attribute to the value it has when left out, booleans spelled "true" and
// "false". nonDefaultAttrs compares against it, so backupFile="false" written out in full counts
// the same as no attribute. A value changed here changes which templates are reported.
const std::map<std::string, std::string>& workbookPrDefaults() {
  static const std::map<std::string, std::string> m = {
      {"date1904", "false"},           {"showObjects", "all"},           {"backupFile", "false"},
      {"saveExternalLinkValues", "true"}, {"updateLinks", "userSet"},    {"hidePivotFieldList", "false"},
      {"showPivotChartFilter", "false"}, {"allowRefreshQuery", "false"}, {"publishItems", "false"},
      {"checkCompatibility", "false"}, {"autoCompressPictures", "true"}, {"refreshAllConnections", "false"},
      {"showInkAnnotation", "true"},   {"showBorderUnselectedTables", "true"}, {"promptedSolutions", "false"}};
  return m;
}
// The same kind of table for calcPr. calcMode="auto" passes unreported, while calcMode="manual"
// puts calcMode into the list of calculation settings in the scan's message.
const std::map<std::string, std::string>& calcPrDefaults() {
  static const std::map<std::string, std::string> m = {
      {"calcMode", "auto"},       {"refMode", "A1"},          {"iterate", "false"},
      {"iterateCount", "100"},    {"iterateDelta", "0.001"},  {"fullCalcOnLoad", "false"},
      {"fullPrecision", "true"},  {"calcCompleted", "true"},  {"calcOnSave", "true"},
      {"concurrentCalc", "true"}, {"forceFullCalc", "false"}};
  return m;
}
// Defaults of a single workbookView. The scan applies them to the views one by one, so a second
// window is held to the same values as the first.
const std::map<std::string, std::string>& workbookViewDefaults() {
  static const std::map<std::string, std::string> m = {
      {"activeTab", "0"},           {"firstSheet", "0"},           {"minimized", "false"},
      {"showSheetTabs", "true"},    {"showHorizontalScroll", "true"}, {"showVerticalScroll", "true"},
      {"visibility", "visible"}};
  return m;
}
// Membership here just keeps an element off the "unrecognized element" lines. An element whose
// content a rebuild would lose needs its own check in scanWorkbookUnsupportedParts as well, as the
// features table, extLst and AlternateContent have; adding a name here without one silences it.
const std::set<std::string>& knownWorkbookElements() {
  static const std::set<std::string> s = {
      "fileVersion",   "fileSharing",   "workbookPr",          "workbookProtection", "bookViews",
      "sheets",        "functionGroups", "externalReferences", "definedNames",       "calcPr",
      "oleSize",       "customWorkbookViews", "pivotCaches",   "smartTagPr",         "smartTagTypes",
      "webPublishing", "webPublishObjects", "extLst",          "AlternateContent"};
  return s;
}

// Finds the first child element by its local name, so the namespace prefix a producer chose makes
// no difference. Without a match it returns a null node, which tests false; callers rely on that
// to skip absent elements.
xml_node childNamed(const xml_node& n, std::string_view local) {
  for (xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && xlsx::localName(c) == local) return c;
  }
  return xml_node();
}

// Looks up the attribute names to leave out for one element. An element without an entry gets the
// shared empty set, so callers can pass the result on without testing it. The reference is to
// shared data: copy it before adding names, as the calcPr check does.
const std::set<std::string>& ignored(const std::string& element) {
  static const std::set<std::string> none;
  auto it = ignoredAttributes().find(element);
  return it == ignoredAttributes().end() ? none : it->second;
}

// The filterPrivacy claim of a workbook part ("" when it has none).
std::string filterPrivacyOf(const xml_node& root) {
  std::string value;
  if (xml_node pr = childNamed(root, "workbookPr")) {
    for (const xlsx::XMLAttr& a : xlsx::attributesOf(pr)) {
      if (a.local == "filterPrivacy") value = a.value;
    }
  }
  // The caller compares the result with "true" and nothing else, so the raw attribute text goes
  // through normalizeXMLBool first.
  return xlsx::normalizeXMLBool(value);
}

// Whether a workbook element sets anything: a child element, or an
// attribute away from its default (the lock flags of workbookProtection and
// the read-only recommendation of fileSharing default to false). An empty
// element holds nothing.
bool setsSomething(const xml_node& n) {
  static const std::map<std::string, std::string> defaults = {{"lockStructure", "false"},
                                                              {"lockWindows", "false"},
                                                              {"lockRevision", "false"},
                                                              {"readOnlyRecommended", "false"}};
  // One child element is enough, whatever it holds; text and comments between the tags do not
  // count.
  for (xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) return true;
  }
  return !nonDefaultAttrs(anyAttrsOf(n), {}, defaults).empty();
}

// The document properties of a core- or extended-properties part that
// describe the document and hold text (title, keywords, company, ...), by
// their local names. Who made and saved the file and when, and what the
// writing program records of itself and of the sheets, are the record of
// each save, which a rebuild writes anew as any save does.
Result<std::vector<std::string>> describingProperties(std::string xml) {
  // The names are matched with their case: the core properties begin in lower case, the extended
  // ones (Company, Manager, HyperlinkBase) in upper case. A property outside this set is passed
  // over without a message.
  static const std::set<std::string> describing = {"title",    "subject",  "keywords",      "description",
                                                   "category", "contentStatus", "identifier", "language",
                                                   "version",  "Company",  "Manager",       "HyperlinkBase"};
  auto doc = xlsx::parseXML(std::move(xml));
  if (!doc.ok()) return doc.error();
  std::vector<std::string> out;
  xml_node root = xlsx::rootElement(**doc);
  for (xml_node c = root.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string local(xlsx::localName(c));
    // A property holding nothing but blanks counts as absent, so an empty <title/> that a program
    // writes by habit is not reported. Names come out in document order and may repeat; the caller
    // merges them in a set.
    if (describing.count(local) != 0 && !unicode::trimSpace(c.text().get()).empty()) out.push_back(local);
  }
  return out;
}

// Words a relationship type so that it fits after "carries a" in the scan's messages. A type
// classifyRelType does not know is quoted as it stands, trimmed, so the reader can still tell
// which one it was.
std::string otherKind(std::string_view type) {
  const std::string t = strutil::trimAsciiSpace(type);
  xlsx::RelKind k = xlsx::classifyRelType(t);
  if (k.known) return k.kind + " part";
  return sprintf("part with unrecognized relationship type %q", t);
}

}  // namespace

// Collects one message per thing a rebuild would lose or add, in the order workbook elements,
// workbook relationships, package relationships. It fails as a whole only when workbook.xml, or a
// relationships part that is present, cannot be read or decoded; trouble with a theme or a
// properties part becomes a message and the scan goes on. An empty list means that these checks
// found nothing.
Result<std::vector<std::string>> scanWorkbookUnsupportedParts(const xlsx::Package& pkg, const xlsx::EntryIndex& index) {
  std::vector<std::string> out;
  auto wbBytes = xlsx::readPart(pkg, index, "xl/workbook.xml");
  if (!wbBytes.ok()) return errorf("read workbook.xml: %w", wbBytes.error());
  // This has to run before the next statement, which moves the bytes into the parser. Its result
  // is kept and reported further down, where a failure is one more message and not an error of the
  // scan.
  auto unknown = unknownTopLevelElements(*wbBytes, knownWorkbookElements());
  auto doc = xlsx::parseXML(std::move(*wbBytes));
  if (!doc.ok()) return errorf("decode workbook.xml: %w", doc.error());
  xml_node root = xlsx::rootElement(**doc);

  // Pairs an element's local name with the phrase that names it in the message. These elements are
  // reported only when setsSomething finds content, so an empty <pivotCaches/> stays unmentioned.
  static const std::pair<const char*, const char*> features[] = {
      {"fileSharing", "file-sharing settings"},         {"workbookProtection", "workbook structure protection"},
      {"customWorkbookViews", "custom workbook views"}, {"pivotCaches", "pivot caches"},
      {"externalReferences", "external references"},   {"smartTagPr", "smart-tag settings"},
      {"smartTagTypes", "smart-tag types"},             {"webPublishing", "web-publishing settings"},
      {"webPublishObjects", "web-publish objects"},     {"functionGroups", "function groups"},
      {"oleSize", "an OLE size area"}};
  for (const auto& [element, phrase] : features) {
    bool holds = false;
    // The loop goes on past an element that sets nothing and stops at the first one that does. An
    // element that occurs twice is therefore judged by both, yet gives a single message.
    for (xml_node c = root.first_child(); c && !holds; c = c.next_sibling()) {
      if (c.type() == pugi::node_element && xlsx::localName(c) == element) holds = setsSomething(c);
    }
    if (holds) out.push_back(sprintf("workbook uses %s the DSL cannot express", phrase));
  }
  xml_node pr = childNamed(root, "workbookPr");
  if (pr) {
    auto names = nonDefaultAttrs(anyAttrsOf(pr), ignored("workbookPr"), workbookPrDefaults());
    if (!names.empty()) {
      out.push_back(sprintf("workbook properties (%s) have non-default values the DSL cannot express",
                            strutil::join(names, ", ")));
    }
  }
  // The writer's own workbook is the reference for the privacy claim: a
  // rebuild adds it only when the writer writes it.
  {
    // Stays empty when the writer's own workbook part cannot be parsed. The comparison below then
    // fails and no message about the claim is added.
    std::string reference;
    if (auto def = xlsx::parseXML(defaultWorkbookPart("xl/workbook.xml")); def.ok()) {
      reference = filterPrivacyOf(xlsx::rootElement(**def));
    }
    // An absent filterPrivacy and an explicit false are treated alike: neither makes the claim,
    // and a rebuild would add it in both cases.
    if (reference == "true" && filterPrivacyOf(root) != "true") {
      out.push_back("workbook does not declare filterPrivacy; a rebuild would add a privacy-filter claim the source "
                    "never made");
    }
  }
  if (xml_node calc = childNamed(root, "calcPr")) {
    // A rebuild's formulas carry no results, so a spreadsheet program
    // calculates them all on opening, as fullCalcOnLoad asks.
    std::set<std::string> skipped = ignored("calcPr");
    // Added to a copy, because ignored() hands out a reference to a set that other lookups share.
    skipped.insert("fullCalcOnLoad");
    auto names = nonDefaultAttrs(anyAttrsOf(calc), skipped, calcPrDefaults());
    if (!names.empty()) {
      out.push_back(sprintf("workbook calculation settings (%s) have non-default values the DSL cannot express",
                            strutil::join(names, ", ")));
    }
  }
  if (!unknown.ok()) {
    out.push_back(sprintf("workbook XML could not be fully scanned (%v)", unknown.error()));
  } else {
    for (const std::string& u : *unknown) {
      out.push_back(sprintf("workbook carries an unrecognized element <%s> the DSL cannot express", u));
    }
  }
  // The nodes are handles into doc's tree and not copies, so doc has to stay alive as long as this
  // vector is used.
  std::vector<xml_node> views;
  if (xml_node bv = childNamed(root, "bookViews")) {
    for (xml_node v = bv.first_child(); v; v = v.next_sibling()) {
      if (v.type() == pugi::node_element && xlsx::localName(v) == "workbookView") views.push_back(v);
    }
  }
  if (views.size() > 1) out.push_back("workbook persists multiple windows (workbookView records) the DSL cannot express");
  {
    // Merges the names over the windows: two views that both change activeTab list it once. The
    // set also puts the names in a fixed order.
    std::set<std::string> names;
    for (const xml_node& v : views) {
      for (std::string& n : nonDefaultAttrs(anyAttrsOf(v), ignored("workbookView"), workbookViewDefaults())) {
        names.insert(std::move(n));
      }
    }
    if (!names.empty()) {
      out.push_back(sprintf("workbook view settings (%s) have non-default values the DSL cannot express",
                            strutil::join(std::vector<std::string>(names.begin(), names.end()), ", ")));
    }
  }
  // The presence of extLst or AlternateContent is enough for a message; what they hold is not
  // examined. Both are in knownWorkbookElements, so they are not reported a second time as
  // unrecognized.
  if (childNamed(root, "extLst")) out.push_back("workbook carries an extension list (extLst) the DSL cannot express");
  if (childNamed(root, "AlternateContent")) {
    out.push_back("workbook carries alternate-content blocks the DSL cannot express");
  }
  if (xml_node sheets = childNamed(root, "sheets")) {
    for (xml_node s = sheets.first_child(); s; s = s.next_sibling()) {
      if (s.type() != pugi::node_element || xlsx::localName(s) != "sheet") continue;
      const std::string state = strutil::trimAsciiSpace(xlsx::attributeByLocal(s, "state").value());
      // An empty state and "visible" in whatever case mean a shown sheet. Another value, such as
      // state="hidden", is reported with the sheet's label and the state as the file spells it.
      if (!state.empty() && strutil::lower(state) != "visible") {
        out.push_back(tv::sprintf("sheet %s is %s; the DSL cannot express sheet visibility",
                                  sheetLabel(xlsx::unescapeCellText(xlsx::attributeByLocal(s, "name").value())),
                                  state));
      }
    }
  }

  // A package without this part skips the whole block; the absence itself is not reported.
  if (index.count("xl/_rels/workbook.xml.rels") != 0) {
    auto bytes = xlsx::readPart(pkg, index, "xl/_rels/workbook.xml.rels");
    if (!bytes.ok()) return errorf("read workbook relationships: %w", bytes.error());
    auto rels = xlsx::decodeRelationships(*bytes);
    if (!rels.ok()) return errorf("decode workbook relationships: %w", rels.error());
    // A set, so two relationships of one kind give one message. It is written out after the loop.
    std::set<std::string> kinds;
    for (const xlsx::Relationship& r : *rels) {
      const std::string type = strutil::trimAsciiSpace(r.Type);
      const bool expected = expectedWorkbookRelTypes().count(type) != 0;
      const bool styles = xlsx::hasRelType(type, "styles");
      const bool theme = xlsx::hasRelType(type, "theme");
      const bool internal = xlsx::targetModeOf(r.TargetMode) == xlsx::TargetMode::Internal;
      // Tested before the part name is resolved, since an external target is no part of this
      // package. Types outside these three groups are not held to this; they reach otherKind
      // whatever their target mode is.
      if ((expected || styles || theme) && !internal) {
        out.push_back(sprintf("workbook %s relationship has target mode %q; the part cannot be read",
                              relKindName(type), r.TargetMode));
        continue;
      }
      if (expected) continue;
      if (styles) {
        // Targets are resolved against the folder of the workbook part: "styles.xml" becomes
        // "xl/styles.xml", the one name accepted here.
        const std::string part = xlsx::resolvePartName("xl", r.Target);
        if (part != "xl/styles.xml") {
          out.push_back(sprintf(
              "workbook styles live at non-default part %s, which the xlsx library cannot read faithfully", part));
        }
        continue;
      }
      if (theme) {
        const std::string part = xlsx::resolvePartName("xl", r.Target);
        if (part != "xl/theme/theme1.xml") {
          out.push_back(sprintf(
              "workbook theme lives at non-default part %s, which the xlsx library cannot read faithfully", part));
          continue;
        }
        auto data = xlsx::readPart(pkg, index, part);
        if (!data.ok()) {
          // A theme passes if it equals the writer's own byte for byte or if isStandardTheme
          // accepts it. The message appears when both tests fail, as a rebuild would then put
          // another theme in its place.
          out.push_back(sprintf("workbook theme could not be read (%v)", data.error()));
        } else if (*data != defaultWorkbookPart(part) && !isStandardTheme(*data)) {
          out.push_back("workbook uses a customized theme a from-scratch rebuild would replace");
        }
        continue;
      }
      kinds.insert(otherKind(type));
    }
    for (const std::string& k : kinds) out.push_back(sprintf("workbook carries a %s the DSL cannot express", k));
  }

  if (index.count("_rels/.rels") != 0) {
    auto bytes = xlsx::readPart(pkg, index, "_rels/.rels");
    if (!bytes.ok()) return errorf("read package relationships: %w", bytes.error());
    auto rels = xlsx::decodeRelationships(*bytes);
    if (!rels.ok()) return errorf("decode package relationships: %w", rels.error());
    // kinds holds the relationships nothing here handles, present the property parts that were
    // found, and described the property names from both property parts together.
    std::set<std::string> kinds, present, described;
    const std::string coreType = std::string(xlsx::kRelPrefixPackage) + "metadata/core-properties";
    for (const xlsx::Relationship& r : *rels) {
      const std::string type = strutil::trimAsciiSpace(r.Type);
      // The officeDocument relationship leads to the workbook itself, so there is nothing to
      // report about it.
      if (xlsx::hasRelType(type, "officeDocument")) continue;
      std::string kind, defaultPart;
      if (type == coreType) {
        kind = "core-properties";
        defaultPart = "docProps/core.xml";
      } else if (extendedPropertiesRelTypes().count(type) != 0) {
        kind = "extended-properties";
        defaultPart = "docProps/app.xml";
      } else {
        kinds.insert(otherKind(type));
        continue;
      }
      if (xlsx::targetModeOf(r.TargetMode) != xlsx::TargetMode::Internal) {
        out.push_back(sprintf("package %s relationship has target mode %q; the part cannot be read", kind,
                              r.TargetMode));
        continue;
      }
      // Recorded before the part is read. A part that is listed but unreadable thus gets the
      // "could not be read" message and not also the one about a missing part.
      present.insert(kind);
      auto data = xlsx::readPart(pkg, index, xlsx::resolvePartName("", r.Target));
      if (!data.ok()) {
        out.push_back(sprintf("package document properties (%s) could not be read (%v)", kind, data.error()));
      } else if (*data != defaultWorkbookPart(defaultPart)) {
        auto names = describingProperties(*data);
        if (!names.ok()) {
          out.push_back(sprintf("package document properties (%s) could not be read (%v)", kind, names.error()));
        } else {
          described.insert(names->begin(), names->end());
        }
      }
    }
    // One message covers both parts. A title in the core part and a Company in the extended part
    // read "Company, title", since the set orders upper case before lower case.
    if (!described.empty()) {
      out.push_back(sprintf("package carries document properties (%s) a rebuild leaves out",
                            strutil::join(std::vector<std::string>(described.begin(), described.end()), ", ")));
    }
    for (const std::string& k : kinds) out.push_back(sprintf("package carries a %s the DSL cannot express", k));
    // A missing part matters only when a rebuild would add one.
    static const std::pair<const char*, const char*> props[] = {{"core-properties", "docProps/core.xml"},
                                                                {"extended-properties", "docProps/app.xml"}};
    for (const auto& [kind, part] : props) {
      // An empty default means the writer has no such part to add, so its absence from the source
      // makes no difference.
      if (present.count(kind) == 0 && !defaultWorkbookPart(part).empty()) {
        out.push_back(sprintf(
            "package has no %s part; a rebuild would add default document metadata the source never had", kind));
      }
    }
  }
  // Sorting makes the result independent of the order of the checks above, so they can be moved
  // without changing the output.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tv::report
