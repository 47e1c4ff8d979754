// The online field-binding check of a publish.
#include "publish/field_bindings.h"

#include <ostream>

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "bridge/clifetch/api_error.h"
#include "bridge/clifetch/pathseg.h"
#include "bridge/clifetch/process.h"
#include "convert/linkage/linkage_fields.h"

namespace tv::publish {

namespace {

// Gathers field references from the JSON texts of card payloads and compares them with the field
// lists the server returns. validateOnlineFieldBindings drives the run: it drops a card's local
// calculated fields, then splits the rest into plain references, tested against the card's own
// datasets, and references with a dataset ID, tested per dataset across cards. Both passes share
// one cache, so a dataset used by several cards is fetched once. A failed fetch of an own dataset
// ends the check, while a failed linkage target becomes a blocking entry or a warning. Missing
// fields and broken targets are returned together as one error.
std::string str(const json::Object& obj, std::string_view key) { return json::stringMember(obj, key); }

// substr stops at the end of s, so a text shorter than the prefix compares unequal instead of
// being read past its end.
bool hasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // An empty search text is found at every position, so the loop below would not end.
  if (from.empty()) return;
  // The search resumes behind the inserted text, so a replacement that itself contains from is not
  // replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// One card whose plain references are checked against its own datasets.
struct cardFieldRefs {
  std::string cardName;
  std::vector<std::string> dsIDs;  // distinct, ascending
  std::vector<fieldRef> plainRefs;
};

// The first reference of every field ID, in order.
std::vector<const fieldRef*> firstOfEachFdID(const std::vector<fieldRef>& refs) {
  std::set<std::string> seen;
  // The pointers lead into refs, so the caller must keep that vector alive and unchanged while it
  // uses them.
  std::vector<const fieldRef*> out;
  for (const auto& r : refs) {
    if (seen.insert(r.FdID).second) out.push_back(&r);
  }
  return out;
}

}  // namespace

// Cuts the granularity suffix from a date part's ID and returns any other ID unchanged. With
// FdType "SUB_DATE", FdID "f1_month" and a normalized granularity that reads "month" in lower
// case, the suffix is "_month" and the result "f1", provided hasSyntheticGranularitySuffix accepts
// the pair.
std::string fieldRef::onlineFdID() const {
  if (strutil::lower(FdType) != "sub_date") return FdID;
  const std::string g = convert::normalizeGranularity(Granularity);
  if (g.empty() || !convert::hasSyntheticGranularitySuffix(FdID, g)) return FdID;
  const std::string suffix = "_" + strutil::lower(g);
  // The length test keeps the unsigned subtraction from wrapping around. The comparison respects
  // case, so an ID ending in "_MONTH" does not match "_month" and is returned whole.
  if (FdID.size() >= suffix.size() && FdID.compare(FdID.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return FdID.substr(0, FdID.size() - suffix.size());
  }
  return FdID;
}

std::string fieldRef::onlineName() const {
  // A changed ID means the suffix was cut and the ID now stands for the parent column, so the name
  // to look up is the parent's too.
  if (onlineFdID() != FdID && !ParentName.empty()) return ParentName;
  return Name;
}

// Walks the value depth first and appends to out. An object's own dsId replaces the context for
// itself and everything below it: {"dsId":"d2","items":[{"fdId":"f1"}]} yields f1 with context d2,
// while a bare {"fdId":"f1"} keeps the context passed in.
void collectFieldRefs(const json::Value& v, const std::string& contextDsID, std::vector<fieldRef>& out) {
  if (v.isArray()) {
    for (const auto& item : v.asArray()) collectFieldRefs(item, contextDsID, out);
    return;
  }
  if (!v.isObject()) return;
  const json::Object& obj = v.asObject();
  std::string own = str(obj, "dsId");
  const std::string& ctx = own.empty() ? contextDsID : own;
  std::string fdID = str(obj, "fdId");
  // IDs left out here only skip the object's own reference; its members are still walked below.
  if (!fdID.empty() && !hasPrefix(fdID, "MISSING_") && fdID != "SELECTOR_FPH") {
    fieldRef ref;
    ref.FdID = fdID;
    ref.Name = str(obj, "name");
    if (ref.Name.empty()) ref.Name = str(obj, "alias");
    ref.ContextDsID = ctx;
    ref.FdType = str(obj, "fdType");
    ref.Granularity = str(obj, "granularity");
    ref.ParentName = str(obj, "parentFdName");
    out.push_back(std::move(ref));
  }
  // Members in key order: a fixed order for the lines found under one object.
  for (const auto& [key, member] : obj) collectFieldRefs(member, ctx, out);
}

std::vector<fieldRef> collectFieldRefsFromEmbeddedJSON(std::string_view text) {
  std::vector<fieldRef> out;
  if (strutil::trimAsciiSpace(text).empty()) return out;
  Result<json::Value> doc = json::parse(text);
  if (!doc) return out;
  // The empty starting context is what marks a reference as plain: it stays empty unless an
  // enclosing object or the reference itself has a dsId.
  collectFieldRefs(*doc, "", out);
  return out;
}

std::set<std::string> cardLocalCalcFieldIDs(std::string_view dsInfo) {
  std::set<std::string> out;
  // Blank, invalid or unexpectedly shaped text gives an empty set, so the caller then excludes no
  // reference from the check.
  if (strutil::trimAsciiSpace(dsInfo).empty()) return out;
  Result<json::Value> doc = json::parse(dsInfo);
  if (!doc || !doc->isObject()) return out;
  const json::Value* columns = doc->get("columns");
  if (columns == nullptr || !columns->isArray()) return out;
  for (const auto& c : columns->asArray()) {
    if (!c.isObject()) continue;
    std::string fdID = str(c.asObject(), "fdId");
    // A missing level reads as "" and so differs from "dataset": such a column counts as local.
    if (!fdID.empty() && str(c.asObject(), "level") != "dataset") out.insert(fdID);
  }
  return out;
}

Result<onlineDatasetFields> fetchOnlineDatasetFields(const clifetch::Doer& client, const std::string& dsID) {
  // The ID is joined into the request path as it is, so it has to pass as a single path segment
  // first.
  if (Error e = clifetch::checkPathSegment("dataset ID", dsID)) return e;
  Result<std::string> raw = client.Do("GET", "/api/data-source/" + dsID, "");
  if (!raw) return raw.error();
  Result<json::Value> doc = json::parse(*raw);
  if (!doc) return errorf("decode dataset response: %w", doc.error());
  json::Value v = *doc;
  // Peels off envelopes until neither key is left, trying "response" first at each level.
  // {"response":{"data":{"columns":[]}}} ends at the object that holds columns.
  for (;;) {
    if (const json::Value* r = v.get("response")) {
      v = *r;
      continue;
    }
    if (const json::Value* d = v.get("data")) {
      v = *d;
      continue;
    }
    break;
  }
  if (!v.isObject()) return Error::New("unexpected dataset response shape");
  onlineDatasetFields out;
  // The order matters for names: "columns" comes second and overwrites. If a virtual column v1 and
  // a column c1 are both named "Total", byName leads to c1, while byFdID holds both IDs.
  for (const char* list : {"virtualColumns", "columns"}) {
    const json::Value* items = v.get(list);
    if (items == nullptr || !items->isArray()) continue;
    for (const auto& c : items->asArray()) {
      if (!c.isObject()) continue;
      std::string fdID = str(c.asObject(), "fdId");
      if (fdID.empty()) continue;
      out.byFdID.insert(fdID);
      for (const char* key : {"name", "alias", "displayName", "showName"}) {
        std::string name = str(c.asObject(), key);
        if (!name.empty()) out.byName[name] = fdID;
      }
    }
  }
  return out;
}

Result<onlineDatasetFields> fetchOnlineDatasetFieldsCached(const clifetch::Doer& client, const std::string& dsID,
                                                           onlineDatasetCache& cache) {
  auto known = cache.find(dsID);
  if (known != cache.end()) {
    // A remembered failure is not retried. The new error names the dataset but carries neither the
    // first cause nor its status.
    if (!known->second.has_value()) return errorf("数据集 %s 此前拉取失败", dsID);
    return *known->second;
  }
  Result<onlineDatasetFields> fetched = fetchOnlineDatasetFields(client, dsID);
  if (!fetched) {
    cache[dsID] = std::nullopt;
    return fetched.error();
  }
  cache[dsID] = *fetched;
  return fetched;
}

bool isDatasetNotFoundFetchError(const Error& err, const std::string& dsID) {
  if (!err) return false;
  if (clifetch::HasBusinessStatus(err, {1002})) return true;
  // An empty ID would be found in any message and make the text test below meaningless.
  if (dsID.empty()) return false;
  const std::string id = strutil::lower(dsID);
  std::string text = strutil::lower(err.message());
  // A message may quote the request path, which contains the ID whatever went wrong. Masking the
  // path leaves only mentions elsewhere: for "d9", "GET /api/data-source/d9: 404" does not count,
  // but "dataset d9 not found" does.
  replaceAll(text, "/api/data-source/" + id, "/api/data-source/<dsid>");
  // The path may also hold the ID in its escaped form, which differs when the ID has characters
  // that need escaping.
  replaceAll(text, "/api/data-source/" + strutil::lower(strutil::pathEscapeSegment(dsID)), "/api/data-source/<dsid>");
  if (text.find(id) == std::string::npos) return false;
  return clifetch::HasHTTPStatus(err, {404}) || text.find("不存在") != std::string::npos ||
         text.find("not found") != std::string::npos || text.find("not_found") != std::string::npos;
}

bool isPermissionFetchError(const Error& err) {
  if (!err) return false;
  if (clifetch::HasHTTPStatus(err, {403})) return true;
  // The words below are in lower case, so the message has to be lowered before the search.
  const std::string text = strutil::lower(err.message());
  for (const char* word : {"forbidden", "permission", "无权限", "权限不足"}) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string describeMissingFdID(const fieldRef& ref, const std::vector<std::string>& dsIDs,
                                const std::vector<const onlineDatasetFields*>& fields, const std::string& cardNames) {
  std::string hint;
  const std::string name = ref.onlineName();
  if (!name.empty()) {
    for (const onlineDatasetFields* f : fields) {
      if (f == nullptr) continue;
      // The first dataset in the given order that knows the name supplies the suggested new ID;
      // later ones are not asked.
      auto found = f->byName.find(name);
      if (found != f->byName.end()) {
        hint = sprintf("；线上存在同名字段 '%s'，新 fdId 为 %s（字段可能已被 ETL 重跑重建）", name, found->second);
        break;
      }
    }
    if (hint.empty()) hint = sprintf("；线上不存在名为 '%s' 的字段", name);
  }
  // Prints the ID that was looked up, without a date suffix, and joins several datasets as "a/b".
  // The hint stays empty when the reference has no name.
  return sprintf("数据集 %s 中不存在 fdId %s（卡片: %s）%s", strutil::join(dsIDs, "/"), ref.onlineFdID(), cardNames,
                 hint);
}

std::vector<std::string> uniqueStrings(const std::vector<std::string>& items) {
  std::set<std::string> set;
  for (const auto& s : items) {
    if (!s.empty()) set.insert(s);
  }
  return std::vector<std::string>(set.begin(), set.end());
}

// Collects all references before the first request, then checks cards in payload order and linkage
// targets in ascending dataset ID, which keeps the report's order stable.
Error validateOnlineFieldBindings(const clifetch::Doer& client,
                                  const std::vector<const payload::CardPayload*>& payloads, std::ostream& err) {
  std::vector<cardFieldRefs> cards;
  std::map<std::string, std::vector<fieldRef>> contextRefs;   // dataset ID → references, card order
  std::map<std::string, std::vector<std::string>> contextNames;  // dataset ID → card names
  for (const payload::CardPayload* p : payloads) {
    if (p == nullptr) continue;
    // A card can name its dataset in two places; the set merges equal IDs, so it is neither
    // fetched nor listed twice.
    std::set<std::string> own;
    if (p->Card.DsID.hasValue() && !p->Card.DsID->empty()) own.insert(*p->Card.DsID);
    if (p->CardToDataSourceAPI.hasValue() && !p->CardToDataSourceAPI->DsID.empty()) {
      own.insert(p->CardToDataSourceAPI->DsID);
    }
    std::set<std::string> local = cardLocalCalcFieldIDs(json::textOr(p->Card.DsInfo).view());
    std::vector<fieldRef> refs;
    for (const auto* text : {&p->Card.Meta, &p->Card.Settings, &p->Card.RawData}) {
      std::vector<fieldRef> found = collectFieldRefsFromEmbeddedJSON(payload::textOr(*text).view());
      for (auto& r : found) {
        // The comparison uses the full FdID, before any date suffix is cut, and applies whatever
        // dataset the reference points to.
        if (local.count(r.FdID) == 0) refs.push_back(std::move(r));
      }
    }
    std::vector<fieldRef> plain;
    for (auto& r : refs) {
      if (r.ContextDsID.empty()) {
        plain.push_back(std::move(r));
        continue;
      }
      // The name is added once per reference, so it repeats here until uniqueStrings reduces the
      // list. A dsId equal to the card's own dataset takes this route as well.
      contextNames[r.ContextDsID].push_back(p->Card.Name);
      contextRefs[r.ContextDsID].push_back(std::move(r));
    }
    // Without a dataset of its own a card offers nothing to compare plain references with, so they
    // are not checked.
    if (!plain.empty() && !own.empty()) {
      cards.push_back(cardFieldRefs{p->Card.Name, std::vector<std::string>(own.begin(), own.end()), std::move(plain)});
    }
  }
  if (cards.empty() && contextRefs.empty()) return Error();

  onlineDatasetCache cache;
  std::vector<std::string> missing;
  std::vector<std::string> broken;
  for (const auto& card : cards) {
    std::vector<onlineDatasetFields> fetched;
    for (const auto& ds : card.dsIDs) {
      Result<onlineDatasetFields> f = fetchOnlineDatasetFieldsCached(client, ds, cache);
      // Without this field list no plain reference of the card can be judged, so either kind of
      // failure ends the whole check, including the cards still to come.
      if (!f) {
        // A client that failed by itself says nothing of the dataset.
        if (clifetch::isClientFailure(f.error())) {
          return errorf("校验字段绑定失败: 无法获取数据集 %s 的线上字段: %w", ds, f.error());
        }
        return errorf("校验字段绑定失败: 无法获取数据集 %s 的线上字段（数据集可能已被删除或无权限）: %w", ds, f.error());
      }
      fetched.push_back(std::move(*f));
    }
    std::vector<const onlineDatasetFields*> fields;
    // Pointers are taken only once fetched is complete, because a growing vector may move its
    // elements.
    for (const auto& f : fetched) fields.push_back(&f);
    for (const fieldRef* ref : firstOfEachFdID(card.plainRefs)) {
      const std::string id = ref->onlineFdID();
      bool known = false;
      // One match is enough: with own datasets a and b, a field found only in b passes.
      for (const auto& f : fetched) known = known || f.byFdID.count(id) != 0;
      if (!known) missing.push_back(describeMissingFdID(*ref, card.dsIDs, fields, card.cardName));
    }
  }
  for (const auto& [ds, refs] : contextRefs) {
    const std::string names = strutil::join(uniqueStrings(contextNames[ds]), ", ");
    Result<onlineDatasetFields> f = fetchOnlineDatasetFieldsCached(client, ds, cache);
    if (!f) {
      // Not found is tested before permission, so an error that fits both blocks the publish
      // instead of giving a warning.
      if (isDatasetNotFoundFetchError(f.error(), ds)) {
        broken.push_back(sprintf("联动目标数据集 %s 不存在或 dsId 已失效（卡片: %s），发布后联动将失效", ds, names));
      } else if (isPermissionFetchError(f.error())) {
        err << sprintf("警告 [publish.field_binding_permission]: 无权限读取联动目标数据集 %s（卡片: %s），跳过其字段校验: %v\n",
                       ds, names, f.error());
      } else {
        err << sprintf("警告 [publish.field_binding_unverified]: 联动目标数据集 %s 字段查询失败（卡片: %s），无法核验其字段绑定: %v\n",
                       ds, names, f.error());
      }
      continue;
    }
    // The references come from several cards, yet a field is reported once, with the names of all
    // cards that refer to this dataset, even those using other fields of it.
    for (const fieldRef* ref : firstOfEachFdID(refs)) {
      if (f->byFdID.count(ref->onlineFdID()) != 0) continue;
      missing.push_back(describeMissingFdID(*ref, {ds}, {&*f}, names));
    }
  }
  // Warnings already written to err do not count here, so a run with nothing but warnings
  // succeeds.
  if (missing.empty() && broken.empty()) return Error();

  // The two kinds need different remedies, so each gets a section with its own count. Two missing
  // fields and one broken target give two sections, the missing fields first.
  std::vector<std::string> sections;
  if (!missing.empty()) {
    sections.push_back(sprintf(
        "%d 个 fdId 已失效:\n  - %s\n  修复方式: 本地 schema.js 中的字段 fdId 已与线上不一致，请重新执行 tarnvue checkout/init 刷新数据集快照",
        missing.size(), strutil::join(missing, "\n  - ")));
  }
  if (!broken.empty()) {
    sections.push_back(sprintf(
        "%d 个联动目标已失效:\n  - %s\n  修复方式: 刷新 schema.js 无法修复已删除的数据集引用，请在卡片脚本中移除或改绑对应的联动配置",
        broken.size(), strutil::join(broken, "\n  - ")));
  }
  return errorf("发布前字段绑定校验失败:\n%s", strutil::join(sections, "\n"));
}

}  // namespace tv::publish
