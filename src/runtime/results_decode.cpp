// The key tables of the registered result records, their decoders and their
// writers (keys in declared order).
#include <array>

#include "base/json/json_helpers.h"
#include "runtime/record_fields.h"
#include "runtime/run_results.h"

namespace tv::runtime {

using detail::FieldKind;
using detail::FieldSpec;
using detail::Omit;
using detail::Overrides;

namespace {

// Shorthand for the tables below. The kind decides what checkFields accepts and which zero
// writeFields puts for an absent Omit::Never key, for example 0 for `I` and null for `L`.
constexpr FieldKind S = FieldKind::Str;
constexpr FieldKind B = FieldKind::Bool;
constexpr FieldKind I = FieldKind::Int;
constexpr FieldKind O = FieldKind::Obj;
constexpr FieldKind L = FieldKind::List;
constexpr FieldKind SL = FieldKind::StrList;
constexpr FieldKind Z = FieldKind::ZoneMap;
constexpr FieldKind A = FieldKind::Any;
constexpr FieldKind N = FieldKind::Nested;

// Records inside a card: a card link {cardIndex, cardId, fields}, each of
// its field mappings {source, target}, and a global-parameter default
// {dpId, defaultValue, inheritParent}.
const std::array kCardLinkFieldFields = std::to_array<FieldSpec>({{"source", A}, {"target", A}});
// The `fields` row refers to the table above through a span, which owns nothing, so item tables
// need static storage. A link holding only the cardId "c1" is written with cardIndex 0, cardId
// "c1" and fields null; an empty cardId would be left out.
const std::array kCardLinkTargetFields = std::to_array<FieldSpec>({
    {"cardIndex", I}, {"cardId", S, Omit::Empty}, {"fields", L, Omit::Never, "CardLinkField", kCardLinkFieldFields},
});
// No key is ever omitted: an entry with only `dpId` is still written with `defaultValue` "" and
// `inheritParent` false.
const std::array kDynamicParameterDefaultFields = std::to_array<FieldSpec>({
    {"dpId", S}, {"defaultValue", S}, {"inheritParent", B},
});
// A dynamic field group, and a metric group whose subZones are metric
// groups again.
const std::array kDynamicZoneGroupFields = std::to_array<FieldSpec>({
    {"dzId", S}, {"name", S}, {"zoneId", S}, {"metaType", S}, {"multiSelect", B}, {"orderType", S},
    {"defaultIndexes", L},
});
// A plain array with a stated size, because the last row refers to the table itself, which a
// std::array deduced from its own initialiser could not do. The 6 stands in the declaration, the
// definition and the span, so a new row changes all three. The recursion ends with the data, at a
// group without `subZones`.
extern const FieldSpec kMetricGroupFields[6];
const FieldSpec kMetricGroupFields[6] = {
    {"zoneId", S}, {"zoneType", S}, {"title", S}, {"headerFormat", O, Omit::Empty},
    {"defaultSyncHeaderFormat", B, Omit::Null},
    {"subZones", L, Omit::Empty, "MetricGroupResult", std::span<const FieldSpec>(kMetricGroupFields, 6)},
};

// Row order is the key order of the output, and a key missing from the table stays in `Raw` but is
// not written. The omission rules part ways on empty values: `props` of {} is dropped, while
// `grandTotal` of {} is written and only null or absence drops it.
const std::array kCardFields = std::to_array<FieldSpec>({
    {"chartType", S}, {"name", S}, {"cardId", S}, {"dsId", S}, {"zones", Z},
    {"props", O, Omit::Empty}, {"settings", O}, {"description", S},
    {"colorBySetting", O, Omit::Empty}, {"themeColor", O, Omit::Empty},
    {"linkTargets", L, Omit::Empty, "CardLinkTarget", kCardLinkTargetFields},
    {"dynamicZoneGroups", L, Omit::Empty, "DynamicZoneGroup", kDynamicZoneGroupFields},
    {"metricGroups", L, Omit::Empty, "MetricGroupResult", kMetricGroupFields}, {"grandTotal", O, Omit::Null},
    {"summary", O, Omit::Empty}, {"summarySet", B, Omit::Empty},
    {"dynamicParameterDefaultOps", L, Omit::Empty, "DynamicParameterDefaultValueOp",
     kDynamicParameterDefaultFields},
    {"miniChartOps", L, Omit::Empty},
});

// The edit intents of an existing card: zone, metric-group, currency and
// selector-link operations, each a record of its own.
const std::array kAttachedZoneOpFields = std::to_array<FieldSpec>({
    {"op", S}, {"zoneId", S}, {"fields", L}, {"selector", O, Omit::Null}, {"patch", O, Omit::Null},
    {"index", I, Omit::Null},
});
// Omit::Null keeps values that are empty but present: a `title` of "" or a `syncToFields` of false
// is written, and only an absent or null one is left out.
const std::array kAttachedMetricGroupOpFields = std::to_array<FieldSpec>({
    {"op", S}, {"zoneId", S}, {"title", S, Omit::Null}, {"headerFormat", O, Omit::Null},
    {"syncToFields", B, Omit::Null},
});
const std::array kCurrencySymbolReplacementFields = std::to_array<FieldSpec>({{"from", S}, {"to", S}});
// Index 0 is a real value here. Omit::Null writes it, whereas Omit::Empty would drop it as if no
// index had been given.
const std::array kSelectorLinkOpFields = std::to_array<FieldSpec>({
    {"targetIndex", I, Omit::Null}, {"targetId", S, Omit::Null}, {"targetFieldName", S, Omit::Null},
});

// Every row is Omit::Never, so the output has the full set of keys even for a card without edits.
// The flags `nameSet` and `descriptionSet` travel beside their texts, which keeps a text set to ""
// distinct from one that was not set.
const std::array kAttachedCardFields = std::to_array<FieldSpec>({
    {"type", S}, {"cardId", S}, {"basePath", S}, {"name", S}, {"nameSet", B},
    {"description", S}, {"descriptionSet", B}, {"settings", O}, {"props", O},
    {"zoneOps", L, Omit::Never, "AttachedZoneOp", kAttachedZoneOpFields},
    {"metricGroupOps", L, Omit::Never, "AttachedMetricGroupOp", kAttachedMetricGroupOpFields},
    {"clearMetricGroups", B},
    {"currencySymbolReplacements", L, Omit::Never, "CurrencySymbolReplacement", kCurrencySymbolReplacementFields},
    {"linkTargets", L, Omit::Never, "CardLinkTarget", kCardLinkTargetFields},
    {"selectorLinkAdds", L, Omit::Never, "SelectorLinkOp", kSelectorLinkOpFields},
    {"selectorLinkRemoves", L, Omit::Never, "SelectorLinkOp", kSelectorLinkOpFields},
    {"clearSelectorLinks", B}, {"selectorSetting", O},
    {"treeSetting", O}, {"layerTreeSetting", O}, {"combinationSetting", O},
    {"selectorParameterBinding", O}, {"contentOps", O}, {"grandTotal", O},
    {"chartPropertyCalls", SL}, {"dataLabelSwitches", O}, {"themeColorOps", L},
    {"summary", O}, {"summarySet", B},
    {"dynamicParameterDefaultOps", L, Omit::Never, "DynamicParameterDefaultValueOp", kDynamicParameterDefaultFields},
    {"miniChartOps", L},
});

// `dynamicZoneGroups` and `metricGroups` name no item record here, unlike in kCardFields, so their
// elements are neither checked nor put in a key order of their own.
const std::array kMetricChartFields = std::to_array<FieldSpec>({
    {"type", S}, {"chartType", S}, {"name", S}, {"cardId", S}, {"metricIds", SL},
    {"zones", Z}, {"props", O}, {"config", O}, {"summary", O}, {"columns", L},
    {"miniChartOps", L, Omit::Empty}, {"settings", O}, {"description", S},
    {"dynamicZoneGroups", L, Omit::Empty}, {"metricGroups", L, Omit::Empty},
    {"grandTotal", O, Omit::Null},
});

// The `A` keys accept a value of any kind and are written as null when absent. Only the five text
// keys can fail the kind check.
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

// `sourceType` and `renderType` are written even when 0, while an empty `url` or `localPath` is
// left out.
const std::array kImageCardFields = std::to_array<FieldSpec>({
    {"type", S}, {"name", S}, {"cardId", S}, {"description", S}, {"sourceType", I},
    {"renderType", I}, {"url", S, Omit::Empty}, {"localPath", S, Omit::Empty}, {"settings", O},
});

// `dataViews` is Nested, so checkFields passes over it: decodeList must check its kind, and toJSON
// must supply its value as an override.
const std::array kCustomChartFields = std::to_array<FieldSpec>({
    {"type", S}, {"name", S}, {"cardId", S}, {"description", S}, {"subType", S},
    {"html", S}, {"css", S}, {"script", S}, {"libs", SL},
    {"contentBaseName", S, Omit::Empty}, {"sourceDir", S, Omit::Empty},
    {"props", O, Omit::Empty}, {"settings", O}, {"dataViews", N},
});

// `workbook` may be of any kind and is left out only when null or absent. `dataViews` is checked
// and decoded by the record's own decodeJSON.
const std::array kComplexReportFields = std::to_array<FieldSpec>({
    {"type", S}, {"name", S}, {"cardId", S}, {"basePath", S, Omit::Empty}, {"description", S},
    {"templatePath", S, Omit::Empty}, {"workbook", A, Omit::Null}, {"sourceDir", S, Omit::Empty},
    {"templateVersion", I}, {"pagination", B}, {"columnWidthStretch", B}, {"gcVersion", S},
    {"specialValue", L}, {"dataSourceRelations", L}, {"reserveFormulaAndHiddenRCS", B}, {"settings", O},
    {"dataViews", N},
});

// The two card keys are Omit::Null, so a view that holds only a `card` is written without an
// `attachedCard` key.
const std::array kDataViewFields = std::to_array<FieldSpec>({
    {"alias", S}, {"card", N, Omit::Null}, {"attachedCard", N, Omit::Null},
});

// The table of a record that keeps no raw object: toJSON has to supply each of these keys from a
// member, or the key would come out as its zero.
const std::array kDrillPathFields = std::to_array<FieldSpec>({
    {"parentCardIndex", I}, {"cards", N}, {"position", S}, {"positionSet", B},
    {"drillWithPageFilters", B}, {"drillWithPageFiltersSet", B},
});

const std::array kDuPontFields = std::to_array<FieldSpec>({
    {"type", S}, {"name", S}, {"cardId", S}, {"description", S}, {"layout", O},
    {"settings", O}, {"childCards", N},
});

// In the order the page builder writes them; the last three only when set.
const std::array kPageFields = std::to_array<FieldSpec>({
    {"type", S}, {"pgId", S}, {"basePath", S}, {"name", S}, {"description", S},
    {"layoutItems", A}, {"tabs", A}, {"areaTitles", A}, {"cardGroups", A},
    {"selectorGroups", A}, {"filterSelectorGroups", A}, {"filterItems", A}, {"filterLayoutOps", A},
    {"layoutSetting", A}, {"parentDirId", A, Omit::Null}, {"layoutHeaderSettings", A, Omit::Null},
    {"filterLayoutSettings", A, Omit::Null},
});

// Reads the object and checks its known keys.
Error begin(const json::Value& v, std::string_view record, std::span<const FieldSpec> specs,
            json::Object& raw) {
  // `raw` must be filled before the check, since checkFields works on the object and not on the
  // value. It belongs to the caller: the record's `Raw` for most kinds, a local object for drill
  // paths and data views.
  if (Error e = json::recordObject(v, record, raw)) return e;
  return detail::checkFields(raw, record, specs);
}

// A record kept whole in `Raw` with text members read out of it: its name,
// its key table and the keys of those members. Decoding reads the members
// from the object; writing puts them back under their keys.
template <class R>
struct Layout {
  // Used as the prefix in decoding errors; like `fields`, it is a view and relies on static data.
  std::string_view record;
  std::span<const FieldSpec> fields;
  // Each key here must also be a `S` row of `fields`: the table check is what ensures the kind
  // before the text is read, and writeFields emits only keys of the table.
  std::vector<std::pair<std::string_view, std::string R::*>> texts;
};

// Only these four keys have members that win on writing. `description`, for example, is written
// from `Raw`, so a change to it has to be made there.
const Layout<CardResult> kCard{"CardResult", kCardFields,
                               {{"chartType", &CardResult::ChartType},
                                {"name", &CardResult::Name},
                                {"cardId", &CardResult::CardID},
                                {"dsId", &CardResult::DsID}}};
const Layout<AttachedCardResult> kAttachedCard{"AttachedCardResult", kAttachedCardFields,
                                               {{"type", &AttachedCardResult::Type},
                                                {"cardId", &AttachedCardResult::CardID},
                                                {"basePath", &AttachedCardResult::BasePath},
                                                {"name", &AttachedCardResult::Name}}};
const Layout<MetricChartResult> kMetricChart{"MetricChartResult", kMetricChartFields,
                                             {{"type", &MetricChartResult::Type},
                                              {"chartType", &MetricChartResult::ChartType},
                                              {"name", &MetricChartResult::Name},
                                              {"cardId", &MetricChartResult::CardID}}};
const Layout<SelectorResult> kSelector{"SelectorResult", kSelectorFields,
                                       {{"type", &SelectorResult::Type},
                                        {"name", &SelectorResult::Name},
                                        {"cardId", &SelectorResult::CardID},
                                        {"dsId", &SelectorResult::DsID}}};
const Layout<TextCardResult> kTextCard{
    "TextCardResult",
    kTextCardFields,
    {{"type", &TextCardResult::Type}, {"name", &TextCardResult::Name}, {"cardId", &TextCardResult::CardID}}};
const Layout<ImageCardResult> kImageCard{
    "ImageCardResult",
    kImageCardFields,
    {{"type", &ImageCardResult::Type}, {"name", &ImageCardResult::Name}, {"cardId", &ImageCardResult::CardID}}};
const Layout<CustomChartResult> kCustomChart{"CustomChartResult", kCustomChartFields,
                                             {{"type", &CustomChartResult::Type},
                                              {"name", &CustomChartResult::Name},
                                              {"cardId", &CustomChartResult::CardID}}};
// Covers the text members only. `templateVersion`, `pagination` and the other values read by
// decodeJSON are written from `Raw`, not from their members.
const Layout<ComplexReportProResult> kComplexReport{"ComplexReportProResult", kComplexReportFields,
                                                    {{"type", &ComplexReportProResult::Type},
                                                     {"name", &ComplexReportProResult::Name},
                                                     {"cardId", &ComplexReportProResult::CardID},
                                                     {"basePath", &ComplexReportProResult::BasePath},
                                                     {"description", &ComplexReportProResult::Description},
                                                     {"templatePath", &ComplexReportProResult::TemplatePath},
                                                     {"sourceDir", &ComplexReportProResult::SourceDir},
                                                     {"gcVersion", &ComplexReportProResult::GCVersion}}};
const Layout<DuPontResult> kDuPont{
    "DuPontResult",
    kDuPontFields,
    {{"type", &DuPontResult::Type}, {"name", &DuPontResult::Name}, {"cardId", &DuPontResult::CardID}}};
// The layout, tabs and filter keys have no members here and pass through `Raw` unchanged.
const Layout<PageResult> kPage{"PageResult", kPageFields,
                               {{"type", &PageResult::Type},
                                {"pgId", &PageResult::PgID},
                                {"basePath", &PageResult::BasePath},
                                {"name", &PageResult::Name}}};

// Shared first step of the decoders of records with a `Raw`. When it fails, the text members have
// not been touched, though `Raw` may have been.
template <class R>
Error decodeRecord(const json::Value& v, const Layout<R>& layout, R& out) {
  if (Error e = begin(v, layout.record, layout.fields, out.Raw)) return e;
  // Runs after the kind check, so a known text key of the wrong kind has already ended the decode.
  for (const auto& [key, member] : layout.texts) out.*member = json::stringMember(out.Raw, key);
  return Error();
}

// Writes the record from its raw object, its text members and `more`.
template <class R>
json::Value writeRecord(const R& rec, const Layout<R>& layout, Overrides more = {}) {
  // `more` is taken by value so that the texts can be added to the caller's overrides. The members
  // win over the raw object: a record decoded with the name "A" and then given `Name` "B" is
  // written with "B". The order of the overrides does not matter, as the table sets the order of
  // the keys.
  for (const auto& [key, member] : layout.texts) more.emplace_back(key, json::Value(rec.*member));
  return detail::writeFields(layout.fields, rec.Raw, more);
}

// A nested list of records: null or a list whose null entries stay null.
template <class T>
Error decodeList(const json::Object& raw, std::string_view record, std::string_view key,
                 std::vector<std::shared_ptr<T>>& out) {
  // Cleared before the key is looked up, so decoding into a used record cannot keep old entries
  // when the key is absent or null.
  out.clear();
  const json::Value* v = raw.find(key);
  if (v == nullptr || v->isNull()) return Error();
  // The kind is tested here because checkFields skips Nested keys; without the test, asArray would
  // be called on a value of another kind.
  if (!v->isArray()) {
    return json::fieldError(record, key,
                            std::string("expected list, got ") + (v->isObject() ? "object" : "a single value"));
  }
  for (const json::Value& item : v->asArray()) {
    // A null element keeps its place, so the indexes of the later entries still match the source
    // list. Users of the list must expect null pointers.
    if (item.isNull()) {
      out.push_back(nullptr);
      continue;
    }
    auto rec = std::make_shared<T>();
    // Wraps the element's error with this record and key, so the message leads from the outer
    // record to the failing one. Elements decoded before it stay in `out`.
    if (Error e = decodeJSON(item, *rec)) return json::fieldError(record, key, e);
    out.push_back(std::move(rec));
  }
  return Error();
}

template <class T>
json::Value writeList(const json::Object& raw, std::string_view key,
                      const std::vector<std::shared_ptr<T>>& list) {
  const json::Value* v = raw.find(key);
  // Keeps an absent or null list apart from an empty one. With no entries, a raw value of [] is
  // written as [], and a missing key gives null. A list emptied after decoding is also written as
  // [], because its key is still in `raw`.
  if (list.empty() && (v == nullptr || v->isNull())) return json::Value();
  json::Array out;
  out.reserve(list.size());
  for (const auto& rec : list) out.push_back(rec ? rec->toJSON() : json::Value());
  return json::Value(std::move(out));
}

// `raw` is only the caller's work space; the view keeps its alias and cards but not the object
// they came from.
Error decodeDataView(const json::Value& v, ComplexReportDataViewResult& out, json::Object& raw) {
  if (Error e = begin(v, "ComplexReportDataViewResult", kDataViewFields, raw)) return e;
  out.Alias = json::stringMember(raw, "alias");
  // Null and absent both leave the pointer empty, which toJSON later turns into a left-out key.
  // The two cards are read independently of each other, each with an error that names its own key.
  if (const json::Value* c = raw.find("card"); c != nullptr && !c->isNull()) {
    out.Card = std::make_shared<CardResult>();
    if (Error e = decodeJSON(*c, *out.Card)) return json::fieldError("ComplexReportDataViewResult", "card", e);
  }
  if (const json::Value* c = raw.find("attachedCard"); c != nullptr && !c->isNull()) {
    out.AttachedCard = std::make_shared<AttachedCardResult>();
    if (Error e = decodeJSON(*c, *out.AttachedCard)) {
      return json::fieldError("ComplexReportDataViewResult", "attachedCard", e);
    }
  }
  return Error();
}

}  // namespace

// ---- decoding -----------------------------------------------------------------

Error decodeJSON(const json::Value& v, CardResult& out) {
  if (Error e = decodeRecord(v, kCard, out)) return e;
  // checkFields has tested the kind of `zones`; this second step turns it into the typed `Zones`,
  // which toJSON then writes instead of the raw value.
  return decodeZoneMap(out.Raw.find("zones"), "CardResult", out.Zones);
}

// No second step is needed: the operation lists are checked through the item tables and stay in
// `Raw`, from which they are written again.
Error decodeJSON(const json::Value& v, AttachedCardResult& out) { return decodeRecord(v, kAttachedCard, out); }

Error decodeJSON(const json::Value& v, MetricChartResult& out) { return decodeRecord(v, kMetricChart, out); }

Error decodeJSON(const json::Value& v, SelectorResult& out) { return decodeRecord(v, kSelector, out); }

Error decodeJSON(const json::Value& v, TextCardResult& out) { return decodeRecord(v, kTextCard, out); }

Error decodeJSON(const json::Value& v, ImageCardResult& out) { return decodeRecord(v, kImageCard, out); }

Error decodeJSON(const json::Value& v, CustomChartResult& out) {
  if (Error e = decodeRecord(v, kCustomChart, out)) return e;
  // Must follow decodeRecord, which fills the `Raw` that the list is read from.
  return decodeList(out.Raw, "CustomChartResult", "dataViews", out.DataViews);
}

Error decodeJSON(const json::Value& v, ComplexReportProResult& out) {
  if (Error e = decodeRecord(v, kComplexReport, out)) return e;
  // Reads from `Raw`, so it too has to come after decodeRecord. The reader carries an error
  // through the chained calls, and one test at the end covers all four.
  json::FieldReader r(out.Raw, "ComplexReportProResult");
  r.integer("templateVersion", out.TemplateVersion)
      .boolean("pagination", out.Pagination)
      .boolean("columnWidthStretch", out.ColumnWidthStretch)
      .boolean("reserveFormulaAndHiddenRCS", out.ReserveFormulaAndHiddenRCS);
  if (r.error()) return r.error();
  // The value is copied, so `Workbook` does not depend on `Raw`. When the key is null or absent,
  // the member is left as it was.
  if (const json::Value* w = out.Raw.find("workbook"); w != nullptr && !w->isNull()) out.Workbook = *w;
  out.DataViews.clear();
  const json::Value* views = out.Raw.find("dataViews");
  if (views == nullptr || views->isNull()) return Error();
  if (!views->isArray()) {
    return json::fieldError("ComplexReportProResult", "dataViews",
                            std::string("expected list, got ") + (views->isObject() ? "object" : "a single value"));
  }
  // Views are held by value, so decodeList with its shared pointers does not fit. A null element
  // is not kept as a gap here but handed to decodeDataView like the others. The view is added only
  // once it is fully decoded.
  for (const json::Value& item : views->asArray()) {
    ComplexReportDataViewResult view;
    json::Object raw;
    if (Error e = decodeDataView(item, view, raw)) {
      return json::fieldError("ComplexReportProResult", "dataViews", e);
    }
    out.DataViews.push_back(std::move(view));
  }
  return Error();
}

Error decodeJSON(const json::Value& v, DrillPathResult& out) {
  // The object is local because a drill path keeps no `Raw`; a key outside the table is lost after
  // this call.
  json::Object raw;
  if (Error e = begin(v, "DrillPathResult", kDrillPathFields, raw)) return e;
  json::FieldReader r(raw, "DrillPathResult");
  r.integer("parentCardIndex", out.ParentCardIndex)
      .str("position", out.Position)
      .boolean("positionSet", out.PositionSet)
      .boolean("drillWithPageFilters", out.DrillWithPageFilters)
      .boolean("drillWithPageFiltersSet", out.DrillWithPageFiltersSet);
  if (r.error()) return r.error();
  // Comes last because it needs the checked object, which is gone when the function returns.
  return decodeList(raw, "DrillPathResult", "cards", out.Cards);
}

Error decodeJSON(const json::Value& v, DuPontResult& out) {
  if (Error e = decodeRecord(v, kDuPont, out)) return e;
  // Child cards are full CardResult records, so each goes through its own table check and zone
  // decoding.
  return decodeList(out.Raw, "DuPontResult", "childCards", out.ChildCards);
}

Error decodeJSON(const json::Value& v, PageResult& out) { return decodeRecord(v, kPage, out); }

// ---- writing ------------------------------------------------------------------

json::Value CardResult::toJSON() const {
  json::Value zones;
  const json::Value* rawZones = Raw.find("zones");
  // Follows the rule of writeList: without zones, a raw {} is written as {}, and a missing or null
  // key as null. An emptied `Zones` does not bring back the raw zones, since the override replaces
  // them.
  if (!Zones.empty() || (rawZones != nullptr && !rawZones->isNull())) {
    json::Object map;
    for (const auto& [zone, fields] : Zones) {
      json::Array list;
      list.reserve(fields.size());
      // Each field is written from its typed form, so changes made to `Zones` after decoding reach
      // the output.
      for (const ZoneField& f : fields) list.push_back(f.toJSON());
      map.set(zone, json::Value(std::move(list)));
    }
    zones = json::Value(std::move(map));
  }
  return writeRecord(*this, kCard, {{"zones", zones}});
}

json::Value AttachedCardResult::toJSON() const { return writeRecord(*this, kAttachedCard); }

json::Value MetricChartResult::toJSON() const { return writeRecord(*this, kMetricChart); }

json::Value SelectorResult::toJSON() const { return writeRecord(*this, kSelector); }

json::Value TextCardResult::toJSON() const { return writeRecord(*this, kTextCard); }

json::Value ImageCardResult::toJSON() const { return writeRecord(*this, kImageCard); }

json::Value CustomChartResult::toJSON() const {
  // The override is passed even when it is null, so the cards come from `DataViews` and not from
  // the copy still held in `Raw`.
  return writeRecord(*this, kCustomChart, {{"dataViews", writeList(Raw, "dataViews", DataViews)}});
}

json::Value ComplexReportDataViewResult::toJSON() const {
  // With an empty raw object, every value comes from the overrides. A view with the alias "v1" and
  // only a `Card` gives the keys `alias` and `card`; the null `attachedCard` is dropped by its
  // Omit::Null.
  return detail::writeFields(kDataViewFields, json::Object(),
                             {{"alias", Alias},
                              {"card", Card ? Card->toJSON() : json::Value()},
                              {"attachedCard", AttachedCard ? AttachedCard->toJSON() : json::Value()}});
}

json::Value ComplexReportProResult::toJSON() const {
  json::Value views;
  const json::Value* rawViews = Raw.find("dataViews");
  // The same null-or-empty rule as in writeList, written out because the views are values and have
  // no null entries to carry over.
  if (!DataViews.empty() || (rawViews != nullptr && !rawViews->isNull())) {
    json::Array list;
    for (const auto& view : DataViews) list.push_back(view.toJSON());
    views = json::Value(std::move(list));
  }
  return writeRecord(*this, kComplexReport, {{"dataViews", views}});
}

json::Value DrillPathResult::toJSON() const {
  // No raw object tells an absent list from an empty one here, so `cards` is written as a list
  // even when there are none.
  json::Array cards;
  for (const auto& c : Cards) cards.push_back(c ? c->toJSON() : json::Value());
  // The overrides must name every row of kDrillPathFields, since there is no raw value to fall
  // back on; a new row needs a line here and a read in decodeJSON.
  return detail::writeFields(kDrillPathFields, json::Object(),
                             {{"parentCardIndex", ParentCardIndex},
                              {"cards", json::Value(std::move(cards))},
                              {"position", Position},
                              {"positionSet", PositionSet},
                              {"drillWithPageFilters", DrillWithPageFilters},
                              {"drillWithPageFiltersSet", DrillWithPageFiltersSet}});
}

json::Value DuPontResult::toJSON() const {
  // `Raw` is passed along with the list only to tell a missing key from an empty list; the cards
  // themselves come from `ChildCards`.
  return writeRecord(*this, kDuPont, {{"childCards", writeList(Raw, "childCards", ChildCards)}});
}

// `type`, `pgId`, `basePath` and `name` come from the members; the rest of the page is written
// from `Raw` in table order.
json::Value PageResult::toJSON() const { return writeRecord(*this, kPage); }

}  // namespace tv::runtime
