// The complex-report converter and the normalisation of its relations.
#include "convert/card/complex_report.h"

#include <algorithm>
#include <map>
#include <utility>

#include "convert/attached/attached_driver.h"
#include "convert/attached/base_shapes.h"
#include "convert/card/chart_card.h"
#include "convert/selector/selector_record.h"
#include "convert/stages.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_helpers.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// Turns a registered complex report into a parent card payload and one child payload per data
// view, and rewrites the references in its relations to card IDs and zone keys.
// ComplexReportProResultToPayload converts the views first, registers them with a
// relationResolver, then normalises the relations, and only then checks the template, because that
// check needs the joined tables which normalising records. The resolver holds pointers into the
// list of child payloads, so that list must be complete before the first view is registered.
// LoadComplexReportProBasePayload is a separate entry: it reads a stored report card and accepts
// it only when its meta declares the Pro kind.
constexpr int64_t kComplexReportCardType = payload::cardTypeCode(payload::CardType::Custom);
constexpr int64_t kDataGridChartType = 68;

std::string trimmed(std::string_view s) { return std::string(unicode::trimSpace(s)); }

// A member that is missing or of another type becomes an empty array, so the payload carries a
// list either way.
json::Value listOr(const json::Object& raw, std::string_view key) {
  const json::Value* v = raw.find(key);
  return v != nullptr && v->isArray() ? *v : json::Value(json::Array{});
}

// Spelled in upper case; the caller upper-cases what the script wrote before looking it up.
const std::set<std::string>& joinTypes() {
  static const std::set<std::string> types = {"INNER", "LEFT_OUTER", "RIGHT_OUTER", "OUTER"};
  return types;
}

}  // namespace

// ---- relations -----------------------------------------------------------------------------

void relationResolver::addView(const std::string& alias, const payload::CardPayload* child) {
  // The alias is trimmed here and references are trimmed on lookup, so both sides of a match have
  // the same form. Only the pointer to the child is kept: the payload must stay at its address for
  // as long as the resolver is used. A repeated alias would replace the earlier view, which is why
  // the converter rejects duplicates before registering.
  const std::string a = trimmed(alias);
  viewIDs_[a] = child->Card.CdID;
  aliases_[child->Card.CdID] = a;
  byID_[child->Card.CdID] = child;
  byAlias_[a] = child;
  // Kept apart from the exact aliases because joined-table names are compared in normalised form.
  normalizedAliases_.insert(report::normalizeViewName(a));
}

// Takes an alias or a child card ID and returns the card ID. Aliases are tried first, so a
// reference that is the alias of one view and the card ID of another means the alias.
Result<std::string> relationResolver::resolveViewID(std::string_view ref) const {
  const std::string r = trimmed(ref);
  if (r.empty()) return Error::New("view reference is empty");
  if (auto it = viewIDs_.find(r); it != viewIDs_.end()) return it->second;
  if (byID_.count(r) != 0) return r;
  // The suggestion is drawn from the aliases alone; card IDs are not offered.
  std::vector<std::string> aliases;
  for (const auto& [alias, id] : viewIDs_) aliases.push_back(alias);
  const std::string closest = unicode::closestName(r, aliases);
  return errorf("unknown data view %q%s", r, closest.empty() ? std::string() : sprintf(" — did you mean %q?", closest));
}

// Expects a card ID that resolveViewID has already returned, not an alias. The column may be given
// in whatever form report::columnField matches, and the result is that field's zone key.
Result<std::string> relationResolver::resolveColumnKey(const std::string& viewID, std::string_view column) const {
  const std::string c = trimmed(column);
  if (c.empty()) return Error::New("column reference is empty");
  auto it = byID_.find(viewID);
  if (std::optional<report::reportFieldInfo> f = report::columnField(it == byID_.end() ? nullptr : it->second, c)) {
    // The field exists but cannot be joined on without a key, so this gets its own message instead
    // of being reported as unknown.
    if (f->Key.empty()) return errorf("column %q in data view %s has no zone key", c, viewID);
    return f->Key;
  }
  // Named as the script names the view, with the field (by name or alias)
  // nearest to what it wrote.
  auto alias = aliases_.find(viewID);
  return errorf("unknown column %q in data view %q%s", c, alias == aliases_.end() ? viewID : alias->second,
                report::nearestFieldText(it == byID_.end() ? nullptr : it->second, c));
}

