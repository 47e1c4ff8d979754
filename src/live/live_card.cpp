// Minimal chart cards on a page's draft.
#include "live/live_card.h"

#include <map>

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/unicode.h"
#include "convert/card/meta_parts.h"

namespace tv::live {

namespace {

// Each row gives metricMax, dimensionMax, dimensionZone and detail in that order. A row that is
// not detail and has an empty dimensionZone must keep dimensionMax at 0, as KPI_CARD does, or
// liveBuildChartZones would store dimensions under an empty zone name. std::less<> lets a
// string_view be looked up without building a string.
const std::map<std::string, liveChartPolicy, std::less<>>& policies() {
  static const std::map<std::string, liveChartPolicy, std::less<>> table = {
      {"KPI_CARD", {1, 0, "", false}},
      {"BASIC_COLUMN", {1, -1, "row", false}},
      {"BASIC_LINE", {1, -1, "row", false}},
      {"GROUPED_COLUMN", {-1, -1, "row", false}},
      {"STACKED_COLUMN", {-1, -1, "row", false}},
      {"DETAIL_TABLE", {-1, -1, "", true}},
  };
  return table;
}

// Given aggregation names (upper case) to the server's codes.
const std::map<std::string, std::string, std::less<>>& aggregationCodes() {
  // The server's codes are keys as well, so "COUNT" and "CNT" both give "CNT". Keys must be upper
  // case, because buildZoneFields converts the given name before the lookup.
  static const std::map<std::string, std::string, std::less<>> table = {
      {"SUM", "SUM"},
      {"AVG", "AVG"},
      {"MIN", "MIN"},
      {"MAX", "MAX"},
      {"COUNT", "CNT"},
      {"CNT", "CNT"},
      {"COUNT_DISTINCT", "CNT_DISTINCT"},
      {"CNT_DISTINCT", "CNT_DISTINCT"},
      {"FIRST_NOT_NULL", "NUL"},
      {"NUL", "NUL"},
  };
  return table;
}

// A member copied as the reply has it; null when absent.
json::Value memberOrNull(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr ? *v : json::Value();
}

// A maxCount of -1 stands for no limit. minCount is 0 even for "metric"; the rule that a chart
// needs a measure is kept by liveBuildChartZones instead.
json::Value zoneDescription(std::string_view zoneId, int maxCount, bool needAggregation) {
  json::Object zone;
  zone.set("zoneId", zoneId);
  zone.set("maxCount", maxCount);
  zone.set("minCount", 0);
  zone.set("needAggregation", needAggregation);
  return json::Value(std::move(zone));
}

json::Value emptyList() { return json::Value::array(); }

}  // namespace

std::optional<liveChartPolicy> liveChartPolicyOf(std::string_view chartType) {
  auto it = policies().find(chartType);
  if (it == policies().end()) return std::nullopt;
  return it->second;
}

const std::vector<std::string>& liveChartTypes() {
  // Built once, on the first call. The map iterates in key order, which gives the byte order the
  // header promises, whatever order the table rows are written in.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& [name, policy] : policies()) out.push_back(name);
    return out;
  }();
  return names;
}

json::Object buildDsInfo(const json::Object& dataSource, const std::string& dsId) {
  json::Object info;
  info.set("aliasMap", json::Value::object());
  const json::Value* columns = dataSource.find("columns");
  // The key is written even when the columns are absent or not a list; it then holds null, which
  // listDsFields reads as no fields.
  info.set("columns", columns != nullptr && columns->isArray() ? *columns : json::Value());
  for (const char* key : {"config", "displayType", "name", "utime", "version"}) {
    info.set(key, memberOrNull(dataSource, key));
  }
  info.set("dsId", dsId);
  std::string storageId = json::stringMember(dataSource, "storageId");
  // An absent, empty or non-text storageId falls back to the dataset's own ID, so the snapshot
  // does not carry an empty one.
  info.set("storageId", storageId.empty() ? dsId : storageId);
  return info;
}

Result<json::Object> fetchDsInfo(const liveAPIClient& client, const std::string& dsId) {
  Result<json::Object> dataSource = liveDo(client, "GET", "/api/data-source/" + dsId);
  if (!dataSource) return errorf("拉取数据集快照失败: %w", dataSource.error());
  // The server may wrap the data source in "data", as init reads it too.
  if (const json::Object* data = json::objectMember(*dataSource, "data")) return buildDsInfo(*data, dsId);
  // The unwrapped form: the members stand at the top level of the object liveDo returned.
  return buildDsInfo(*dataSource, dsId);
}

std::vector<dsField> listDsFields(const json::Object& dsInfo) {
  std::vector<dsField> fields;
  const json::Value* columns = dsInfo.find("columns");
  // No error is raised here for a snapshot without columns; the first field named on the command
  // line then fails the lookup in buildZoneFields.
  if (columns == nullptr || !columns->isArray()) return fields;
  for (const json::Value& column : columns->asArray()) {
    if (!column.isObject()) continue;
    fields.push_back(dsField{json::stringMember(column, "fdId"), json::stringMember(column, "name"),
                             json::stringMember(column, "fdType"), json::stringMember(column, "metaType")});
  }
  return fields;
}

