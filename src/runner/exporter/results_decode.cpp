// The key tables of the registered result records, their decoders and their
// writers (keys in declared order).
#include <array>

#include "runner/exporter/record_fields.h"
#include "runner/exporter/run_results.h"

namespace tv::exporter {

using detail::FieldKind;
using detail::FieldSpec;
using detail::Omit;
using detail::Overrides;

namespace {

// Short names that keep the tables below readable. S to Z have their kind checked by checkFields;
// A and N do not. A marks a value carried through unread, while N marks nested records that a
// decoder in this file checks and builds itself.
constexpr FieldKind S = FieldKind::Str;
constexpr FieldKind B = FieldKind::Bool;
constexpr FieldKind I = FieldKind::Int;
constexpr FieldKind O = FieldKind::Obj;
constexpr FieldKind L = FieldKind::List;
constexpr FieldKind SL = FieldKind::StrList;
constexpr FieldKind Z = FieldKind::ZoneMap;
constexpr FieldKind A = FieldKind::Any;
constexpr FieldKind N = FieldKind::Nested;

// The order of the entries is the order of the written keys. A key that is not listed passes
// decoding unnoticed and stays in Raw, but toJSON does not write it, so a new key has to be added
// here to survive a round trip. With Omit::Null, grandTotal is dropped when null but kept when it
// is an empty object; the Omit::Empty keys are also dropped when json::isEmptyForRecord holds.
const std::array kCardFields = std::to_array<FieldSpec>({
    {"chartType", S}, {"name", S}, {"cardId", S}, {"dsId", S}, {"zones", Z},
    {"props", O, Omit::Empty}, {"settings", O}, {"description", S},
    {"colorBySetting", O, Omit::Empty}, {"themeColor", O, Omit::Empty},
    {"linkTargets", L, Omit::Empty}, {"dynamicZoneGroups", L, Omit::Empty},
    {"metricGroups", L, Omit::Empty}, {"grandTotal", O, Omit::Null},
    {"summary", O, Omit::Empty}, {"summarySet", B, Omit::Empty},
    {"dynamicParameterDefaultOps", L, Omit::Empty}, {"miniChartOps", L, Omit::Empty},
});

// Records inside a card: a card link {cardIndex, cardId, fields}, each of
// its field mappings {source, target}, and a global-parameter default
// {dpId, defaultValue, inheritParent}.
const std::array kCardLinkTargetFields = std::to_array<FieldSpec>({
    {"cardIndex", I}, {"cardId", S, Omit::Empty}, {"fields", L},
});
// Both ends of a mapping are Any, so a source or target of whatever kind is accepted and written
// back as read.
const std::array kCardLinkFieldFields = std::to_array<FieldSpec>({{"source", A}, {"target", A}});
// Used for both directions: CardResult checks each default against this table when decoding and
// writes it in this order.
const std::array kDynamicParameterDefaultFields = std::to_array<FieldSpec>({
    {"dpId", S}, {"defaultValue", S}, {"inheritParent", B},
});

// Unlike in CardResult, linkTargets and dynamicParameterDefaultOps are checked here only as lists.
// Their elements are not looked into, and toJSON copies them from Raw with whatever keys they
// carry.
const std::array kAttachedCardFields = std::to_array<FieldSpec>({
    {"type", S}, {"cardId", S}, {"basePath", S}, {"name", S}, {"nameSet", B},
    {"description", S}, {"descriptionSet", B}, {"settings", O}, {"props", O},
    {"zoneOps", L}, {"metricGroupOps", L}, {"clearMetricGroups", B},
    {"currencySymbolReplacements", A}, {"linkTargets", L}, {"selectorLinkAdds", A},
    {"selectorLinkRemoves", A}, {"clearSelectorLinks", B}, {"selectorSetting", A},
    {"treeSetting", A}, {"layerTreeSetting", A}, {"combinationSetting", A},
    {"selectorParameterBinding", A}, {"contentOps", L}, {"grandTotal", A},
    {"chartPropertyCalls", SL}, {"dataLabelSwitches", A}, {"themeColorOps", L},
    {"summary", A}, {"summarySet", B}, {"dynamicParameterDefaultOps", L}, {"miniChartOps", L},
});

// The columns, metricGroups and miniChartOps lists are checked as lists only; their elements go
// back out as they came in.
const std::array kMetricChartFields = std::to_array<FieldSpec>({
    {"type", S}, {"chartType", S}, {"name", S}, {"cardId", S}, {"metricIds", SL},
    {"zones", Z}, {"props", O}, {"config", O}, {"summary", O}, {"columns", L},
    {"miniChartOps", L, Omit::Empty}, {"settings", O}, {"description", S},
    {"dynamicZoneGroups", L, Omit::Empty}, {"metricGroups", L, Omit::Empty},
    {"grandTotal", O, Omit::Null},
});

// Most keys are Any because the decoder reads just the plain string keys type, name, cardId and
// dsId; the rest travel through Raw without a kind check.
const std::array kSelectorFields = std::to_array<FieldSpec>({
    {"type", S}, {"selectorType", A}, {"filterType", A}, {"filterLevel", A}, {"name", S},
    {"cardId", S}, {"dsId", S}, {"description", S}, {"multiSelect", A}, {"field", A},
    {"fields", A}, {"defaultValueType", A}, {"defaultValue", A}, {"defaultDisplayValue", A},
    {"defaultExplicit", A}, {"firstPickLink", A}, {"displayType", A}, {"showSelectAll", A},
    {"showColName", A}, {"canClear", A}, {"targetCards", A}, {"linkToAll", A},
    {"granularityOptions", A}, {"defaultGranularity", A}, {"timeMacroOptions", A},
    {"timeMacroDefault", A}, {"parameter", A}, {"treeWithPath", A}, {"treeAnyPathEnabled", A},
    {"treeExcludeNull", A}, {"treeAutoMergePath", A}, {"treeShowExclude", A},
    {"treeShowConfirm", A}, {"combinationDefaultValue", A}, {"combinationDisplayType", A},
});

const std::array kTextCardFields = std::to_array<FieldSpec>({
    {"type", S}, {"name", S}, {"cardId", S}, {"description", S}, {"body", O}, {"settings", O},
});

// url and localPath are left out of the output when they are null or empty for a record, while the
// other keys have no omit rule stated here.
const std::array kImageCardFields = std::to_array<FieldSpec>({
    {"type", S}, {"name", S}, {"cardId", S}, {"description", S}, {"sourceType", I},
    {"renderType", I}, {"url", S, Omit::Empty}, {"localPath", S, Omit::Empty}, {"settings", O},
});

// dataViews is Nested, so checkFields lets any kind through and decodeList is what rejects a value
// that is not a list.
const std::array kCustomChartFields = std::to_array<FieldSpec>({
    {"type", S}, {"name", S}, {"cardId", S}, {"description", S}, {"subType", S},
    {"html", S}, {"css", S}, {"script", S}, {"libs", SL},
    {"contentBaseName", S, Omit::Empty}, {"sourceDir", S, Omit::Empty},
    {"props", O, Omit::Empty}, {"settings", O}, {"dataViews", N},
});

// settings is Any here, although the card tables above require an object, so a complex report
// accepts settings of another kind and writes them back unchanged.
const std::array kComplexReportFields = std::to_array<FieldSpec>({
    {"type", S}, {"name", S}, {"cardId", S}, {"basePath", S}, {"description", S},
    {"templatePath", S}, {"workbook", A}, {"sourceDir", S}, {"templateVersion", A},
    {"pagination", A}, {"columnWidthStretch", A}, {"gcVersion", A}, {"specialValue", A},
    {"dataSourceRelations", A}, {"reserveFormulaAndHiddenRCS", A}, {"settings", A},
    {"dataViews", N},
});

// Omit::Null keeps an unset card or attachedCard out of the output, so a view that has just one of
// them writes just that key.
const std::array kDataViewFields = std::to_array<FieldSpec>({
    {"alias", S}, {"card", N, Omit::Null}, {"attachedCard", N, Omit::Null},
});

// This table serves both the kind check and the writer, but DrillPathResult writes without a raw
// object. A key added here therefore also needs a member and an override in its toJSON, or its
// input value is lost.
const std::array kDrillPathFields = std::to_array<FieldSpec>({
    {"parentCardIndex", I}, {"cards", N}, {"position", S}, {"positionSet", B},
    {"drillWithPageFilters", B}, {"drillWithPageFiltersSet", B},
});

// layout and settings have no typed member, so they reach the output through Raw; childCards is
// decoded into records and rebuilt from them.
const std::array kDuPontFields = std::to_array<FieldSpec>({
    {"type", S}, {"name", S}, {"cardId", S}, {"description", S}, {"layout", O},
    {"settings", O}, {"childCards", N},
});

// From parentDirId onward the values are Any: a page checks and reads its five leading string keys
// at most and hands the others through as they are.
const std::array kPageFields = std::to_array<FieldSpec>({
    {"type", S}, {"pgId", S}, {"basePath", S}, {"name", S}, {"description", S},
    {"parentDirId", A}, {"layoutItems", A}, {"layoutSetting", A}, {"layoutHeaderSettings", A},
    {"filterLayoutSettings", A}, {"tabs", A}, {"areaTitles", A}, {"cardGroups", A},
    {"selectorGroups", A}, {"filterSelectorGroups", A}, {"filterItems", A}, {"filterLayoutOps", A},
});

// Reads the object and checks its known keys.
Error begin(const json::Value& v, std::string_view record, std::span<const FieldSpec> specs,
            json::Object& raw) {
  // raw is filled before its keys are checked, so after a failed check the caller's object already
  // holds the new input. A null v gives an empty raw, which is why a null record decodes like one
  // without keys.
  if (Error e = detail::recordObject(v, record, raw)) return e;
  return detail::checkFields(raw, record, specs);
}

// Adds the outer record and key in front of the inner message, so nested failures read as a path
// from the outside in, for example: decode ComplexReportProResult: field "dataViews": decode
// ComplexReportDataViewResult: field "card": decode CardResult: expected object, and so on. The
// cause is passed along with the text.
Error fieldError(std::string_view record, std::string_view key, const Error& cause) {
  return Error::Wrap("decode " + std::string(record) + ": field " + json::quoteString(key, false) +
                         ": " + cause.message(),
                     cause);
}

// A nested list of records: null or a list whose null entries stay null.
template <class T>
Error decodeList(const json::Object& raw, std::string_view record, std::string_view key,
                 std::vector<std::shared_ptr<T>>& out) {
  // Cleared first, so a missing or null key leaves an empty list even when the target was decoded
  // before.
  out.clear();
  const json::Value* v = raw.find(key);
  if (v == nullptr || v->isNull()) return Error();
  // The tables mark these keys as Nested, which checkFields skips, so this is the first test of
  // the value's kind.
  if (!v->isArray()) {
    return Error::New("decode " + std::string(record) + ": field " + json::quoteString(key, false) +
                      ": expected list, got " + (v->isObject() ? "object" : "a single value"));
  }
  for (const json::Value& item : v->asArray()) {
    // The null keeps its place, so positions in the list match the input and writeList can put the
    // null back. Code that walks the list has to expect null pointers.
    if (item.isNull()) {
      out.push_back(nullptr);
      continue;
    }
    auto rec = std::make_shared<T>();
    // The overload is chosen by the record type T. A failure ends the decode with the records
    // before it already in out.
    if (Error e = decodeJSON(item, *rec)) return fieldError(record, key, e);
    out.push_back(std::move(rec));
  }
  return Error();
}

// Decides between null and a list. An empty list gives null when the key was absent or null in the
// input, and [] when the input had a value there, so an input of [] is written as [] again. A list
// that has entries is always written, whatever Raw holds.
template <class T>
json::Value writeList(const json::Object& raw, std::string_view key,
                      const std::vector<std::shared_ptr<T>>& list) {
  const json::Value* v = raw.find(key);
  if (list.empty() && (v == nullptr || v->isNull())) return json::Value();
  json::Array out;
  out.reserve(list.size());
  for (const auto& rec : list) out.push_back(rec ? rec->toJSON() : json::Value());
  return json::Value(std::move(out));
}

// Checks every element of a list of sub-records (null elements read as
// empty records); `inner` checks each element's object further.
Error checkSubRecords(const json::Value* list, std::string_view record, std::span<const FieldSpec> specs,
                      Error (*inner)(const json::Object&) = nullptr) {
  // A value that is missing, null or not a list passes here. That is enough because the callers
  // run checkFields on the enclosing object first, and its table requires a list for these keys.
  if (list == nullptr || !list->isArray()) return Error();
  for (const json::Value& item : list->asArray()) {
    json::Object obj;
    if (Error e = detail::recordObject(item, record, obj)) return e;
    if (Error e = detail::checkFields(obj, record, specs)) return e;
    // inner runs after the element's own keys have passed, so it can count on their kinds;
    // checkLinkFields needs this for the fields list.
    if (inner != nullptr) {
      if (Error e = inner(obj)) return e;
    }
  }
  return Error();
}

// Writes a list of sub-records in declared key order; `inner` rewrites the
// members of each element that are records themselves.
json::Value writeSubRecords(const json::Value& list, std::span<const FieldSpec> specs,
                            detail::Overrides (*inner)(const json::Object&) = nullptr) {
  // A value that is not a list, such as null, is handed back as it is, and writeFields then
  // applies the key's omit rule to it.
  if (!list.isArray()) return list;
  json::Array out;
  out.reserve(list.asArray().size());
  for (const json::Value& item : list.asArray()) {
    // A null element becomes an empty object, matching how checkSubRecords reads it, and is
    // therefore written as a record and not as null.
    const json::Object obj = item.isObject() ? item.asObject() : json::Object();
    out.push_back(detail::writeFields(specs, obj, inner != nullptr ? inner(obj) : detail::Overrides{}));
  }
  return json::Value(std::move(out));
}

// Passed as inner for linkTargets, so a link's field mappings are checked one level below the link
// itself.
Error checkLinkFields(const json::Object& link) {
  return checkSubRecords(link.find("fields"), "CardLinkField", kCardLinkFieldFields);
}

// Without a fields list no override is returned, and writeFields takes the link's own value.
// Returning a null override instead would hide that value.
detail::Overrides writeLinkFields(const json::Object& link) {
  const json::Value* fields = link.find("fields");
  if (fields == nullptr || !fields->isArray()) return {};
  return {{"fields", writeSubRecords(*fields, kCardLinkFieldFields)}};
}

// raw belongs to the caller, which needs it just for the call. Card and AttachedCard are assigned
// for non-null values only and are not reset otherwise, so out should be a fresh object, as
// ComplexReportProResult's decoder passes. A null v gives a view with an empty alias and no cards.
Error decodeDataView(const json::Value& v, ComplexReportDataViewResult& out, json::Object& raw) {
  if (Error e = begin(v, "ComplexReportDataViewResult", kDataViewFields, raw)) return e;
  out.Alias = detail::textField(raw, "alias");
  if (const json::Value* c = raw.find("card"); c != nullptr && !c->isNull()) {
    out.Card = std::make_shared<CardResult>();
    // The Nested kind was not checked by begin, so a card that is not an object is rejected here,
    // by the card's own decoder.
    if (Error e = decodeJSON(*c, *out.Card)) return fieldError("ComplexReportDataViewResult", "card", e);
  }
  if (const json::Value* c = raw.find("attachedCard"); c != nullptr && !c->isNull()) {
    out.AttachedCard = std::make_shared<AttachedCardResult>();
    if (Error e = decodeJSON(*c, *out.AttachedCard)) {
      return fieldError("ComplexReportDataViewResult", "attachedCard", e);
    }
  }
  return Error();
}

}  // namespace

// ---- decoding -----------------------------------------------------------------

Error decodeJSON(const json::Value& v, CardResult& out) {
  // Decoding goes straight into out.Raw, which toJSON later needs for the keys without a typed
  // member. On an error out may be partly filled, so its content should be used only after
  // success.
  if (Error e = begin(v, "CardResult", kCardFields, out.Raw)) return e;
  out.ChartType = detail::textField(out.Raw, "chartType");
  out.Name = detail::textField(out.Raw, "name");
  out.CardID = detail::textField(out.Raw, "cardId");
  out.DsID = detail::textField(out.Raw, "dsId");
  // The list itself stays in Raw. This call only verifies the links and, through checkLinkFields,
  // their mappings, so that toJSON can rewrite them in table order.
  if (Error e = checkSubRecords(out.Raw.find("linkTargets"), "CardLinkTarget", kCardLinkTargetFields,
                                checkLinkFields)) {
    return fieldError("CardResult", "linkTargets", e);
  }
  if (Error e = checkSubRecords(out.Raw.find("dynamicParameterDefaultOps"), "DynamicParameterDefaultValueOp",
                                kDynamicParameterDefaultFields)) {
    return fieldError("CardResult", "dynamicParameterDefaultOps", e);
  }
  out.Zones.clear();
  const json::Value* zones = out.Raw.find("zones");
  // Zones was cleared above, so a card without zones does not keep those of an earlier decode.
  if (zones == nullptr || zones->isNull()) return Error();
  // checkFields has seen an object of lists of objects (or nulls).
  for (const auto& [zone, fields] : zones->asObject()) {
    // The entry is created before the null test, so a zone whose value is null stays as an empty
    // zone: {"rows": null} is written back as {"rows": []}.
    std::vector<ZoneField>& list = out.Zones[zone];
    if (fields.isNull()) continue;
    for (const json::Value& f : fields.asArray()) {
      ZoneField field;
      // Null entries are not skipped here; they go to the ZoneField decoder like the others. The
      // error names the zone, since the key alone would not tell which list failed.
      if (Error e = decodeJSON(f, field)) {
        return Error::Wrap("decode CardResult: field \"zones\": zone " + json::quoteString(zone, false) + ": " +
                               e.message(),
                           e);
      }
      list.push_back(std::move(field));
    }
  }
  return Error();
}

// Four strings become members and everything else remains in Raw. A string key that is missing or
// null reads as "", so the members do not show whether it was present; Raw does.
Error decodeJSON(const json::Value& v, AttachedCardResult& out) {
  if (Error e = begin(v, "AttachedCardResult", kAttachedCardFields, out.Raw)) return e;
  out.Type = detail::textField(out.Raw, "type");
  out.CardID = detail::textField(out.Raw, "cardId");
  out.BasePath = detail::textField(out.Raw, "basePath");
  out.Name = detail::textField(out.Raw, "name");
  return Error();
}

// zones stays in Raw here. Its shape has been checked by begin, but unlike in CardResult it is not
// turned into ZoneField objects.
Error decodeJSON(const json::Value& v, MetricChartResult& out) {
  if (Error e = begin(v, "MetricChartResult", kMetricChartFields, out.Raw)) return e;
  out.Type = detail::textField(out.Raw, "type");
  out.ChartType = detail::textField(out.Raw, "chartType");
  out.Name = detail::textField(out.Raw, "name");
  out.CardID = detail::textField(out.Raw, "cardId");
  return Error();
}

// Since most selector keys are Any, a wrong kind in one of them does not fail the decode; code
// that reads them from Raw has to test the kind itself.
Error decodeJSON(const json::Value& v, SelectorResult& out) {
  if (Error e = begin(v, "SelectorResult", kSelectorFields, out.Raw)) return e;
  out.Type = detail::textField(out.Raw, "type");
  out.Name = detail::textField(out.Raw, "name");
  out.CardID = detail::textField(out.Raw, "cardId");
  out.DsID = detail::textField(out.Raw, "dsId");
  return Error();
}

Error decodeJSON(const json::Value& v, TextCardResult& out) {
  if (Error e = begin(v, "TextCardResult", kTextCardFields, out.Raw)) return e;
  out.Type = detail::textField(out.Raw, "type");
  out.Name = detail::textField(out.Raw, "name");
  out.CardID = detail::textField(out.Raw, "cardId");
  return Error();
}

// The integers sourceType and renderType are checked by begin but have no member set here; they
// are available through Raw.
Error decodeJSON(const json::Value& v, ImageCardResult& out) {
  if (Error e = begin(v, "ImageCardResult", kImageCardFields, out.Raw)) return e;
  out.Type = detail::textField(out.Raw, "type");
  out.Name = detail::textField(out.Raw, "name");
  out.CardID = detail::textField(out.Raw, "cardId");
  return Error();
}

Error decodeJSON(const json::Value& v, CustomChartResult& out) {
  if (Error e = begin(v, "CustomChartResult", kCustomChartFields, out.Raw)) return e;
  out.Type = detail::textField(out.Raw, "type");
  out.Name = detail::textField(out.Raw, "name");
  out.CardID = detail::textField(out.Raw, "cardId");
  // Comes last because it reads the list from out.Raw, which begin has to fill first.
  return decodeList(out.Raw, "CustomChartResult", "dataViews", out.DataViews);
}

Error decodeJSON(const json::Value& v, ComplexReportProResult& out) {
  if (Error e = begin(v, "ComplexReportProResult", kComplexReportFields, out.Raw)) return e;
  out.Type = detail::textField(out.Raw, "type");
  out.Name = detail::textField(out.Raw, "name");
  out.CardID = detail::textField(out.Raw, "cardId");
  out.BasePath = detail::textField(out.Raw, "basePath");
  // Views are held by value and not by pointer, so decodeList does not fit and its steps are
  // repeated here. A null entry consequently becomes an empty view, where decodeList would keep a
  // null.
  out.DataViews.clear();
  const json::Value* views = out.Raw.find("dataViews");
  if (views == nullptr || views->isNull()) return Error();
  if (!views->isArray()) {
    return Error::New("decode ComplexReportProResult: field \"dataViews\": expected list, got " +
                      std::string(views->isObject() ? "object" : "a single value"));
  }
  for (const json::Value& item : views->asArray()) {
    ComplexReportDataViewResult view;
    // raw is dropped after each view, so only the alias and the two cards of a view are kept;
    // other keys in it do not reach the output.
    json::Object raw;
    if (Error e = decodeDataView(item, view, raw)) {
      return fieldError("ComplexReportProResult", "dataViews", e);
    }
    out.DataViews.push_back(std::move(view));
  }
  return Error();
}

Error decodeJSON(const json::Value& v, DrillPathResult& out) {
  json::Object raw;
  if (Error e = begin(v, "DrillPathResult", kDrillPathFields, raw)) return e;
  // begin checked the kinds but threw the values away, so the keys are read a second time, now
  // into the members. raw is local, because this record keeps no copy of its input.
  json::FieldReader r(raw, "DrillPathResult");
  r.integer("parentCardIndex", out.ParentCardIndex)
      .str("position", out.Position)
      .boolean("positionSet", out.PositionSet)
      .boolean("drillWithPageFilters", out.DrillWithPageFilters)
      .boolean("drillWithPageFiltersSet", out.DrillWithPageFiltersSet);
  if (r.error()) return r.error();
  return decodeList(raw, "DrillPathResult", "cards", out.Cards);
}

// The child cards exist twice after this, as records in ChildCards and as input in Raw. The writer
// takes the records, so edits belong in ChildCards.
Error decodeJSON(const json::Value& v, DuPontResult& out) {
  if (Error e = begin(v, "DuPontResult", kDuPontFields, out.Raw)) return e;
  out.Type = detail::textField(out.Raw, "type");
  out.Name = detail::textField(out.Raw, "name");
  out.CardID = detail::textField(out.Raw, "cardId");
  return decodeList(out.Raw, "DuPontResult", "childCards", out.ChildCards);
}

// Tabs, layout items and groups are not decoded; they stay in Raw as they were read and are
// written from there.
Error decodeJSON(const json::Value& v, PageResult& out) {
  if (Error e = begin(v, "PageResult", kPageFields, out.Raw)) return e;
  out.Type = detail::textField(out.Raw, "type");
  out.PgID = detail::textField(out.Raw, "pgId");
  out.BasePath = detail::textField(out.Raw, "basePath");
  out.Name = detail::textField(out.Raw, "name");
  return Error();
}

// ---- writing ------------------------------------------------------------------

json::Value CardResult::toJSON() const {
  json::Value zones;
  const json::Value* rawZones = Raw.find("zones");
  // With no zones and none in the input, zones stays null and writeFields applies the table's
  // rule. If the input had a value and Zones is empty, {} is written.
  if (!Zones.empty() || (rawZones != nullptr && !rawZones->isNull())) {
    json::Object map;
    for (const auto& [zone, fields] : Zones) {
      json::Array list;
      list.reserve(fields.size());
      for (const ZoneField& f : fields) list.push_back(f.toJSON());
      map.set(zone, json::Value(std::move(list)));
    }
    zones = json::Value(std::move(map));
  }
  // Overrides take precedence over Raw, so a changed Name is written while a change to "name" in
  // Raw has no effect. For example, input {"name": "A", "x": 1} with Name set to "B" writes "B"
  // and drops x, which is not in the table.
  detail::Overrides members{
      {"chartType", ChartType}, {"name", Name}, {"cardId", CardID}, {"dsId", DsID}, {"zones", zones}};
  // The override is added only when the key is present. Its elements are rebuilt from their
  // tables, which puts their keys in declared order and drops unlisted ones.
  if (const json::Value* links = Raw.find("linkTargets")) {
    members.emplace_back("linkTargets", writeSubRecords(*links, kCardLinkTargetFields, writeLinkFields));
  }
  if (const json::Value* ops = Raw.find("dynamicParameterDefaultOps")) {
    members.emplace_back("dynamicParameterDefaultOps", writeSubRecords(*ops, kDynamicParameterDefaultFields));
  }
  return detail::writeFields(kCardFields, Raw, members);
}

// The four members replace their Raw values even when empty, so clearing Name writes an empty name
// and not the one that was decoded.
json::Value AttachedCardResult::toJSON() const {
  return detail::writeFields(kAttachedCardFields, Raw,
                             {{"type", Type}, {"cardId", CardID}, {"basePath", BasePath}, {"name", Name}});
}

json::Value MetricChartResult::toJSON() const {
  return detail::writeFields(
      kMetricChartFields, Raw,
      {{"type", Type}, {"chartType", ChartType}, {"name", Name}, {"cardId", CardID}});
}

// Keys such as defaultValue come from Raw; to change one of them before writing, it has to be
// changed there.
json::Value SelectorResult::toJSON() const {
  return detail::writeFields(kSelectorFields, Raw,
                             {{"type", Type}, {"name", Name}, {"cardId", CardID}, {"dsId", DsID}});
}

json::Value TextCardResult::toJSON() const {
  return detail::writeFields(kTextCardFields, Raw, {{"type", Type}, {"name", Name}, {"cardId", CardID}});
}

json::Value ImageCardResult::toJSON() const {
  return detail::writeFields(kImageCardFields, Raw, {{"type", Type}, {"name", Name}, {"cardId", CardID}});
}

// writeList is given Raw as well as the records, because only Raw tells an input of [] from a
// missing list.
json::Value CustomChartResult::toJSON() const {
  return detail::writeFields(kCustomChartFields, Raw,
                             {{"type", Type},
                              {"name", Name},
                              {"cardId", CardID},
                              {"dataViews", writeList(Raw, "dataViews", DataViews)}});
}

// The empty object means there is nothing to fall back on: the three overrides are the whole
// record. An unset card gives null, which Omit::Null turns into a missing key.
json::Value ComplexReportDataViewResult::toJSON() const {
  return detail::writeFields(kDataViewFields, json::Object(),
                             {{"alias", Alias},
                              {"card", Card ? Card->toJSON() : json::Value()},
                              {"attachedCard", AttachedCard ? AttachedCard->toJSON() : json::Value()}});
}

json::Value ComplexReportProResult::toJSON() const {
  json::Value views;
  const json::Value* rawViews = Raw.find("dataViews");
  // Follows the same rule as writeList, repeated because these views are values: null if there are
  // no views and the input had none, otherwise a list.
  if (!DataViews.empty() || (rawViews != nullptr && !rawViews->isNull())) {
    json::Array list;
    for (const auto& view : DataViews) list.push_back(view.toJSON());
    views = json::Value(std::move(list));
  }
  return detail::writeFields(kComplexReportFields, Raw,
                             {{"type", Type},
                              {"name", Name},
                              {"cardId", CardID},
                              {"basePath", BasePath},
                              {"dataViews", views}});
}

// With no Raw to consult, an empty Cards is written as [] whether the input had a null, an empty
// list or no key at all. Null card pointers are written as null entries, which decodeList reads
// back as null pointers.
json::Value DrillPathResult::toJSON() const {
  json::Array cards;
  for (const auto& c : Cards) cards.push_back(c ? c->toJSON() : json::Value());
  return detail::writeFields(kDrillPathFields, json::Object(),
                             {{"parentCardIndex", ParentCardIndex},
                              {"cards", json::Value(std::move(cards))},
                              {"position", Position},
                              {"positionSet", PositionSet},
                              {"drillWithPageFilters", DrillWithPageFilters},
                              {"drillWithPageFiltersSet", DrillWithPageFiltersSet}});
}

// layout and settings are taken from Raw, while each child card is written by its own toJSON; a
// null child stays null in its place.
json::Value DuPontResult::toJSON() const {
  return detail::writeFields(kDuPontFields, Raw,
                             {{"type", Type},
                              {"name", Name},
                              {"cardId", CardID},
                              {"childCards", writeList(Raw, "childCards", ChildCards)}});
}

// Only these four strings can be changed through members; description and the layout keys are
// written as Raw holds them.
json::Value PageResult::toJSON() const {
  return detail::writeFields(kPageFields, Raw,
                             {{"type", Type}, {"pgId", PgID}, {"basePath", BasePath}, {"name", Name}});
}

}  // namespace tv::exporter