std::string relationResolver::fieldDisplayName(const std::string& viewID, std::string_view key) const {
  auto it = byID_.find(viewID);
  for (const auto& f : report::payloadZoneFields(it == byID_.end() ? nullptr : it->second)) {
    // A blank alias counts as none: a field with Name "amt" and an Alias of spaces is shown as
    // "amt". When no field has the key, the result is the empty string.
    if (f.Key == key) return unicode::trimSpace(f.Alias).empty() ? f.Name : f.Alias;
  }
  return "";
}

// Used both for the relations of a group and for a legacy relation array. It records nothing in
// the resolver; joined tables are recorded by normalizeRelationGroup. Messages carry the index of
// the relation, and callers wrap them with their own position.
Result<json::Array> relationResolver::normalizeRelationList(const json::Array& list) const {
  if (list.empty()) return Error::New("relations must not be empty");
  json::Array out;
  // nodes lists each joined view once in order of first appearance, with seen as the filter. Views
  // that no relation mentions never enter it, so an unjoined data view does not make the graph
  // count as disconnected.
  std::vector<std::string> nodes;
  std::set<std::string> seen;
  std::vector<std::pair<std::string, std::string>> edges;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].isObject()) return errorf("relations[%d] must be an object", i);
    const json::Object& rel = list[i].asObject();
    Result<std::string> left = resolveViewID(textOf(rel, "leftId"));
    if (!left) return errorf("relations[%d].leftId: %w", i, left.error());
    Result<std::string> right = resolveViewID(textOf(rel, "rightId"));
    if (!right) return errorf("relations[%d].rightId: %w", i, right.error());
    // Compared after resolving, so a view named by alias on one side and by card ID on the other
    // is still recognised as the same one.
    if (*left == *right) return errorf("relations[%d] joins data view %s with itself", i, *left);
    Result<std::string> leftKey = resolveColumnKey(*left, textOf(rel, "leftColumnKey"));
    if (!leftKey) return errorf("relations[%d].leftColumnKey: %w", i, leftKey.error());
    Result<std::string> rightKey = resolveColumnKey(*right, textOf(rel, "rightColumnKey"));
    if (!rightKey) return errorf("relations[%d].rightColumnKey: %w", i, rightKey.error());
    // The text is kept as written for the error message, while the comparison uses the trimmed
    // upper-case form: " inner " becomes INNER, and a missing or blank type becomes LEFT_OUTER.
    const std::string written = textOf(rel, "joinType");
    std::string joinType = unicode::toUpper(trimmed(written));
    if (joinType.empty()) joinType = "LEFT_OUTER";
    if (joinTypes().count(joinType) == 0) {
      return errorf("relations[%d].joinType %q is not one of INNER, LEFT_OUTER, RIGHT_OUTER, OUTER", i, written);
    }
    for (const std::string* id : {&*left, &*right}) {
      if (seen.insert(*id).second) nodes.push_back(*id);
    }
    edges.emplace_back(*left, *right);
    // The relation is built anew from these five members; others that the script wrote are not
    // carried over.
    json::Object norm;
    norm.set("leftId", *left);
    norm.set("rightId", *right);
    norm.set("leftColumnKey", *leftKey);
    norm.set("rightColumnKey", *rightKey);
    norm.set("joinType", joinType);
    out.push_back(json::Value(std::move(norm)));
  }
  // Relations a-b and c-d fail here because they form two groups; adding b-c joins all four views
  // and passes.
  if (!relationGraphConnected(nodes, edges)) {
    return Error::New(
        "relations do not connect all joined data views into one graph; the backend rejects disconnected relation "
        "groups");
  }
  return out;
}

