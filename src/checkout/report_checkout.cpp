// Complex reports in a checkout.
#include "checkout/report_checkout.h"

#include <utility>

#include "base/format.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/json/json_skip.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "checkout/page_script.h"
#include "convert/attached/base_shapes.h"
#include "report/attach/template_checks.h"
#include "scripttext/script_text.h"

namespace tv::checkout {

using scripttext::scriptCommentText;
using scripttext::scriptStringLiteral;

namespace {

// The text of one member of an object text (the last of repeated keys);
// empty when it is missing.
Result<std::string_view> rawMember(std::string_view objectText, std::string_view key) {
  auto members = convert::rawObjectMembers(objectText);
  if (!members) return members.error();
  std::string_view out;
  for (const auto& [k, text] : *members) {
    if (k == key) out = text;
  }
  return out;
}

// The texts of the elements of a list text, exactly as they stand.
Result<std::vector<std::string>> rawListElements(std::string_view t) {
  // This parse serves to reject invalid text and to name a wrong kind in the error. Its tree is
  // dropped before the second pass, so a large list is not held as a tree and as texts at the same
  // time.
  Result<json::Value> whole = json::parse(t);
  if (!whole) return whole.error();
  if (!whole->isArray()) return json::kindMismatchError(*whole, "a list");
  *whole = json::Value();
  // The text is one valid list: its elements' texts, none of them read.
  std::optional<std::vector<std::string_view>> items = json::listItemTexts(t);
  if (!items) return Error::New("invalid list element");
  // Copies, because the items are views and the list has to outlive the text it was cut from.
  return std::vector<std::string>(items->begin(), items->end());
}

// The element texts of the report's children list.
Result<std::vector<std::string>> rawChildren(std::string_view answer) {
  Result<std::string_view> response = rawMember(answer, "response");
  if (!response) return response.error();
  Result<std::string_view> children = rawMember(*response, "children");
  if (!children) return children.error();
  // A missing member arrives as an empty text and a JSON null as the four letters null. Both count
  // as no children here, and decodeCheckoutComplexReportPro turns the empty list into its own
  // error.
  if (children->empty() || *children == "null") return std::vector<std::string>();
  return rawListElements(*children);
}

}  // namespace

namespace {

// A null object, a missing member and a member that is not a string give the same empty text, so
// the probe built on this cannot fail on an oddly shaped card.
std::string subTypeOf(const json::Object* o) {
  const json::Value* v = o != nullptr ? o->find("subType") : nullptr;
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

// The card object of an answer whose card or content says COMPLEX_REPORT.
bool saysComplexReport(const json::Object* card) {
  if (card == nullptr) return false;
  const json::Value* content = card->find("content");
  const json::Object* contentObject = content != nullptr && content->isObject() ? &content->asObject() : nullptr;
  return subTypeOf(card) == "COMPLEX_REPORT" || subTypeOf(contentObject) == "COMPLEX_REPORT";
}

}  // namespace

// An answer that does not parse is called "card" too: this only words the message of another
// failure, so it reports no error of its own.
std::string checkoutCardKindForMessages(std::string_view answer) {
  Result<json::Value> doc = json::parse(answer);
  const json::Value* response = doc ? doc->get("response") : nullptr;
  const bool report = response != nullptr && response->isObject() && saysComplexReport(&response->asObject());
  return report ? "complex report" : "card";
}

// Three outcomes: an error, an empty optional for a card that is no report, or the report. The
// answer is read in two ways: the fields come from the parsed tree, while the children are cut out
// of the raw text so that their bytes stay as received.
Result<std::optional<checkoutComplexReportPro>> decodeCheckoutComplexReportPro(std::string_view answer) {
  using Report = std::optional<checkoutComplexReportPro>;
  Result<json::Value> doc = json::parse(answer);
  if (!doc) return doc.error();
  const json::Object* o = nullptr;
  if (Error e = json::recordObject(*doc, "checkoutCardResponse", o)) return e;
  const json::Value* response = o != nullptr ? o->find("response") : nullptr;
  if (response == nullptr || response->isNull()) return Report();
  const json::Object* card = nullptr;
  if (Error e = json::recordObject(*response, "checkoutComplexReportPro", card)) return e;

  // Only a report is read in full: the probe looks at the two sub-types
  // alone, so an ordinary card of any shape (settings as JSON text, members
  // of other types) is never taken for a report that failed to decode.
  if (!saysComplexReport(card)) return Report();

  checkoutComplexReportPro rep;
  json::Object content, props, config;
  std::optional<json::Array> children;
  // One reader per nesting level, each with its own path for the messages. A reader's error is
  // looked at once after its chain, and before the objects it filled are read by the next level.
  json::FieldReader r(card, "checkoutComplexReportPro");
  r.str("cdId", rep.CdID)
      .str("name", rep.Name)
      .str("description", rep.Description)
      .object("settings", rep.Settings)
      .object("content", content)
      .str("subType", rep.SubType)
      .array("children", children);
  if (r.error()) return r.error();
  json::FieldReader rc(content, "checkoutComplexReportPro.content");
  rc.object("props", props).str("subType", rep.ContentSubType);
  if (rc.error()) return rc.error();
  std::optional<json::Value> special;
  json::FieldReader rp(props, "checkoutComplexReportPro.content.props");
  rp.str("version", rep.Version).value("specialValue", special).object("complexReportProConfig", config);
  if (rp.error()) return rp.error();
  rep.SpecialValue = std::move(special);
  json::FieldReader rf(config, "complexReportProConfig");
  rf.integer("templateVersion", rep.TemplateVersion)
      .boolean("pagination", rep.Pagination)
      .boolean("columnWidthStretch", rep.ColumnWidthStretch)
      .str("gcVersion", rep.GCVersion)
      .boolean("reserveFormulaAndHiddenRCS", rep.ReserveFormulaAndHiddenRCS)
      .array("dataSourceRelations", rep.DataSourceRelations)
      .strList("viewNames", rep.ViewNames);
  if (rf.error()) return rf.error();

  // A missing or empty version is refused here as well, since only the exact text passes. The
  // check comes after the fields are read because the message needs the card's id.
  if (rep.Version != "COMPLEX_REPORT_PRO") {
    return errorf("legacy COMPLEX_REPORT card %s is not supported; migrate it by creating a new report with "
                  "createComplexReportPro()",
                  rep.CdID);
  }
  Result<std::vector<std::string>> raw = rawChildren(answer);
  if (!raw) return raw.error();
  rep.Children = std::move(*raw);
  if (rep.Children.empty()) return errorf("complex report %s has no child data views", rep.CdID);
  return Report(std::move(rep));
}

// Called for each child while the script is rendered, so a malformed child passes
// decodeCheckoutComplexReportPro and fails only in reportText.
Result<checkoutComplexReportChild> decodeCheckoutComplexReportChild(std::string_view element) {
  Result<json::Value> doc = json::parse(element);
  if (!doc) return doc.error();
  const json::Object* o = nullptr;
  if (Error e = json::recordObject(*doc, "checkoutComplexReportChild", o)) return e;
  checkoutComplexReportChild child;
  json::FieldReader r(o, "checkoutComplexReportChild");
  r.str("cdId", child.CdID).str("name", child.Name);
  if (r.error()) return r.error();
  return child;
}

// With an empty registry, "Sales 2024" gives "Sales_2024", and a second view of that name gives
// "Sales_20242". "2024 Sales" becomes "2024_Sales", which starts with a digit, so the fallback is
// taken instead.
std::string sanitizeJSIdentifier(std::string_view name, std::string_view fallback, std::set<std::string>& registry) {
  std::string base;
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$') {
      base += char(c);
      ++i;
      continue;
    }
    // One "_" per character: a whole UTF-8 sequence, or one byte that is
    // not part of a valid one.
    size_t len = 1;
    // 0xC2 to 0xF4 are the bytes that can lead a multi-byte UTF-8 sequence. Any other byte outside
    // the kept ASCII set is replaced on its own.
    if (c >= 0xC2 && c <= 0xF4) {
      const size_t want = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      size_t n = 1;
      while (n < want && i + n < name.size() && (static_cast<unsigned char>(name[i + n]) & 0xC0) == 0x80) ++n;
      // The count of continuation bytes is not enough: ED A0 80 has the right shape but encodes a
      // surrogate. It fails this test, so len stays 1 and the three bytes become three
      // underscores.
      if (n == want && unicode::isValidUtf8(name.substr(i, n))) len = n;
    }
    base += '_';
    i += len;
  }
  // Other characters have already become "_", so only an empty name or one with a leading digit
  // fails this test.
  const bool starts = !base.empty() && ((base[0] >= 'a' && base[0] <= 'z') || (base[0] >= 'A' && base[0] <= 'Z') ||
                                        base[0] == '_' || base[0] == '$');
  // The fallback is taken unchecked, so the caller must pass a valid identifier.
  if (!starts) base = std::string(fallback);
  std::string id = base;
  // The number is appended to the base and not to the last attempt: report, report2, report3.
  for (int n = 2; registry.count(id) != 0; ++n) id = base + std::to_string(n);
  registry.insert(id);
  return id;
}

