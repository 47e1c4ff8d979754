// The attached-card driver, step by step.
#include "convert/attached/attached_driver.h"

#include <utility>
#include <vector>

#include "convert/attached/base_shapes.h"
#include "convert/attached/family.h"
#include "convert/attached/zone_ops.h"
#include "convert/card/ds_info.h"
#include "convert/card/global_parameters.h"
#include "convert/card/meta_parts.h"
#include "convert/chart_props/attached_types.h"
#include "runtime/script_paths.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_helpers.h"
#include "base/json/json_stored_texts.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

// The selectorType text of a selector meta; "" when the meta is absent,
// blank or unreadable.
std::string selectorTypeOfMeta(const payload::Opt<payload::CardText>& meta) {
  if (isBlankText(meta)) return "";
  Result<json::Value> v = json::parse(meta->whole().view());
  if (!v || !v->isObject()) return "";
  return json::stringMember(*v, "selectorType");
}

// A non-blank text under key.
bool hasNonBlankText(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr && v->isString() && !strutil::trimAsciiSpace(v->asString()).empty();
}

// The dataset info names its dataset and storage and lists its columns.
bool completeDsInfo(const payload::Opt<SharedText>& dsInfo) {
  if (isBlankText(dsInfo)) return false;
  Result<json::Value> v = json::parse(dsInfo->str());
  if (!v || !v->isObject()) return false;
  const json::Object& info = v->asObject();
  const json::Value* columns = info.find("columns");
  return hasNonBlankText(info, "dsId") && hasNonBlankText(info, "storageId") && columns != nullptr &&
         columns->isArray();
}

// The base file: the trimmed path as it is when absolute, else below the
// script directory; it must lie inside the project's top folder (`root`),
// links followed, and is refused before it is read otherwise.
Result<std::string> readBase(const std::string& basePath, const std::string& scriptDir, const std::string& root,
                             std::string& path) {
  path = files::isAbs(basePath) ? basePath : files::joinPath(scriptDir, basePath);
  Result<std::string> data = files::readRegularFileWithin(root, path, kMaxAttachedBaseBytes);
  if (!data) return errorf("read base JSON %s: %w", path, data.error());
  return data;
}

}  // namespace

Error refuseLegacyComplexReport(const payload::CardPayload& payload) {
  if (payload.Card.CdType != payload::CardType::Custom || isBlankText(payload.Card.Meta)) return Error();
  // Read as {subType, props: {version}}: a meta that does not read so
  // concerns no complex report.
  Result<json::Value> meta = json::parse(payload.Card.Meta->whole().view());
  if (!meta || !meta->isObject()) return Error();
  std::string subType, version;
  json::Object props;
  json::FieldReader r(meta->asObject(), "card meta");
  r.str("subType", subType).object("props", props);
  if (r.error()) return Error();
  json::FieldReader propsReader(props, "card meta props");
  propsReader.str("version", version);
  if (propsReader.error()) return Error();
  if (subType != "COMPLEX_REPORT") return Error();
  if (version == "COMPLEX_REPORT_PRO") {
    return errorf(
        "COMPLEX_REPORT_PRO card %s cannot use generic attachCard(); use createComplexReportPro() with its xlsx "
        "template and attached data views",
        payload.Card.CdID);
  }
  return errorf(
      "legacy COMPLEX_REPORT card %s is not supported by tarnvue; migrate it by creating a new report with "
      "createComplexReportPro()",
      payload.Card.CdID);
}

void fillAttachedPayloadDefaults(payload::CardPayload& payload) {
  if (!payload.UserPropertiesKeyAliasMap) payload.UserPropertiesKeyAliasMap = payload::NullableTextMap{};
  if (!payload.CardDataWriteBackTaskAPIs) payload.CardDataWriteBackTaskAPIs = json::Array{};
  if (!payload.FontFamilyIDNameMap) payload.FontFamilyIDNameMap = payload::TextMap{};
  if (payload.PayLoadType.empty()) payload.PayLoadType = std::string(payload::kCardPayloadType);
  if (!payload.ResourceVersion.hasValue()) payload.ResourceVersion = std::string(payload::kResourceVersion);
}

Error repairAttachedSelectorDsInfo(payload::CardPayload& payload, const SchemaMap* schemas) {
  if (!payload::isSelectorCardType(payload.Card.CdType)) return Error();
  const std::string selectorType = selectorTypeOfMeta(payload.Card.Meta);
  if (selectorType == "PARAMETER" || selectorType == "TIME_MACRO" || selectorType == "MERGE_ZONE_ELEMENT") {
    return Error();
  }
  if (completeDsInfo(payload.Card.DsInfo) || schemas == nullptr) return Error();
  const std::string dsID = strutil::trimAsciiSpace(payload.Card.DsID.valueOr(""));
  if (dsID.empty()) {
    return errorf("attached dataset selector %s has no dsId; checkout cannot build a safe selector binding",
                  payload.Card.CdID);
  }
  auto found = schemas->find(dsID);
  if (found == schemas->end() || !found->second) {
    return errorf(
        "attached dataset selector %s has incomplete dsInfo for dataset %s and no checkout schema is available; run "
        "tarnvue init %s --force with dataset read permission before publishing",
        payload.Card.CdID, dsID, dsID);
  }
  payload.Card.DsInfo = buildDsInfoJSON(*found->second, {});
  return Error();
}