// Normalises one group and, when it has a tableName, records it as a joined table for the later
// template check. That is why this method is not const, and why it has to run before
// joinedTables() is read.
Result<json::Object> relationResolver::normalizeRelationGroup(const json::Object& group) {
  const json::Value* relations = group.find("relations");
  if (relations == nullptr || !relations->isArray()) return Error::New("relation group requires a relations array");
  Result<json::Array> list = normalizeRelationList(relations->asArray());
  if (!list) return list.error();
  json::Object out;
  out.set("relations", json::Value(std::move(*list)));
  const std::string tableName = trimmed(textOf(group, "tableName"));
  report::JoinedTable table;
  // Collects the aliases of the joined views without repeats, left side before right: relations
  // orders-customers and customers-regions give orders, customers, regions. The IDs come from
  // resolveViewID, which returns only registered ones, so at() finds each of them.
  for (const json::Value& rel : out.find("relations")->asArray()) {
    for (const char* side : {"leftId", "rightId"}) {
      const std::string& alias = aliases_.at(json::stringMember(rel, side));
      if (std::find(table.Views.begin(), table.Views.end(), alias) == table.Views.end()) table.Views.push_back(alias);
    }
  }
  // A missing or null selectedCols leaves the member out of the result, while an empty array is
  // written as an empty array.
  if (const json::Value* cols = group.find("selectedCols"); cols != nullptr && !cols->isNull()) {
    if (!cols->isArray()) return Error::New("selectedCols must be an array");
    json::Array selected;
    const json::Array& items = cols->asArray();
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i].isObject()) return errorf("selectedCols[%d] must be an object", i);
      const json::Object& col = items[i].asObject();
      Result<std::string> view = resolveViewID(textOf(col, "viewId"));
      if (!view) return errorf("selectedCols[%d].viewId: %w", i, view.error());
      Result<std::string> key = resolveColumnKey(*view, textOf(col, "key"));
      if (!key) return errorf("selectedCols[%d].key: %w", i, key.error());
      const std::string name = trimmed(textOf(col, "name"));
      // The display name is for the template check only: the given name or, without one, the
      // field's alias or name. The entry written below keeps the given name, even when it is
      // empty.
      const std::string display = name.empty() ? fieldDisplayName(*view, *key) : name;
      if (!display.empty()) table.Columns.insert(display);
      table.Selected.push_back({aliases_.at(*view), *key, display});
      json::Object entry;
      entry.set("viewId", *view);
      entry.set("key", *key);
      entry.set("name", name);
      selected.push_back(json::Value(std::move(entry)));
    }
    out.set("selectedCols", json::Value(std::move(selected)));
  }
  // A group without a name is still normalised and returned, but it is not recorded, so the
  // template check does not see it as a joined table.
  if (!tableName.empty()) {
    const std::string normalized = report::normalizeViewName(tableName);
    // Data views and joined tables share one set of names in the template, so a table may not take
    // a view's name, nor that of an earlier group.
    if (normalizedAliases_.count(normalized) != 0) {
      return errorf("relation group tableName %q collides with a data view alias", tableName);
    }
    if (joined_.count(normalized) != 0) return errorf("duplicate relation group tableName %q", tableName);
    joined_[normalized] = std::move(table);
    out.set("tableName", tableName);
  }
  return out;
}

// A missing or non-array member means no relations and gives an empty list, not an error. Groups
// are handled in order, so of two groups with the same tableName the later one is reported.
Result<json::Array> normalizeDataSourceRelations(const runtime::ComplexReportProResult& result,
                                                 relationResolver& resolver) {
  json::Array out;
  const json::Value* relations = result.Raw.find("dataSourceRelations");
  if (relations == nullptr || !relations->isArray()) return out;
  const json::Array& items = relations->asArray();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].isObject()) {
      Result<json::Object> group = resolver.normalizeRelationGroup(items[i].asObject());
      if (!group) return errorf("dataSourceRelations[%d]: %w", i, group.error());
      out.push_back(json::Value(std::move(*group)));
    } else if (items[i].isArray()) {
      Result<json::Array> list = resolver.normalizeRelationList(items[i].asArray());
      if (!list) return errorf("dataSourceRelations[%d]: %w", i, list.error());
      out.push_back(json::Value(std::move(*list)));
    } else {
      return errorf("dataSourceRelations[%d] must be a relation group object or a legacy relation array", i);
    }
  }
  return out;
}