namespace {

// The joined tables of a report: the table names of its relation groups,
// which its view names list after the data views when the template names
// them. They come back with the relations, not as data views.
std::set<std::string> joinedTableNames(const checkoutComplexReportPro& report) {
  std::set<std::string> names;
  if (!report.DataSourceRelations) return names;
  for (const json::Value& group : *report.DataSourceRelations) {
    if (!group.isObject()) continue;
    const json::Value* table = group.asObject().find("tableName");
    // Stored in normalized form; reportText must normalize a view name the same way before looking
    // it up.
    if (table != nullptr && table->isString()) names.insert(report::normalizeViewName(table->asString()));
  }
  // Without this, a group whose table name normalizes to nothing would excuse a blank view name
  // from having a child card.
  names.erase("");
  return names;
}

}  // namespace

namespace {

// The report's script; `split` writes its JSON values split over functions
// of their own, for values too large to stand as literals of one function.
Result<std::string> reportText(const std::map<std::string, std::string>& childBasePathByName,
                               std::string_view templatePath, const checkoutComplexReportPro& report, bool split) {
  // Both forms of the script go through this one helper, so the choice of split reaches relations,
  // special value and settings alike.
  auto literal = [split](const json::Value& v) {
    std::string out;
    scripttext::appendScriptValue(out, v, split, scripttext::appendCheckoutJSON);
    return out;
  };
  // The id goes into setId and into the base path of the report, so a blank one is refused before
  // anything is built.
  if (strutil::trimAsciiSpace(report.CdID).empty()) return Error::New("complex report checkout response is missing cdId");
  if (report.ViewNames.empty()) return errorf("complex report %s has no viewNames", report.CdID);
  std::map<std::string, checkoutComplexReportChild> children;
  for (const std::string& element : report.Children) {
    Result<checkoutComplexReportChild> child = decodeCheckoutComplexReportChild(element);
    if (!child) return child.error();
    // Keyed by name because view names refer to children by name; of two children with the same
    // name the later one stands.
    children[child->Name] = *child;
  }

  std::string out = "// " + scriptCommentText(report.Name) + "\n";
  out += "// checkout uses the next template version so edited xlsx files cannot reuse a stale server cache.\n";
  // Names the script itself uses are taken from the start. A view called "attachCard" would
  // otherwise overwrite the function that the following lines call; it becomes "attachCard2".
  std::set<std::string> registry = {"report", "attachCard", "createComplexReportPro", "registerComplexReportPro"};
  std::map<std::string, std::string> identifiers;
  const std::set<std::string> joined = joinedTableNames(report);
  std::vector<std::string> dataViews;
  for (size_t p = 0; p < report.ViewNames.size(); ++p) {
    const std::string& view = report.ViewNames[p];
    auto child = children.find(view);
    // A child card wins over a joined table of the same name: the view is skipped only when no
    // child matches it. Any other view without a child is an error, as the script could not attach
    // it.
    if (child == children.end() && joined.count(report::normalizeViewName(view)) != 0) continue;
    if (child == children.end()) {
      return errorf("complex report %s viewName %s has no matching child card", report.CdID,
                    scriptStringLiteral(view));
    }
    auto base = childBasePathByName.find(view);
    if (base == childBasePathByName.end() || base->second.empty()) {
      return errorf("complex report %s child %s has no base snapshot", report.CdID, scriptStringLiteral(view));
    }
    // The fallback number is the place in ViewNames, skipped joined tables included: an unusable
    // name in third place gives "dataView3" even if the second was skipped.
    const std::string id = sanitizeJSIdentifier(view, "dataView" + std::to_string(p + 1), registry);
    identifiers[view] = id;
    // Remembers the accepted views in their order, so the addDataView calls below follow ViewNames
    // and leave out the joined tables.
    dataViews.push_back(view);
    out += "var " + id + " = attachCard(" + scriptStringLiteral(child->second.CdID) + ", " +
           scriptStringLiteral(base->second) + ");\n";
  }
  out += "\n";

  auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  std::vector<std::string> lines;
  // The lines form one chained expression, so none of them may end in a semicolon before the chain
  // is complete.
  lines.push_back("var report = createComplexReportPro(" + scriptStringLiteral(report.Name) + ")");
  lines.push_back("    .setId(" + scriptStringLiteral(report.CdID) + ")");
  lines.push_back("    .setBasePath(" + scriptStringLiteral(".tarnvue/base/cards/" + report.CdID + ".json") + ")");
  lines.push_back("    .setTemplate(" + scriptStringLiteral(templatePath) + ")");
  // A received version of 4 is written as 5, and a report that still has the default 0 gets 1.
  lines.push_back("    .setTemplateVersion(" + std::to_string(report.TemplateVersion + 1) + ")");
  if (!strutil::trimAsciiSpace(report.Description).empty()) {
    lines.push_back("    .setDescription(" + scriptStringLiteral(report.Description) + ")");
  }
  lines.push_back("    .setPagination(" + flag(report.Pagination) + ")");
  lines.push_back("    .setColumnWidthStretch(" + flag(report.ColumnWidthStretch) + ")");
  lines.push_back("    .setGCVersion(" + scriptStringLiteral(report.GCVersion.empty() ? "new" : report.GCVersion) + ")");
  lines.push_back("    .setReserveFormulaAndHiddenRCS(" + flag(report.ReserveFormulaAndHiddenRCS) + ")");
  // Absent relations leave the call out altogether, which keeps them apart from an empty list; the
  // special value below is treated the same way.
  if (report.DataSourceRelations) {
    lines.push_back("    .setDataSourceRelations(" + literal(json::Value(*report.DataSourceRelations)) + ")");
  }
  if (report.SpecialValue) lines.push_back("    .setSpecialValue(" + literal(*report.SpecialValue) + ")");
  // Each top-level setting gets a call of its own, with its value written as received and not
  // interpreted.
  for (const auto& [key, value] : report.Settings) {
    lines.push_back("    .setRawSettings(" + scriptStringLiteral(key) + ", " + literal(value) + ")");
  }
  for (const std::string& view : dataViews) {
    lines.push_back("    .addDataView(" + scriptStringLiteral(view) + ", " + identifiers[view] + ")");
  }
  // Which call comes last depends on the report, so the semicolon is added once the list is
  // complete.
  lines.back() += ";";
  for (const std::string& line : lines) out += line + "\n";
  out += "\nregisterComplexReportPro(report.build());\n";
  return out;
}

}  // namespace

Result<std::string> renderCheckedOutComplexReportProJS(const std::map<std::string, std::string>& childBasePathByName,
                                                       std::string_view templatePath,
                                                       const checkoutComplexReportPro& report) {
  // The callback may be run for either form of the script. reportText keeps its registry and maps
  // local, so every run starts afresh and picks the same identifiers.
  return scripttext::compilableScript("the script of complex report " + report.CdID, [&](bool split) {
    return reportText(childBasePathByName, templatePath, report, split);
  });
}

}  // namespace tv::checkout