Result<json::Array> buildZoneFields(const std::vector<dsField>& fields, const std::vector<std::string>& values,
                                    bool aggregated, liveFieldCounter& counter) {
  json::Array out;
  for (const std::string& value : values) {
    std::string fieldPart = value;
    std::string aggregation;
    // The last colon splits the value: "a:b:sum" is field "a:b" with aggregation "SUM". A field
    // name that itself holds a colon needs a closing one when no aggregation is given, as in
    // "a:b:", or its tail is taken for the aggregation. A colon in first position does not split.
    size_t colon = value.rfind(':');
    if (colon != std::string::npos && colon > 0) {
      fieldPart = value.substr(0, colon);
      aggregation = unicode::toUpper(value.substr(colon + 1));
    }
    const dsField* field = nullptr;
    for (const dsField& f : fields) {
      // The first column that matches by name or by ID wins. When two columns share a name, the
      // later one can be reached through its field ID.
      if (f.Name == fieldPart || f.FdID == fieldPart) {
        field = &f;
        break;
      }
    }
    if (field == nullptr) return errorf("数据集中找不到字段 %q", fieldPart);

    json::Object zoneField;
    zoneField.set("fdId", field->FdID);
    zoneField.set("name", field->Name);
    zoneField.set("fdType", field->FdType);
    zoneField.set("metaType", field->MetaType);
    zoneField.set("calculationType", "normal");
    zoneField.set("level", "dataset");
    // The number is used up even if the aggregation check below fails, so keys can have gaps after
    // an error but do not repeat.
    zoneField.set("key", counter.nextKey());
    zoneField.set("isAggregated", aggregated);
    if (aggregated) {
      // An aggregated field without an aggregation is summed: "price" and "price:" both give SUM,
      // while "price:count" gives CNT.
      auto code = aggregationCodes().find(aggregation.empty() ? std::string("SUM") : aggregation);
      if (code == aggregationCodes().end()) return errorf("字段 %q 的聚合 %q 不受支持", fieldPart, aggregation);
      zoneField.set("aggrType", code->second);
    } else if (!aggregation.empty()) {
      // A suffix such as "region:sum" is refused rather than dropped, so the user learns that it
      // would have no effect.
      return errorf("非聚合字段 %q 不能指定聚合 %q", fieldPart, aggregation);
    }
    out.push_back(json::Value(std::move(zoneField)));
  }
  return out;
}

json::Array liveZoneInfo(std::string_view chartType) {
  json::Array zones;
  std::optional<liveChartPolicy> policy = liveChartPolicyOf(chartType);
  // Detail charts take every field in one "metric" zone, so no dimension zone is described and
  // neither metric nor sorting asks for an aggregation.
  if (policy && policy->detail) {
    zones.push_back(zoneDescription("metric", -1, false));
    zones.push_back(zoneDescription("filters", 20, false));
    zones.push_back(zoneDescription("sorting", 20, false));
    return zones;
  }
  // An unknown chart type gets the default policy: unlimited metrics and no dimension zone.
  // liveBuildChartZones refuses such a type before calling this.
  liveChartPolicy p = policy.value_or(liveChartPolicy{});
  zones.push_back(zoneDescription("metric", p.metricMax, true));
  if (!p.dimensionZone.empty()) zones.push_back(zoneDescription(p.dimensionZone, -1, false));
  // These two types also describe a "column" zone of at most one field. The command's dimensions
  // do not go there; they all land in the policy's "row" zone.
  if (chartType == "GROUPED_COLUMN" || chartType == "STACKED_COLUMN") {
    zones.push_back(zoneDescription("column", 1, false));
  }
  zones.push_back(zoneDescription("filters", 20, false));
  zones.push_back(zoneDescription("sorting", 20, true));
  return zones;
}

