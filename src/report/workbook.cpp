// Workbook records, their JSON form and the constant tables.
#include "report/workbook.h"

#include "base/json/json_decode.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "xlsx/opc.h"

namespace tv::report {

// Converts workbook records to JSON and back, and holds the lookup tables and compiled patterns
// that checks and scans share. Writing goes from the workbook down through sheets and operations
// to fields, and decoding fills the same records, handing the first error it meets to the caller.
// The tables and patterns are function-local statics, built on first use and returned by const
// reference, so a reference stays valid while the program runs. The mode test that comes first
// ignores letter case and surrounding space.
bool Sheet::editsExistingSheet() const { return strutil::lower(unicode::trimSpace(Mode)) == "edit"; }

// ---- JSON ----

json::Value Field::toJSON() const {
  json::RecordWriter w;
  w.add("view", View).add("name", Name).addIfNotEmpty("kind", Kind);
  return w.value();
}

json::Value Operation::toJSON() const {
  json::RecordWriter w;
  w.add("op", Op)
      .addIfNotEmpty("cell", Cell)
      .addIfNotEmpty("range", Range)
      .addIfNotEmpty("column", Column)
      .addIfNotEmpty("row", Row);
  // A value is kept whatever it holds: a setValue of 0 or "" writes that.
  if (Value && !Value->isNull()) w.add("value", *Value);
  w.addIfNotEmpty("formula", Formula);
  // Inside the class, Field means the optional member, which hides the record type of the same
  // name.
  if (Field) w.add("field", Field->toJSON());
  w.addIfNotEmpty("options", json::Value(Options))
      .addIfNotEmpty("style", json::Value(Style))
      .addIfNotEmpty("size", Size)
      .addIfNotEmpty("block", Block);
  return w.value();
}

json::Value Sheet::toJSON() const {
  json::Array ops;
  for (const Operation& op : Operations) ops.push_back(op.toJSON());
  json::RecordWriter w;
  // The operations list is written even when it is empty, while an empty mode is left out.
  w.add("name", Name).addIfNotEmpty("mode", Mode).add("operations", json::Value(std::move(ops)));
  return w.value();
}

json::Value Workbook::toJSON() const {
  json::Array sheets;
  for (const Sheet& s : Sheets) sheets.push_back(s.toJSON());
  json::RecordWriter w;
  w.addIfNotEmpty("templatePath", TemplatePath).add("sheets", json::Value(std::move(sheets)));
  return w.value();
}

Error decodeJSON(const json::Value& v, Field& out) {
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, "Field", obj)) return e;
  json::FieldReader r(obj, "Field");
  r.str("view", out.View).str("name", out.Name).str("kind", out.Kind);
  return r.error();
}

// On failure `out` may be partly filled: the plain members are already set when a bad nested field
// is found.
Error decodeJSON(const json::Value& v, Operation& out) {
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, "Operation", obj)) return e;
  json::FieldReader r(obj, "Operation");
  r.str("op", out.Op)
      .str("cell", out.Cell)
      .str("range", out.Range)
      .str("column", out.Column)
      .integer("row", out.Row)
      .value("value", out.Value)
      .str("formula", out.Formula)
      .object("options", out.Options)
      .object("style", out.Style)
      .number("size", out.Size)
      .str("block", out.Block);
  // Errors of the plain members are returned before the nested field is looked at.
  if (r.error()) return r.error();
  // The reader accepts a null object, but the direct lookup below would dereference it.
  if (obj != nullptr) {
    // A null field counts as absent and leaves out.Field as it was.
    if (const json::Value* f = obj->find("field"); f != nullptr && !f->isNull()) {
      report::Field field;
      // The wrapping adds the outer record and member to the nested error, so the message shows
      // where the field sits.
      if (Error e = decodeJSON(*f, field)) return json::fieldError("Operation", "field", e);
      out.Field = std::move(field);
    }
  }
  return Error();
}

