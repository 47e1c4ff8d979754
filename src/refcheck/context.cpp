// The reference-check context: the build without a package, and the walks
// that find the references inside the payloads' JSON texts.
#include "refcheck/context.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <sstream>
#include <utility>

#include "payload/code_tables.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "package/build_road.h"
#include "package/build_run.h"
#include "runtime/project.h"
#include "runtime/script_order.h"

namespace tv::refcheck {

namespace {

constexpr int64_t kSelectorCdType = payload::cardTypeCode(payload::CardType::Selector);
constexpr int64_t kMetricChartCdType = payload::cardTypeCode(payload::CardType::MetricChart);

std::string trimmed(std::string_view s) { return std::string(unicode::trimSpace(s)); }

std::string memberPath(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

std::string itemPath(const std::string& path, size_t index) { return sprintf("%s[%d]", path, index); }

void walkStringKey(const json::Value& value, std::string_view key, const std::string& path,
                   std::vector<lintValueRef>& out) {
  if (value.isObject()) {
    for (const auto& [k, v] : value.asObject()) {
      std::string p = memberPath(path, k);
      if (k == key && v.isString() && !v.asString().empty()) out.push_back({p, v.asString()});
      walkStringKey(v, key, p, out);
    }
  } else if (value.isArray()) {
    const json::Array& items = value.asArray();
    for (size_t i = 0; i < items.size(); ++i) walkStringKey(items[i], key, itemPath(path, i), out);
  }
}

void walkMetrics(const json::Value& value, const std::string& path, std::vector<lintValueRef>& out) {
  if (value.isObject()) {
    const json::Object& obj = value.asObject();
    if (const json::Value* ids = obj.find("metricIds"); ids != nullptr && ids->isArray()) {
      const json::Array& items = ids->asArray();
      for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].isString() && !items[i].asString().empty()) {
          out.push_back({sprintf("%s.metricIds[%d]", path, i), items[i].asString()});
        }
      }
    }
    if (const json::Value* metaType = obj.find("metaType"); metaType != nullptr && metaType->isString() &&
                                                            strutil::lower(trimmed(metaType->asString())) == "metric") {
      for (const char* key : {"id", "fdId"}) {
        const json::Value* v = obj.find(key);
        if (v == nullptr || !v->isString()) continue;
        std::string id = trimmed(v->asString());
        if (!id.empty()) out.push_back({path + "." + key, id});
      }
    }
    for (const auto& [k, v] : obj) walkMetrics(v, path + "." + k, out);
  } else if (value.isArray()) {
    const json::Array& items = value.asArray();
    for (size_t i = 0; i < items.size(); ++i) walkMetrics(items[i], itemPath(path, i), out);
  }
}

// The list without repeated (path, value) pairs, the first kept.
std::vector<lintValueRef> withoutRepeats(std::vector<lintValueRef> refs) {
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<lintValueRef> out;
  for (lintValueRef& r : refs) {
    if (seen.insert({r.Path, r.Value}).second) out.push_back(std::move(r));
  }
  return out;
}

std::string_view kindOf(int64_t cdType) {
  if (cdType == kSelectorCdType) return kLintKindSelector;
  if (cdType == kMetricChartCdType) return kLintKindMetricCard;
  return kLintKindCard;
}

const RE2& defineMetricPattern() {
  static const RE2 re(R"re((?s)\bdefineMetric\s*\((.*?)\)\s*;?)re");
  return re;
}

const RE2& metricIDPattern() {
  static const RE2 re(R"re((?s)(?:^|[{\[,])\s*["']?id["']?\s*:\s*["']([^"']+)["'])re");
  return re;
}

}  // namespace

const lintResource* lintContext::find(const std::string& id) const {
  auto it = resources.find(id);
  return it == resources.end() ? nullptr : &it->second;
}

namespace {

json::Object parseLintText(bool present, std::string_view text, std::string* problem) {
  if (problem != nullptr) problem->clear();
  if (!present) return json::Object();
  auto fail = [&](std::string why) {
    if (problem != nullptr) *problem = std::move(why);
    return json::Object();
  };
  // A blank or empty text holds no references: nothing to report.
  if (unicode::trimSpace(text).empty()) return json::Object();
  Result<json::Value> v = json::parse(text);
  if (!v) return fail("not valid JSON");
  if (v->isNull()) return fail("JSON null");
  if (!v->isObject()) return fail("a JSON " + json::kindName(*v));
  return v->asObject();
}

}  // namespace

json::Object parseLintJSONText(const json::Opt<SharedText>& text, std::string* problem) {
  return parseLintText(text.hasValue(), json::textOr(text).view(), problem);
}