Result<liveChartZones> liveBuildChartZones(const std::vector<dsField>& fields, std::string_view chartType,
                                           const std::vector<std::string>& dimensions,
                                           const std::vector<std::string>& measures, liveFieldCounter& counter) {
  // All checks and lookups here work on the given fields without a request, so a failure changes
  // nothing but the counter.
  std::optional<liveChartPolicy> policy = liveChartPolicyOf(chartType);
  if (!policy) return errorf("P0 暂不支持图表类型 %q", chartType);
  if (measures.empty()) return errorf("图表 %s 至少需要一个 --metric", chartType);
  // A limit of -1 skips the check. BASIC_LINE has metricMax 1, so two measures fail here, while
  // GROUPED_COLUMN takes any number.
  if (policy->metricMax >= 0 && measures.size() > static_cast<size_t>(policy->metricMax)) {
    return errorf("图表 %s 最多允许 %d 个 --metric", chartType, policy->metricMax);
  }
  // KPI_CARD has dimensionMax 0, so a single dimension already fails; this also keeps its empty
  // dimensionZone from being used as a key below.
  if (policy->dimensionMax >= 0 && dimensions.size() > static_cast<size_t>(policy->dimensionMax)) {
    return errorf("图表 %s 最多允许 %d 个 --dimension", chartType, policy->dimensionMax);
  }

  liveChartZones zones;
  if (policy->detail) {
    // Dimensions come before measures, which sets the order of the fields in the zone. Both are
    // built unaggregated, so a measure like "price:SUM" is an error for a detail table.
    std::vector<std::string> all = dimensions;
    all.insert(all.end(), measures.begin(), measures.end());
    Result<json::Array> metric = buildZoneFields(fields, all, false, counter);
    if (!metric) return metric.error();
    zones.zoneData.set("metric", json::Value(std::move(*metric)));
  } else {
    // Measures are numbered before dimensions: with a fresh counter, two measures get liveK1 and
    // liveK2 and the first dimension liveK3.
    Result<json::Array> metric = buildZoneFields(fields, measures, true, counter);
    if (!metric) return metric.error();
    zones.zoneData.set("metric", json::Value(std::move(*metric)));
    // Without dimensions their zone is missing from zoneData, although zoneInfo still describes
    // it.
    if (!dimensions.empty()) {
      Result<json::Array> dims = buildZoneFields(fields, dimensions, false, counter);
      if (!dims) return dims.error();
      zones.zoneData.set(policy->dimensionZone, json::Value(std::move(*dims)));
    }
  }
  zones.zoneInfo = liveZoneInfo(chartType);
  return zones;
}

json::Value liveCardBody(const std::string& pgId, const std::string& dsId, const std::string& chartType,
                         const std::string& name, const json::Object& dsInfo, const liveChartZones& zones) {
  // The body is built from the inside out, each object being moved into its parent. A member must
  // be set before that move; afterwards the local object no longer holds the content.
  json::Object config;
  config.set("rowThreshold", emptyList());
  json::Object props;
  props.set("dynamicParameters", emptyList());
  json::Object chartMain;
  chartMain.set("isSplit", false);
  chartMain.set("config", json::Value(std::move(config)));
  chartMain.set("props", json::Value(std::move(props)));
  chartMain.set("zoneData", json::Value(zones.zoneData));
  chartMain.set("zoneInfo", json::Value(zones.zoneInfo));

  json::Object meta;
  meta.set("chartMain", json::Value(std::move(chartMain)));
  meta.set("summary", json::Value(convert::defaultCardSummary()));

  json::Object content;
  content.set("chartType", chartType);
  content.set("dsId", dsId);
  content.set("dsInfo", json::Value(dsInfo));
  content.set("meta", json::Value(std::move(meta)));

  json::Object card;
  card.set("cdType", "CHART");
  card.set("name", name);
  // pgId must be the published page's ID, since the suffix is added here without a check for an
  // existing one.
  card.set("pgId", liveDraftPageID(pgId));
  card.set("content", json::Value(std::move(content)));

  json::Object body;
  body.set("card", json::Value(std::move(card)));
  return json::Value(std::move(body));
}

Result<std::string> liveCreateCard(const liveAPIClient& client, const std::string& pgId, const std::string& dsId,
                                   const std::string& chartType, const std::string& name,
                                   const std::vector<std::string>& dimensions,
                                   const std::vector<std::string>& measures, liveFieldCounter& counter) {
  // The dataset is read and the zones are built before the draft is opened, so a mistyped field or
  // too many measures leaves the page untouched.
  Result<json::Object> dsInfo = fetchDsInfo(client, dsId);
  if (!dsInfo) return dsInfo.error();
  // The fields come from the same snapshot that goes into the card, so the field IDs in the zones
  // match the columns stored beside them.
  Result<liveChartZones> zones = liveBuildChartZones(listDsFields(*dsInfo), chartType, dimensions, measures, counter);
  if (!zones) return zones.error();

  // The card body names the draft page, so the draft has to be open before the card is posted.
  // Errors from here on leave it open.
  if (Error e = liveEnterDraft(client, pgId)) return errorf("进入页面草稿态失败: %w", e);

  json::Value body = liveCardBody(pgId, dsId, chartType, name, *dsInfo, *zones);
  Result<json::Object> created = liveDo(client, "POST", "/api/card?directSave=true", &body);
  if (!created) return created.error();
  std::string cdId = json::stringMember(*created, "cdId");
  // The request itself succeeded here, so the server may hold a new card; the error quotes the
  // reply because no ID can be returned.
  if (cdId.empty()) return errorf("创建卡片响应缺少 cdId: %v", json::Value(*created));
  return cdId;
}

}  // namespace tv::live