Error decodeJSON(const json::Value& v, Sheet& out) {
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, "Sheet", obj)) return e;
  json::FieldReader r(obj, "Sheet");
  r.str("name", out.Name).str("mode", out.Mode).recordList("operations", out.Operations);
  return r.error();
}

Error decodeJSON(const json::Value& v, Workbook& out) {
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, "Workbook", obj)) return e;
  json::FieldReader r(obj, "Workbook");
  r.str("templatePath", out.TemplatePath).recordList("sheets", out.Sheets);
  return r.error();
}

Result<Workbook> decodeWorkbook(const json::Value& v) {
  Workbook wb;
  // A failure returns only the error, and the partly filled workbook is dropped. After success
  // BaseDir is still empty, because the JSON does not carry it.
  if (Error e = decodeJSON(v, wb)) return e;
  return wb;
}

// ---- constant tables ----

const std::vector<std::string>& supportedAggregates() {
  // normalizeAggregate compares upper-cased names with these entries, so an entry in lower case
  // would never match.
  static const std::vector<std::string> v = {"SUM", "COUNT", "AVERAGE", "MAX",  "MIN",
                                             "PRODUCT", "STDDEV", "STDDEVP", "VAR", "VARP"};
  return v;
}

const std::set<std::string>& styleKeys() {
  // Keys are compared by exact spelling. A key added here is at once accepted by validateStyleKeys
  // and offered as a suggestion for misspelled ones.
  static const std::set<std::string> v = {
      "bold",          "italic",          "strikeout",    "wrapText",       "diagonalDown",
      "fontSize",      "indent",          "fontFamily",   "fontColor",      "backgroundColor",
      "borderColor",   "diagonalColor",   "underline",    "horizontalAlignment",
      "verticalAlignment", "numberFormat", "border",      "borderTop",      "borderRight",
      "borderBottom",  "borderLeft"};
  return v;
}

const std::map<std::string, std::string>& comparisonOperators() {
  // One lookup both checks an operator and gives its canonical form. Only "=" changes, to "==";
  // the others map to themselves.
  static const std::map<std::string, std::string> v = {{">", ">"},   {"<", "<"},   {">=", ">="}, {"<=", "<="},
                                                       {"==", "=="}, {"!=", "!="}, {"=", "=="}};
  return v;
}

const std::map<std::string, int>& borderStyleNumbers() {
  // The numbers must stay distinct, because borderStyleNames turns this table around and would
  // drop a second name for the same number.
  static const std::map<std::string, int> v = {{"thin", 1},  {"medium", 2}, {"dashed", 3}, {"dotted", 4},
                                               {"thick", 5}, {"double", 6}, {"hair", 7}};
  return v;
}

const std::map<int, std::string>& borderStyleNames() {
  static const std::map<int, std::string> v = [] {
    std::map<int, std::string> m;
    // Building the reverse table from the first keeps the two in step. emplace does not replace an
    // entry that is already there.
    for (const auto& [name, number] : borderStyleNumbers()) m.emplace(number, name);
    return m;
  }();
  return v;
}

const std::map<std::string, std::string>& comparisonWords() {
  // The keys are all lower case and are matched as they stand; the values are the canonical
  // operators of comparisonOperators.
  static const std::map<std::string, std::string> v = {
      {"greater than", ">"},        {"less than", "<"},    {"greater than or equal to", ">="},
      {"less than or equal to", "<="}, {"equal to", "=="}, {"not equal to", "!="}};
  return v;
}

const std::vector<std::string>& horizontalAlignments() {
  // canonicalEnum returns the entry itself, so the spelling here is what callers receive.
  static const std::vector<std::string> v = {"left",    "center",           "right",       "fill",
                                             "justify", "centerContinuous", "distributed", "general"};
  return v;
}

const std::vector<std::string>& verticalAlignments() {
  static const std::vector<std::string> v = {"top", "center", "bottom", "justify", "distributed"};
  return v;
}

