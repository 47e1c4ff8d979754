// Writing and reading the package records: resource descriptor entries,
// their attached-file pairs and the package header.
#include "payload/package_records.h"

namespace tv::payload {

using detail::putOpt;
using detail::toValue;

namespace {

// Turns resource descriptor entries, attached-file pairs and the package header into JSON and
// back. On writing, keys are set in a fixed order, and optional members go through putOpt, which
// keeps absent, null and set apart. On reading, each decodeJSON resets its target before it checks
// the outer shape, so a target holds defaults or partly read members after an error. The namespace
// mapping, an object of lists of text pairs, has a writer and a reader of its own that the
// header's two methods call.
json::Value mappingValue(const std::optional<IDNamespaceMap>& mapping) {
  // An unset mapping becomes null and a set but empty one becomes {}; decodeMapping keeps the same
  // difference.
  if (!mapping) return json::Value();
  std::vector<json::Object::Item> items;
  items.reserve(mapping->size());
  for (const auto& [ns, pairs] : *mapping) {
    json::Array list;
    list.reserve(pairs.size());
    for (const TextPair& p : pairs)
      list.push_back(json::Value(json::Array{json::Value(p.first), json::Value(p.second)}));
    items.emplace_back(ns, json::Value(std::move(list)));
  }
  return json::Value(json::Object::fromItems(std::move(items)));
}

// Assigns out only after the whole mapping has passed. On an absent or null key out is left as it
// came in, so the caller's reset is what makes it std::nullopt.
Error decodeMapping(const json::Object* obj, std::optional<IDNamespaceMap>& out) {
  const json::Value* v = obj == nullptr ? nullptr : obj->find("idNamespaceMapping");
  if (v == nullptr || v->isNull()) return Error();
  if (!v->isObject()) return json::fieldError("ExportHeader", "idNamespaceMapping", "expected object");
  IDNamespaceMap mapping;
  for (const auto& [ns, list] : v->asObject()) {
    const std::string where = "idNamespaceMapping." + ns;
    // The entry is created before the null test, so a namespace whose list is null stays in the
    // mapping without pairs and is written back as [].
    std::vector<TextPair>& pairs = mapping[ns];
    if (list.isNull()) continue;
    if (!list.isArray()) return json::fieldError("ExportHeader", where, "expected list of pairs of strings");
    for (size_t i = 0; i < list.asArray().size(); ++i) {
      const json::Value& pair = list.asArray()[i];
      // The size test comes first and keeps the indexes 0 and 1 in range. For ["a"] as the second
      // pair of namespace "ns" the error names idNamespaceMapping.ns[1].
      if (!pair.isArray() || pair.asArray().size() != 2 || !pair.asArray()[0].isString() ||
          !pair.asArray()[1].isString()) {
        return json::fieldError("ExportHeader", where + "[" + std::to_string(i) + "]", "expected a pair of strings");
      }
      pairs.emplace_back(pair.asArray()[0].asString(), pair.asArray()[1].asString());
    }
  }
  out = std::move(mapping);
  return Error();
}

}  // namespace

json::Value AppendixItem::toJSON() const {
  // The position carries the meaning: decodeJSON takes element 0 as File and element 1 as
  // EntryName.
  return json::Value(json::Array{json::Value(File), json::Value(EntryName)});
}

json::Value ResourceMeta::toJSON() const {
  json::Object rec = json::Object::record();
  rec.set("resourceId", ResourceID);
  rec.set("resourceType", ResourceType);
  rec.set("description", Description);
  rec.set("meta", Meta);
  // The vector cannot tell an empty list from an absent one, so an entry read with [] is written
  // without the key.
  if (!AppendixList.empty()) rec.set("appendixList", toValue(AppendixList));
  return json::Value(std::move(rec));
}

json::Value ExportHeader::toJSON() const {
  json::Object rec = json::Object::record();
  rec.set("version", Version);
  rec.set("fromDomId", FromDomID);
  rec.set("fromUId", FromUID);
  rec.set("idNamespaceMapping", mappingValue(IDNamespaceMapping));
  rec.set("packageStartTime", PackageStartTime);
  rec.set("packageEndTime", PackageEndTime);
  rec.set("customPackageName", CustomPackageName);
  rec.set("templateId", TemplateID);
  rec.set("exportFailureReports", toValue(ExportFailureReports));
  rec.set("exportWarningReports", toValue(ExportWarningReports));
  putOpt(rec, "needCheckPackage", NeedCheckPackage);
  putOpt(rec, "passWord", PassWord);
  putOpt(rec, "serverVersion", ServerVersion);
  putOpt(rec, "minimumSupportServerVersion", MinimumSupportServerVersion);
  return json::Value(std::move(rec));
}

Error decodeJSON(const json::Value& v, AppendixItem& out) {
  out = AppendixItem{};
  if (!v.isArray() || v.asArray().size() != 2 || !v.asArray()[0].isObject() || !v.asArray()[1].isString()) {
    return Error::New("decode AppendixItem: expected [object, string]");
  }
  out.File = v.asArray()[0].asObject();
  out.EntryName = v.asArray()[1].asString();
  return Error();
}

Error decodeJSON(const json::Value& v, ResourceMeta& out) {
  out = ResourceMeta{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "ResourceMeta", obj)) return err;
  json::FieldReader r(obj, "ResourceMeta");
  r.str("resourceId", out.ResourceID)
      .integer("resourceType", out.ResourceType)
      .str("description", out.Description)
      .value("meta", out.Meta)
      .recordList("appendixList", out.AppendixList);
  return r.error();
}

Error decodeJSON(const json::Value& v, ExportHeader& out) {
  out = ExportHeader{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "ExportHeader", obj)) return err;
  json::FieldReader r(obj, "ExportHeader");
  r.str("version", out.Version).str("fromDomId", out.FromDomID).str("fromUId", out.FromUID);
  // decodeMapping returns its error directly instead of leaving it in the reader. Asking the
  // reader first means that a bad version is reported ahead of a bad mapping.
  if (r.error()) return r.error();
  if (Error err = decodeMapping(obj, out.IDNamespaceMapping)) return err;
  r.str("packageStartTime", out.PackageStartTime)
      .str("packageEndTime", out.PackageEndTime)
      .str("customPackageName", out.CustomPackageName)
      .str("templateId", out.TemplateID)
      .array("exportFailureReports", out.ExportFailureReports)
      .array("exportWarningReports", out.ExportWarningReports)
      .opt("needCheckPackage", out.NeedCheckPackage)
      .opt("passWord", out.PassWord)
      .opt("serverVersion", out.ServerVersion)
      .opt("minimumSupportServerVersion", out.MinimumSupportServerVersion);
  return r.error();
}

}  // namespace tv::payload