json::Object parseLintJSONText(const json::Opt<payload::CardText>& text, std::string* problem) {
  return parseLintText(text.hasValue(), payload::textOr(text).view(), problem);
}

std::string lintStringFromMap(const json::Object* object, std::string_view key) {
  if (object == nullptr) return "";
  const json::Value* v = object->find(key);
  return v != nullptr && v->isString() ? trimmed(v->asString()) : "";
}

std::vector<lintValueRef> collectStringKeyRefs(const json::Value& value, std::string_view key,
                                               const std::string& path) {
  std::vector<lintValueRef> out;
  walkStringKey(value, key, path, out);
  return out;
}

std::vector<lintValueRef> collectMetricRefs(const json::Value& value, const std::string& path) {
  std::vector<lintValueRef> out;
  walkMetrics(value, path, out);
  return out;
}

lintAsFilterRefs collectAsFilterRefs(const json::Object& settings) {
  lintAsFilterRefs out;
  const json::Object* asFilter = json::objectMember(settings, "asFilter");
  if (asFilter == nullptr) return out;
  const json::Value* mappings = asFilter->find("columnMappings");
  if (mappings == nullptr || !mappings->isArray()) return out;
  const json::Array& list = mappings->asArray();
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].isObject()) continue;
    const json::Object& mapping = list[i].asObject();
    std::string sourceDs = lintStringFromMap(json::objectMember(mapping, "sourceField"), "dsId");
    if (!sourceDs.empty()) {
      out.sourceFields.push_back(
          {sprintf("card.settings.asFilter.columnMappings[%d].sourceField.dsId", i), std::move(sourceDs)});
    }
    const json::Value* targets = mapping.find("targetFields");
    if (targets == nullptr || !targets->isArray()) continue;
    const json::Array& targetList = targets->asArray();
    for (size_t j = 0; j < targetList.size(); ++j) {
      if (!targetList[j].isObject()) continue;
      const json::Object& target = targetList[j].asObject();
      out.targets.push_back({lintStringFromMap(&target, "cdId"), lintStringFromMap(&target, "dsId"),
                             sprintf("card.settings.asFilter.columnMappings[%d].targetFields[%d].dsId", i, j)});
    }
  }
  return out;
}

lintResource lintResourceFromPayload(const payload::CardPayload& payload) {
  const payload::CardMetaPayload& card = payload.Card;
  lintResource r;
  r.ID = card.CdID;
  r.Name = card.Name;
  r.Kind = std::string(kindOf(card.CdType));
  r.PrimaryDsID = card.DsID.hasValue() ? trimmed(*card.DsID) : "";

  std::string problem;
  json::Value meta(parseLintJSONText(card.Meta, &problem));
  if (!problem.empty()) r.UnreadableTexts.push_back({"card.meta", problem});
  json::Object settingsObject = parseLintJSONText(card.Settings, &problem);
  if (!problem.empty()) r.UnreadableTexts.push_back({"card.settings", problem});
  json::Value settings(settingsObject);
  json::Value dsInfo(parseLintJSONText(card.DsInfo, &problem));
  if (!problem.empty()) r.UnreadableTexts.push_back({"card.dsInfo", problem});

  if (!r.PrimaryDsID.empty()) r.DsRefs.push_back({"card.dsId", r.PrimaryDsID});
  if (payload.CardToDataSourceAPI.hasValue() && !payload.CardToDataSourceAPI->DsID.empty()) {
    r.DsRefs.push_back({"cardToDataSourceAPI.dsId", payload.CardToDataSourceAPI->DsID});
  }
  for (lintValueRef& ref : collectStringKeyRefs(meta, "dsId", "card.meta")) r.DsRefs.push_back(std::move(ref));
  for (lintValueRef& ref : collectStringKeyRefs(settings, "dsId", "card.settings")) r.DsRefs.push_back(std::move(ref));
  // The dataset IDs repeated in the column list are not references.
  for (lintValueRef& ref : collectStringKeyRefs(dsInfo, "dsId", "card.dsInfo")) {
    if (ref.Path.rfind("card.dsInfo.columns[", 0) != 0) r.DsRefs.push_back(std::move(ref));
  }

  r.MetricRefs = withoutRepeats(collectMetricRefs(meta, "card.meta"));
  for (lintValueRef& ref : withoutRepeats(collectMetricRefs(dsInfo, "card.dsInfo"))) {
    r.MetricRefs.push_back(std::move(ref));
  }

  lintAsFilterRefs linkage = collectAsFilterRefs(settingsObject);
  r.TargetRefs = std::move(linkage.targets);
  r.SourceFieldRefs = std::move(linkage.sourceFields);
  return r;
}