// A union-find over the views. Both ends of each edge must be listed in nodes;
// normalizeRelationList ensures this by filling both from the same IDs.
bool relationGraphConnected(const std::vector<std::string>& nodes,
                            const std::vector<std::pair<std::string, std::string>>& edges) {
  if (nodes.empty()) return false;
  std::map<std::string, std::string> parent;
  for (const std::string& n : nodes) parent[n] = n;
  auto find = [&](const std::string& node) {
    std::string root = node;
    while (parent[root] != root) root = parent[root];
    // A second walk points the nodes on the path straight at the root, which shortens later
    // lookups. It stops at the first node whose parent is the root, and the root itself qualifies.
    for (std::string n = node; parent[n] != root;) {
      std::string next = parent[n];
      parent[n] = root;
      n = next;
    }
    return root;
  };
  // Hangs the root of the left view under the root of the right one. With a-b and b-c, a goes
  // under b, then b under c, and all three end at c. An edge inside one group changes nothing.
  for (const auto& [left, right] : edges) parent[find(left)] = find(right);
  const std::string first = find(nodes.front());
  for (const std::string& n : nodes) {
    if (find(n) != first) return false;
  }
  return true;
}

// ---- the checkout base ---------------------------------------------------------------------

Result<payload::CardPayload> LoadComplexReportProBasePayload(const std::string& basePath,
                                                             const payload::PackagerConfig& config,
                                                             const std::string& scriptDir) {
  std::string path = trimmed(basePath);
  if (path.empty()) return Error::New("complex report basePath is empty");
  // Only a relative path is joined to the script directory; an absolute one is used as given and
  // has to pass the same containment check below.
  if (path[0] != '/') path = files::joinPath(scriptDir, path);
  // Held to what the bases of attached cards are held to: inside the script
  // directory, links followed, and bounded.
  Result<std::string> data =
      files::readRegularFileWithin(scriptDir.empty() ? std::string(".") : scriptDir, path, kMaxAttachedBaseBytes);
  if (!data) return data.error();
  Result<payload::CardPayload> payload = normalizeAttachedCardBase(*data, config);
  if (!payload) return errorf("normalize base JSON %s: %w", path, payload.error());
  if (!payload->Card.Meta.hasValue()) return Error::New("complex report base has no card.meta");
  Result<json::Value> meta = json::parse(payload->Card.Meta->whole().view());
  if (!meta) return meta.error();
  // Both stay empty when the meta is not an object or lacks these members, so such a base ends in
  // the same "is not COMPLEX_REPORT_PRO" error as another kind of card.
  std::string subType, version;
  if (meta->isObject()) {
    const json::Object& m = meta->asObject();
    subType = json::stringMember(m, "subType");
    if (const json::Object* props = json::objectMember(m, "props")) version = json::stringMember(*props, "version");
  }
  if (subType != "COMPLEX_REPORT" || version != "COMPLEX_REPORT_PRO") {
    return errorf("base card %s is not COMPLEX_REPORT_PRO", payload->Card.CdID);
  }
  payload->Card.PgID.reset();
  payload->Card.DisplayType.reset();
  return payload;
}

// ---- the report ----------------------------------------------------------------------------