const std::map<std::string, std::set<std::string>>& ignoredAttributes() {
  static const std::map<std::string, std::set<std::string>> v = {
      {"workbookPr", {"defaultThemeVersion", "filterPrivacy"}},
      {"calcPr", {"calcId"}},
      {"workbookView",
       {"xWindow", "yWindow", "windowWidth", "windowHeight", "tabRatio", "autoFilterDateGrouping"}},
      {"sheetView",
       {"workbookViewId", "tabSelected", "zoomScaleNormal", "zoomScaleSheetLayoutView", "zoomScalePageLayoutView",
        "colorId"}},
  };
  return v;
}

namespace {

// Each pair holds the transitional name first and the strict name second, because the two can
// differ beyond the prefix: "extended-properties" against "extendedProperties". Swapping them
// would build types that match nothing. Every pair adds two entries, so the three workbook kinds
// give six.
std::set<std::string> bothForms(std::initializer_list<std::pair<std::string_view, std::string_view>> kinds) {
  std::set<std::string> out;
  for (const auto& [transitional, strict] : kinds) {
    out.insert(std::string(xlsx::kRelPrefixTransitional) + std::string(transitional));
    out.insert(std::string(xlsx::kRelPrefixStrict) + std::string(strict));
  }
  return out;
}

}  // namespace

const std::set<std::string>& expectedWorkbookRelTypes() {
  static const std::set<std::string> v =
      bothForms({{"worksheet", "worksheet"}, {"sharedStrings", "sharedStrings"}, {"calcChain", "calcChain"}});
  return v;
}

const std::set<std::string>& extendedPropertiesRelTypes() {
  static const std::set<std::string> v = bothForms({{"extended-properties", "extendedProperties"}});
  return v;
}

namespace patterns {

// Each pattern is compiled once, on the first call of its function, so it does not depend on the
// order in which globals are set up. RE2 has no lookahead and no backreferences, so new patterns
// must do without them.
#define TV_PATTERN(fn, text)             \
  const RE2& fn() {                      \
    static const RE2 re(text);           \
    return re;                           \
  }

// Group 1 is the name without the blanks around it and group 3 the text inside the optional
// parentheses: "{{ v.amount (B3) }}" gives "v.amount" and "B3". Excluding "=" from the name leaves
// "{{=SUM(...)}}" to the next pattern. Adding a group would shift the numbers that callers rely
// on.
TV_PATTERN(bindingExpression, R"(^\{\{\s*([^={}()]+?)\s*(\((.*)\))?\s*\}\}$)")
TV_PATTERN(aggregateBindingExpression, R"(^\{\{\s*=\s*([A-Z]+)\(([^()]+)\)\s*(\((.*)\))?\s*\}\}$)")
TV_PATTERN(contextTextCell, R"((?s)^(.*?)\{\{\s*\((.*)\)\s*\}\}$)")
TV_PATTERN(imageBinding, R"(^&=IMAGE\(G_TEXT\((\{\{.*\}\})\)\)$)")
TV_PATTERN(cellReference, R"(^[A-Z]{1,3}[1-9][0-9]*$)")
TV_PATTERN(column, R"(^[A-Z]{1,3}$)")
TV_PATTERN(hexColor, R"(^#[0-9A-Fa-f]{6}$)")
TV_PATTERN(dataFieldReference, R"((?:[A-Za-z_][A-Za-z0-9_-]*|[\p{Han}]+)\.(?:[^(){}+\-*/;,]+))")
TV_PATTERN(templateExpression, R"((?s)\{\{.*?\}\})")
TV_PATTERN(propColumn, R"(^[A-Z]{1,3}$)")
TV_PATTERN(internalLPCall, R"((?i)\bLPF?\s*\()")
TV_PATTERN(formulaCellToken, R"(\$?[A-Za-z]{1,3}\$?[1-9][0-9]*)")
TV_PATTERN(wholeColumnRange, R"(\$?[A-Za-z]{1,3}:\$?[A-Za-z]{1,3})")
TV_PATTERN(wholeRowRange, R"(\$?[1-9][0-9]*:\$?[1-9][0-9]*)")

#undef TV_PATTERN

}  // namespace patterns

}  // namespace tv::report