Result<payload::CardPayload> attachedCardResultToPayload(const runtime::AttachedCardResult* result,
                                                         const payload::PackagerConfig& config,
                                                         const std::string& scriptDir, const SchemaMap* schemasOrNull) {
  static const SchemaMap kNoSchemas;
  const SchemaMap& schemas = schemasOrNull != nullptr ? *schemasOrNull : kNoSchemas;
  // The record.
  if (result == nullptr) return Error::New("attached card is nil");
  if (strutil::trimAsciiSpace(result->CardID).empty()) return Error::New("attached card missing cardId");
  const std::string basePath = strutil::trimAsciiSpace(result->BasePath);
  if (basePath.empty()) return errorf("attached card %s missing basePath", result->CardID);

  // The base, in payload form.
  // The file's text goes once its payload is made: a large meta is held
  // by one text at a time through the stages below.
  payload::CardPayload payload;
  {
    std::string path;
    const std::string root = runtime::projectFileRoot(result->ProjectDir, scriptDir);
    Result<std::string> data = readBase(basePath, scriptDir, root, path);
    if (!data) return data.error();
    Result<payload::CardPayload> base = normalizeAttachedCardBase(*data, config);
    if (!base) return errorf("normalize base JSON %s: %w", path, base.error());
    payload = std::move(*base);
  }

  // The base's texts that read otherwise than stored (a lone surrogate's
  // escape): where the card still holds them, they go back as stored.
  const json::StoredTextForms metaTexts = json::StoredTextForms::of(payload::textOr(payload.Card.Meta).view());
  const json::StoredTextForms settingsTexts = json::StoredTextForms::of(payload::textOr(payload.Card.Settings).view());
  const json::StoredTextForms dsInfoTexts = json::StoredTextForms::of(json::textOr(payload.Card.DsInfo).view());

  // Cards this editor must not touch, and chart-property methods the
  // base's chart type does not have.
  if (Error e = refuseLegacyComplexReport(payload)) return e;
  if (Error e = validateAttachedChartPropertyTypes(result, &payload)) return e;

  // Identity, name and description.
  payload.Card.CdID = result->CardID;
  payload.Card.DomID = config.DomID;
  payload.Card.UID = config.UID;
  if (intentFlag(*result, "nameSet")) payload.Card.Name = result->Name;
  if (intentFlag(*result, "descriptionSet")) {
    payload.Card.Description = json::stringMember(result->Raw, "description");
  }

  // The edit families in their order, on the payload itself: the first
  // that fails ends the conversion.
  AttachedEdit edit(*result, scriptDir, schemas);
  const std::string baseZoneData = zoneDataText(payload::textOr(payload.Card.Meta).view());
  for (const AttachedFamily& family : attachedFamilies()) {
    if (Error e = family.Apply(payload, edit)) return e;
  }
  // Whatever family changed a zone field, each still names its field.
  if (Error e = checkAttachedZoneFieldIDs(payload.Card.CdID, baseZoneData, payload::textOr(payload.Card.Meta).view())) return e;

  // Defaults and global parameters.
  fillAttachedPayloadDefaults(payload);
  static const std::vector<DynamicParameter> kNoParameters;
  if (Error e = ApplyDynamicParametersToCardPayload(&payload, result->Parameters ? *result->Parameters : kNoParameters)) {
    return e;
  }
  Result<std::vector<DynamicParameterDefaultValueOp>> defaults = decodeRawRecords<DynamicParameterDefaultValueOp>(
      result->Raw, "AttachedCardResult", "dynamicParameterDefaultOps");
  if (!defaults) return defaults.error();
  if (Error e = ApplyDynamicParameterDefaultValues(&payload, *defaults)) return e;

  // Dataset selectors whose dataset info is incomplete.
  if (Error e = repairAttachedSelectorDsInfo(payload, &schemas)) return e;
  restoreStoredForms(payload.Card, payload.Card.Meta, metaTexts);
  restoreStoredForms(payload.Card, payload.Card.Settings, settingsTexts);
  if (payload.Card.DsInfo.hasValue()) {
    std::string dsInfo = payload.Card.DsInfo->str();
    dsInfoTexts.restore(dsInfo);
    payload.Card.DsInfo = std::move(dsInfo);
  }
  return payload;
}

}  // namespace tv::convert