Result<ComplexReportPayloadResult> ComplexReportProResultToPayload(runtime::ComplexReportProResult& result,
                                                                   std::string_view cdID,
                                                                   const payload::PackagerConfig& config,
                                                                   const SchemaMap& schemas, DsInfoCache* dsInfos) {
  // This ID is also the parent ID of the children and the stem of the template name, so the
  // trimmed form is used throughout.
  const std::string cardID = trimmed(cdID);
  if (cardID.empty()) return Error::New("complex report requires an explicit card ID");
  if (result.TemplateVersion < 0) return Error::New("templateVersion must be non-negative");
  if (!result.GCVersion.empty() && result.GCVersion != "new" && result.GCVersion != "old") {
    return Error::New("gcVersion must be new or old");
  }
  const bool hasTemplate = !unicode::trimSpace(result.TemplatePath).empty();
  // Equal values mean that both sources are set or neither is: a path together with a workbook
  // compares true with true, and no source at all compares false with false.
  if (hasTemplate == !result.Workbook.isNull()) {
    return Error::New("set exactly one template source: templatePath or workbook");
  }

  ComplexReportPayloadResult out;
  std::vector<std::string> aliases;
  std::set<std::string> converted;
  for (size_t i = 0; i < result.DataViews.size(); ++i) {
    runtime::ComplexReportDataViewResult& view = result.DataViews[i];
    const std::string alias = trimmed(view.Alias);
    if (alias.empty()) return errorf("data view[%d] alias is empty", i);
    if (converted.count(alias) != 0) return errorf("duplicate data view alias %q", alias);
    // The same equality test: both kinds of card or none is an error, so exactly one of the two
    // pointers can be followed below.
    if (bool(view.Card) == bool(view.AttachedCard)) {
      return errorf("data view %q must contain exactly one card or attachedCard", alias);
    }
    const std::string childID = trimmed(view.Card ? view.Card->CardID : view.AttachedCard->CardID);
    if (childID.empty()) return errorf("data view %q requires an explicit child card ID", alias);
    Result<payload::CardPayload> child =
        view.Card ? CardResultToPayload(*view.Card, childID, config, schemas, dsInfos)
                  : convertAttachedCardStage(*view.AttachedCard, config, result.SourceDir, schemas);
    if (!child) return errorf("build data view %q: %w", alias, child.error());
    // Whatever name, parent and chart type the conversion gave the child are replaced, so the
    // stored card carries the alias that the template and the relations use.
    child->Card.Name = alias;
    child->Card.PID = cardID;
    child->Card.ChartType = kDataGridChartType;
    out.ChildPayloads.push_back(std::move(*child));
    // Recorded together with the push into ChildPayloads, so aliases[i] belongs to
    // ChildPayloads[i] when the views are registered.
    converted.insert(alias);
    aliases.push_back(alias);
  }
  if (out.ChildPayloads.empty()) return Error::New("complex report requires at least one data view");

  // Created only after the loop above, because a further push into the vector could move the
  // payloads that the resolver points to.
  relationResolver resolver;
  for (size_t i = 0; i < aliases.size(); ++i) resolver.addView(aliases[i], &out.ChildPayloads[i]);
  Result<json::Array> relations = normalizeDataSourceRelations(result, resolver);
  if (!relations) return relations.error();
  Result<report::TemplateReferences> references = report::inspectComplexReportTemplate(result);
  if (!references) return references.error();
  if (Error e = report::validateTemplateReferences(*references, resolver.childrenByAlias(),
                                                   resolver.joinedTables())) {
    return e;
  }

  // Lists the data views in script order, followed by the joined tables that the template refers
  // to. With views a and b and a joined table ab referenced twice, the list is a, b, ab.
  json::Array viewNames;
  std::set<std::string> listed;
  for (const std::string& alias : aliases) {
    viewNames.push_back(alias);
    listed.insert(report::normalizeViewName(alias));
  }
  for (const report::Reference& ref : references->References) {
    const std::string normalized = report::normalizeViewName(ref.View);
    // References to plain data views are skipped as already listed, and a joined table enters
    // once, spelled as in its first reference. Tables the template does not use are left out.
    if (resolver.joinedTables().count(normalized) == 0 || listed.count(normalized) != 0) continue;
    viewNames.push_back(ref.View);
    listed.insert(normalized);
  }

  json::Object config2;
  config2.set("templateName", cardID + ".xlsx");
  config2.set("templateVersion", result.TemplateVersion);
  config2.set("viewNames", json::Value(std::move(viewNames)));
  config2.set("pagination", result.Pagination);
  config2.set("dataSourceRelations", json::Value(std::move(*relations)));
  config2.set("columnWidthStretch", result.ColumnWidthStretch);
  config2.set("gcVersion", result.GCVersion.empty() ? std::string("new") : result.GCVersion);
  config2.set("reserveFormulaAndHiddenRCS", result.ReserveFormulaAndHiddenRCS);
  json::Object props;
  props.set("version", "COMPLEX_REPORT_PRO");
  props.set("templateType", "JSON");
  props.set("specialValue", listOr(result.Raw, "specialValue"));
  props.set("complexReportProConfig", json::Value(std::move(config2)));
  json::Object meta;
  meta.set("subType", "COMPLEX_REPORT");
  meta.set("html", "");
  meta.set("css", "");
  meta.set("script", "");
  meta.set("libs", json::Value(json::Array{}));
  meta.set("props", json::Value(std::move(props)));

  out.ParentPayload = contentCardPayload(kComplexReportCardType, cardID, config, result.Name, result.Raw,
                                         json::writeCompact(json::Value(std::move(meta))));
  return out;
}

}  // namespace tv::convert