lintContext indexLintPayloads(const std::vector<payload::CardPayload>& payloads) {
  lintContext ctx;
  for (const payload::CardPayload& p : payloads) {
    lintResource r = lintResourceFromPayload(p);
    const std::string edgeType(r.Kind == kLintKindSelector ? kLintEdgeSelectorTarget : kLintEdgeCardLink);
    std::set<std::string> linked;
    for (const lintTargetRef& t : r.TargetRefs) {
      if (t.CardID.empty() || !linked.insert(t.CardID).second) continue;
      ctx.edges.push_back({r.ID, t.CardID, edgeType});
    }
    // IDs are unique after the conversion; should one repeat, the later
    // payload stands for it and the ID is listed once.
    if (!ctx.resources.count(r.ID)) ctx.resourceOrder.push_back(r.ID);
    std::string id = r.ID;
    ctx.resources.insert_or_assign(std::move(id), std::move(r));
  }
  std::sort(ctx.resourceOrder.begin(), ctx.resourceOrder.end());
  return ctx;
}

namespace {

// Every match of the pattern in the text, in order, without overlaps; each
// search sees the whole text, so "^" and "\b" keep their meaning after the
// first match. `onMatch` gets the first group.
template <class F>
void forEachMatch(const RE2& re, std::string_view text, F onMatch) {
  const re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos <= whole.size() && re.Match(whole, pos, whole.size(), RE2::UNANCHORED, groups, 2)) {
    onMatch(std::string_view(groups[1].data(), groups[1].size()));
    size_t end = size_t(groups[0].data() - whole.data()) + groups[0].size();
    pos = end > pos ? end : pos + 1;
  }
}

}  // namespace

std::set<std::string> extractMetricSnapshotIDs(std::string_view text) {
  std::set<std::string> ids;
  forEachMatch(defineMetricPattern(), text, [&](std::string_view call) {
    forEachMatch(metricIDPattern(), call, [&](std::string_view id) {
      std::string value = trimmed(id);
      if (!value.empty()) ids.insert(std::move(value));
    });
  });
  return ids;
}

Result<std::vector<lintMetricSnapshot>> loadMetricSnapshots(const std::string& dir) {
  runtime::Project described(dir);
  return loadMetricSnapshots(described);
}

Result<std::vector<lintMetricSnapshot>> loadMetricSnapshots(runtime::Project& described) {
  const std::string& dir = described.path();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    return errorf("stat input path for metrics.js scan: %w", files::pathError("stat", dir, errno));
  }
  Result<runtime::MultiSubdirProject> project = described.layout(dir);
  if (!project) return project.error();
  std::vector<std::string> candidates;
  if (project->isMulti) {
    for (const std::string& sub : project->subdirs) candidates.push_back(files::joinPath(dir, sub));
  } else {
    candidates.push_back(dir);
  }
  std::vector<lintMetricSnapshot> snapshots;
  std::set<std::string> seen;
  for (const std::string& candidate : candidates) {
    std::string path = files::joinPath(candidate, "metrics.js");
    if (!seen.insert(path).second) continue;
    Result<std::string> content = described.text(path);
    if (!content) {
      if (files::isNotExist(content.error())) continue;
      return errorf("read metric snapshot %s: %w", path, content.error());
    }
    snapshots.push_back({path, extractMetricSnapshotIDs(*content)});
  }
  std::sort(snapshots.begin(), snapshots.end(),
            [](const lintMetricSnapshot& a, const lintMetricSnapshot& b) { return a.Path < b.Path; });
  return snapshots;
}

Result<lintContext> buildLintContext(const std::string& dir, const lintBuildDeps& deps) {
  // Listed and read once for the steps below. A path that cannot be listed
  // (a missing folder, a single script) is refused here as such.
  runtime::Project project(dir);
  if (Result<runtime::MultiSubdirProject> layout = project.layout(dir); !layout) return layout.error();
  // The build road without the theme's work: the references do not depend
  // on it, so the theme-colour snapshot is the only possible server request.
  package::BuildRoadOptions opts;
  std::ostringstream unused;  // the road prints nothing on these options
  opts.err = &unused;
  opts.newClient = deps.newClient;
  opts.writeSnapshot = deps.writeSnapshot;
  opts.snapshotNotice = deps.progress;
  opts.scriptMessages = package::ScriptMessages::FailWithoutPrinting;
  opts.projectTheme = false;
  opts.designRules = false;
  opts.convertContext = "build payload";
  auto built = package::runBuildRoad(project, opts);
  if (!built) return built.error();
  auto snapshots = loadMetricSnapshots(project);
  if (!snapshots) return snapshots.error();

  lintContext ctx = indexLintPayloads(built->Converted.CardPayloads);
  ctx.schemas = built->Results->Schemas;
  ctx.metricSnapshots = std::move(*snapshots);
  return ctx;
}

}  // namespace tv::refcheck
